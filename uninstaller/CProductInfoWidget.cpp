/*
 * Fills one product tile and turns a press followed by a release into opening the product's link.
 * SetData stores the texts and the link and starts the icon load. The name is shortened once, at
 * the first show, so SetData belongs before it.
 */
#include "CProductInfoWidget.h"

#include "ProductLinks.h"
#include "ui_CProductInfoWidget.h"

#include <QMouseEvent>
#include <QPointer>

CProductInfoWidget::CProductInfoWidget(QWidget* parent)
    : QFrame(parent)
    , m_pUi(new Ui_CProductInfoWidget)
{
    m_pUi->setupUi(this);
    // The name comes from the service: shown as it is, never as markup.
    m_pUi->label_appName->setTextFormat(Qt::PlainText);
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
}

CProductInfoWidget::~CProductInfoWidget() = default;

void CProductInfoWidget::SetData(const STRecommendProduct& product)
{
    m_pUi->label_appName->setText(product.product);
    m_pUi->label_appName->setToolTip(ProductLinks::PlainToolTip(product.product));
    m_pUi->label_details->setText(product.brief);
    m_pUi->label_details->setToolTip(ProductLinks::PlainToolTip(product.brief));
    m_strLink = product.link;

    // The QPointer turns null once the label is destroyed, so a late reply then leaves the icon
    // alone.
    QPointer<QLabel> logo = m_pUi->label_logo;
    ProductLinks::FetchIcon(product.img, this, [logo](const QByteArray& body) {
        if (logo)
            logo->setPixmap(ProductLinks::DecodeIcon(body));
    });
}

void CProductInfoWidget::mousePressEvent(QMouseEvent* event)
{
    m_bPressed = true;
    QFrame::mousePressEvent(event);
}

void CProductInfoWidget::mouseReleaseEvent(QMouseEvent* event)
{
    const bool wasPressed = m_bPressed;
    // Cleared before the link opens, so one press opens it at most once.
    m_bPressed = false;
    if (wasPressed)
        ProductLinks::OpenLink(m_strLink);
    QFrame::mouseReleaseEvent(event);
}

void CProductInfoWidget::showEvent(QShowEvent* event)
{
    if (!m_bNameElided) {
        // Later shows must not cut the name again; the tooltip still holds it in full.
        m_bNameElided = true;
        QLabel* name = m_pUi->label_appName;
        name->setText(name->fontMetrics().elidedText(name->text(), Qt::ElideRight, name->width()));
    }
    QFrame::showEvent(event);
}
