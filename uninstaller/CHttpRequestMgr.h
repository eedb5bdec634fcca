#pragma once

#include "CConfigMgr.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVector>

// One answer option of the feedback question.
struct STQuestionInfo
{
    int cate_num = 0;
    bool enable_textbox = false;
    QString question;
    QString box_prompt;
};

// One recommended product.
struct STRecommendProduct
{
    QString product;
    QString brief;
    QString img;
    QString link;
};

template <class T>
class CSingleton;

// The uninstaller's client of the configuration service and of the report addresses the
// installation leaves behind. Every request is bounded: a deadline, a body cap, TLS 1.2 or
// later with the peer verified. It also owns the shared network manager (with a disk cache)
// through which the product tiles load their icons.
class CHttpRequestMgr : public QObject
{
    Q_OBJECT

public:
    static CHttpRequestMgr& GetInstance();

    // Fetches the popover configuration, waiting at most deadlineMs (tests shorten it); refills
    // both lists. True only for a reply with code 1 and at least one question category.
    bool GetConfig(int deadlineMs = kConfigDeadlineMs);
    const QVector<STQuestionInfo>& GetQuestionList() const { return m_questions; }
    QVector<STRecommendProduct> GetProductList() const { return m_products; }
    // Null once the application is gone.
    QNetworkAccessManager* GetNetworkManager() const { return m_pNetworkManager; }

    // The guest report always, the member report when an e-mail address is known; the time
    // text is taken once for both.
    void SendUninstallReport(const STUninstallData& data);
    void SendUninstallReportSync(const STUninstallData& data);
    void SubmitFeedback(const QJsonObject& feedback);

    // Reads "requestHeader.ini" of dir into the extra report headers (the constructor reads
    // the executable's folder).
    static void LoadRequestHeaders(const QString& dir);
    static QList<QPair<QByteArray, QByteArray>> RequestHeaders();

    static constexpr int kConfigDeadlineMs = 3000;
    static constexpr int kSyncPostDeadlineMs = 3000;
    static constexpr int kAsyncPostDeadlineMs = 15000;
    static constexpr qint64 kMaxConfigBytes = 1024 * 1024;
    static constexpr qint64 kMaxPostReplyBytes = 64 * 1024;
    static constexpr qint64 kDiskCacheBytes = 5242880;
    static constexpr qint64 kMaxHeaderFileBytes = 16 * 1024;

private:
    friend class CSingleton<CHttpRequestMgr>;
    CHttpRequestMgr();
    void InitNetwork();
    // Lets go of everything that needs the application object while it still exists.
    static void Release();

    QPointer<QNetworkAccessManager> m_pNetworkManager;
    QVector<STRecommendProduct> m_products;
    QVector<STQuestionInfo> m_questions;
};

// The compact JSON bodies of the two reports.
QByteArray BuildGuestReportJson(const STUninstallData& data, const QString& timeText);
QByteArray BuildMemberReportJson(const STUninstallData& data, const QString& timeText);

// A JSON post to a report address with the extra headers; nothing is sent to an address
// that is not http(s). The sync form waits at most CHttpRequestMgr::kSyncPostDeadlineMs.
void PostJsonAsync(const QString& address, const QByteArray& body);
void PostJsonSync(const QString& address, const QByteArray& body);

// A request for the uninstaller's services: TLS 1.2 or later, peer verified.
QNetworkRequest SecureRequest(const QUrl& url);
// True for an absolute http or https address with a host.
bool IsWebAddress(const QUrl& url);
