#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

// The home page's like toggles, kept as four values in the user's settings ("Welbrix" /
// "Cantora"). Only the home page reads and writes them. GUI thread only.

// One coming-soon card and the like that belongs to it.
struct STLikeCard
{
    const char* objectName; // the card's object name in the home page's form
    const char* likeKey;    // its value in the settings
    const char* label;      // its analytics label
};

// The four cards in the order the page tests its senders. "AiLike" belongs to the AI music
// generator card, not to the AI Covers card.
const QList<STLikeCard>& LikeCards();

// Each like key with the text stored under it. A missing value reads as "false" when none of
// the four holds a text, else as an empty text; both mean not liked.
QMap<QString, QVariant> ReadLikeStates();

// Liked when the text reads as true: empty, "0" and "false" in any case are not.
bool IsLiked(const QVariant& value);

// Stores the like as a boolean; false when the settings could not be written.
bool WriteLikeState(const QString& likeKey, bool bLiked);
