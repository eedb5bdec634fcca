#pragma once

#include <QObject>
#include <QString>

template <class T>
class CSingleton;

class QWidget;

// The signed-in account. This stand-in has no account server: signing in records an
// e-mail address locally (checked for its form only) and keeps it between runs.
// Used on the GUI thread.
class CAccountManager : public QObject
{
    Q_OBJECT

public:
    // The one instance, created on the first call (with that call's parent); when that
    // parent has destroyed it, the next call creates a new one.
    static CAccountManager* GetInstance(QObject* parent = nullptr);

    QString GetEmail() const { return m_strEmail; }
    bool IsLogin() const { return !m_strEmail.isEmpty(); }
    // 0 signed out, 1 signed in.
    int GetMemberState() const { return IsLogin() ? 1 : 0; }

    // Modal dialog that asks for an e-mail address and signs in with it (parent null:
    // the active window).
    void ShowLoginDialog(QWidget* parent = nullptr);

    // Signs in with the address, stored for the next runs. False for an address that
    // is not well formed or when it could not be stored (then nothing changes).
    bool SignInLocally(const QString& email);
    // Signs out and forgets the stored address.
    void SignOut();

    static bool IsValidEmail(const QString& email);

signals:
    // Declared for callers that react to new accounts; this stand-in creates none.
    void SignalCreateSuccess();
    void SignalLoginSuccess();
    void SignalMemberStateChanged();

private:
    friend class CSingleton<CAccountManager>;
    explicit CAccountManager(QObject* parent);

    QString m_strEmail;
};
