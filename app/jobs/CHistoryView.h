#pragma once

#include "STHistoryInfo.h"

#include <QSharedPointer>
#include <QString>
#include <QWidget>

#include <memory>

class CHistoryListView;
class QEvent;
class QLabel;
class QResizeEvent;

namespace Ui {
class CHistoryView;
}

// The history panel of the AI-cover page: an empty page with a hint, or the list of jobs.
// The page hands it new jobs, asks it to reload when shown, to stop everything when left and
// to lock the list's scrolling when the panel is collapsed. GUI thread only.
class CHistoryView : public QWidget
{
    Q_OBJECT

public:
    explicit CHistoryView(QWidget* parent = nullptr);
    ~CHistoryView() override;
    CHistoryView(const CHistoryView&) = delete;
    CHistoryView& operator=(const CHistoryView&) = delete;

    void AddHistory(QSharedPointer<STHistoryInfo> data);
    void InitData();
    void StopAll();
    void SetScrollLock(int lock);
    QString MakeUniqueNodeName(const QString& name) const;

    CHistoryListView* ListView() const;

signals:
    void SignalItemChange();
    void SiganlUpdateData();

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void InitLabel();
    void InitConnect();
    void UpdatePage();
    void UpdateLabel(int index);

    std::unique_ptr<Ui::CHistoryView> ui;
    QLabel* m_pLabel = nullptr;
};
