// A large singer list shaped like the AI service's, for the benchmarks that decode one: 2,000
// voices in "All", each also in one of four themed categories, the first tenth in "Hot"; names
// in three languages. Shared: a voice in several categories keeps its id, its other entries
// differing in their description and "is_new" (no entry repeats another verbatim). Not shared:
// every entry is a voice of its own.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace BenchSingerList {

constexpr int kVoices = 2000;

inline QJsonObject MakeVoice(int id, const char* category, bool isNew)
{
    const char* const badges[] = {"Vip", "Free", "Null"};
    const QString name = QStringLiteral("Voice %1").arg(id);
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("display_name"), name},
        {QStringLiteral("Name"), QJsonObject{{QStringLiteral("English"), name},
                                             {QStringLiteral("Deutsch"), QStringLiteral("Stimme %1").arg(id)},
                                             {QStringLiteral("Japanese"), QStringLiteral("\u58f0 %1").arg(id)}}},
        {QStringLiteral("description"), QStringLiteral("A warm voice for ballads and pop, number %1, as listed in %2.")
                                            .arg(id)
                                            .arg(QLatin1String(category))},
        {QStringLiteral("portrait"), QStringLiteral(" https://cdn.example.invalid/portraits/%1.png ").arg(id)},
        {QStringLiteral("audition"), QStringLiteral("https://cdn.example.invalid/previews/%1.mp3").arg(id)},
        {QStringLiteral("Labelflag"), QString::fromLatin1(badges[id % 3])},
        {QStringLiteral("is_new"), isNew},
        {QStringLiteral("IsShow"), true},
        {QStringLiteral("ImageDownloaded"), false},
    };
}

inline QByteArray MakeSingerList(bool shared)
{
    const char* const themed[] = {"Anime", "Celebrity", "Game", "Music"};
    QJsonArray all;
    QJsonArray hot;
    QJsonArray byTheme[4];
    int nextOwnId = 1000 + kVoices;
    for (int i = 0; i < kVoices; ++i) {
        const int id = 1000 + i;
        all.append(MakeVoice(id, "All", i % 17 == 0));
        byTheme[i % 4].append(MakeVoice(shared ? id : nextOwnId++, themed[i % 4], i % 13 == 0));
        if (i < kVoices / 10)
            hot.append(MakeVoice(shared ? id : nextOwnId++, "Hot", true));
    }
    QJsonObject categories{{QStringLiteral("All"), all}, {QStringLiteral("Hot"), hot}};
    for (int t = 0; t < 4; ++t)
        categories.insert(QLatin1String(themed[t]), byTheme[t]);
    const QJsonArray buttons{QStringLiteral("All"),          QStringLiteral("Hot"),  QStringLiteral("Anime"),
                             QStringLiteral("Celebrity"),    QStringLiteral("Game"), QStringLiteral("Music"),
                             QStringLiteral("Latin America")};
    const QJsonObject data{{QStringLiteral("data"), categories}, {QStringLiteral("list"), buttons}};
    return QJsonDocument(QJsonObject{{QStringLiteral("code"), 0}, {QStringLiteral("data"), data}})
        .toJson(QJsonDocument::Compact);
}

} // namespace BenchSingerList
