#include "STSoundEffectCardInfo.h"

#include "CHttpDownloadData.h"

STSoundEffectCardInfo::STSoundEffectCardInfo()
    : imageDownloader(new CHttpDownloadData(nullptr))
{
    imageDownloader->SetCardInfo(this);
}

STSoundEffectCardInfo::STSoundEffectCardInfo(const STSoundEffectCardInfo& other)
    : imageDownloader(new CHttpDownloadData(nullptr))
{
    imageDownloader->SetCardInfo(this);
    CopyFrom(other);
}

STSoundEffectCardInfo& STSoundEffectCardInfo::operator=(const STSoundEffectCardInfo& other)
{
    if (this == &other)
        return *this;
    ReleaseDownloader();
    imageDownloader = new CHttpDownloadData(nullptr);
    imageDownloader->SetCardInfo(this);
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
    if (other.imageDownloader)
        imageDownloader->SetData(other.imageDownloader->GetData());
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
