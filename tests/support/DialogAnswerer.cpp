/*
 * Works through a queue of scripted answers from a timer that keeps ticking inside the event loop
 * of the dialog being answered. The head of the queue is either waiting for its dialog or, once
 * m_acted is set, waiting for that dialog to go away. SlotPoll() moves it between these stages and
 * posts the action, act() carries it out, and finishCurrent() is the one place that takes an
 * answer off the queue, records the outcome and starts the clock of the next. Because an action
 * may open a further dialog and return much later, m_step tells late code whether its answer is
 * still the current one.
 */
#include "DialogAnswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QLabel>
#include <QMetaObject>
#include <QTest>
#include <QWidget>
#include <QtDebug>

namespace {

constexpr int PollIntervalMs = 20;
// How long a dialog may stay up after its scripted action before it counts as stuck.
constexpr int CloseGraceMs = 1500;

// Drops the single '&' that marks a shortcut and turns "&&" into a literal one: "&Save && Exit"
// becomes "Save & Exit". A lone '&' at the end is dropped too.
QString WithoutMnemonics(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&')) {
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('&')) {
                result.append(QLatin1Char('&'));
                ++i;
            }
            continue;
        }
        result.append(text.at(i));
    }
    return result;
}

// Searches all descendants, not just direct children. isVisibleTo() leaves out buttons that would
// stay hidden even with the dialog shown, so a script cannot click what a user would not see.
QList<QAbstractButton*> VisibleButtons(QWidget* dialog)
{
    QList<QAbstractButton*> result;
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
        if (button->isVisibleTo(dialog))
            result.append(button);
    }
    return result;
}

QString KeyName(int key)
{
    switch (key) {
    case Qt::Key_Escape: return QStringLiteral("Esc");
    case Qt::Key_Return: return QStringLiteral("Return");
    case Qt::Key_Enter: return QStringLiteral("Enter");
    default: return QStringLiteral("key 0x%1").arg(key, 0, 16);
    }
}

// The wording goes into both STDialogSeen::action and the failure texts, so tests may compare
// against it.
QString ActionText(const STDialogAnswer& answer)
{
    switch (answer.action) {
    case STDialogAnswer::ClickButtonByName: return QStringLiteral("click button named '%1'").arg(answer.button);
    case STDialogAnswer::ClickButtonByText: return QStringLiteral("click '%1'").arg(answer.button);
    case STDialogAnswer::PressKey: return QStringLiteral("press %1").arg(KeyName(answer.key));
    case STDialogAnswer::CloseDialog: return QStringLiteral("close");
    }
    return QString();
}

} // namespace

CDialogAnswerer::CDialogAnswerer(QObject* parent)
    : QObject(parent)
{
    m_poll.setInterval(PollIntervalMs);
    connect(&m_poll, &QTimer::timeout, this, &CDialogAnswerer::SlotPoll);
}

// An answer left over usually means that the expected dialog never opened. This only warns; a test
// that must fail on it has to check ok() before the answerer is destroyed.
CDialogAnswerer::~CDialogAnswerer()
{
    if (!m_pending.isEmpty())
        qWarning("CDialogAnswerer: %d scripted dialog answer(s) never used", int(m_pending.size()));
}

void CDialogAnswerer::schedule(const STDialogAnswer& answer)
{
    // Only an answer that becomes the head at once starts the clock. Restarting it for later ones
    // would extend the time-out of the answer already waiting.
    if (m_pending.isEmpty())
        m_currentSince.start();
    m_pending.append(answer);
    if (!m_poll.isActive())
        m_poll.start();
}

void CDialogAnswerer::clickButtonNamed(const QString& objectName, const QByteArray& dialogClass)
{
    STDialogAnswer a;
    a.action = STDialogAnswer::ClickButtonByName;
    a.button = objectName;
    a.dialogClass = dialogClass;
    a.timeoutMs = m_defaultTimeoutMs;
    schedule(a);
}

void CDialogAnswerer::clickButtonWithText(const QString& text, const QByteArray& dialogClass)
{
    STDialogAnswer a;
    a.action = STDialogAnswer::ClickButtonByText;
    a.button = text;
    a.dialogClass = dialogClass;
    a.timeoutMs = m_defaultTimeoutMs;
    schedule(a);
}

void CDialogAnswerer::pressKey(int key, const QByteArray& dialogClass)
{
    STDialogAnswer a;
    a.action = STDialogAnswer::PressKey;
    a.key = key;
    a.dialogClass = dialogClass;
    a.timeoutMs = m_defaultTimeoutMs;
    schedule(a);
}

