#include "CToolTip.h"

#include <QLabel>
#include <QPaintEvent>

CToolTip* CToolTip::GetInstance(QWidget* /*parent*/)
{
    return nullptr;
}

CToolTip::CToolTip(QWidget* parent)
    : QDialog(parent)
{}

CToolTip::~CToolTip() = default;

void CToolTip::ShowTip(const QString& /*text*/) {}

QString CToolTip::Text() const
{
    return QString();
}

void CToolTip::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
}
