#include "CSoundEffectConfigRW.h"

#include "CExeInfoConfig.h"
#include "CSingleton.h"
#include "LogFormat.h"

#include <atomic>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QSet>
#include <QSettings>
#include <QUrl>
#include <QVariant>

#include <cmath>
#include <limits>

namespace {

const char* const kCategoryKeys[] = {"All", "Anime", "Celebrity", "Game", "Hot", "Music"};

// A whole JSON number that fits an int; anything else is no id.
bool WholeInt(const QJsonValue& value, int* out)
{
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    if (!std::isfinite(d) || d != std::floor(d) || d < std::numeric_limits<int>::min()
        || d > std::numeric_limits<int>::max())
        return false;
    *out = static_cast<int>(d);
    return true;
}

// One id of the stored list; a list of one may come back as a plain text.
void AppendIds(const QVariant& value, QList<int>& ids)
{
    if (value.type() == QVariant::List || value.type() == QVariant::StringList) {
        for (const QVariant& element : value.toList())
            AppendIds(element, ids);
        return;
    }
    bool ok = false;
    const int id = value.toString().trimmed().toInt(&ok);
    if (ok)
        ids.append(id);
}

} // namespace

CSoundEffectConfigRW* CSoundEffectConfigRW::GetInstance(QObject* parent)
{
    return CSingleton<CSoundEffectConfigRW>::Instance(parent);
}

CSoundEffectConfigRW::CSoundEffectConfigRW(QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<STSoundEffectCardInfo>("STSoundEffectCardInfo");
    qRegisterMetaType<STSoundEffectCardInfo*>("STSoundEffectCardInfo*");
    qRegisterMetaType<QSharedPointer<STSoundEffectCardInfo>>("QSharedPointer<STSoundEffectCardInfo>");
    qRegisterMetaType<QSharedPointer<STSoundEffectCardInfo>*>("QSharedPointer<STSoundEffectCardInfo>*");
    qRegisterMetaType<STSoundEffectInfo>("STSoundEffectInfo");
    qRegisterMetaType<STSoundEffectInfo*>("STSoundEffectInfo*");
    qRegisterMetaType<QSharedPointer<STSoundEffectInfo>>("QSharedPointer<STSoundEffectInfo>");
    qRegisterMetaType<QSharedPointer<STSoundEffectInfo>*>("QSharedPointer<STSoundEffectInfo>*");

    LoadStarSet();
    ReadLocalConfig();
    RequestCardList();
}

CSoundEffectConfigRW::~CSoundEffectConfigRW() = default;

QString CSoundEffectConfigRW::FavoritesName()
{
    return QObject::tr("Favorites");
}

QString CSoundEffectConfigRW::CacheFilePath()
{
    return QStringLiteral("%1%2%3%4%5")
        .arg(CExeInfoConfig::GetExeDir(), QStringLiteral("/"), QStringLiteral("Config"), QStringLiteral("/"),
             QStringLiteral("cardInfo.json"));
}

QString CSoundEffectConfigRW::CardListAddress()
{
    return CExeInfoConfig::GetInstance()->GetApiBaseUrl() + QStringLiteral("/singers_list");
}

void CSoundEffectConfigRW::LoadStarSet()
{
    // The starred voices live in the product's user settings.
    const QSettings settings(QStringLiteral("Welbrix"), QStringLiteral("Cantora"));
    QList<int> stored;
    AppendIds(settings.value(QStringLiteral("StarSet")), stored);
    // Stored earliest first; held most recent first.
    for (const int id : qAsConst(stored))
        m_listStarId.prepend(id);
}

void CSoundEffectConfigRW::SaveStarSet()
{
    QVariantList list;
    for (const int id : qAsConst(m_listStarId))
        list.prepend(id);
    QSettings settings(QStringLiteral("Welbrix"), QStringLiteral("Cantora"));
    settings.setValue(QStringLiteral("StarSet"), list);
    settings.sync();
    if (settings.status() != QSettings::NoError)
        LogText("CSoundEffectConfigRW::SaveStarSet", __FILE__, __LINE__, LOG_LEVEL_WARN,
                QStringLiteral("starred voices not saved: ") + settings.fileName());
}

namespace {
std::atomic<qint64> g_maxReplyBytesForTesting{0};
} // namespace

void CSoundEffectConfigRW::SetMaxReplyBytesForTesting(qint64 bytes)
{
    g_maxReplyBytesForTesting.store(qMax<qint64>(0, bytes));
}

qint64 CSoundEffectConfigRW::MaxReplyBytes()
{
    const qint64 bytes = g_maxReplyBytesForTesting.load();
    return bytes > 0 ? bytes : kMaxReplyBytes;
}