void CDialogAnswerer::closeDialog(const QByteArray& dialogClass)
{
    STDialogAnswer a;
    a.action = STDialogAnswer::CloseDialog;
    a.dialogClass = dialogClass;
    a.timeoutMs = m_defaultTimeoutMs;
    schedule(a);
}

// Returns whether the queue is empty, which is also true when answers failed, so the caller still
// needs ok(). On a time-out the remaining answers stay queued and the polling goes on.
bool CDialogAnswerer::waitForDone(int timeoutMs)
{
    // SignalAllDone is emitted only when an answer is removed, so waiting on an empty queue would
    // last until the deadline.
    if (m_pending.isEmpty())
        return true;
    QEventLoop loop;
    connect(this, &CDialogAnswerer::SignalAllDone, &loop, &QEventLoop::quit);
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(qMax(0, timeoutMs));
    loop.exec();
    return m_pending.isEmpty();
}

// inherits() also accepts base classes, so "QDialog" matches a QMessageBox. With both fields empty
// any modal widget matches.
bool CDialogAnswerer::matches(const QWidget* widget, const STDialogAnswer& answer) const
{
    if (!answer.dialogClass.isEmpty() && !widget->inherits(answer.dialogClass.constData()))
        return false;
    if (!answer.dialogObjectName.isEmpty() && widget->objectName() != answer.dialogObjectName)
        return false;
    return true;
}

STDialogSeen CDialogAnswerer::describe(QWidget* dialog) const
{
    STDialogSeen seen;
    seen.className = QString::fromLatin1(dialog->metaObject()->className());
    seen.objectName = dialog->objectName();
    seen.windowTitle = dialog->windowTitle();
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
        if (label->isVisibleTo(dialog) && !label->text().isEmpty())
            seen.labels.append(label->text());
    }
    for (QAbstractButton* button : VisibleButtons(dialog))
        seen.buttons.append(WithoutMnemonics(button->text()));
    return seen;
}

void CDialogAnswerer::SlotPoll()
{
    if (m_pending.isEmpty()) {
        m_poll.stop();
        return;
    }
    // A copy, because finishCurrent() removes the head from the list and the queued action needs
    // the answer beyond this call.
    const STDialogAnswer current = m_pending.first();
    QWidget* modal = QApplication::activeModalWidget();

    if (m_acted) {
        // Done once the dialog is gone or another modal dialog covers it.
        if (!m_actedOn || !m_actedOn->isVisible() || modal != m_actedOn) {
            finishCurrent(QString(), nullptr);
        } else if (m_actedSince.elapsed() > CloseGraceMs) {
            finishCurrent(
                QStringLiteral("dialog '%1' stayed open after: %2").arg(m_actedOn->windowTitle(), ActionText(current)),
                m_actedOn);
        }
        return;
    }

    if (modal && modal->isVisible() && matches(modal, current)) {
        // Described before the action, which may close or even delete the dialog.
        STDialogSeen seen = describe(modal);
        seen.action = ActionText(current);
        m_seen.append(seen);
        m_acted = true;
        m_actedOn = modal;
        m_actedSince.start();
        // Queued, so that a dialog opened by the action can be answered by the next poll
        // while the action itself is still inside that dialog's exec().
        QPointer<QWidget> target(modal);
        // If the action of step 0 opens a second dialog, a poll finishes step 0 and m_step becomes
        // 1. When the action finally returns, 0 no longer equals 1, so it does not finish the next
        // answer by mistake.
        const int step = m_step;
        QMetaObject::invokeMethod(
            this,
            [this, target, current, step] {
                // The dialog can vanish, or a poll can finish this answer, before the queued call
                // runs; the action is then dropped.
                if (!target || step != m_step)
                    return;
                act(target, current);
                // Most actions close the dialog at once; finish now so the caller sees the
                // answer as soon as exec() returns. (A nested dialog may have moved us on.)
                if (step == m_step && (!target || !target->isVisible()))
                    finishCurrent(QString(), nullptr);
            },
            Qt::QueuedConnection);
        return;
    }

    // Reached only while nothing matches. A modal dialog that is open but not the expected one is
    // named in the failure and closed, since it would otherwise block the test.
    if (m_currentSince.elapsed() > current.timeoutMs) {
        QString failure = QStringLiteral("no matching modal dialog within %1 ms for: %2")
                              .arg(current.timeoutMs)
                              .arg(ActionText(current));
        if (modal) {
            const STDialogSeen other = describe(modal);
            failure +=
                QStringLiteral(" (open instead: %1 '%2': %3)").arg(other.className, other.windowTitle, other.allText());
        }
        finishCurrent(failure, modal);
    }
}

