#include "LikeSettings.h"

#include "LogFormat.h"

#include <QSettings>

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

QMap<QString, QVariant> ReadLikeStates()
{
    QSettings settings(QStringLiteral("Welbrix"), QStringLiteral("Cantora"));
    QMap<QString, QString> texts;
    bool anyStored = false;
    for (const STLikeCard& card : LikeCards()) {
        const QString key = QString::fromLatin1(card.likeKey);
        const QString text = settings.value(key).toString();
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
    QSettings settings(QStringLiteral("Welbrix"), QStringLiteral("Cantora"));
    settings.setValue(likeKey, bLiked);
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        LOG_TEXT(LOG_LEVEL_WARN, LOG_FUNCTION + QStringLiteral(":could not write ") + settings.fileName());
        return false;
    }
    return true;
}
