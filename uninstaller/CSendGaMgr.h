#pragma once

#include <QObject>
#include <QString>

#include <functional>

template <class T>
class CSingleton;

// Sends analytics events of the uninstaller: one HTTPS GET per event to the analytics
// origin's "/collect", naming the tracking id, a client id derived from the machine, the
// event category, action and label. Every value is percent-encoded; every request has a
// deadline and a body cap.
class CSendGaMgr : public QObject
{
    Q_OBJECT

public:
    // Where the client id's two inputs come from; tests pass their own.
    struct STIdentitySources
    {
        std::function<QString()> diskSerial;
        std::function<QString()> macAddress;
    };

    static CSendGaMgr& GetInstance();

    // A client with its own identity sources (the one instance uses the machine's).
    explicit CSendGaMgr(const STIdentitySources& sources, QObject* parent = nullptr);

    // The action carries action and label, as "action-label".
    void SendEvent(const QString& action);
    // Waits at most kSyncDeadlineMs for the reply.
    void SendEventSync(const QString& action);
    QString BuildEventUrl(const QString& action) const;

    QString ClientId() const { return m_clientId; }
    // The UUID form (upper case, no braces) of the MD5 digest of serial followed by mac.
    static QString MakeClientId(const QString& diskSerial, const QString& macAddress);

    static constexpr const char* kTrackingId = "UA-38106274-53";
    static constexpr int kAsyncDeadlineMs = 10000;
    static constexpr int kSyncDeadlineMs = 3000;
    static constexpr qint64 kMaxReplyBytes = 64 * 1024;

private:
    friend class CSingleton<CSendGaMgr>;
    CSendGaMgr();
    static void Release();

    QString m_clientId;
    QString m_category;
    QString m_baseAddress;
};

// The serial number of the disk that holds "/", from udev's database or sysfs; empty when
// neither knows it.
QString GetDiskSerialNumber();
// The hardware address of the last interface that is up, running, not a loopback and has an
// IPv4 address other than 127.0.0.1, with "-" between the bytes; empty when there is none.
QString GetMacAddress();
