/*
 * Splits a radio button into a child label for the wrapped text and an indicator painted by hand.
 * The constructor reserves the indicator's room in front of the label, and IndicatorRect places
 * the indicator beside the first line for paintEvent.
 */
#include "CRadioButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

CRadioButton::CRadioButton(QWidget* parent)
    : QRadioButton(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred, QSizePolicy::RadioButton);
    setSizePolicy(policy);

    // The room the style keeps before a radio button's text (indicator and gap), plus a little.
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_RadioButtonContents, &option, this);
    // A button 100 wide whose contents rectangle is 78 wide gives an indent of 100 - 78 + 4 = 26.
    const int indent = width() - contents.width() + 4;

    m_pLabel = new QLabel(this);
    m_pLabel->setWordWrap(true);
    m_pLabel->setAttribute(Qt::WA_MouseTracking, true);

    m_pLayout = new QHBoxLayout;
    m_pLayout->setContentsMargins(0, 0, 0, 0);
    m_pLayout->setSpacing(0);
    m_pLayout->addSpacing(indent);
    m_pLayout->addWidget(m_pLabel);
    setLayout(m_pLayout);
}

void CRadioButton::SetText(const QString& text)
{
    // Shown as plain text: answer texts come from the server.
    m_pLabel->setTextFormat(Qt::PlainText);
    m_pLabel->setText(text);
    // The base class keeps a copy so that text() returns the answer; paintEvent never draws it.
    QAbstractButton::setText(text);
}

QSize CRadioButton::sizeHint() const
{
    // The size comes from the layout: the indent and the wrapped label.
    return QSize();
}

QRect CRadioButton::IndicatorRect() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    const int lineHeight = QFontMetrics(m_pLabel->font()).height();
    QRect indicator = style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, this);
    const int height = indicator.bottom() - indicator.top() + 1;
    // Centres the indicator on the first text line: with a line height of 20, an indicator 14 high
    // and a top of 0, it lands at 10 - 7 + 1 = 4.
    indicator.moveTop(option.rect.top() + lineHeight / 2 - height / 2 + 1);
    return indicator;
}

void CRadioButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    QStyleOptionButton indicatorOption = option;
    indicatorOption.rect = IndicatorRect();
    style()->proxy()->drawPrimitive(QStyle::PE_IndicatorRadioButton, &indicatorOption, &painter, this);
}

bool CRadioButton::hitButton(const QPoint& pos) const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    return option.rect.contains(pos);
}
