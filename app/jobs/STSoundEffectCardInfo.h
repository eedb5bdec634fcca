#pragma once

#include <QHash>
#include <QImage>
#include <QMetaType>
#include <QSharedPointer>
#include <QString>

class CHttpDownloadData;

// One voice of the catalogue (a card of the voice grid). The catalogue keeps one object per
// voice id and shares it, so a change through one category shows in all of them. A card owns
// at most one portrait fetcher, made when its portrait is first fetched (a catalogue of
// thousands of voices would otherwise start with thousands of idle objects); the card's
// destructor detaches and stops it before it goes, so a late reply never writes into a card
// that is gone. GUI thread only.
struct STSoundEffectCardInfo
{
    STSoundEffectCardInfo();
    // The program shares cards and never copies them; a copy exists for QVariant and gets a
    // fetcher of its own holding the source's downloaded bytes, when the source has any.
    STSoundEffectCardInfo(const STSoundEffectCardInfo& other);
    STSoundEffectCardInfo& operator=(const STSoundEffectCardInfo& other);
    ~STSoundEffectCardInfo();

    // A card keeps its portrait at the size the voice grid draws it (in device pixels), not as
    // downloaded: a 4096-pixel picture would hold 64 MiB per card and be rescaled on repaints.
    static constexpr int kPortraitWidth = 124;
    static constexpr int kPortraitHeight = 120;
    // The size a picture of `source` size is kept at: scaled down, keeping its aspect ratio,
    // until it just covers the drawn portrait; never scaled up.
    static QSize PortraitKeepSize(const QSize& source);
    // `image` at that size (smoothly scaled once), or as it is when it is not larger.
    static QImage KeepPortrait(const QImage& image);

    // The card's portrait fetcher, made on the first call.
    CHttpDownloadData* ImageDownloader();

    int id = -1;
    bool favourite = false;
    QString name;       // drawn on the card; the key cards are found and filtered by
    QString nativeName; // the job's voice name
    QHash<QString, QString> names;
    QHash<QString, QString> descriptions;
    QString description;
    QString imageUrl;
    QString imageMd5;
    CHttpDownloadData* imageDownloader = nullptr; // owned; null until ImageDownloader()
    QImage image;
    QString imageLocal; // the saved portrait
    QString auditionUrl;
    QString labelFlag = QStringLiteral("Null");
    bool imageDownloaded = false;
    bool isShow = true;
    bool isNew = false;
    int playState = 0; // 0 never previewed, 1 stopped, 2 playing
    float angle = 0.0f;
    float spare = 50.0f;

private:
    void CopyFrom(const STSoundEffectCardInfo& other);
    void ReleaseDownloader();
};

Q_DECLARE_METATYPE(STSoundEffectCardInfo)
Q_DECLARE_METATYPE(STSoundEffectCardInfo*)
Q_DECLARE_METATYPE(QSharedPointer<STSoundEffectCardInfo>)
Q_DECLARE_METATYPE(QSharedPointer<STSoundEffectCardInfo>*)
