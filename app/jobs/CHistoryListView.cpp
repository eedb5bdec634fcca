#include "CHistoryListView.h"

#include "CHistoryWidget.h"
#include "ui_CHistoryListView.h"

#include <QEvent>
#include <QListWidget>
#include <QTimer>

CTableItemStyleDelegate::CTableItemStyleDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{}

void CTableItemStyleDelegate::paint(QPainter*, const QStyleOptionViewItem&, const QModelIndex&) const {}

CHistoryListView::CHistoryListView(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::CHistoryListView)
{
    ui->setupUi(this);
}

CHistoryListView::~CHistoryListView() = default;

void CHistoryListView::AddHistory(QSharedPointer<STHistoryInfo>) {}
void CHistoryListView::AddItem(int, QSharedPointer<STHistoryInfo>) {}
int CHistoryListView::LoadAll()
{
    return 0;
}
void CHistoryListView::Reload() {}
void CHistoryListView::StopAll() {}
void CHistoryListView::ClearRows() {}
void CHistoryListView::RemoveRow(int) {}
void CHistoryListView::SetScrollLock(int) {}
void CHistoryListView::StartWaiting() {}
bool CHistoryListView::IsDuplicateRunning(QSharedPointer<STHistoryInfo>) const
{
    return false;
}
QListWidget* CHistoryListView::ListWidget() const
{
    return ui->listWidget;
}
bool CHistoryListView::IsTicking() const
{
    return false;
}
void CHistoryListView::SlotDeleteItem(QListWidgetItem*, QSharedPointer<STHistoryInfo>&) {}
void CHistoryListView::SlotUpdateData() {}
void CHistoryListView::SlotTryAgain() {}
void CHistoryListView::SlotDeleteObject(QObject*) {}
void CHistoryListView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
}
void CHistoryListView::InitTimer() {}
void CHistoryListView::Retranslate() {}
