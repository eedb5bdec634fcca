/*
 * Tests local sign-in with its dialog and the review prompt with its schedule, both of which keep
 * their state in the user settings. main() points those settings at a temporary folder before
 * either manager is used. The managers are shared between the tests, so a test brings the account
 * to a known state with SignOut() and reloads the prompt state with InitData(). Calls that open a
 * dialog block until it closes, so OnModal() is armed before them and does the clicking from
 * inside the dialog's event loop.
 */
#include "CAccountManager.h"
#include "CLoginDialog.h"
#include "CReviewDialog.h"
#include "CReviewManager.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QLabel>
#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// Runs action on the next modal dialog, once it is up. A dialog that never comes stops the
// watch after ten seconds, so it cannot act on a later test's dialog.
void OnModal(std::function<void(QWidget*)> action)
{
    // Has no parent and must outlive this function, which returns before the dialog is opened; the
    // callback disposes of it.
    auto* timer = new QTimer;
    timer->setInterval(10);
    const QDeadlineTimer deadline(10000);
    // Everything is captured by value because the function has returned by the time the timer
    // fires.
    QObject::connect(timer, &QTimer::timeout, [timer, action, deadline]() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal || deadline.hasExpired()) {
            // Stopped before the action runs, so that an event loop inside the action cannot
            // trigger it a second time. deleteLater() is used because this code is still being
            // called by the timer.
            timer->stop();
            timer->deleteLater();
            if (modal)
                action(modal);
            else
                qWarning("no modal dialog came");
        }
    });
    timer->start();
}

} // namespace

class TestMemberReview : public QObject
{
    Q_OBJECT

private slots:
    // Has to run first: it needs the account manager not to exist yet, since the environment and
    // the parent matter when the instance is created.
    void environmentSignsInAndParentOwns();
    void emailValidation_data();
    void emailValidation();
    void signInAndOut();
    void loginDialogSignsIn();
    void loginDialogCancelKeepsState();
    void reviewShownOncePerInterval();
    void rendersDialogsInTheSkin();
};

void TestMemberReview::environmentSignsInAndParentOwns()
{
    qputenv("CANTORA_ACCOUNT_EMAIL", "tools@example.com");
    {
        QObject owner;
        // The QObject passed in becomes the owner, so leaving the block deletes the manager. The
        // guarded pointer does not keep it alive.
        QPointer<CAccountManager> account = CAccountManager::GetInstance(&owner);
        QCOMPARE(account->GetEmail(), QStringLiteral("tools@example.com"));
        QVERIFY(account->IsLogin());
        qunsetenv("CANTORA_ACCOUNT_EMAIL");
        // The variable is gone by now, so the same signed-in instance must come back without
        // reading it again.
        QCOMPARE(CAccountManager::GetInstance(), account.data());
    }
    // The owner took the first instance with it; the next one starts from the settings.
    qputenv("CANTORA_ACCOUNT_EMAIL", "not-an-address");
    CAccountManager* fresh = CAccountManager::GetInstance();
    qunsetenv("CANTORA_ACCOUNT_EMAIL");
    QVERIFY(fresh);
    // A malformed address from the environment must not sign in, and no address has been stored in
    // the settings yet.
    QVERIFY(!fresh->IsLogin());
}

void TestMemberReview::emailValidation_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << "ada@example.com" << true;
    QTest::newRow("plus, subdomain") << "a.b+c@mail.example.co.uk" << true;
    QTest::newRow("no at") << "ada.example.com" << false;
    QTest::newRow("no dot in domain") << "ada@localhost" << false;
    QTest::newRow("blank inside") << "ad a@example.com" << false;
    QTest::newRow("two ats") << "a@b@example.com" << false;
    QTest::newRow("empty") << "" << false;
    // 250 letters and the 12 characters of "@example.com" make 262, so the length alone is at
    // fault here.
    QTest::newRow("too long") << (QString(250, QLatin1Char('a')) + "@example.com") << false;
}

