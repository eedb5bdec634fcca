#pragma once

#include <QString>

// What a job's requests send: held by value by the history row, passed by reference to the
// AI service client, which reads it and keeps no copy.
struct STTaskParam
{
    QString filePath = QString(""); // the source audio file, uploaded as the "file" part
    QString email = QString("");    // the signed-in account, sent as "email"
    int singerId = 0;               // the chosen voice, sent as "singer_id"
    QString spare = QString("");
};
