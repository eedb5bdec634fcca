/*
 * Tests CDialogAnswerer against real modal message boxes. Each test queues its answers first and
 * then opens the dialog, because exec() blocks the test function and the answer has to arrive from
 * inside the dialog's own event loop. Afterwards the test compares the dialog's result with the
 * answerer's record of what it saw. The failure rows check that an answer that can't be given
 * still ends the dialog and leaves a failure text.
 */
#include "DialogAnswerer.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

namespace {

// A message box as product code builds them: Yes (default), No, Cancel (escape) and a
// custom button with an object name.
int AskQuestion()
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Delete cover"), QStringLiteral("Delete the selected cover?"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    box.setInformativeText(QStringLiteral("This cannot be undone."));
    box.setDefaultButton(QMessageBox::Yes);
    // Esc and closing the window both count as a click on this button, so both give Cancel.
    box.setEscapeButton(QMessageBox::Cancel);
    QPushButton* later = box.addButton(QStringLiteral("&Later"), QMessageBox::RejectRole);
    later->setObjectName(QStringLiteral("btnLater"));
    box.exec();
    // The custom button has no standard code: standardButton() would give NoButton, which is 0.
    // Returning -1 keeps it apart from that and from the standard buttons.
    if (box.clickedButton() == later)
        return -1;
    return box.standardButton(box.clickedButton());
}

// A window whose constructor asks before it is fully built.
class CAskingWindow : public QWidget
{
public:
    CAskingWindow()
    {
        // warning() runs a nested event loop, so the constructor does not return until the box is
        // answered. An answer must therefore be queued before the window is constructed.
        m_answer = QMessageBox::warning(this, QStringLiteral("First start"), QStringLiteral("Import old history?"),
                                        QMessageBox::Ok | QMessageBox::Cancel);
    }
    int m_answer = 0;
};

} // namespace

class DialogAnswererSelfTest : public QObject
{
    Q_OBJECT

private slots:
    void answersMessageBox_data();
    void answersMessageBox();
    void answersDialogOpenedInConstructor();
    void answersDialogOpenedByAnAnswer();
    void failuresNeverHang_data();
    void failuresNeverHang();
};

void DialogAnswererSelfTest::answersMessageBox_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("expected");

    QTest::newRow("click by text") << int(STDialogAnswer::ClickButtonByText) << "No" << 0 << int(QMessageBox::No);
    // Lower-case "later" must find the button labelled "&Later", so the match ignores case and the
    // mnemonic sign. AskQuestion then returns -1.
    QTest::newRow("click by text, mnemonic") << int(STDialogAnswer::ClickButtonByText) << "later" << 0 << -1;
    QTest::newRow("click by object name") << int(STDialogAnswer::ClickButtonByName) << "btnLater" << 0 << -1;
    QTest::newRow("Esc") << int(STDialogAnswer::PressKey) << "" << int(Qt::Key_Escape) << int(QMessageBox::Cancel);
    // Return presses the default button, which AskQuestion sets to Yes.
    QTest::newRow("Return") << int(STDialogAnswer::PressKey) << "" << int(Qt::Key_Return) << int(QMessageBox::Yes);
    QTest::newRow("close") << int(STDialogAnswer::CloseDialog) << "" << 0 << int(QMessageBox::Cancel);
}

void DialogAnswererSelfTest::answersMessageBox()
{
    QFETCH(int, action);
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(int, expected);

    CDialogAnswerer answerer;
    STDialogAnswer answer;
    answer.action = static_cast<STDialogAnswer::ENAction>(action);
    answer.button = button;
    answer.key = key;
    // Limits the answer to this dialog class; the "another dialog class" row below shows what
    // happens when the class differs.
    answer.dialogClass = "QMessageBox";
    answerer.schedule(answer);

    // Blocks in exec() until the scheduled answer closes the box. If no answer came, the test
    // would stay here.
    QCOMPARE(AskQuestion(), expected);
    QVERIFY(answerer.waitForDone(30000));
    QVERIFY2(answerer.ok(), qPrintable(answerer.failureText()));
    QCOMPARE(answerer.seen().size(), 1);
    const STDialogSeen seen = answerer.seen().first();
    QVERIFY(seen.answered);
    QCOMPARE(seen.className, QStringLiteral("QMessageBox"));
    QCOMPARE(seen.windowTitle, QStringLiteral("Delete cover"));
    QVERIFY(seen.labels.contains(QStringLiteral("Delete the selected cover?")));
    QVERIFY(seen.labels.contains(QStringLiteral("This cannot be undone.")));
    // The label is recorded without its mnemonic sign, although the button was created as
    // "&Later".
    QVERIFY(seen.buttons.contains(QStringLiteral("Later")));
}