void TestMemberReview::emailValidation()
{
    QFETCH(QString, email);
    QFETCH(bool, valid);
    QCOMPARE(CAccountManager::IsValidEmail(email), valid);
}

void TestMemberReview::signInAndOut()
{
    CAccountManager* account = CAccountManager::GetInstance();
    // Passing a null parent must still return the existing instance.
    QCOMPARE(account, CAccountManager::GetInstance(nullptr));
    account->SignOut();
    QCOMPARE(account->GetMemberState(), 0);
    // The spies are created after SignOut(), so its signal is not among those counted.
    QSignalSpy login(account, &CAccountManager::SignalLoginSuccess);
    QSignalSpy changed(account, &CAccountManager::SignalMemberStateChanged);

    // A refused address must change nothing: no signal and no sign-in.
    QVERIFY(!account->SignInLocally(QStringLiteral("not an address")));
    QCOMPARE(login.count(), 0);
    QVERIFY(!account->IsLogin());

    // The blanks around the address are input on purpose; the stored address must come back
    // trimmed.
    QVERIFY(account->SignInLocally(QStringLiteral("  ada@example.com ")));
    QCOMPARE(account->GetEmail(), QStringLiteral("ada@example.com"));
    QCOMPARE(account->GetMemberState(), 1);
    QCOMPARE(login.count(), 1);
    QCOMPARE(changed.count(), 1);
    // Kept for the next run.
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Welbrix"),
                       QStringLiteral("ZQFramework"));
    QCOMPARE(settings.value(QStringLiteral("Account/Email")).toString(), QStringLiteral("ada@example.com"));

    account->SignOut();
    QVERIFY(!account->IsLogin());
    QCOMPARE(changed.count(), 2);
    // Brings this object up to date with changes written through another QSettings object before
    // the key is looked up.
    settings.sync();
    QVERIFY(!settings.contains(QStringLiteral("Account/Email")));
}

void TestMemberReview::loginDialogSignsIn()
{
    CAccountManager* account = CAccountManager::GetInstance();
    account->SignOut();
    QSignalSpy login(account, &CAccountManager::SignalLoginSuccess);
    QString errorShown;
    // Runs while ShowLoginDialog() is blocking, so the captured local variable is still alive.
    OnModal([&errorShown](QWidget* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("edit_email"));
        auto* signIn = dialog->findChild<QPushButton*>(QStringLiteral("btn_sign_in"));
        QVERIFY(edit && signIn);
        edit->setText(QStringLiteral("broken@"));
        signIn->click();
        // A malformed address keeps the dialog open with a message.
        errorShown = dialog->findChild<QLabel*>(QStringLiteral("login_error"))->text();
        // The second attempt reuses the same dialog, which shows that the error did not close it.
        // A valid address closes it and lets ShowLoginDialog() return.
        edit->setText(QStringLiteral("grace@example.org"));
        signIn->click();
    });
    account->ShowLoginDialog(nullptr);
    QVERIFY(!errorShown.isEmpty());
    QCOMPARE(login.count(), 1);
    QCOMPARE(account->GetEmail(), QStringLiteral("grace@example.org"));
}

void TestMemberReview::loginDialogCancelKeepsState()
{
    CAccountManager* account = CAccountManager::GetInstance();
    account->SignOut();
    QSignalSpy changed(account, &CAccountManager::SignalMemberStateChanged);
    OnModal([](QWidget* dialog) { dialog->findChild<QPushButton*>(QStringLiteral("btn_cancel"))->click(); });
    account->ShowLoginDialog(nullptr);
    QVERIFY(!account->IsLogin());
    // Cancelling must not announce a change, even one that ends in the same state. The spy starts
    // after SignOut() and so has to stay at 0.
    QCOMPARE(changed.count(), 0);
}

