/*
 * Reads and writes the like toggles through the platform's settings functions, with LikeCards as
 * the one table of keys. Reading goes over that table and returns a text for each key, while
 * writing stores a single key.
 */
#include "LikeSettings.h"

#include "LogFormat.h"
#include "platform/UserSettingsFile.h"

#include <QSettings>

#include <memory>

const QList<STLikeCard>& LikeCards()
{
    static const QList<STLikeCard> cards{
        {"AIComposWidget", "AiLike", "Composer"},
        {"VocalWidget", "VocalLike", "Remover"},
        {"TextToSongWidget", "TextSongLike", "Song"},
        {"AudioWidget", "AudioLike", "Enhancer"},
    };
    return cards;
}

namespace {

// The caller uses the result without a null test, so an object is needed even when the file was
// refused.
std::unique_ptr<QSettings> ReadLikeSettings()
{
    QString refused;
    std::unique_ptr<QSettings> settings =
        Platform::ReadUserSettings(QStringLiteral("Welbrix"), QStringLiteral("Cantora"), &refused);
    if (!refused.isEmpty())
        LOG_TEXT(LOG_LEVEL_WARN, QStringLiteral("likes not read, the settings file is ") + refused);
    return settings;
}

} // namespace

QMap<QString, QVariant> ReadLikeStates()
{
    const std::unique_ptr<QSettings> settings = ReadLikeSettings();
    QMap<QString, QString> texts;
    bool anyStored = false;
    for (const STLikeCard& card : LikeCards()) {
        const QString key = QString::fromLatin1(card.likeKey);
        // A stored boolean reads back as "true" or "false", so a like that was taken back still
        // counts as stored.
        const QString text = settings->value(key).toString();
        texts.insert(key, text);
        anyStored = anyStored || !text.isEmpty();
    }
    // A second pass is needed because a missing value depends on all the others: with only
    // "AiLike" stored, the other three become empty; with nothing stored, all four become "false".
    QMap<QString, QVariant> states;
    for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
        if (it.value().isEmpty())
            states.insert(it.key(), anyStored ? QString() : QStringLiteral("false"));
        else
            states.insert(it.key(), it.value());
    }
    return states;
}

bool IsLiked(const QVariant& value)
{
    return value.toBool();
}

bool WriteLikeState(const QString& likeKey, bool bLiked)
{
    // Something in the settings' place that is no regular file, or too large, is left alone.
    QString error;
    if (!Platform::WriteUserSettings(
            QStringLiteral("Welbrix"), QStringLiteral("Cantora"),
            [&](QSettings& settings) { settings.setValue(likeKey, bLiked); }, &error)) {
        LOG_TEXT(LOG_LEVEL_WARN, QStringLiteral("like not stored: ") + error);
        return false;
    }
    return true;
}
