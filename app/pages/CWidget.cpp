#include "CWidget.h"

#include "ui_CWidget.h"

#include <QPainter>
#include <QStyleOption>

CWidget::CWidget(QWidget* parent)
    : QWidget(parent)
    , m_pUi(new Ui::CWidget)
{
    m_pUi->setupUi(this);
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
    // Lets style-sheet backgrounds and borders paint a plain QWidget subclass.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    painter.end();
    QWidget::paintEvent(event);
}
