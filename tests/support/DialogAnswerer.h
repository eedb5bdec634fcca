#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

class QWidget;

// One scripted answer: which modal dialog to wait for and what to do with it.
struct STDialogAnswer
{
    enum ENAction { ClickButtonByName, ClickButtonByText, PressKey, CloseDialog };

    ENAction action = CloseDialog;
    QString button;           // object name or text (mnemonic '&' ignored)
    int key = 0;              // Qt::Key for PressKey
    QByteArray dialogClass;   // the dialog must inherit this class; empty: any
    QString dialogObjectName; // the dialog must have this object name; empty: any
    int timeoutMs = 5000;     // from the moment this answer is next in line
};

// What the answered dialog showed, for the test to assert on.
struct STDialogSeen
{
    QString className;
    QString objectName;
    QString windowTitle;
    QStringList labels;  // texts of its visible QLabels, in widget-tree order
    QStringList buttons; // texts of its visible buttons, mnemonics removed
    QString action;      // what was done, e.g. "click 'OK'"
    bool answered = false;
    QString failure; // empty when the answer went as scripted

    QString allText() const { return labels.join(QLatin1Char('\n')); }
};

// Answers the modal dialogs that the code under test opens with exec(). Schedule the answers
// BEFORE the call that opens the dialog (a constructor is fine); they are served in order.
// Each one polls for QApplication::activeModalWidget() every 20 ms. When the expected dialog
// does not come within the answer's time-out, or stays open after the action, the answerer
// closes whatever modal dialog is open, records a failure and warns, so a test never hangs:
//
//   CDialogAnswerer answerer;
//   answerer.clickButtonWithText("Yes");
//   widget.deleteSelection();            // opens a QMessageBox
//   QVERIFY2(answerer.ok(), qPrintable(answerer.failureText()));
//   QVERIFY(answerer.seen().first().allText().contains("delete"));
class CDialogAnswerer : public QObject
{
    Q_OBJECT
public:
    explicit CDialogAnswerer(QObject* parent = nullptr);
    ~CDialogAnswerer() override;

    void schedule(const STDialogAnswer& answer);
    void clickButtonNamed(const QString& objectName, const QByteArray& dialogClass = QByteArray());
    void clickButtonWithText(const QString& text, const QByteArray& dialogClass = QByteArray());
    void pressKey(int key, const QByteArray& dialogClass = QByteArray()); // Qt::Key_Escape, Key_Return, …
    void closeDialog(const QByteArray& dialogClass = QByteArray());
    // Time-out for answers scheduled from now on.
    void setDefaultTimeout(int ms) { m_defaultTimeoutMs = ms; }

    // Runs the caller's event loop until every scheduled answer is used up or failed.
    bool waitForDone(int timeoutMs = 10000);

    int pendingCount() const { return m_pending.size(); }
    QList<STDialogSeen> seen() const { return m_seen; }
    QStringList failures() const { return m_failures; }
    QString failureText() const { return m_failures.join(QLatin1Char('\n')); }
    // Everything scheduled was answered as scripted.
    bool ok() const { return m_failures.isEmpty() && m_pending.isEmpty(); }

signals:
    // The last scheduled answer was used up or failed.
    void SignalAllDone();

private slots:
    void SlotPoll();

private:
    bool matches(const QWidget* widget, const STDialogAnswer& answer) const;
    STDialogSeen describe(QWidget* dialog) const;
    void act(QWidget* dialog, const STDialogAnswer& answer);
    void finishCurrent(const QString& failure, QWidget* dialogToClose);
    static void forceClose(QWidget* dialog);

    QTimer m_poll;
    QList<STDialogAnswer> m_pending;
    QElapsedTimer m_currentSince; // since the head of m_pending became current
    int m_step = 0;               // counts finished answers, to spot stale queued actions
    bool m_acted = false;         // the head's action is queued or done; waiting for the dialog to go
    QPointer<QWidget> m_actedOn;
    QElapsedTimer m_actedSince;
    int m_defaultTimeoutMs = 5000;
    QList<STDialogSeen> m_seen;
    QStringList m_failures;
};
