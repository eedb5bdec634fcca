/*
 * Shrinks portraits to the size they are drawn at and manages the fetcher a card owns. Copying,
 * assigning and destroying all go through one copy step and one release step, so two cards never
 * share a fetcher, and each fetcher points back to the card that made it.
 */
#include "STSoundEffectCardInfo.h"

#include "CHttpDownloadData.h"

#include <QGuiApplication>
#include <QtMath>

QSize STSoundEffectCardInfo::PortraitKeepSize(const QSize& source)
{
    if (source.isEmpty())
        return source;
    const qreal ratio = qGuiApp ? qMax<qreal>(1, qGuiApp->devicePixelRatio()) : 1;
    const QSize drawn(qCeil(kPortraitWidth * ratio), qCeil(kPortraitHeight * ratio));
    // At ratio 1 a 1000x500 source covers 124x120 as 240x120, which is narrower than the source
    // and is kept; a 100x100 one would grow to 124x124, so its own size is returned.
    const QSize covering = source.scaled(drawn, Qt::KeepAspectRatioByExpanding);
    return covering.width() < source.width() ? covering : source;
}

QImage STSoundEffectCardInfo::KeepPortrait(const QImage& image)
{
    const QSize keep = PortraitKeepSize(image.size());
    if (keep == image.size())
        return image;
    return image.scaled(keep, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

STSoundEffectCardInfo::STSoundEffectCardInfo() = default;

STSoundEffectCardInfo::STSoundEffectCardInfo(const STSoundEffectCardInfo& other)
{
    CopyFrom(other);
}

STSoundEffectCardInfo& STSoundEffectCardInfo::operator=(const STSoundEffectCardInfo& other)
{
    if (this == &other)
        return *this;
    // The old fetcher goes first, because CopyFrom makes one only when the source has bytes and
    // would otherwise leave the old portrait's data here.
    ReleaseDownloader();
    CopyFrom(other);
    return *this;
}

STSoundEffectCardInfo::~STSoundEffectCardInfo()
{
    ReleaseDownloader();
}

void STSoundEffectCardInfo::CopyFrom(const STSoundEffectCardInfo& other)
{
    id = other.id;
    name = other.name;
    names = other.names;
    descriptions = other.descriptions;
    imageUrl = other.imageUrl;
    imageMd5 = other.imageMd5;
    imageLocal = other.imageLocal;
    auditionUrl = other.auditionUrl;
    labelFlag = other.labelFlag;
    imageDownloaded = other.imageDownloaded;
    isShow = other.isShow;
    playState = other.playState;
    spare = other.spare;
    // The pointer itself is not copied: sharing it would have both destructors release the same
    // fetcher.
    if (other.imageDownloader && !other.imageDownloader->GetData().isEmpty())
        ImageDownloader()->SetData(other.imageDownloader->GetData());
}

CHttpDownloadData* STSoundEffectCardInfo::ImageDownloader()
{
    if (!imageDownloader) {
        imageDownloader = new CHttpDownloadData(nullptr);
        imageDownloader->SetCardInfo(this);
    }
    return imageDownloader;
}

void STSoundEffectCardInfo::ReleaseDownloader()
{
    if (!imageDownloader)
        return;
    // Detach first: a reply still on its way must find no card to write into.
    imageDownloader->SetCardInfo(nullptr);
    imageDownloader->Abort();
    // The card may go inside the fetcher's own signal (a repaint that drops the model).
    imageDownloader->deleteLater();
    imageDownloader = nullptr;
}
