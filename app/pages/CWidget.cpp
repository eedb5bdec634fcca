/*
 * Fills a form's label and like button from outside and passes the user's clicks on as
 * SignalLikeBtnClicked; it keeps no like state besides the button's own.
 */
#include "CWidget.h"

#include "StyleSheetBackground.h"
#include "ui_CWidget.h"

CWidget::CWidget(QWidget* parent)
    : QWidget(parent)
    , m_pUi(new Ui::CWidget)
{
    m_pUi->setupUi(this);
    // Uses clicked rather than toggled, because setChecked emits toggled and SetLikeChecked would
    // then report a change the user never made.
    connect(m_pUi->LikeButton, &QAbstractButton::clicked, this, &CWidget::SignalLikeBtnClicked);
}

CWidget::~CWidget()
{
    delete m_pUi;
}

void CWidget::SetText(const QString& text)
{
    m_pUi->label->setText(text);
}

void CWidget::SetSize(int width, int height)
{
    resize(width, height);
}

void CWidget::SetLikeChecked(bool bChecked)
{
    m_pUi->LikeButton->setChecked(bChecked);
}

void CWidget::ShowOverCard()
{
    if (const QWidget* card = parentWidget()) {
        if (size() != card->size())
            SetSize(card->width(), card->height());
        move(0, 0);
    }
    show();
    raise();
}

void CWidget::paintEvent(QPaintEvent* event)
{
    PaintStyleSheetBackground(this);
    QWidget::paintEvent(event);
}
