#pragma once

#include "CHistoryInfoRW.h"
#include "STHistoryInfo.h"

#include <QSharedPointer>
#include <QString>

// Saves a history of `records` finished covers in `folder` through the store, as a long-time
// user's would be; false when the save failed.
inline bool WriteLongHistory(const QString& folder, int records)
{
    CHistoryInfoRW store(folder);
    for (int i = 0; i < records; ++i) {
        QSharedPointer<STHistoryInfo> info(new STHistoryInfo);
        info->nodename = QStringLiteral("song number %1").arg(i);
        info->cardname = QStringLiteral("Alto voice");
        info->CardID = QStringLiteral("Alto voice");
        info->filepath =
            QStringLiteral("/home/user/Music/Welbrix Cantora/AI Cover/Alto voice_song number %1.mp3").arg(i);
        info->endtime = 183000;
        info->singerId = 17;
        info->RecordStatus = STATUS_DONE;
        store.GetHistoryList()->append(info);
    }
    return store.SaveHistory();
}
