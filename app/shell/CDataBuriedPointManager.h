#pragma once

#include <QList>
#include <QMap>
#include <QString>

template <class T>
class CSingleton;

// Analytics events: an id from a fixed table of names plus a label chosen by the caller,
// handed to the process-wide GA4 client. A "noSendGA" file beside the executable turns
// sending off; it is looked for on every event. GUI thread only.
class CDataBuriedPointManager final
{
public:
    // What the manager needs of the analytics client. By default the calls go to the
    // process-wide CDataCollectionGA4; tests put a recorder in its place.
    class IClient
    {
    public:
        virtual ~IClient() = default;
        virtual void Init(const QString& measurementId, const QString& apiSecret, const QString& clientDescription,
                          const QString& collectAddress) = 0;
        virtual void Send(const QList<QString>& texts) = 0;
        virtual void SendTag(const QList<QString>& texts) = 0;
    };

    // The one instance, made on the first call; never null.
    static CDataBuriedPointManager* GetInstance();

    // Replaces the client that every later call reaches; null restores the GA4 client.
    // The caller keeps ownership. Set it before the first GetInstance to see Init.
    static void SetClient(IClient* client);

    virtual void SendEvent(int eventId, QString label, QString extra = QString());
    // Kept for callers that name events themselves; sends nothing.
    virtual void SendEventByName(QString name, QString label);

    // The name sent for an id; empty for an id outside the table.
    QString EventName(int eventId) const { return m_mapEvents.value(eventId); }

    ~CDataBuriedPointManager();

    CDataBuriedPointManager(const CDataBuriedPointManager&) = delete;
    CDataBuriedPointManager& operator=(const CDataBuriedPointManager&) = delete;

private:
    friend class CSingleton<CDataBuriedPointManager>;
    CDataBuriedPointManager();

    QMap<int, QString> m_mapEvents;
};