void TestMemberReview::reviewShownOncePerInterval()
{
    CReviewManager* review = CReviewManager::GetInstance();
    // Loads the stored prompt state, which is still blank in this run's own settings folder. That
    // is why the prompt is due at once in spite of the 7 set below.
    review->InitData();
    review->SetTitleText(QStringLiteral("Cantora"));
    review->SetShowDlgInterval(7);
    QVERIFY(review->IsDue());

    int shown = 0;
    // Counting here proves that a dialog really appeared and not merely that the call returned
    // true.
    OnModal([&shown](QWidget* dialog) {
        ++shown;
        dialog->findChild<QPushButton*>(QStringLiteral("btn_later"))->click();
    });
    QVERIFY(review->ShowReviewDialog(nullptr));
    QCOMPARE(shown, 1);
    // Putting the prompt off is not a rating, so the value stays 0 and the prompt may come back.
    QCOMPARE(review->GetRating(), 0);

    // Within the interval: returns at once, also after a restart (state reloaded).
    QVERIFY(!review->ShowReviewDialog(nullptr));
    review->InitData();
    QVERIFY(!review->IsDue());

    // Interval 0: due again; a rating ends the prompts for good.
    review->SetShowDlgInterval(0);
    QSignalSpy rated(review, &CReviewManager::SignalRated);
    OnModal([](QWidget* dialog) { dialog->findChild<QPushButton*>(QStringLiteral("btn_star5"))->click(); });
    QVERIFY(review->ShowReviewDialog(nullptr));
    QCOMPARE(rated.count(), 1);
    QCOMPARE(review->GetRating(), 5);
    // Reloading shows that the rating was stored. It must outweigh the interval of 0, which alone
    // would make the prompt due.
    review->InitData();
    QVERIFY(!review->IsDue());
    QVERIFY(!review->ShowReviewDialog(nullptr));
}

void TestMemberReview::rendersDialogsInTheSkin()
{
    const QString skin = QStringLiteral(FRAMEWORK_SKIN_SOURCE_DIR);
    QString sheet;
    // The sheets are read and joined by hand, so the picture placeholder has to be replaced here
    // as well before they are applied.
    for (const char* name : {"ZQUIFramework.qss", "ZQReview.qss"}) {
        QFile file(skin + QLatin1Char('/') + QLatin1String(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        sheet += QString::fromUtf8(file.readAll());
    }
    sheet.replace(QStringLiteral("@SKIN_IMAGE@"), skin + QStringLiteral("/PictureNormal"));
    qApp->setStyleSheet(sheet);

    const QString out = QDir(QStringLiteral(CANTORA_BIN_DIR "/../test-renders/framework")).absolutePath();
    QDir().mkpath(out);
    CLoginDialog login;
    login.SetError(QStringLiteral("Please enter a valid e-mail address."));
    CReviewDialog review;
    review.SetTitleText(QStringLiteral("Cantora"));
    // Pairs each dialog with the name of its picture file, so both go through the same checks.
    const QList<QPair<QDialog*, QString>> dialogs{{&login, QStringLiteral("login")},
                                                  {&review, QStringLiteral("review")}};
    for (const auto& entry : dialogs) {
        entry.first->show();
        // The picture and the pixel checks should see the dialog after it has been laid out and
        // shown.
        QVERIFY(QTest::qWaitForWindowExposed(entry.first));
        const QImage image = entry.first->grab().toImage();
        QVERIFY(image.save(out + QStringLiteral("/%1.png").arg(entry.second)));
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0); // rounded corner
        // Taken 6 px above the bottom edge in the middle, away from the rounded corners, where the
        // plain panel colour should show.
        QCOMPARE(image.pixelColor(image.width() / 2, image.height() - 6), QColor(0x26, 0x26, 0x3A));
        entry.first->close();
    }
    // The style sheet belongs to the whole application, so it is taken off again when the test is
    // done.
    qApp->setStyleSheet(QString());
}

int main(int argc, char** argv)
{
    // Account and prompt state go to the user's settings: keep this run's apart.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    // An address inherited from the calling environment would sign the account in when the manager
    // is created, and the tests set their own.
    qunsetenv("CANTORA_ACCOUNT_EMAIL");
    QApplication app(argc, argv);
    TestMemberReview test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_zqmember_review.moc"