void CSoundEffectConfigRW::ReadLocalConfig()
{
    QFile file(CacheFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Sized first: reading "up to the cap" would reserve the whole cap for every start.
    if (file.size() > MaxReplyBytes()) {
        LogText("CSoundEffectConfigRW::ReadLocalConfig", __FILE__, __LINE__, LOG_LEVEL_WARN,
                QStringLiteral("voice cache too large, ignored: ") + file.fileName());
        return;
    }
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        return;
    DecodeBytes(bytes, m_listSoundEffect);
}

bool CSoundEffectConfigRW::JsonDecode(const QString& text, CategoryList& list)
{
    return DecodeBytes(text.toUtf8(), list);
}

bool CSoundEffectConfigRW::DecodeBytes(const QByteArray& utf8, CategoryList& list)
{
    m_listButtonName.clear();
    list.clear();
    m_pFavorites = nullptr;

    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(utf8, &error);
    if (error.error != QJsonParseError::NoError) {
        // Bytes that are not UTF-8 read as U+FFFD, as text would have them; only a document
        // that fails pays for the conversion.
        const QByteArray reencoded = QString::fromUtf8(utf8).toUtf8();
        if (reencoded != utf8)
            document = QJsonDocument::fromJson(reencoded, &error);
    }
    if (error.error != QJsonParseError::NoError) {
        qDebug() << error.errorString();
        LogText("CSoundEffectConfigRW::JsonDecode", __FILE__, __LINE__, LOG_LEVEL_INFO,
                QStringLiteral("CSoundEffectConfigRW::JsonDecode:") + error.errorString());
        LogText("CSoundEffectConfigRW::JsonDecode", __FILE__, __LINE__, LOG_LEVEL_INFO,
                QStringLiteral("CSoundEffectConfigRW::JsonDecode:offset:%1").arg(error.offset));
        return false;
    }

    const QJsonObject outer = document.object().value(QLatin1String("data")).toObject();
    const QJsonObject inner = outer.value(QLatin1String("data")).toObject();
    const QJsonArray buttons = outer.value(QLatin1String("list")).toArray();

    for (const char* key : kCategoryKeys) {
        const QString name = QString::fromLatin1(key);
        DecodeCategory(name, inner.value(name).toArray(), list);
    }
    m_decodedElements.clear();

    auto favorites = CategoryPtr::create();
    favorites->name = FavoritesName();
    for (const int id : qAsConst(m_listStarId)) {
        const auto found = m_mapStarCard.constFind(id);
        if (found != m_mapStarCard.constEnd())
            favorites->cards.append(found.value());
    }
    list.append(favorites);
    m_pFavorites = favorites.data();

    for (const QJsonValue& value : buttons) {
        const QString buttonName = value.toString();
        if (buttonName.contains(QLatin1String("America")))
            break;
        m_listButtonName.append(buttonName);
    }
    m_listButtonName.append(FavoritesName());

    emit SignalUpdateDataEnd();
    return true;
}

void CSoundEffectConfigRW::DecodeCategory(const QString& name, const QJsonArray& array, CategoryList& list)
{
    auto category = CategoryPtr::create();
    list.append(category);
    category->cards.reserve(array.size());
    m_mapCard.reserve(m_mapCard.size() + array.size());
    m_decodedElements.reserve(m_mapCard.size() + array.size());
    category->cardNames.reserve(array.size());
    const QSet<int> starred(m_listStarId.cbegin(), m_listStarId.cend());

    for (const QJsonValue& value : array) {
        const QJsonObject object = value.toObject();
        category->name = name;
        int keyId = 0;
        if (!WholeInt(object.value(QLatin1String("id")), &keyId))
            keyId = 0;

        auto found = m_mapCard.find(keyId);
        if (found == m_mapCard.end())
            found = m_mapCard.insert(keyId, CardPtr::create());
        const CardPtr card = found.value();
        // A voice listed in several categories usually comes as the same element each time;
        // decoding an element a second time changes nothing, so only a different one is read.
        QJsonObject& last = m_decodedElements[card.data()];
        if (last.isEmpty() || last != object) {
            DecodeCard(object, *card);
            last = object;
        }
        category->cardNames.append(card->name);
        category->cards.append(card);

        if (starred.contains(card->id) && !m_mapStarCard.contains(card->id)) {
            card->favourite = true;
            m_mapStarCard.insert(card->id, card);
        }
    }
}

void CSoundEffectConfigRW::DecodeCard(const QJsonObject& object, STSoundEffectCardInfo& card) const
{
    const auto end = object.constEnd();
    auto it = object.constFind(QLatin1String("display_name"));
    if (it != end && it.value().isString()) {
        card.name = it.value().toString();
        card.nativeName = card.name;
    }
    it = object.constFind(QLatin1String("Name"));
    if (it != end && it.value().isObject())
        card.names = JsonToHash(it.value().toObject());
    it = object.constFind(QLatin1String("description"));
    if (it != end && it.value().isString())
        card.description = it.value().toString();
    it = object.constFind(QLatin1String("portrait"));
    if (it != end && it.value().isString())
        card.imageUrl = it.value().toString().trimmed();
    it = object.constFind(QLatin1String("audition"));
    if (it != end && it.value().isString())
        card.auditionUrl = it.value().toString().trimmed();
    it = object.constFind(QLatin1String("Labelflag"));
    if (it != end && it.value().isString())
        card.labelFlag = it.value().toString();
    it = object.constFind(QLatin1String("ImageDownloaded"));
    if (it != end && it.value().isBool())
        card.imageDownloaded = it.value().toBool();
    it = object.constFind(QLatin1String("IsShow"));
    if (it != end && it.value().isBool())
        card.isShow = it.value().toBool();
    it = object.constFind(QLatin1String("is_new"));
    if (it != end && it.value().isBool())
        card.isNew = it.value().toBool();
    it = object.constFind(QLatin1String("id"));
    if (it != end) {
        int id = 0;
        card.id = WholeInt(it.value(), &id) ? id : 0;
    }
}

QHash<QString, QString> CSoundEffectConfigRW::JsonToHash(const QJsonObject& object)
{
    QHash<QString, QString> hash;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        hash.insert(it.key(), it.value().toString());
    return hash;
}

CSoundEffectConfigRW::CardPtr CSoundEffectConfigRW::FindCard(const QString& cardName,
                                                             const STSoundEffectInfo& category) const
{
    for (const CardPtr& card : category.cards) {
        if (card && card->name == cardName)
            return card;
    }
    return CardPtr();
}

bool CSoundEffectConfigRW::WriteLocalConfig()
{
    if (m_listSoundEffect.isEmpty() || m_strLocalPath.isEmpty())
        return false;
    QJsonArray classification;
    QJsonArray cards;
    for (const CategoryPtr& category : qAsConst(m_listSoundEffect)) {
        if (!category)
            continue;
        QJsonArray included;
        for (const QString& name : qAsConst(category->cardNames)) {
            if (!name.isNull())
                included.append(name);
        }
        classification.append(QJsonObject{{QStringLiteral("Class"), category->name},
                                          {QStringLiteral("Name"), HashToJson(category->names)},
                                          {QStringLiteral("IsShow"), category->isShow},
                                          {QStringLiteral("IncludeCard"), included}});
        if (category->name == QLatin1String("ALL")) {
            for (const CardPtr& card : qAsConst(category->cards)) {
                if (card)
                    cards.append(EncodeCard(*card));
            }
        }
    }
    const QByteArray json =
        QJsonDocument(QJsonObject{{QStringLiteral("Classification"), classification}, {QStringLiteral("card"), cards}})
            .toJson(QJsonDocument::Indented);
    QSaveFile file(m_strLocalPath);
    return file.open(QIODevice::WriteOnly) && file.write(json) == json.size() && file.flush() && file.commit();
}

QJsonObject CSoundEffectConfigRW::EncodeCard(const STSoundEffectCardInfo& card)
{
    return QJsonObject{{QStringLiteral("ID"), card.name},
                       {QStringLiteral("Native_Name"), card.nativeName},
                       {QStringLiteral("Name"), HashToJson(card.names)},
                       {QStringLiteral("Describe"), HashToJson(card.descriptions)},
                       {QStringLiteral("BGImageURL"), card.imageUrl},
                       {QStringLiteral("BGImageMD5"), card.imageMd5},
                       {QStringLiteral("ImageLocal"), card.imageLocal},
                       {QStringLiteral("ImageDownloaded"), card.imageDownloaded},
                       {QStringLiteral("FileURL"), card.auditionUrl},
                       {QStringLiteral("Labelflag"), card.labelFlag},
                       {QStringLiteral("IsShow"), card.isShow},
                       {QStringLiteral("IsNew"), card.isNew}};
}

QJsonObject CSoundEffectConfigRW::HashToJson(const QHash<QString, QString>& hash)
{
    QJsonObject object;
    for (auto it = hash.constBegin(); it != hash.constEnd(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

CSoundEffectConfigRW::CategoryPtr CSoundEffectConfigRW::FindCategory(const CategoryList& list, const QString& name)
{
    for (const CategoryPtr& category : list) {
        if (category && category->name == name)
            return category;
    }
    return CategoryPtr();
}

CSoundEffectConfigRW::CardPtr CSoundEffectConfigRW::FindCardInCategory(const CategoryList& list,
                                                                       const QString& category, const QString& cardName)
{
    const CategoryPtr found = FindCategory(list, category);
    if (!found)
        return CardPtr();
    for (const CardPtr& card : qAsConst(found->cards)) {
        if (card && card->name == cardName)
            return card;
    }
    return CardPtr();
}

CSoundEffectConfigRW::CardPtr CSoundEffectConfigRW::FindCardByName(const CategoryList& list, const QString& cardName)
{
    for (const CategoryPtr& category : list) {
        if (!category)
            continue;
        for (const CardPtr& card : qAsConst(category->cards)) {
            if (card && card->name == cardName)
                return card;
        }
    }
    return CardPtr();
}

CSoundEffectConfigRW::CardPtr CSoundEffectConfigRW::GetCardInfo(const QString& category, const QString& cardName) const
{
    for (const CategoryPtr& entry : m_listSoundEffect) {
        if (entry && entry->name == category)
            return FindCard(cardName, *entry);
    }
    return CardPtr();
}

void CSoundEffectConfigRW::ChangeStar(CardPtr card)
{
    if (!card)
        return;
    if (card->favourite) {
        card->favourite = false;
        m_listStarId.removeOne(card->id);
        if (m_pFavorites)
            m_pFavorites->cards.removeOne(card);
    } else {
        card->favourite = true;
        m_listStarId.prepend(card->id);
        if (m_pFavorites)
            m_pFavorites->cards.prepend(card);
    }
    emit SignalStarCountChange(m_listStarId.size());
}

void CSoundEffectConfigRW::RequestCardList()
{
    if (!m_pNetworkManager)
        m_pNetworkManager = new QNetworkAccessManager(this);
    CBoundedRequest::STLimits limits;
    limits.deadlineMs = kRequestDeadlineMs;
    limits.maxBodyBytes = MaxReplyBytes();
    limits.maxRedirects = 0; // a moved list is an error page, not a catalogue
    auto* request = new CBoundedRequest(m_pNetworkManager, limits, this);
    connect(request, &CBoundedRequest::Finished, this, &CSoundEffectConfigRW::SlotNetworkReply);
    // Tolerant: the base address may be the blank that switches the request off.
    request->Get(QNetworkRequest(QUrl(CardListAddress(), QUrl::TolerantMode)));
}

bool CSoundEffectConfigRW::IsCardListDocument(const QByteArray& body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonValue outer = document.object().value(QLatin1String("data"));
    if (!outer.isObject())
        return false;
    const QJsonObject data = outer.toObject();
    const QJsonValue inner = data.value(QLatin1String("data"));
    const QJsonValue list = data.value(QLatin1String("list"));
    if (!inner.isObject() || !list.isArray())
        return false;
    // Every category named is a list, and at least one is there: a list without voices would
    // leave the next start with nothing to show.
    const QJsonObject categories = inner.toObject();
    bool any = false;
    for (const char* key : kCategoryKeys) {
        const QJsonValue value = categories.value(QLatin1String(key));
        if (!value.isUndefined() && !value.isArray())
            return false;
        any = any || value.isArray();
    }
    return any;
}

void CSoundEffectConfigRW::SlotNetworkReply(const CBoundedRequest::STResult& result)
{
    bool written = false;
    if (!result.ok || result.httpStatus != 200) {
        LogText("CSoundEffectConfigRW::SlotNetworkReply", __FILE__, __LINE__, LOG_LEVEL_INFO,
                QStringLiteral("voice list not refreshed: ") + result.reason);
    } else if (!IsCardListDocument(result.body)) {
        LogText("CSoundEffectConfigRW::SlotNetworkReply", __FILE__, __LINE__, LOG_LEVEL_INFO,
                QStringLiteral("voice list not refreshed: the answer is no voice list"));
    } else {
        m_strReplyData = QString::fromUtf8(result.body);
        written = WriteCache(m_strReplyData.toUtf8());
    }
    emit SignalCacheRefreshed(written);
}

bool CSoundEffectConfigRW::WriteCache(const QByteArray& body)
{
    const QString path = CacheFilePath();
    QSaveFile file(path);
    // flush() before commit(): QSaveFile does not check its own final flush.
    const bool ok = QDir().mkpath(QFileInfo(path).absolutePath()) && file.open(QIODevice::WriteOnly)
                    && file.write(body) == body.size() && file.flush() && file.commit();
    if (!ok)
        LogText("CSoundEffectConfigRW::WriteCache", __FILE__, __LINE__, LOG_LEVEL_WARN,
                QStringLiteral("voice cache not written: ") + path + QStringLiteral(" ") + file.errorString());
    return ok;
}
