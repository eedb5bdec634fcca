/*
 * Draws the voice cards of a grid and turns presses on them into actions. paint takes the card
 * from the model's user role, asks Portrait for a picture, then layers texts, star, playback marks
 * and badge over it. Portrait loads, fetches or reuses the picture, and HookFetcher repaints the
 * viewport when a fetch ends. editorEvent tests the pointer against the same button and star
 * rectangles that paint draws in, so both must keep using the shared helpers. The caches and the
 * rounded-image painter are shared by all cards and change during painting.
 */
#include "CSoundEffectDelegate.h"

#include "CExeInfoConfig.h"
#include "CHttpDownloadData.h"
#include "CRoundedImagePath.h"
#include "CSkin.h"
#include "CSoundEffectConfigRW.h"
#include "ZQApplicationInfo.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPersistentModelIndex>

namespace {
const QString kEnglish = QStringLiteral("English");
// About 340 rounded portraits: several screens of a large grid.
constexpr int kDefaultPortraitCacheBytes = 20 * 1024 * 1024;
constexpr int kDefaultTitlePixelSize = 14;
constexpr int kDefaultSecondPixelSize = 12;
} // namespace

CSoundEffectDelegate::CSoundEffectDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
    , m_pRoundedImage(new CRoundedImagePath(this))
{
    // Registered by name so that signals carrying these types can also cross queued connections.
    qRegisterMetaType<ENFileType>("ENFileType");
    qRegisterMetaType<QSharedPointer<STSoundEffectCardInfo>>("QSharedPointer<STSoundEffectCardInfo>");

    const QString family = CExeInfoConfig::GetInstance()->GetValue(CExeInfoConfig::FONT_FAMILY);
    m_titleFont = QApplication::font();
    if (!family.isEmpty())
        m_titleFont.setFamily(family);
    // Copied after the family is set and before the sizes, so both lines share one family but
    // differ in size.
    m_secondFont = m_titleFont;
    // Until a style sheet says otherwise: light text on the dark page.
    m_titleFont.setPixelSize(kDefaultTitlePixelSize);
    m_secondFont.setPixelSize(kDefaultSecondPixelSize);
    m_titleColor = QColor(0xFF, 0xFF, 0xFF);
    m_secondColor = QColor(0x8E, 0x8E, 0xA8);

    m_imageSelect = LoadSkinImage(QStringLiteral("SoundEffectView/select_background.png"));
    m_imageHover = LoadSkinImage(QStringLiteral("SoundEffectView/hover_background.png"));
    m_imagePlayFile = LoadSkinImage(QStringLiteral("SoundEffectView/play_file.png"));
    m_imagePlayStop = LoadSkinImage(QStringLiteral("SoundEffectView/play_stop.png"));
    m_imagePlaying = LoadSkinImage(QStringLiteral("SoundEffectView/playing.png"));
    m_imageStar = LoadSkinImage(QStringLiteral("SoundEffectView/star.png"));
    m_imageUnstar = LoadSkinImage(QStringLiteral("SoundEffectView/unstar.png"));
    m_pixNew = QPixmap::fromImage(LoadSkinImage(QStringLiteral("SoundEffectView/NewLabel.png")));
    m_pixVip = QPixmap::fromImage(LoadSkinImage(QStringLiteral("SoundEffectView/VipLabel.png")));
    m_pixFree = QPixmap::fromImage(LoadSkinImage(QStringLiteral("SoundEffectView/FreeLabel.png")));

    m_portraitCache.setMaxCost(kDefaultPortraitCacheBytes);
}

CSoundEffectDelegate::~CSoundEffectDelegate() = default;

QImage CSoundEffectDelegate::LoadSkinImage(const QString& name)
{
    // A missing picture stays null and draws nothing.
    return CSkin::ReadPicture(CExeInfoConfig::GetSkinPicturePath() + QDir::separator() + name);
}

void CSoundEffectDelegate::SetTitlePixelSize(int size)
{
    if (size > 0)
        m_titleFont.setPixelSize(size);
}

void CSoundEffectDelegate::SetSecondPixelSize(int size)
{
    if (size > 0)
        m_secondFont.setPixelSize(size);
}

