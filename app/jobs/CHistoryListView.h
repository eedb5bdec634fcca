#pragma once

#include "CHistoryJob.h"
#include "STHistoryInfo.h"

#include <QHash>
#include <QList>
#include <QPainterPath>
#include <QSharedPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include <memory>

class CHistoryWidget;
class QEvent;
class QListWidget;
class QListWidgetItem;
class QTimer;

namespace Ui {
class CHistoryListView;
}

// Draws the rounded background behind each history row; the row widget covers the rest.
class CTableItemStyleDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit CTableItemStyleDelegate(QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Not used by the list (its row widgets cover the items): the same rounded shape filled
    // with the option's base brush, and the item's display text cut at the right to fit.
    void DrawBackground(QPainter* painter, const QStyleOptionViewItem& option) const;
    void DrawText(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;

private:
    static QPainterPath RowShape(const QStyleOptionViewItem& option);
};

// The list of job rows in the history view, and the job scheduler: a 200 ms tick lets every
// row advance its progress and starts the first waiting job whenever none runs, so jobs run
// one at a time. GUI thread only.
//
// Loading makes every unfinished job's row at once, but a finished job's row only when its
// item comes near the visible part of the list (a scroll that reaches an unmade one makes a
// stretch on in its direction in one go): until then the item holds the record alone.
// A finished job neither runs nor keeps the tick going, so the scheduler sees no difference,
// and opening a history of a thousand covers costs what the rows on screen cost.
class CHistoryListView : public QWidget
{
    Q_OBJECT

public:
    explicit CHistoryListView(QWidget* parent = nullptr);
    ~CHistoryListView() override;
    CHistoryListView(const CHistoryListView&) = delete;
    CHistoryListView& operator=(const CHistoryListView&) = delete;

    void AddHistory(QSharedPointer<STHistoryInfo> data);
    void AddItem(int index, QSharedPointer<STHistoryInfo> data);
    int LoadAll();
    void Reload();
    void StopAll();
    void ClearRows();
    void RemoveRow(int index);
    void SetScrollLock(int lock);
    void StartWaiting();
    bool IsDuplicateRunning(QSharedPointer<STHistoryInfo> data) const;

    // The rows in the order they were made (the scheduler's order), and the list widget.
    QList<CHistoryWidget*> Rows() const { return m_listRows; }
    // Items whose row is not made yet (finished jobs not yet scrolled near).
    int PendingRowCount() const { return m_pendingRows.size(); }
    // Makes the rows of the items in and near the visible part of the list.
    void MakeVisibleRows();
    QListWidget* ListWidget() const;
    bool IsTicking() const;
    // The clock and paces of the jobs of the rows made from now on; null (the default) for
    // the production ones. The list sits in its view's form, so its owner passes them here.
    void SetJobTiming(std::shared_ptr<const CHistoryJob::STTiming> timing) { m_jobTiming = std::move(timing); }

signals:
    void SignalDelete();
    void SiganlUpdateData();

public slots:
    void SlotDeleteItem(QListWidgetItem* m_pItem, QSharedPointer<STHistoryInfo>& data);
    void SlotUpdateData();
    void SlotTryAgain();
    void SlotDeleteObject(QObject* pObj);

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void InitTimer();
    void MakeRow(QListWidgetItem* item, QSharedPointer<STHistoryInfo> data);
    void ForgetItem(QListWidgetItem* item);
    // The item rows [first, last] that are on screen or close to it.
    void NearRows(int* first, int* last) const;
    void SlotScrolled(int value);
    // Makes the rows near the screen; after a scroll (travel: the bar's move) that reached an
    // unmade one, those of a longer stretch on in its direction too.
    void MakeNearRows(int travel);
    void Retranslate();

    std::unique_ptr<Ui::CHistoryListView> ui;
    QTimer* m_pTimer = nullptr;
    // Started by every scroll: when it runs out, the list is drawn whole once more.
    QTimer* m_pScrollRest = nullptr;
    QList<CHistoryWidget*> m_listRows;
    QHash<QListWidgetItem*, QSharedPointer<STHistoryInfo>> m_pendingRows;
    int m_nMaxRows = 0;
    // The list scrolled while its view was hidden: its rows need placing when it shows.
    bool m_bScrolledHidden = false;
    // The bar's value at its last change, for the direction of the next one.
    int m_nScrollValue = 0;
    std::shared_ptr<const CHistoryJob::STTiming> m_jobTiming;
};
