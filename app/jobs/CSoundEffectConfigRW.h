#pragma once

#include "CBoundedRequest.h"
#include "STSoundEffectCardInfo.h"
#include "STSoundEffectInfo.h"

#include <QCborMap>
#include <QCborValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVector>

class QNetworkAccessManager;
template <class T>
class CSingleton;

// The process-wide voice catalogue: the categories of voices, their cards and the user's
// starred voices. At its creation it decodes the cached singer list "Config/cardInfo.json"
// beside the executable, builds the Favorites category from the starred ids kept in the
// settings, and asks the AI service once for a fresh list. A fresh list only replaces the
// cache for the next start; nothing of it is decoded during the run that fetched it. A
// well-formed answer with at least one category list replaces the cache; mistyped categories
// and voices in it are logged and read as empty. GUI thread only.
class CSoundEffectConfigRW : public QObject
{
    Q_OBJECT

public:
    using CardPtr = QSharedPointer<STSoundEffectCardInfo>;
    using CategoryPtr = QSharedPointer<STSoundEffectInfo>;
    using CategoryList = QList<CategoryPtr>;

    // The singer list runs to several MiB; more than this is no catalogue.
    static constexpr qint64 kMaxReplyBytes = 32 * 1024 * 1024;
    static constexpr int kRequestDeadlineMs = 60000;
    // Tests lower the cap, so a small body proves it; 0 restores the default.
    static void SetMaxReplyBytesForTesting(qint64 bytes);
    static qint64 MaxReplyBytes();

    // The first call creates the catalogue with `parent`; later calls ignore it.
    static CSoundEffectConfigRW* GetInstance(QObject* parent = nullptr);
    ~CSoundEffectConfigRW() override;

    CategoryList& GetSoundEffectList() { return m_listSoundEffect; }
    QStringList GetCategoryNames() const { return m_listButtonName; }
    int GetStarCount() const { return m_listStarId.size(); }
    CardPtr GetCardInfo(const QString& category, const QString& cardName) const;
    void ChangeStar(CardPtr card);
    void SaveStarSet();

    // The translated name of the Favorites category, the same text for every caller.
    static QString FavoritesName();
    // Where the cached singer list is kept.
    static QString CacheFilePath();
    // The address the fresh singer list is asked for.
    static QString CardListAddress();

    // Decodes a singer list into `list` and the button names; false for text that is no
    // JSON. Public, with the cache reader, so the decode can be measured on its own.
    bool JsonDecode(const QString& text, CategoryList& list);
    // Reads the cache file and decodes it into the catalogue (done once by the constructor).
    void ReadLocalConfig();
    // True when a reply body has the structure the decoder reads and at least one category.
    static bool IsCardListDocument(const QByteArray& body);

    // The older cache layout, which nothing uses any more: its writer ("Classification" and
    // "card") has no file to write to, so it reports false; the encoders and look-ups it used.
    bool WriteLocalConfig();
    static QJsonObject EncodeCard(const STSoundEffectCardInfo& card);
    static QJsonObject HashToJson(const QHash<QString, QString>& hash);
    static CategoryPtr FindCategory(const CategoryList& list, const QString& name);
    static CardPtr FindCardInCategory(const CategoryList& list, const QString& category, const QString& cardName);
    static CardPtr FindCardByName(const CategoryList& list, const QString& cardName);

signals:
    void SignalUpdateDataEnd();
    void SignalStarCountChange(int count);
    // The refresh ended; true when the cache was replaced (for the log and tests).
    void SignalCacheRefreshed(bool bWritten);

private slots:
    void SlotNetworkReply(const CBoundedRequest::STResult& result);

private:
    friend class CSingleton<CSoundEffectConfigRW>;
    explicit CSoundEffectConfigRW(QObject* parent);

    void LoadStarSet();
    // Parses bytes as the text they hold, read as UTF-8; false when they hold no text at all.
    // `utf8`, when given, receives the bytes the document was parsed from.
    static bool ParseAsText(const QByteArray& bytes, QJsonDocument* document, QJsonParseError* error,
                            QByteArray* utf8 = nullptr);
    // Takes the parsed document apart as it goes; on a parse error logs it and returns false.
    bool DecodeDocument(QJsonDocument document, const QJsonParseError& error, CategoryList& list);
    // Takes `array` apart as it goes.
    void DecodeCategory(const QString& name, QJsonArray array, CategoryList& list);
    // The members of one voice object that fill a card, one slot each.
    static constexpr int kVoiceMembers = 10;
    void DecodeCard(const QCborValue (&members)[kVoiceMembers], STSoundEffectCardInfo& card);
    CardPtr FindCard(const QString& cardName, const STSoundEffectInfo& category) const;
    QHash<QString, QString> JsonToHash(const QCborMap& object);
    // One shared copy of a text that many voices carry, during a decode.
    QString SharedText(const QString& text);
    void RequestCardList();
    // The reply as the cache keeps it (UTF-8, bad bytes as U+FFFD) when it holds at least one
    // category list; null otherwise. `log` writes one line per skipped category or voice list.
    static QByteArray UsableCardList(const QByteArray& body, bool log);
    bool WriteCache(const QByteArray& body);

    QNetworkAccessManager* m_pNetworkManager = nullptr;
    CategoryList m_listSoundEffect;
    QStringList m_listButtonName;
    QHash<int, CardPtr> m_mapCard; // every card by its id; looked up for every element
    QList<int> m_listStarId;       // the most recently starred first
    bool m_bStarSetRead = false;   // the stored set was read (or there was none)
    QMap<int, CardPtr> m_mapStarCard;
    STSoundEffectInfo* m_pFavorites = nullptr; // also held in m_listSoundEffect
    QString m_strReplyData;
    QString m_strLocalPath;      // the older cache's file; never set
    QSet<int> m_starIds;         // m_listStarId as a set, during a decode only
    QSet<QString> m_sharedTexts; // during a decode only
    // The keys of the last voice's names by language, at their places, during a decode only.
    static constexpr int kMaxNameKeys = 32;
    QVector<QPair<QCborValue, QString>> m_nameKeys;
};
