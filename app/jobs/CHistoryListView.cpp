#include "CHistoryListView.h"

#include "CHandleOBJect.h"
#include "CHistoryInfoRW.h"
#include "CHistoryWidget.h"
#include "CRequestCallBackTask.h"
#include "CRequestNetworkData.h"
#include "ui_CHistoryListView.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>

namespace {

constexpr int kTickMs = 200;
const QSize kItemSize(300, 56);
// Rows made beyond the visible ones, at least: a short scroll finds them ready.
constexpr int kRowsAhead = 8;
// Rows made in one go further on in the direction of a scroll that reached an unmade row. Every
// call that makes rows costs the list a layout of all rows made so far: a wheel that made the
// few rows it uncovered notch by notch laid a long history out again at nearly every notch.
constexpr int kRowsPerScroll = 24;
// A scroll has come to rest when the bar has not moved for this long.
constexpr int kScrollRestMs = 150;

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
    const bool lit = option.state & (QStyle::State_Selected | QStyle::State_MouseOver);
    painter->fillPath(RowShape(option), QColor(255, 255, 255, lit ? 38 : 12));
    painter->restore();
}

QPainterPath CTableItemStyleDelegate::RowShape(const QStyleOptionViewItem& option)
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.addRoundedRect(QRectF(option.rect.adjusted(0, 5, -10, -5)), 8, 8, Qt::AbsoluteSize);
    return path;
}

void CTableItemStyleDelegate::DrawBackground(QPainter* painter, const QStyleOptionViewItem& option) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->fillPath(RowShape(option), option.palette.base());
    painter->restore();
}

void CTableItemStyleDelegate::DrawText(QPainter* painter, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const
{
    const QString text = index.data(Qt::DisplayRole).toString();
    const QString elided = option.fontMetrics.elidedText(text, Qt::ElideRight, option.rect.width());
    QApplication::style()->drawItemText(painter, option.rect, int(option.displayAlignment), QApplication::palette(),
                                        true, elided);
}

CHistoryListView::CHistoryListView(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::CHistoryListView)
{
    ui->setupUi(this);
    InitTimer();
    ui->listWidget->setItemDelegate(new CTableItemStyleDelegate(this));
    connect(m_pTimer, &QTimer::timeout, this, &CHistoryListView::SlotUpdateData);
    // Rows of finished jobs are made as their items come near the screen. The view scrolls
    // its contents on the same signal, before this connection runs.
    connect(ui->listWidget->verticalScrollBar(), &QScrollBar::valueChanged, this, &CHistoryListView::SlotScrolled);
    // A compositing window manager was seen to drop the picture of the last scroll of a fast
    // wheel and keep showing rows from before it until something drew the list again: the whole
    // list is drawn once more when the scroll has come to rest.
    m_pScrollRest = new QTimer(this);
    m_pScrollRest->setSingleShot(true);
    m_pScrollRest->setInterval(kScrollRestMs);
    connect(m_pScrollRest, &QTimer::timeout, ui->listWidget->viewport(), QOverload<>::of(&QWidget::update));
    ui->listWidget->viewport()->installEventFilter(this);
}

CHistoryListView::~CHistoryListView()
{
    // The rows die after this part of the view, as children of its list: they must not
    // call back into it on their way out.
    const QList<CHistoryWidget*> rows = findChildren<CHistoryWidget*>();
    for (CHistoryWidget* row : rows)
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
    auto* item = new QListWidgetItem();
    item->setSizeHint(kItemSize);
    if (index < 0)
        ui->listWidget->addItem(item);
    else
        ui->listWidget->insertItem(index, item);
    MakeRow(item, data);

    if (m_nMaxRows > 0 && ui->listWidget->count() > m_nMaxRows) {
        QListWidgetItem* last = ui->listWidget->item(ui->listWidget->count() - 1);
        ForgetItem(last);
        delete ui->listWidget->takeItem(ui->listWidget->count() - 1);
    }

    m_pTimer->start(kTickMs);
}

void CHistoryListView::MakeRow(QListWidgetItem* item, QSharedPointer<STHistoryInfo> data)
{
    auto* row = new CHistoryWidget(this, m_jobTiming);
    auto* handle = new CHandleOBJect(this);

    handle->SetNodeId(data ? data->nodeid : QString());
    row->SetHandle(handle);

    connect(row, &CHistoryWidget::SignalDeleteItem, this, &CHistoryListView::SlotDeleteItem);
    connect(row, &QObject::destroyed, this, &CHistoryListView::SlotDeleteObject);
    connect(row, &CHistoryWidget::SignalTryAgain, this, &CHistoryListView::SlotTryAgain);
    connect(row, &CHistoryWidget::SiganlUpdateData, this, &CHistoryListView::SiganlUpdateData);

    m_listRows.append(row);
    row->SetData(data);
    row->SetListItem(item);
    ui->listWidget->setItemWidget(item, row);
}

void CHistoryListView::ForgetItem(QListWidgetItem* item)
{
    m_pendingRows.remove(item);
}

void CHistoryListView::NearRows(int* first, int* last) const
{
    // Every item is one row high, so the visible ones follow from the scroll position.
    const QListWidget* list = ui->listWidget;
    const int height = kItemSize.height();
    const int value = list->verticalScrollBar()->value();
    const int top = list->verticalScrollMode() == QAbstractItemView::ScrollPerItem ? value : value / height;
    const int visible = list->viewport()->height() / height + 1;
    *first = qMax(0, top - 1);
    *last = qMin(list->count() - 1, top + visible + qMax(visible, kRowsAhead));
}

void CHistoryListView::MakeVisibleRows()
{
    MakeNearRows(0);
}

void CHistoryListView::SlotScrolled(int value)
{
    const int travel = value - m_nScrollValue;
    m_nScrollValue = value;
    MakeNearRows(travel);
    // A hidden view does not move its row widgets when it scrolls; they are put in place again
    // when it shows (see eventFilter).
    if (!ui->listWidget->viewport()->isVisible())
        m_bScrolledHidden = true;
    else
        m_pScrollRest->start();
}

void CHistoryListView::MakeNearRows(int travel)
{
    if (m_pendingRows.isEmpty())
        return;
    int first = 0;
    int last = -1;
    NearRows(&first, &last);
    if (travel != 0) {
        bool missing = false;
        for (int at = first; at <= last && !missing; ++at)
            missing = m_pendingRows.contains(ui->listWidget->item(at));
        if (missing && travel > 0)
            last = qMin(ui->listWidget->count() - 1, last + kRowsPerScroll);
        else if (missing)
            first = qMax(0, first - kRowsPerScroll);
    }
    for (int at = first; at <= last; ++at) {
        QListWidgetItem* item = ui->listWidget->item(at);
        const auto pending = m_pendingRows.find(item);
        if (pending == m_pendingRows.end())
            continue;
        const QSharedPointer<STHistoryInfo> data = pending.value();
        m_pendingRows.erase(pending);
        MakeRow(item, data);
    }
}

bool CHistoryListView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->listWidget->viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        MakeVisibleRows();
        // Scrolled while hidden, the rows made earlier still stand where they stood, over other
        // items' places, and nothing lays them out again unless a row is made: one layout puts
        // every row at its item.
        if (event->type() == QEvent::Show && m_bScrolledHidden) {
            m_bScrolledHidden = false;
            ui->listWidget->doItemsLayout();
        }
    }
    return QWidget::eventFilter(watched, event);
}

