#include "CSoundEffectConfigRW.h"

#include "CExeInfoConfig.h"
#include "CSingleton.h"
#include "LogFormat.h"
#include "platform/FileProbe.h"
#include "platform/UserSettingsFile.h"

#include <atomic>
#include <QCborArray>
#include <QCborMap>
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

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace {

const char* const kCategoryKeys[] = {"All", "Anime", "Celebrity", "Game", "Hot", "Music"};
// Skipped entries of one category logged one by one; the rest are counted in one line.
constexpr int kSkippedVoicesLogged = 100;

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

// A whole number that fits an int, as the document keeps it: JSON numbers with a whole value
// are held as integers, the others as doubles.
bool WholeInt(const QCborValue& value, int* out)
{
    if (value.isInteger()) {
        const qint64 whole = value.toInteger();
        if (whole < std::numeric_limits<int>::min() || whole > std::numeric_limits<int>::max())
            return false;
        *out = static_cast<int>(whole);
        return true;
    }
    return value.isDouble() && WholeInt(QJsonValue(value.toDouble()), out);
}

// The members a voice is read from, in the order a parsed object keeps its keys (by code
// unit), so that a voice with the usual members meets each one where it is expected.
enum ENMember {
    MEMBER_IMAGE_DOWNLOADED,
    MEMBER_IS_SHOW,
    MEMBER_LABEL_FLAG,
    MEMBER_NAMES,
    MEMBER_AUDITION,
    MEMBER_DESCRIPTION,
    MEMBER_DISPLAY_NAME,
    MEMBER_ID,
    MEMBER_IS_NEW,
    MEMBER_PORTRAIT,
    MEMBER_COUNT
};
const char* const kMemberKeys[MEMBER_COUNT] = {"ImageDownloaded", "IsShow",       "Labelflag", "Name",   "audition",
                                               "description",     "display_name", "id",        "is_new", "portrait"};

const QCborValue& MemberKey(int member)
{
    static const auto keys = [] {
        std::array<QCborValue, MEMBER_COUNT> made;
        for (int i = 0; i < MEMBER_COUNT; ++i)
            made[i] = QCborValue(QLatin1String(kMemberKeys[i]));
        return made;
    }();
    return keys[member];
}

int MemberOfText(const QString& key)
{
    for (int i = 0; i < MEMBER_COUNT; ++i) {
        if (key == QLatin1String(kMemberKeys[i]))
            return i;
    }
    return -1;
}

// The members of one voice object that the card is filled from; absent ones stay undefined.
// The object is walked once: a key is compared in place with the member expected at its
// place, and only a key met elsewhere is made into text. A lookup by name would search the
// keys again for each member, and walking a QJsonObject makes a text of every key.
void ReadMembers(const QCborMap& object, QCborValue (&members)[MEMBER_COUNT])
{
    int expected = 0;
    for (auto it = object.constBegin(), end = object.constEnd(); it != end; ++it) {
        const QCborValue key = it.key();
        int member = -1;
        if (expected < MEMBER_COUNT && key == MemberKey(expected))
            member = expected;
        else
            member = MemberOfText(key.toString());
        if (member < 0)
            continue; // a member the catalogue does not read
        members[member] = it.value();
        expected = member + 1;
    }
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
    QString refused;
    const std::unique_ptr<QSettings> settings =
        Platform::ReadUserSettings(QStringLiteral("Welbrix"), QStringLiteral("Cantora"), &refused);
    m_bStarSetRead = refused.isEmpty();
    if (!m_bStarSetRead)
        LOG_TEXT(LOG_LEVEL_WARN, QStringLiteral("starred voices not read, the settings file is ") + refused);
    QList<int> stored;
    AppendIds(settings->value(QStringLiteral("StarSet")), stored);
    // Stored earliest first; held most recent first.
    for (const int id : qAsConst(stored))
        m_listStarId.prepend(id);
}

void CSoundEffectConfigRW::SaveStarSet()
{
    // Stars of a run whose stored set could not be read would replace that set: they stay in
    // memory, and the file stays as the user left it.
    if (!m_bStarSetRead) {
        LOG_TEXT(LOG_LEVEL_WARN, QStringLiteral("starred voices not saved, the settings file was not read at start"));
        return;
    }
    QVariantList list;
    for (const int id : qAsConst(m_listStarId))
        list.prepend(id);
    QString error;
    if (!Platform::WriteUserSettings(
            QStringLiteral("Welbrix"), QStringLiteral("Cantora"),
            [&list](QSettings& settings) { settings.setValue(QStringLiteral("StarSet"), list); }, &error))
        LOG_TEXT(LOG_LEVEL_WARN, QStringLiteral("starred voices not saved: ") + error);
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
    const QString path = CacheFilePath();
    QFile file;
    // Anything but a regular file in its place (a named pipe, a device) is refused at once: an
    // open would wait for a writer with the window not yet shown.
    if (!Platform::OpenRegularFileForReading(file, path))
        return;
    // Sized first: reading "up to the cap" would reserve the whole cap for every start.
    if (file.size() > MaxReplyBytes()) {
        LOG_TEXT(LOG_LEVEL_WARN, QStringLiteral("voice cache too large, ignored: ") + path);
        return;
    }
    QByteArray bytes = file.readAll();
    file.close();
    if (bytes.isEmpty())
        return;
    QJsonParseError error;
    QJsonDocument document;
    if (!ParseAsText(bytes, &document, &error))
        return; // no text at all: nothing to decode
    // The bytes are not needed past the parse.
    bytes = QByteArray();
    DecodeDocument(std::move(document), error, m_listSoundEffect);
}

bool CSoundEffectConfigRW::JsonDecode(const QString& text, CategoryList& list)
{
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    return DecodeDocument(std::move(document), error, list);
}

bool CSoundEffectConfigRW::ParseAsText(const QByteArray& bytes, QJsonDocument* document, QJsonParseError* error,
                                       QByteArray* utf8)
{
    // The cache holds text: its bytes read as UTF-8, which ends at the first NUL, drops a
    // leading byte-order mark and turns every byte that is not UTF-8 into U+FFFD. Bytes without
    // NUL that the parser takes are that text's UTF-8 already (the parser rejects what the
    // conversion would replace and skips the mark as it does), so they are parsed as they are;
    // the conversion's two copies (the text, twice the size of the bytes, and its UTF-8) are
    // made only for the rest.
    const bool hasNul = std::memchr(bytes.constData(), 0, static_cast<size_t>(bytes.size())) != nullptr;
    if (!hasNul) {
        *document = QJsonDocument::fromJson(bytes, error);
        if (error->error == QJsonParseError::NoError) {
            if (utf8)
                *utf8 = bytes;
            return true;
        }
    }
    const QString text = QString::fromUtf8(bytes);
    if (text.isEmpty())
        return false;
    const QByteArray converted = text.toUtf8();
    // Bytes the conversion keeps as they are failed for a reason of their own: that error stands.
    if (hasNul || converted != bytes)
        *document = QJsonDocument::fromJson(converted, error);
    if (utf8)
        *utf8 = converted;
    return true;
}

bool CSoundEffectConfigRW::DecodeDocument(QJsonDocument document, const QJsonParseError& error, CategoryList& list)
{
    m_listButtonName.clear();
    list.clear();
    m_pFavorites = nullptr;

    if (error.error != QJsonParseError::NoError) {
        qDebug() << error.errorString();
        LogText("CSoundEffectConfigRW::JsonDecode", __FILE__, __LINE__, LOG_LEVEL_INFO,
                QStringLiteral("CSoundEffectConfigRW::JsonDecode:") + error.errorString());
        LogText("CSoundEffectConfigRW::JsonDecode", __FILE__, __LINE__, LOG_LEVEL_INFO,
                QStringLiteral("CSoundEffectConfigRW::JsonDecode:offset:%1").arg(error.offset));
        return false;
    }

    // The document is taken apart as it is read, each part held by one owner only, so that a
    // voice's share of it is let go as soon as its card is filled and the cards made after it
    // reuse that memory instead of pages fresh from the system.
    QJsonObject root = document.object();
    document = QJsonDocument();
    QJsonObject outer = root.take(QLatin1String("data")).toObject();
    root = QJsonObject();
    QJsonObject inner = outer.take(QLatin1String("data")).toObject();
    const QJsonArray buttons = outer.value(QLatin1String("list")).toArray();

    m_starIds = QSet<int>(m_listStarId.cbegin(), m_listStarId.cend());
    for (const char* key : kCategoryKeys) {
        const QString name = QString::fromLatin1(key);
        // Handed over with no other holder: a value left holding the array would keep every
        // voice of the category alive until the category is done.
        QJsonArray array = inner.take(name).toArray();
        DecodeCategory(name, std::move(array), list);
    }
    m_starIds.clear();
    m_sharedTexts.clear();
    m_nameKeys.clear();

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

void CSoundEffectConfigRW::DecodeCategory(const QString& name, QJsonArray array, CategoryList& list)
{
    auto category = CategoryPtr::create();
    list.append(category);
    const int count = array.size();
    if (count == 0)
        return;
    category->cards.reserve(count);
    category->cardNames.reserve(count);
    m_mapCard.reserve(m_mapCard.size() + count);

    // The same array seen through its CBOR view, which shares the parsed data and lets keys be
    // compared without making a text of each; from here on the view is its only holder.
    QCborArray elements = QCborArray::fromJsonArray(array);
    array = QJsonArray();
    // Every element is decoded: a voice listed in several categories takes the later
    // element's values for the keys it carries.
    int skipped = 0;
    for (int i = 0; i < count; ++i) {
        // An element that is no object carries no voice: read as an empty object it would be
        // the voice of id 0 again and again. Each is logged, up to a bound, so that a list of
        // millions of them cannot hold the start up with its log.
        if (!elements.at(i).isMap()) {
            elements[i] = QCborValue();
            if (++skipped <= kSkippedVoicesLogged)
                LOG_TEXT(LOG_LEVEL_WARN, QStringLiteral("voice list: entry %1 of %2 in %3 is no voice object, skipped")
                                             .arg(i + 1)
                                             .arg(count)
                                             .arg(name));
            continue;
        }
        static_assert(MEMBER_COUNT == kVoiceMembers, "one slot for every member read");
        QCborValue members[kVoiceMembers];
        ReadMembers(elements.at(i).toMap(), members);
        // The array lets go of the element; what is left of it goes with `members`.
        elements[i] = QCborValue();
        // The name comes with the first voice, so a category without one keeps an empty name.
        category->name = name;
        const QCborValue& id = members[MEMBER_ID];
        int keyId = 0;
        if (!WholeInt(id, &keyId))
            keyId = 0;

        CardPtr& slot = m_mapCard[keyId];
        if (!slot)
            slot = CardPtr::create();
        STSoundEffectCardInfo& card = *slot;
        DecodeCard(members, card);
        category->cardNames.append(card.name);
        category->cards.append(slot);

        if (m_starIds.contains(card.id) && !m_mapStarCard.contains(card.id)) {
            card.favourite = true;
            m_mapStarCard.insert(card.id, slot);
        }
    }
    if (skipped > kSkippedVoicesLogged)
        LOG_TEXT(LOG_LEVEL_WARN, QStringLiteral("voice list: %1 more entries in %2 are no voice object, skipped")
                                     .arg(skipped - kSkippedVoicesLogged)
                                     .arg(name));
}

void CSoundEffectConfigRW::DecodeCard(const QCborValue (&members)[kVoiceMembers], STSoundEffectCardInfo& card)
{
    const QCborValue& displayName = members[MEMBER_DISPLAY_NAME];
    if (displayName.isString()) {
        card.name = displayName.toString();
        card.nativeName = card.name;
    }
    const QCborValue& names = members[MEMBER_NAMES];
    if (names.isMap())
        card.names = JsonToHash(names.toMap());
    const QCborValue& description = members[MEMBER_DESCRIPTION];
    if (description.isString())
        card.description = description.toString();
    const QCborValue& portrait = members[MEMBER_PORTRAIT];
    if (portrait.isString())
        card.imageUrl = portrait.toString().trimmed();
    const QCborValue& audition = members[MEMBER_AUDITION];
    if (audition.isString())
        card.auditionUrl = audition.toString().trimmed();
    const QCborValue& labelFlag = members[MEMBER_LABEL_FLAG];
    if (labelFlag.isString())
        card.labelFlag = SharedText(labelFlag.toString());
    const QCborValue& imageDownloaded = members[MEMBER_IMAGE_DOWNLOADED];
    if (imageDownloaded.isBool())
        card.imageDownloaded = imageDownloaded.isTrue();
    const QCborValue& isShow = members[MEMBER_IS_SHOW];
    if (isShow.isBool())
        card.isShow = isShow.isTrue();
    const QCborValue& isNew = members[MEMBER_IS_NEW];
    if (isNew.isBool())
        card.isNew = isNew.isTrue();
    const QCborValue& id = members[MEMBER_ID];
    if (!id.isUndefined()) {
        int whole = 0;
        card.id = WholeInt(id, &whole) ? whole : 0;
    }
}

QHash<QString, QString> CSoundEffectConfigRW::JsonToHash(const QCborMap& object)
{
    QHash<QString, QString> hash;
    hash.reserve(object.size());
    int position = 0;
    for (auto it = object.constBegin(), end = object.constEnd(); it != end; ++it, ++position) {
        // Voices name themselves in the same languages: a key equal to the one the last voice
        // had at this place takes that voice's copy of the text, with no text made for it.
        const QCborValue key = it.key();
        QString text;
        if (position < m_nameKeys.size() && m_nameKeys.at(position).first == key) {
            text = m_nameKeys.at(position).second;
        } else {
            text = SharedText(key.toString());
            if (position < m_nameKeys.size())
                m_nameKeys[position] = qMakePair(key, text);
            else if (position == m_nameKeys.size() && position < kMaxNameKeys)
                m_nameKeys.append(qMakePair(key, text));
        }
        // A member that is not a string gives an empty text.
        hash.insert(text, it.value().toString());
    }
    return hash;
}

QString CSoundEffectConfigRW::SharedText(const QString& text)
{
    // Language names and badges repeat in every voice: one copy each for the whole catalogue.
    const auto found = m_sharedTexts.constFind(text);
    if (found != m_sharedTexts.constEnd())
        return *found;
    m_sharedTexts.insert(text);
    return text;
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
    return !UsableCardList(body, false).isNull();
}

QByteArray CSoundEffectConfigRW::UsableCardList(const QByteArray& body, bool log)
{
    // Parsed as the decoder will read it at the next start.
    QByteArray utf8;
    QJsonDocument document;
    QJsonParseError error;
    if (!ParseAsText(body, &document, &error, &utf8) || error.error != QJsonParseError::NoError)
        return QByteArray();
    if (!document.isObject())
        return QByteArray();
    const QJsonValue outer = document.object().value(QLatin1String("data"));
    if (!outer.isObject())
        return QByteArray();
    const QJsonObject data = outer.toObject();
    const QJsonValue inner = data.value(QLatin1String("data"));
    if (!inner.isObject() || !data.value(QLatin1String("list")).isArray())
        return QByteArray();
    // One usable category is enough: a mistyped category reads as empty and a voice that is no
    // object is skipped at the next start; both are only logged here. A list without any category would leave
    // the next start with nothing to show.
    const QJsonObject categories = inner.toObject();
    bool any = false;
    for (const char* key : kCategoryKeys) {
        const QJsonValue value = categories.value(QLatin1String(key));
        if (value.isUndefined())
            continue;
        if (!value.isArray()) {
            if (log)
                LOG_TEXT(LOG_LEVEL_WARN,
                         QStringLiteral("voice list: category %1 is no list, read as empty").arg(QLatin1String(key)));
            continue;
        }
        any = true;
        if (!log)
            continue;
        const QJsonArray voices = value.toArray();
        int skipped = 0;
        for (const QJsonValue& voice : voices) {
            if (!voice.isObject())
                ++skipped;
        }
        if (skipped > 0)
            LOG_TEXT(LOG_LEVEL_WARN,
                     QStringLiteral("voice list: %1 of %2 entries in %3 are no voice object, skipped at the next start")
                         .arg(skipped)
                         .arg(voices.size())
                         .arg(QLatin1String(key)));
    }
    return any ? utf8 : QByteArray();
}

void CSoundEffectConfigRW::SlotNetworkReply(const CBoundedRequest::STResult& result)
{
    bool written = false;
    if (!result.ok || result.httpStatus != 200) {
        LOG_TEXT(LOG_LEVEL_INFO, QStringLiteral("voice list not refreshed: ") + result.reason);
    } else {
        // Kept as text the way it is written: bad bytes re-encoded as U+FFFD.
        const QByteArray usable = UsableCardList(result.body, true);
        if (usable.isNull()) {
            LOG_TEXT(LOG_LEVEL_INFO, QStringLiteral("voice list not refreshed: the answer is no voice list"));
        } else {
            m_strReplyData = QString::fromUtf8(usable);
            written = WriteCache(usable);
        }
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
        LOG_TEXT(LOG_LEVEL_WARN,
                 QStringLiteral("voice cache not written: ") + path + QStringLiteral(" ") + file.errorString());
    return ok;
}
