#include "CAddButton.h"

#include "ui_CAddButton.h"

#include <QEvent>

CAddButton::CAddButton(QWidget* parent)
    : QPushButton(parent)
    , m_pUi(new Ui::CAddButton)
{
    m_pUi->setupUi(this);
}

CAddButton::~CAddButton()
{
    delete m_pUi;
}

void CAddButton::setText(const QString& text)
{
    m_pUi->label_text_info->setText(text);
}

QString CAddButton::InfoText() const
{
    return m_pUi->label_text_info->text();
}

void CAddButton::changeEvent(QEvent* event)
{
    // The owner sets the info line again on a language change.
    QWidget::changeEvent(event);
}