int CHistoryListView::LoadAll()
{
    ClearRows();
    CHistoryInfoRW::HistoryList records = *CHistoryInfoRW::GetInstance(nullptr)->GetHistoryList();
    if (m_nMaxRows > 0 && records.size() > m_nMaxRows)
        records = records.mid(0, m_nMaxRows);
    if (records.isEmpty())
        return 0;
    // One insertion for all items: one by one, every insertion would lay the whole list out
    // again for the row widgets already placed.
    ui->listWidget->model()->insertRows(0, records.size());
    for (int at = 0; at < records.size(); ++at)
        ui->listWidget->item(at)->setSizeHint(kItemSize);
    int first = 0;
    int last = -1;
    NearRows(&first, &last); // the list is at its top now
    for (int at = 0; at < records.size(); ++at) {
        const QSharedPointer<STHistoryInfo>& record = records.at(at);
        QListWidgetItem* item = ui->listWidget->item(at);
        // Unfinished jobs are the scheduler's: their rows are made at once.
        if (at <= last || !record || record->RecordStatus != STATUS_DONE)
            MakeRow(item, record);
        else
            m_pendingRows.insert(item, record);
    }
    m_pTimer->start(kTickMs);
    return records.size();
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
    // Each row dies on a later pass of the event loop; until then it must not act on the job any
    // more, nor count for the scheduler.
    const int count = ui->listWidget->count();
    for (int at = 0; at < count; ++at) {
        if (auto* row = qobject_cast<CHistoryWidget*>(ui->listWidget->itemWidget(ui->listWidget->item(at))))
            row->ReleaseJob();
    }
    m_listRows.clear();
    m_pendingRows.clear();
    // All items in one go: taking them one by one moved every later row's index at each step,
    // seconds on the GUI thread once a long history had been scrolled through.
    ui->listWidget->clear();
}

void CHistoryListView::RemoveRow(int index)
{
    if (index < 0 || index >= ui->listWidget->count())
        return;
    ForgetItem(ui->listWidget->item(index));
    delete ui->listWidget->takeItem(index);
    MakeVisibleRows();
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
    if (at >= 0) {
        ForgetItem(m_pItem);
        delete ui->listWidget->takeItem(at);
    }
    // The items below moved up: one may have come into view.
    MakeVisibleRows();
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
