#pragma once

#include "STSoundEffectCardInfo.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

// One category of the voice catalogue: one button of the AI-cover page and its voices.
struct STSoundEffectInfo
{
    QString name;                  // key and button id; empty for a category without cards
    QStringList cardNames;         // the name of each card, in the order of cards
    QHash<QString, QString> names; // names by language; the catalogue leaves it empty
    bool isShow = true;
    QList<QSharedPointer<STSoundEffectCardInfo>> cards; // shared with every other category
};

Q_DECLARE_METATYPE(STSoundEffectInfo)
Q_DECLARE_METATYPE(STSoundEffectInfo*)
Q_DECLARE_METATYPE(QSharedPointer<STSoundEffectInfo>)
Q_DECLARE_METATYPE(QSharedPointer<STSoundEffectInfo>*)