void CSoundEffectDelegate::SetPortraitCacheBytes(int bytes)
{
    // A negative limit counts as 0. With 0 no rendered portrait is kept and each paint renders it
    // again.
    m_portraitCache.setMaxCost(qMax(0, bytes));
}

QSize CSoundEffectDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    Q_UNUSED(option)
    Q_UNUSED(index)
    return QSize(kCardWidth, kCardHeight);
}

QRect CSoundEffectDelegate::ButtonRect(const QRect& rect) const
{
    // Placed by the picture's own width, so the button sits where it is drawn.
    const int width = m_imagePlayFile.isNull() ? kPlayButtonSize : m_imagePlayFile.width();
    // The picture's width only centres the button; the clickable size stays kPlayButtonSize. In a
    // cell 140 wide, a picture 40 wide starts 50 pixels from the left.
    return QRect(rect.x() + (rect.width() - width) / 2, rect.y() + 47, kPlayButtonSize, kPlayButtonSize);
}

QRect CSoundEffectDelegate::StarRect(const QRect& rect)
{
    return QRect(rect.x() + 106, rect.y() + 11, 16, 16);
}

QRect CSoundEffectDelegate::PortraitRect(const QRect& rect)
{
    return QRect(rect.x() + 6, rect.y() + 4, rect.width() - 12, 120);
}

QRect CSoundEffectDelegate::PlayingIconRect(const QRect& rect)
{
    return QRect(rect.x() + 100, rect.y() + 95, 20, 20);
}

QRect CSoundEffectDelegate::BadgeRect(const QRect& rect)
{
    return QRect(rect.x() + 13, rect.y() + 11, 31, 13);
}

QRect CSoundEffectDelegate::BackgroundRect(const QRect& rect)
{
    return QRect(rect.x() + 2, rect.y(), rect.width() - 4, rect.height() - 20);
}

QRect CSoundEffectDelegate::TitleRect(const QRect& rect)
{
    return QRect(rect.x(), rect.y() + 132, rect.width(), 20);
}

QRect CSoundEffectDelegate::SecondLineRect(const QRect& rect)
{
    return QRect(rect.x(), rect.y() + 156, rect.width(), 20);
}

QString CSoundEffectDelegate::ElidedText(const QString& text, int width, const QFont& font, Qt::TextElideMode mode)
{
    const QFontMetrics metrics(font);
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    return metrics.elidedText(text, mode, width);
}

// Falls back to the English name only if the current language has no entry; an entry that is
// present but empty is returned as it is.
QString CSoundEffectDelegate::SecondLineText(const STSoundEffectCardInfo& card)
{
    const QString language = ZQApplicationInfo::GetCurrentLanguage();
    const auto found = card.names.constFind(language);
    if (found != card.names.constEnd())
        return found.value();
    return card.names.value(kEnglish);
}

// Connects each fetcher to the grid once, however often its card is painted. Without a scroll area
// or a fetcher nothing is recorded, so a later paint can still connect it.
void CSoundEffectDelegate::HookFetcher(STSoundEffectCardInfo& card, const QWidget* widget) const
{
    const auto* area = qobject_cast<const QAbstractScrollArea*>(widget);
    CHttpDownloadData* fetcher = card.imageDownloader;
    if (!area || !fetcher || m_hookedFetchers.contains(fetcher))
        return;
    m_hookedFetchers.insert(fetcher);
    QWidget* viewport = area->viewport();
    // The viewport as context: a reply after the grid is gone repaints nothing.
    connect(fetcher, &CHttpDownloadData::SignalHttpFinished, viewport, [viewport](bool) { viewport->update(); });
    // Forgetting a destroyed fetcher matters because a new one may get the same address; it would
    // otherwise be taken as connected and its reply would repaint nothing.
    connect(fetcher, &QObject::destroyed, this, [this](QObject* gone) { m_hookedFetchers.remove(gone); });
}

// The one rounded-image object serves every card, so the source and the rectangle are both set
// anew before each draw. A null source means the default picture. The transparent fill keeps
// whatever the drawing leaves out see-through.
QImage CSoundEffectDelegate::RenderRounded(const QImage* source, const QSize& size) const
{
    if (source)
        m_pRoundedImage->SetImage(*source);
    else
        m_pRoundedImage->Load(QString()); // the skin's default picture
    m_pRoundedImage->SetRect(QRect(QPoint(0, 0), size));
    QImage rendered(size, QImage::Format_ARGB32_Premultiplied);
    rendered.fill(Qt::transparent);
    QPainter painter(&rendered);
    m_pRoundedImage->Draw(&painter, QStyleOptionViewItem(), QModelIndex());
    return rendered;
}