// May return late, after nested dialogs have closed, and the dialog may be gone by then. Nothing
// here touches the dialog or the button after the action itself.
void CDialogAnswerer::act(QWidget* dialog, const STDialogAnswer& answer)
{
    switch (answer.action) {
    case STDialogAnswer::ClickButtonByName:
    case STDialogAnswer::ClickButtonByText: {
        const QList<QAbstractButton*> buttons = VisibleButtons(dialog);
        QAbstractButton* found = nullptr;
        // The exact case is tried over all buttons first, so with "ok" and "OK" present a script
        // for "OK" gets the second. Within a pass the first match wins.
        for (Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
            for (QAbstractButton* button : buttons) {
                const QString candidate = answer.action == STDialogAnswer::ClickButtonByName
                                              ? button->objectName()
                                              : WithoutMnemonics(button->text());
                if (!found && candidate.compare(WithoutMnemonics(answer.button), cs) == 0)
                    found = button;
            }
        }
        // click() does nothing on a disabled button, so this fails at once instead of waiting for
        // the dialog to count as stuck.
        if (!found || !found->isEnabled()) {
            QStringList names;
            for (QAbstractButton* button : buttons)
                names.append(WithoutMnemonics(button->text()));
            finishCurrent(QStringLiteral("%1: button %2 in '%3' (buttons: %4)")
                              .arg(ActionText(answer), found ? QStringLiteral("disabled") : QStringLiteral("not found"),
                                   dialog->windowTitle(), names.join(QStringLiteral(", "))),
                          dialog);
            return;
        }
        found->click();
        return;
    }
    case STDialogAnswer::PressKey: {
        // Keys go where a user's would: the focused child, or the dialog itself.
        QWidget* focus = dialog->focusWidget();
        QWidget* target = focus && dialog->isAncestorOf(focus) ? focus : dialog;
        QTest::keyClick(target, static_cast<Qt::Key>(answer.key));
        return;
    }
    case STDialogAnswer::CloseDialog: dialog->close(); return;
    }
}

// An empty failure text means success. On failure dialogToClose, if given, is closed by force.
void CDialogAnswerer::finishCurrent(const QString& failure, QWidget* dialogToClose)
{
    if (m_pending.isEmpty())
        return;
    const STDialogAnswer current = m_pending.takeFirst();
    if (failure.isEmpty()) {
        if (!m_seen.isEmpty())
            m_seen.last().answered = true;
    } else {
        qWarning("CDialogAnswerer FAILED: %s", qPrintable(failure));
        m_failures.append(failure);
        // Once acted, the last record belongs to this answer, as SlotPoll() added it. Otherwise no
        // dialog was matched and a new record is made, left blank apart from action and failure if
        // no dialog was open.
        if (m_acted && !m_seen.isEmpty()) {
            m_seen.last().failure = failure;
        } else {
            STDialogSeen seen = dialogToClose ? describe(dialogToClose) : STDialogSeen();
            seen.action = ActionText(current);
            seen.failure = failure;
            m_seen.append(seen);
        }
        if (dialogToClose)
            forceClose(dialogToClose);
    }
    // All state is reset before the signal goes out, so a slot connected to it can schedule
    // further answers.
    m_acted = false;
    m_actedOn = nullptr;
    ++m_step;
    m_currentSince.start();
    if (m_pending.isEmpty()) {
        m_poll.stop();
        emit SignalAllDone();
    }
}

// Queued, so that the dialog is not torn down under a caller still working with it. With the
// dialog as context, the call is discarded if the dialog is destroyed first.
void CDialogAnswerer::forceClose(QWidget* dialog)
{
    QPointer<QWidget> target(dialog);
    QMetaObject::invokeMethod(
        dialog,
        [target] {
            if (!target)
                return;
            // Not virtual on purpose: a subclass that refuses to close must not hang the test.
            if (auto* d = qobject_cast<QDialog*>(target.data()))
                d->QDialog::done(QDialog::Rejected);
            else
                target->close();
            // close() can be refused by the widget, and done() may have deleted it, hence the
            // second look at the pointer. Hiding a QDialog also ends its exec().
            if (target && target->isVisible())
                target->hide();
        },
        Qt::QueuedConnection);
}
