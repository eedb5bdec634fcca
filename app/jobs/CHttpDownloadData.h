#pragma once

#include "CBoundedRequest.h"

#include <QByteArray>
#include <QHash>
#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QString>

class QNetworkAccessManager;
struct STSoundEffectCardInfo;

// The portrait fetcher of one voice card: fetches the card's portrait, loads it into the
// card and saves it under "image" beside the executable, so later runs load it from disk.
//
// Every fetcher sends through one shared network manager (a manager per card would start a
// thread per card); each listens to its own request only, so no card takes another's
// portrait. A failed portrait is held off for a while and given up after a few tries in a
// run, because the grid asks again on every repaint. Only http and https are fetched, the
// reply and the picture's size are capped before decoding, and the saved file's name is
// checked so that it stays inside "image". GUI thread only.
class CHttpDownloadData : public QObject
{
    Q_OBJECT

public:
    enum ENState { STATE_REQUESTED = 0, STATE_FAILED = 1, STATE_DONE = 2 };

    static constexpr int kDeadlineMs = 20000;
    static constexpr qint64 kMaxBodyBytes = 8 * 1024 * 1024;
    static constexpr int kMaxSide = 4096;   // wider or higher pictures are refused unread
    static constexpr int kMaxTries = 3;     // per fetcher and run
    static constexpr int kHoldOffMs = 5000; // after the first failure; doubles after each

    explicit CHttpDownloadData(QObject* parent = nullptr);
    ~CHttpDownloadData() override;

    // False, sending nothing, while a request runs, while a failure is held off, after the
    // last try, and for an address that is not http or https (a failed portrait).
    bool Download(QString address);
    // Ends a request in flight without a signal.
    void Abort();

    void SetCardInfo(STSoundEffectCardInfo* card) { m_pCardInfo = card; }
    QByteArray GetData() const { return m_byteData; }
    void SetData(const QByteArray& data) { m_byteData = data; }

    int State() const { return m_nState; }
    bool IsBusy() const { return m_bBusy; }
    int FailureCount() const { return m_nFailures; }

    // The plain file name the portrait at this address is saved under, or an empty text when
    // the address's last segment cannot be one (empty, ".", "..", separators, control
    // characters, also when percent-encoded).
    static QString SafeFileName(const QString& address);
    // The folder portraits are saved in.
    static QString ImageDir();
    // Tests shorten the hold-off; 0 or less restores it.
    static void SetHoldOffMsForTesting(int ms);

    // A process-wide table of portrait addresses waiting for their manager, and a count of
    // requests under way; nothing in the program fills the table. DownloadNext (finished: a
    // request ended) takes the first waiting address and fetches it through its manager, the
    // answer going nowhere; it returns the count, which rises by one on every call.
    static QHash<QNetworkAccessManager*, QString>& PendingTable();
    static int DownloadNext(bool finished);

signals:
    void SignalHttpFinished(bool bSuccess);

private slots:
    void SlotHttpFinished(const CBoundedRequest::STResult& result);

private:
    void Fail();
    bool LoadAndSave(const QByteArray& body);

    int m_nState = STATE_REQUESTED;
    QByteArray m_byteData;
    bool m_bBusy = false;
    QString m_strFileName;
    STSoundEffectCardInfo* m_pCardInfo = nullptr; // not owned; the card detaches itself
    QPointer<CBoundedRequest> m_pRequest;
    int m_nFailures = 0;
    QDeadlineTimer m_holdOff{0};
};