void DialogAnswererSelfTest::answersDialogOpenedInConstructor()
{
    CDialogAnswerer answerer;
    answerer.clickButtonWithText("OK");
    CAskingWindow window;
    // The value was stored while the constructor was still running, so reaching this line already
    // shows that the box was answered.
    QCOMPARE(window.m_answer, int(QMessageBox::Ok));
    QVERIFY2(answerer.ok(), qPrintable(answerer.failureText()));
    QCOMPARE(answerer.seen().first().allText(), QStringLiteral("Import old history?"));
}

void DialogAnswererSelfTest::answersDialogOpenedByAnAnswer()
{
    // The first dialog's button opens a second one before the first closes.
    QMessageBox first(QMessageBox::Question, QStringLiteral("One"), QStringLiteral("Go on?"),
                      QMessageBox::Yes | QMessageBox::No);
    int secondAnswer = 0;
    // pressed is emitted before clicked, so question() runs its nested loop inside the press while
    // the first box is still open. The first box can only close after the second one has returned.
    connect(first.button(QMessageBox::Yes), &QAbstractButton::pressed, this,
            [&] { secondAnswer = QMessageBox::question(&first, QStringLiteral("Two"), QStringLiteral("Sure?")); });
    CDialogAnswerer answerer;
    // Answers are used in the order they are queued: Yes goes to the first box, Esc to the one it
    // opens.
    answerer.clickButtonWithText("Yes");
    answerer.pressKey(Qt::Key_Escape);
    QCOMPARE(first.exec(), int(QMessageBox::Yes));
    QCOMPARE(secondAnswer, int(QMessageBox::No)); // Esc on a Yes/No question means No
    QVERIFY(answerer.waitForDone(30000));
    QVERIFY2(answerer.ok(), qPrintable(answerer.failureText()));
    QCOMPARE(answerer.seen().size(), 2);
    QCOMPARE(answerer.seen().at(1).windowTitle, QStringLiteral("Two"));
}

void DialogAnswererSelfTest::failuresNeverHang_data()
{
    QTest::addColumn<bool>("openDialog");
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("dialogClass");
    QTest::addColumn<QString>("failureContains");

    // With openDialog false nothing is shown, so the answer can only run into its timeout.
    QTest::newRow("no dialog comes") << false << int(STDialogAnswer::CloseDialog) << "" << QByteArray()
                                     << "no matching modal dialog";
    QTest::newRow("another dialog class") << true << int(STDialogAnswer::CloseDialog) << "" << QByteArray("QFileDialog")
                                          << "open instead: QMessageBox 'Stuck'";
    // The expected text stops before the button names, so the row does not depend on their order
    // or wording.
    QTest::newRow("button not there") << true << int(STDialogAnswer::ClickButtonByText) << "Maybe" << QByteArray()
                                      << "button not found in 'Stuck' (buttons: ";
    QTest::newRow("close refused") << true << int(STDialogAnswer::CloseDialog) << "" << QByteArray()
                                   << "stayed open after: close";
}

void DialogAnswererSelfTest::failuresNeverHang()
{
    QFETCH(bool, openDialog);
    QFETCH(int, action);
    QFETCH(QString, button);
    QFETCH(QByteArray, dialogClass);
    QFETCH(QString, failureContains);

    CDialogAnswerer answerer;
    STDialogAnswer answer;
    answer.action = static_cast<STDialogAnswer::ENAction>(action);
    answer.button = button;
    answer.dialogClass = dialogClass;
    // Each row has to wait for a failure, so the limit is short; the 30000 ms in waitForDone below
    // is only an upper bound.
    answer.timeoutMs = 300;
    answerer.schedule(answer);

    // Must be registered before the warning is printed. Qt Test also fails the test if the
    // announced message never comes, so this line checks that the failure is reported.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("CDialogAnswerer FAILED"));
    if (openDialog) {
        // No escape button can be derived from Save/Yes, so a plain close() is refused.
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Stuck"), QStringLiteral("Nobody answers"),
                        QMessageBox::Save | QMessageBox::Yes);
        box.exec(); // returns only because the answerer ends the dialog it could not answer
    }
    QVERIFY(answerer.waitForDone(30000));
    QVERIFY(!answerer.ok());
    QCOMPARE(answerer.failures().size(), 1);
    QVERIFY2(answerer.failureText().contains(failureContains), qPrintable(answerer.failureText()));
    // This holds for the row without a dialog too: a failed answer leaves an entry in seen() that
    // carries its failure text.
    QVERIFY(!answerer.seen().isEmpty());
    QVERIFY(!answerer.seen().last().failure.isEmpty());
    // No dialog may stay open, or it would block the next row.
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

QTEST_MAIN(DialogAnswererSelfTest)
#include "tst_DialogAnswerer.moc"
