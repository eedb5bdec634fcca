/*
 * Shows a text with icons and mirrors the pointer's state into a style-sheet property. Enter,
 * leave, press and release all go through SetState, which sets the property and repolishes the
 * widgets. A click is reported on release, and only if the pointer is still over the label.
 */
#include "CIconLabel.h"

#include "CToolClass.h"
#include "ui_CIconLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QStyle>

CIconLabel::CIconLabel(QWidget* parent)
    : QFrame(parent)
    , m_pUi(new Ui::CIconLabel)
{
    m_pUi->setupUi(this);
    m_pUi->label_img2->hide();
    SetState(0);
    Retranslate();
}

CIconLabel::~CIconLabel()
{
    // Frees only the form object; the child widgets belong to the frame through Qt's parent
    // ownership.
    delete m_pUi;
}

void CIconLabel::SetText(const QString& text)
{
    m_pUi->label_text->setText(text);
    const QFontMetrics metrics(m_pUi->label_text->font());
    // With a left icon 16 wide and a text 80 wide the frame is fixed at 116. The width is not
    // recomputed when icons are shown or hidden, only at the next SetText.
    setFixedWidth(m_pUi->label_img->width() + metrics.horizontalAdvance(text) + 20);
}

QString CIconLabel::GetText() const
{
    return m_pUi->label_text->text();
}

void CIconLabel::ShowLeftIconOnly()
{
    m_pUi->label_img->show();
    m_pUi->label_img2->hide();
    m_pUi->label_text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

void CIconLabel::ShowRightIconOnly()
{
    m_pUi->label_img->hide();
    m_pUi->label_img2->show();
    m_pUi->label_text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void CIconLabel::ShowTextOnly()
{
    m_pUi->label_img->hide();
    m_pUi->label_img2->hide();
    m_pUi->label_text->setAlignment(Qt::AlignCenter);
}

void CIconLabel::SetIcon(const QString& svgPath, bool bLeft)
{
    const QPixmap pixmap =
        CToolClass::GetInstance()->SvgToPixmap(svgPath, m_pUi->label_img->size(), QColor(Qt::transparent));
    (bLeft ? m_pUi->label_img : m_pUi->label_img2)->setPixmap(pixmap);
}

void CIconLabel::SetState(int state)
{
    QWidget* const widgets[] = {m_pUi->label_text, m_pUi->label_img, m_pUi->label_img2, this};
    // All four get the value before the first is repolished, so a rule that matches a child
    // through the frame's property sees the new state.
    for (QWidget* widget : widgets)
        widget->setProperty("select", state);
    // Property selectors are matched at polish time only.
    for (QWidget* widget : widgets) {
        style()->unpolish(widget);
        style()->polish(widget);
    }
}

void CIconLabel::enterEvent(QEvent* event)
{
    SetState(1);
    QWidget::enterEvent(event);
}

void CIconLabel::leaveEvent(QEvent* event)
{
    SetState(0);
    QWidget::leaveEvent(event);
}

void CIconLabel::mousePressEvent(QMouseEvent* event)
{
    SetState(2);
    QWidget::mousePressEvent(event);
}

void CIconLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // geometry() is in the parent's coordinates; contains() counts the edges.
    const QPoint inParent = mapToParent(event->pos());
    // The pressed widget keeps receiving the mouse, so the release can come from outside it. Both
    // sides must use the parent's coordinates: a label at x 50, 100 wide, covers 50 to 149.
    if (geometry().contains(inParent)) {
        // A directly connected slot runs before the state returns to 0, so it still finds the
        // label pressed.
        emit SignalClicked(event->globalPos());
        SetState(0);
    }
    QWidget::mouseReleaseEvent(event);
}

void CIconLabel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        Retranslate();
    QFrame::changeEvent(event);
}

void CIconLabel::Retranslate()
{
    // Nothing of its own to translate: the owner sets the text.
}