// Returns the card's picture rendered at the given size, or the default one while there is none.
// It can change the card: a picture saved on disk is loaded into it, one already there is reduced
// to the kept size, and a missing one starts a download.
QImage CSoundEffectDelegate::Portrait(STSoundEffectCardInfo& card, const QSize& size) const
{
    if (card.image.isNull() && card.imageDownloaded) {
        // Saved by an earlier run or fetch: load it once into the card.
        card.image = CRoundedImagePath::ReadPicture(card.imageLocal, &STSoundEffectCardInfo::PortraitKeepSize);
    } else if (!card.image.isNull()) {
        // Given whole by someone else: kept at the drawn size from now on, scaled once.
        card.image = STSoundEffectCardInfo::KeepPortrait(card.image);
    }
    if (card.image.isNull()) {
        // The fetcher ignores this while a fetch runs or a failure is held off.
        if (!card.imageUrl.isEmpty())
            card.ImageDownloader()->Download(card.imageUrl);
        // One default portrait is shared by all cards without a picture and is rendered again only
        // when the size changes.
        if (m_defaultPortrait.size() != size)
            m_defaultPortrait = RenderRounded(nullptr, size);
        return m_defaultPortrait;
    }

    // The cache is keyed by the card's address, which alone does not prove a match: the card may
    // have a new picture, or another card may now live there. The image's cacheKey and the size
    // must agree too; otherwise the entry is replaced below.
    const qint64 key = card.image.cacheKey();
    if (const STPortrait* kept = m_portraitCache.object(&card)) {
        if (kept->imageKey == key && kept->size == size)
            return kept->rendered;
    }
    auto* portrait = new STPortrait;
    portrait->imageKey = key;
    portrait->size = size;
    portrait->rendered = RenderRounded(&card.image, size);
    // This copy is taken before the insert because the cache owns the entry from then on and
    // deletes it at once if its cost exceeds the limit. QImage shares its pixels, so the copy is
    // cheap.
    const QImage rendered = portrait->rendered;
    // The cost is in bytes, matching the limit: a portrait of 128 by 120 at 4 bytes a pixel costs
    // 61,440, so 341 of them fit in the default 20 MiB.
    m_portraitCache.insert(&card, portrait, int(qMin<qint64>(rendered.sizeInBytes(), INT_MAX)));
    return rendered;
}

void CSoundEffectDelegate::DrawPlayingIcon(QPainter* painter, const QRect& target, float angle) const
{
    QImage icon(20, 20, QImage::Format_RGBA8888);
    icon.fill(Qt::transparent);
    {
        QPainter iconPainter(&icon);
        iconPainter.setRenderHint(QPainter::Antialiasing, true);
        iconPainter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        // The origin moves to the middle of the 20 by 20 image before the rotation, so the picture
        // drawn from -10 to 10 turns about its own centre. Corners that swing outside the image
        // are cut off.
        iconPainter.translate(10, 10);
        iconPainter.rotate(qreal(angle));
        if (!m_imagePlaying.isNull())
            iconPainter.drawImage(QRectF(-10, -10, 20, 20), m_imagePlaying);
    }
    painter->drawImage(target, icon);
}

void CSoundEffectDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);

    const CardPtr card = index.data(Qt::UserRole).value<CardPtr>();
    // An index without a card draws nothing, but the painter saved above must still be restored.
    if (!card) {
        painter->restore();
        return;
    }
    const QRect r = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    const bool hovered = option.state & QStyle::State_MouseOver;

    // Selection wins over hover: a selected card never gets the hover background, even if the
    // selection picture is missing.
    if (selected && !m_imageSelect.isNull())
        painter->drawImage(BackgroundRect(r), m_imageSelect);
    else if (hovered && !selected && !m_imageHover.isNull())
        painter->drawImage(BackgroundRect(r), m_imageHover);

    // The left, top and right come from the margins; only the height is taken from PortraitRect.
    const QRect portraitRect(r.x() + m_margins.left(), r.y() + m_margins.top(),
                             r.width() - m_margins.left() - m_margins.right(), PortraitRect(r).height());
    const QImage portrait = Portrait(*card, portraitRect.size());
    // After the portrait: a card's fetcher exists once its portrait is first asked for.
    HookFetcher(*card, option.widget);
    if (!portrait.isNull())
        painter->drawImage(portraitRect.topLeft(), portrait);

    painter->setFont(m_titleFont);
    painter->setPen(m_titleColor);
    painter->drawText(TitleRect(r), Qt::AlignHCenter | Qt::AlignTop,
                      ElidedText(card->name, kTextWidth, m_titleFont, Qt::ElideRight));

    painter->setFont(m_secondFont);
    painter->setPen(m_secondColor);
    painter->drawText(SecondLineRect(r), Qt::AlignLeft | Qt::AlignTop,
                      ElidedText(SecondLineText(*card), kTextWidth, m_secondFont, Qt::ElideRight));

    // A favourite shows its star at all times; other cards show the other star picture only while
    // hovered.
    if (card->favourite) {
        if (!m_imageStar.isNull())
            painter->drawImage(StarRect(r), m_imageStar);
    } else if (hovered && !m_imageUnstar.isNull()) {
        painter->drawImage(StarRect(r), m_imageUnstar);
    }

    // In play state 2 the turning icon is shown, with the stop button added on hover. In any other
    // state a hovered card offers the play button.
    if (card->playState == 2) {
        DrawPlayingIcon(painter, PlayingIconRect(r), card->angle);
        if (hovered && !m_imagePlayStop.isNull())
            painter->drawImage(ButtonRect(r), m_imagePlayStop);
    } else if (hovered && !m_imagePlayFile.isNull()) {
        painter->drawImage(ButtonRect(r), m_imagePlayFile);
    }

    // At most one badge is drawn, and being new wins over the label: a new card labelled Vip shows
    // the New picture. Other labels get none.
    const QPixmap* badge = nullptr;
    if (card->isNew)
        badge = &m_pixNew;
    else if (card->labelFlag == QLatin1String("Vip"))
        badge = &m_pixVip;
    else if (card->labelFlag == QLatin1String("Free"))
        badge = &m_pixFree;
    if (badge && !badge->isNull())
        painter->drawPixmap(BadgeRect(r), *badge);

    painter->restore();
}

bool CSoundEffectDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                       const QModelIndex& index)
{
    if (!event)
        return true;
    // The list's own release handling would select again; a card acts on the press only.
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick)
        return true;

    // This shared pointer keeps the card alive through the rest of the handler, even if the model
    // drops it meanwhile.
    const CardPtr card = index.data(Qt::UserRole).value<CardPtr>();
    if (!card)
        return false;
    // Qt delivers the second press of a double click as a separate event type, so the card of the
    // first press is remembered for comparison. A second click on the same card acts like another
    // press.
    if (event->type() == QEvent::MouseButtonPress) {
        m_pressedCard = card;
    } else if (card != m_pressedCard.toStrongRef()) {
        // The first press moved this card under the pointer (its neighbour left Favorites):
        // the second click belongs to the card that is gone.
        return true;
    }
    // The star toggle below can reset the model (the Favorites list shrinks), which leaves a
    // plain index dangling; the base class must only see it while it still stands.
    const QPersistentModelIndex guard(index);
    const QPoint pos = static_cast<QMouseEvent*>(event)->pos();

    if (ButtonRect(option.rect).contains(pos)) {
        // The icon's angle is reset before either signal, so the next playback starts upright. The
        // play state is only read here; changing it is left to the receivers.
        card->angle = 0.0f;
        if (card->playState == 2)
            emit SignalStopAudio(card);
        else
            emit SignalPlayAudio(card);
    }
    if (StarRect(option.rect).contains(pos))
        CSoundEffectConfigRW::GetInstance()->ChangeStar(card);

    // Sent for every accepted press, including one on the play button or the star, and after their
    // own actions.
    emit SignalItemClicked(card);

    // If the row went away during the calls above, the event ends here; otherwise the guard, which
    // follows a moved row, is passed on in place of the original index.
    if (!guard.isValid() || !model)
        return false;
    return QStyledItemDelegate::editorEvent(event, model, option, guard);
}
