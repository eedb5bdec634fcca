#pragma once

#include "ProcessRunner.h"

#include <QList>
#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <atomic>

class CRadioButton;
class QCloseEvent;
class QMouseEvent;
class QPaintEvent;
class QThread;
class QVBoxLayout;
class Ui_CUnstallDlg;

// What the window is given: the starters its uninstall run goes through, and the time between
// two countdown steps (tests that drive the steps themselves set it beyond their run).
struct STUnstallDlgServices
{
    STProcessServices processes;
    int countdownIntervalMs = 1000;
};

// The uninstaller's main window. It asks why the user uninstalls (page 0), then submits the
// feedback and runs the installer's uninstall program behind a countdown while recommended
// products show (page 1). It refuses to close while the uninstall is under way.
class CUnstallDlg : public QMainWindow
{
    Q_OBJECT
    Q_PROPERTY(int dlgRadius READ GetDlgRadius WRITE SetDlgRadius)

public:
    explicit CUnstallDlg(QWidget* parent = nullptr, const STUnstallDlgServices& services = {});
    ~CUnstallDlg() override;
    CUnstallDlg(const CUnstallDlg&) = delete;
    CUnstallDlg& operator=(const CUnstallDlg&) = delete;

    // True once the installer's uninstall program was started and has ended successfully.
    bool IsUninstallSucceeded() const;
    // The uninstall program could not be started or reported a failure.
    bool IsUninstallFailed() const { return m_bUninstallFailed; }

    int GetDlgRadius() const { return m_dlgRadius; }
    void SetDlgRadius(int radius);

    // The countdown's state, for tests and renders.
    int GetRemaining() const { return m_remaining; }
    bool IsCountdownActive() const { return m_countdownTimer.isActive(); }
    bool IsWorkerStarted() const { return m_bWorkerStarted; }
    const QList<CRadioButton*>& GetAnswerButtons() const { return m_radioButtons; }
    // Cuts text to at most maxUnits UTF-16 units, never inside a surrogate pair.
    static QString CutAtCharacter(const QString& text, int maxUnits);

    static constexpr int kMaxAnswerUnits = 200;
    static constexpr int kBuildQuestionsDelayMs = 100;

signals:
    void SignalUninstallFinish(bool bSuccess);

public slots:
    void SlotContinueBtnClicked();
    void SlotRadioBtnClicked();
    void SlotTimeOut();
    void SlotTextEditTextChange();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void InitCountdown();
    void InitUi();
    void InitConnections();
    void InitQuestionList();
    void BuildQuestionList();
    QWidget* CreateTextEditArea(QWidget* parent, CRadioButton* button, const QString& prompt);
    void InitProductList();
    void SetCurrentPage(int index);
    void SetImageType(const QString& type);
    void SubmitFeedback();
    void ShowFinished();
    void ShowFailed();
    void StartWorker();
    void RunUninstallThread();
    void SetUninstallSucceeded(bool bSuccess);
    void OpenAddress(const QString& address);
    bool HasProducts() const;

    Ui_CUnstallDlg* m_pUi = nullptr;
    QVBoxLayout* m_pQuestionLayout = nullptr;
    bool m_bUninstallSucceeded = false;
    bool m_bUninstallFailed = false;
    bool m_bWorkerStarted = false;
    bool m_bFinishShown = false;
    bool m_bQuestionsBuilt = false;
    bool m_bReportSent = false;
    int m_dlgRadius = 12;
    int m_countDown = 15; // N: the countdown's length in seconds
    int m_callUp = 3;     // K: the seconds left when the uninstall program starts
    int m_progressStep = 5;
    int m_remaining = 15;
    QPoint m_pressPos;
    const STUnstallDlgServices m_services;
    QTimer m_countdownTimer;
    QPointer<QThread> m_pWorker;
    // Set by the worker once it is done with the window (release), read before the window
    // uses or frees what the worker read (acquire): QThread::wait() and the queued finish
    // order the same, but inside Qt, where the race detector cannot see it.
    std::atomic<bool> m_workerDone{false};
    QList<CRadioButton*> m_radioButtons;
};
