#pragma once

#include <QWidget>

#include <memory>

class CHistoryView;
class QEvent;

namespace Ui {
class CSoundEffectSelectView;
}

// The AI-cover page: the start of a job and the history of jobs. Created once, with the main
// window as parent; each later visit runs InitView.
class CSoundEffectSelectView : public QWidget
{
    Q_OBJECT

public:
    explicit CSoundEffectSelectView(QWidget* parent = nullptr);
    ~CSoundEffectSelectView() override;
    CSoundEffectSelectView(const CSoundEffectSelectView&) = delete;
    CSoundEffectSelectView& operator=(const CSoundEffectSelectView&) = delete;

    // Prepares the page for a new visit.
    void InitView();
    // Every unfinished record of the history store becomes failed (6) and the history is
    // written. Uses no page, so it runs also when the page was never made.
    static void AbortUnfinishedTasks();

    CHistoryView* GetHistoryView() const;

signals:
    // The user left through the back button, after the page stopped its work.
    void SignalBackHome();

protected:
    void changeEvent(QEvent* event) override;

protected slots:
    void SlotBackHome();

private:
    void Retranslate();
    void InitConnect();

    std::unique_ptr<Ui::CSoundEffectSelectView> ui;
    // True while the history panel is compact.
    bool m_bCompactHistory = true;
};
