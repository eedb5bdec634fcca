#pragma once

#include "STHistoryInfo.h"

#include <QList>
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
};

// The list of job rows in the history view, and the job scheduler: a 200 ms tick lets every
// row advance its progress and starts the first waiting job whenever none runs, so jobs run
// one at a time. GUI thread only.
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
    QListWidget* ListWidget() const;
    bool IsTicking() const;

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

private:
    void InitTimer();
    void Retranslate();

    std::unique_ptr<Ui::CHistoryListView> ui;
    QTimer* m_pTimer = nullptr;
    QList<CHistoryWidget*> m_listRows;
    int m_nMaxRows = 0;
};
