#include "CHistoryView.h"

#include "CHistoryListView.h"
#include "ui_CHistoryView.h"

#include <QEvent>
#include <QLabel>
#include <QResizeEvent>

CHistoryView::CHistoryView(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::CHistoryView)
{
    ui->setupUi(this);
    setMaximumHeight(112);
}

CHistoryView::~CHistoryView() = default;

void CHistoryView::AddHistory(QSharedPointer<STHistoryInfo>) {}
void CHistoryView::InitData() {}
void CHistoryView::StopAll() {}
void CHistoryView::SetScrollLock(int) {}
QString CHistoryView::MakeUniqueNodeName(const QString& name) const
{
    return name;
}
CHistoryListView* CHistoryView::ListView() const
{
    return ui->widget;
}
void CHistoryView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
}
void CHistoryView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
}
void CHistoryView::InitLabel() {}
void CHistoryView::InitConnect() {}
void CHistoryView::UpdatePage() {}
void CHistoryView::UpdateLabel(int) {}
