#include "CHistoryListView.h"

#include "CHandleOBJect.h"
#include "CHistoryInfoRW.h"
#include "CHistoryWidget.h"
#include "CRequestCallBackTask.h"
#include "CRequestNetworkData.h"
#include "ui_CHistoryListView.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>

namespace {

constexpr int kTickMs = 200;
const QSize kItemSize(300, 56);

// A result file is removed only when it lies inside the cover folder: a damaged or edited
// history must not make a delete reach any other file of the user's.
bool IsInsideCoverFolder(const QString& path)
{
    const QString folder = QFileInfo(CRequestCallBackTask::CoverFolder()).canonicalFilePath();
    const QFileInfo file(path);
    if (folder.isEmpty() || !file.exists() || file.isSymLink() || !file.isFile())
        return false;
    const QString canonical = file.canonicalFilePath();
    return !canonical.isEmpty() && QFileInfo(canonical).absolutePath() == folder;
}

} // namespace

CTableItemStyleDelegate::CTableItemStyleDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{}

void CTableItemStyleDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& /*index*/) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.addRoundedRect(QRectF(option.rect.adjusted(0, 5, -10, -5)), 8, 8, Qt::AbsoluteSize);
    const bool lit = option.state & (QStyle::State_Selected | QStyle::State_MouseOver);
    painter->fillPath(path, QColor(255, 255, 255, lit ? 38 : 12));
    painter->restore();
}

CHistoryListView::CHistoryListView(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::CHistoryListView)
{
    ui->setupUi(this);
    InitTimer();
    ui->listWidget->setItemDelegate(new CTableItemStyleDelegate(this));
    connect(m_pTimer, &QTimer::timeout, this, &CHistoryListView::SlotUpdateData);
}

CHistoryListView::~CHistoryListView()
{
    // The rows die with the list widget, after this part of the object is gone: they must
    // not call back into it.
    for (CHistoryWidget* row : findChildren<CHistoryWidget*>())
        disconnect(row, nullptr, this, nullptr);
    m_listRows.clear();
}

void CHistoryListView::InitTimer()
{
    m_pTimer = new QTimer(this);
}

QListWidget* CHistoryListView::ListWidget() const
{
    return ui->listWidget;
}

bool CHistoryListView::IsTicking() const
{
    return m_pTimer->isActive();
}

void CHistoryListView::AddHistory(QSharedPointer<STHistoryInfo> data)
{
    if (!data)
        return;
    CHistoryInfoRW::GetInstance(nullptr)->AddHistory(data);
    AddItem(0, data);
    m_pTimer->start(kTickMs);
}

void CHistoryListView::AddItem(int index, QSharedPointer<STHistoryInfo> data)
{
    auto* row = new CHistoryWidget(this);
    auto* handle = new CHandleOBJect(this);
    auto* item = new QListWidgetItem();
    item->setSizeHint(kItemSize);

    handle->SetNodeId(data ? data->nodeid : QString());
    row->SetHandle(handle);

    connect(row, &CHistoryWidget::SignalDeleteItem, this, &CHistoryListView::SlotDeleteItem);
    connect(row, &QObject::destroyed, this, &CHistoryListView::SlotDeleteObject);
    connect(row, &CHistoryWidget::SignalTryAgain, this, &CHistoryListView::SlotTryAgain);
    connect(row, &CHistoryWidget::SiganlUpdateData, this, &CHistoryListView::SiganlUpdateData);

    m_listRows.append(row);
    row->SetData(data);
    row->SetListItem(item);

    if (index < 0)
        ui->listWidget->addItem(item);
    else
        ui->listWidget->insertItem(index, item);
    ui->listWidget->setItemWidget(item, row);

    if (m_nMaxRows > 0 && ui->listWidget->count() > m_nMaxRows)
        delete ui->listWidget->takeItem(ui->listWidget->count() - 1);

    m_pTimer->start(kTickMs);
}

int CHistoryListView::LoadAll()
{
    ClearRows();
    const CHistoryInfoRW::HistoryList records = *CHistoryInfoRW::GetInstance(nullptr)->GetHistoryList();
    int made = 0;
    for (const QSharedPointer<STHistoryInfo>& record : records) {
        if (m_nMaxRows > 0 && made >= m_nMaxRows)
            break;
        AddItem(-1, record);
        ++made;
    }
    return made;
}

void CHistoryListView::Reload()
{
    LoadAll();
    SetScrollLock(2);
}

