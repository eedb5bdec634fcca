/*
 * Keeps the signed-in address in memory and mirrors it in the framework settings. The constructor
 * restores it, SignInLocally and SignOut change both copies, and ShowLoginDialog feeds the
 * dialog's answer into SignInLocally. An empty address in memory means signed out.
 */
#include "CAccountManager.h"

#include "CSingleton.h"

#include "CLoginDialog.h"
#include "ZQFrameworkSettings.h"

#include <QApplication>
#include <QRegularExpression>

namespace {

const char kEmailKey[] = "Account/Email";
constexpr int kMaxEmailLength = 254;

} // namespace

CAccountManager* CAccountManager::GetInstance(QObject* parent)
{
    return CSingleton<CAccountManager>::Instance(parent);
}

CAccountManager::CAccountManager(QObject* parent)
    : QObject(parent)
{
    // Tools and tests start the program signed in with an address of their choice,
    // without touching the stored one.
    const QString fromEnvironment = QString::fromUtf8(qgetenv("CANTORA_ACCOUNT_EMAIL")).trimmed();
    // A malformed or unset variable falls through to the stored address.
    if (IsValidEmail(fromEnvironment)) {
        m_strEmail = fromEnvironment;
        return;
    }
    const std::unique_ptr<QSettings> settings = OpenFrameworkSettings();
    const QString stored = settings->value(QLatin1String(kEmailKey)).toString().trimmed();
    // Checked again on reading, so a malformed entry leaves the account signed out.
    if (IsValidEmail(stored))
        m_strEmail = stored;
}

bool CAccountManager::IsValidEmail(const QString& email)
{
    if (email.isEmpty() || email.size() > kMaxEmailLength)
        return false;
    // One "@", a local part without blanks, a domain with at least one dot.
    static const QRegularExpression kPattern(
        QStringLiteral("^[A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]+@[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?"
                       "(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)+$"));
    return kPattern.match(email).hasMatch();
}

bool CAccountManager::SignInLocally(const QString& email)
{
    const QString address = email.trimmed();
    if (!IsValidEmail(address))
        return false;
    // Stored before memory changes, so a failed write leaves the current account and sends no
    // signals.
    if (!StoreFrameworkSettings(
            [&address](QSettings& settings) { settings.setValue(QLatin1String(kEmailKey), address); })) {
        qWarning("CAccountManager: the account could not be stored");
        return false;
    }
    const bool changed = address != m_strEmail;
    // Set before the signals, so that their receivers already read the new address. Signing in
    // again with the same address emits only SignalLoginSuccess.
    m_strEmail = address;
    emit SignalLoginSuccess();
    if (changed)
        emit SignalMemberStateChanged();
    return true;
}

void CAccountManager::SignOut()
{
    if (!StoreFrameworkSettings([](QSettings& settings) { settings.remove(QLatin1String(kEmailKey)); }))
        qWarning("CAccountManager: the stored account could not be removed");
    // The stored entry is removed before this test, even if nobody is signed in; the signal is
    // only for a real change.
    if (m_strEmail.isEmpty())
        return;
    m_strEmail.clear();
    emit SignalMemberStateChanged();
}

void CAccountManager::ShowLoginDialog(QWidget* parent)
{
    if (!parent)
        parent = QApplication::activeWindow();
    CLoginDialog dialog(parent);
    dialog.SetEmail(m_strEmail);
    // A failed save reopens the same dialog with the typed address still in it; cancelling ends
    // the loop.
    while (dialog.exec() == QDialog::Accepted) {
        if (SignInLocally(dialog.GetEmail()))
            return;
        dialog.SetError(tr("The account could not be saved. Please try again."));
    }
}
