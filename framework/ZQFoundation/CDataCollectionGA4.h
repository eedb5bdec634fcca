#pragma once

#include "CBoundedRequest.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

class QNetworkAccessManager;

// GA4 Measurement Protocol client. Each text handed to Send or SendTag becomes one event,
// POSTed as JSON to the collect address. Used on the GUI thread; never blocks it.
class CDataCollectionGA4 : public QObject
{
    Q_OBJECT

public:
    explicit CDataCollectionGA4(QObject* parent = nullptr);
    ~CDataCollectionGA4() override;

    // Only the first call takes effect. collectAddress is the endpoint up to its query,
    // for example "https://host/mp/collect?". False when the arguments cannot be used
    // (then nothing is ever sent) or when the client was initialised before.
    bool Init(const QString& measurementId, const QString& apiSecret, const QString& clientDescription,
              const QString& collectAddress);
    bool IsInitialized() const { return m_bInitCalled; }

    // "Name-label" texts: the part before the first "-" is the event name, the rest the
    // "label" parameter. False when nothing could be sent (not initialised, no texts).
    bool Send(const QList<QString>& texts);
    // "ea=name-el=label-cd2=extra" texts: each key becomes a parameter, "ea" the event name.
    bool SendTag(const QList<QString>& texts);

    // Deadline of one request (10 s unless changed).
    void SetRequestTimeout(int milliseconds);

    // How a text maps to an event, for inspection and tests.
    struct STEvent
    {
        QString name;
        QVariantMap params;
    };
    static STEvent EventFromText(const QString& text);
    static STEvent EventFromTagText(const QString& text);
    static QString SanitizedEventName(const QString& text);

    QString GetClientId() const { return m_strClientId; }

signals:
    // After each POST: true when the endpoint answered with a 2xx status.
    void SignalSendFinished(bool ok);

private:
    bool Post(const STEvent& event);
    void SlotRequestFinished(const CBoundedRequest::STResult& result);
    static QString LoadOrCreateClientId();

    QNetworkAccessManager* m_pNetwork = nullptr;
    QUrl m_collectUrl;
    QString m_strClientDescription;
    QString m_strClientId;
    qint64 m_nSessionId = 0;
    int m_nTimeoutMs = 10000;
    bool m_bInitCalled = false;
    bool m_bUsable = false;
};
