#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>

// Every web address the uninstaller opens passes here (it handles "http" and "https" once
// registered); the maker's link addresses get the user's language and channel.
class CDesktopServices : public QObject
{
    Q_OBJECT

public:
    // What finally opens an address; tests record instead of starting a browser.
    using TOpener = std::function<bool(const QUrl&)>;

    // The program uses the one instance of GetInstance; tests make their own.
    explicit CDesktopServices(QObject* parent = nullptr);

    static CDesktopServices* GetInstance();

    // An empty channel leaves the stored one.
    void SetChannel(const QString& channel);
    // Stored lower-cased.
    void SetLanguage(const QString& language);
    QString GetChannel() const { return m_channel; }
    QString GetLanguage() const { return m_language; }

    // Makes this object the handler of "http" and "https" until the application quits.
    void RegisterUrlHandler();
    void UnregisterUrlHandler();

    // An empty opener restores the system's.
    void SetOpener(TOpener opener);

    // The address as openUrl opens it.
    QUrl DecorateUrl(const QUrl& url) const;

public slots:
    void openUrl(QUrl url);

private:
    QString m_language;
    QString m_channel;
    TOpener m_opener;
    bool m_opening = false;
    bool m_registered = false;
};
