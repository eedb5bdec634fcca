#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class CBoundedRequest;
class QHttpMultiPart;

// Uploads one file as a signed multipart form, or sends a signed query, to the upload
// service. Each request runs synchronously (a local event loop, bounded by the deadlines
// below) or asynchronously (the stored callback receives the outcome once). Work stays on the
// thread that first used the instance.
class CUploadFileInterFace : public QObject
{
public:
    using UploadCallback = std::function<void(int)>;
    using QueryCallback = std::function<void(int, const QString&)>;

    enum : int {
        ResultOk = 0,               // a 2xx answer (synchronous) or the request is on its way (asynchronous)
        ResultNoDddd = 1,           // "dddd" is empty
        ResultNoFile = 2,           // the file is missing, a folder or unreadable (upload only)
        ResultNoProductDir = 3,     // "productDir" is empty
        ResultBadKind = 4,          // the endpoint kind is not 0, 1 or 2
        ResultNoUploadCallback = 5, // asynchronous upload without a callback
        ResultNoQueryCallback = 6,  // asynchronous query without a callback
        ResultFailed = 7,           // network or TLS error, error status, redirect, oversized answer
        ResultTimedOut = 8,         // no transfer progress for too long, or over the whole deadline
    };

    static CUploadFileInterFace* GetInstance();

    static int UploadFile(const QString& dddd, const QString& filePath, const QString& productDir, int kind);
    static int UploadFile(const QString& dddd, const QString& filePath, const QString& productDir, int kind,
                          UploadCallback callback);
    // text is handed to the reply handler, which leaves it as it is.
    static int SendQuery(QString& text, const QString& dddd, const QString& productDir, int kind);
    static int SendQuery(const QString& dddd, const QString& productDir, int kind, QueryCallback callback);

    // Replace the callback for every reply handled from now on, requests under way included.
    static void SetUploadCallback(UploadCallback callback);
    static void SetQueryCallback(QueryCallback callback);

    // MD5, upper-case hex, of the fields joined by "&" with "&key=" and the signature key.
    static QString MakeSign(const QStringList& fields);

    // Seams for tests only: the clock of the time stamps (seconds since 1970, UTC; an empty
    // function restores the real clock) and the deadlines in milliseconds.
    static void SetClockForTest(std::function<qint64()> clock);
    static void SetDeadlinesForTest(int idleMs, int totalMs);

    ~CUploadFileInterFace() override;

private:
    CUploadFileInterFace();

    int DoUpload(const QString& dddd, const QString& filePath, const QString& productDir, int kind, bool synchronous);
    int DoQuery(QString* text, const QString& dddd, const QString& productDir, int kind, bool synchronous);
    bool AppendEndpoint(QString* address, int kind) const;
    static QString AddFormField(QHttpMultiPart* multipart, const QString& name, const QString& value);
    QString Timestamp() const;
    bool CanSend() const;

    // Starts the request through start() and returns its code (synchronous) or 0 after
    // handing the outcome to deliver() later (asynchronous).
    int Send(const std::function<bool(CBoundedRequest*)>& start, bool synchronous,
             const std::function<void(int)>& deliver);
    void InstallExitHook();
    static void AbortPendingAtExit();

    QString m_baseAddress;
    UploadCallback m_uploadCallback;
    QueryCallback m_queryCallback;
    std::function<qint64()> m_clock;
    int m_idleMs;
    int m_totalMs;
    QList<QPointer<CBoundedRequest>> m_pending;
    bool m_bExitHookInstalled = false;
};