void CHistoryListView::StopAll()
{
    // Every live job is dequeued once, here, before its row goes.
    for (CHistoryWidget* row : qAsConst(m_listRows))
        row->ReleaseJob();
    CRequestNetworkData::GetInstance()->CancelAllRequests();
    ClearRows();
}

void CHistoryListView::ClearRows()
{
    while (ui->listWidget->count() > 0) {
        QListWidgetItem* item = ui->listWidget->item(0);
        if (auto* row = qobject_cast<CHistoryWidget*>(ui->listWidget->itemWidget(item))) {
            // The row dies on a later pass of the event loop; until then it must not act on
            // the job any more, nor count for the scheduler.
            row->ReleaseJob();
            m_listRows.removeAll(row);
        }
        delete ui->listWidget->takeItem(0);
    }
    m_listRows.clear();
}

void CHistoryListView::RemoveRow(int index)
{
    if (index < 0 || index >= ui->listWidget->count())
        return;
    delete ui->listWidget->takeItem(index);
}

void CHistoryListView::SetScrollLock(int lock)
{
    QScrollBar* bar = ui->listWidget->verticalScrollBar();
    if (lock != 0) {
        bar->setValue(0);
        bar->setEnabled(false);
        ui->listWidget->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    } else {
        bar->setEnabled(true);
        ui->listWidget->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
}

void CHistoryListView::StartWaiting()
{
    for (CHistoryWidget* row : qAsConst(m_listRows)) {
        if (row->GetTaskState() == STATUS_WAITING) {
            row->SlotStart();
            return;
        }
    }
}

bool CHistoryListView::IsDuplicateRunning(QSharedPointer<STHistoryInfo> data) const
{
    if (!data)
        return false;
    const CHistoryInfoRW::HistoryList records = *CHistoryInfoRW::GetInstance(nullptr)->GetHistoryList();
    for (const QSharedPointer<STHistoryInfo>& record : records) {
        if (record && record->RecordStatus != STATUS_DONE && record->CardID == data->CardID
            && record->filepath == data->filepath)
            return true;
    }
    return false;
}

void CHistoryListView::SlotUpdateData()
{
    bool anyIdle = false;
    bool anyRunning = false;
    bool allFinished = true;
    // A copy: a row's tick may end its job and change what other code sees of the list.
    const QList<CHistoryWidget*> rows = m_listRows;
    for (CHistoryWidget* row : rows) {
        if (!row->IsPlayPageShown())
            allFinished = false;
        const int state = row->GetTaskState();
        if (state >= 2 && state <= STATUS_QUEUE_POS)
            anyRunning = true;
        else if (state == STATUS_WAITING || state == STATUS_FAILED || state == STATUS_TIMEOUT)
            anyIdle = true;
        row->TimeUpdateData();
    }
    if (anyIdle && !anyRunning)
        StartWaiting();
    if (!anyIdle && allFinished)
        m_pTimer->stop();
    if (!isVisible())
        m_pTimer->stop();
}

void CHistoryListView::SlotTryAgain()
{
    m_pTimer->start(kTickMs);
}

void CHistoryListView::SlotDeleteObject(QObject* /*pObj*/)
{
    // The sender is compared as a plain QObject: the row is past its own destructor here.
    QObject* gone = sender();
    if (m_listRows.isEmpty() || !gone)
        return;
    m_listRows.erase(std::remove_if(m_listRows.begin(), m_listRows.end(),
                                    [gone](CHistoryWidget* row) { return static_cast<QObject*>(row) == gone; }),
                     m_listRows.end());
}

void CHistoryListView::SlotDeleteItem(QListWidgetItem* m_pItem, QSharedPointer<STHistoryInfo>& data)
{
    auto* row = qobject_cast<CHistoryWidget*>(sender());
    if (!m_listRows.isEmpty() && row)
        m_listRows.removeAll(row);
    if (data) {
        if (data->RecordStatus == STATUS_DONE && QFileInfo::exists(data->filepath)
            && IsInsideCoverFolder(data->filepath))
            QFile::remove(data->filepath);
        CHistoryInfoRW::GetInstance(nullptr)->DeleteHistory(data->nodeid);
    }
    const int at = m_pItem ? ui->listWidget->row(m_pItem) : -1;
    if (at >= 0)
        delete ui->listWidget->takeItem(at);
    emit SignalDelete();
}

void CHistoryListView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        Retranslate();
    QWidget::changeEvent(event);
}

void CHistoryListView::Retranslate()
{
    ui->retranslateUi(this);
}
