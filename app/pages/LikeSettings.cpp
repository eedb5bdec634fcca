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

std::unique_ptr<QSettings> OpenLikeSettings(const QString& why)
{
    QString refused;
    std::unique_ptr<QSettings> settings =
        Platform::OpenUserSettings(QStringLiteral("Welbrix"), QStringLiteral("Cantora"), &refused);
    if (!refused.isEmpty())
        LOG_TEXT(LOG_LEVEL_WARN, why + QStringLiteral(", the settings file is ") + refused);
    return settings;
}

} // namespace

QMap<QString, QVariant> ReadLikeStates()
{
    const std::unique_ptr<QSettings> settings = OpenLikeSettings(QStringLiteral("likes not read"));
    QMap<QString, QString> texts;
    bool anyStored = false;
    for (const STLikeCard& card : LikeCards()) {
        const QString key = QString::fromLatin1(card.likeKey);
        const QString text = settings->value(key).toString();
        texts.insert(key, text);
        anyStored = anyStored || !text.isEmpty();
    }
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
    // Something in the settings' place that is no regular file is left alone.
    const std::unique_ptr<QSettings> settings = OpenLikeSettings(QStringLiteral("like not stored"));
    if (settings->fileName().isEmpty())
        return false;
    settings->setValue(likeKey, bLiked);
    settings->sync();
    if (settings->status() != QSettings::NoError) {
        LOG_TEXT(LOG_LEVEL_WARN, LOG_FUNCTION + QStringLiteral(":could not write ") + settings->fileName());
        return false;
    }
    return true;
}
