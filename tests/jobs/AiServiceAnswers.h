#pragma once

#include "TestHttpRoute.h"
#include "TestPaths.h"

#include <QByteArray>
#include <QFile>

// The scripted AI service's answers the job tests share.

// A finished cover: the fixture cover MP3 in base64; an empty one when the fixture is missing.
inline STResponse Cover()
{
    QFile file(TestPaths::FixturePath(QStringLiteral("audio/song-cover.mp3")));
    const QByteArray cover = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    return STResponse::Json(R"({"message":"Success","data":")" + cover.toBase64() + R"("})");
}

// The job's place in the service's queue.
inline STResponse Position(int position)
{
    return STResponse::Json(QByteArray(R"({"message":"Success","data":{"position":)") + QByteArray::number(position)
                            + "}}");
}
