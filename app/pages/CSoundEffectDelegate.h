#pragma once

#include "STSoundEffectCardInfo.h"

#include <QCache>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QMargins>
#include <QMetaType>
#include <QPixmap>
#include <QSet>
#include <QSharedPointer>
#include <QWeakPointer>
#include <QStyledItemDelegate>

class CRoundedImagePath;

// What a card asks the grid to fetch; nothing asks yet.
enum ENFileType { FILE_TYPE_IMAGE = 0, FILE_TYPE_AUDIO = 1 };
Q_DECLARE_METATYPE(ENFileType)

// Paints the voice cards of the voice grid (136 x 178: background, rounded portrait, name,
// second line, star, play or stop button, turning icon while the preview plays, badge) and
// turns presses on a card into signals. It keeps no state of a card: play state, angle, star
// and portrait live in the card objects, which the catalogue shares between categories.
//
// A card painted without a portrait asks its fetcher, which holds a failed portrait off for
// a while, so repaints do not hammer the server; the fetcher's end repaints the grid's
// viewport (one connection per card, gone with the viewport or the fetcher). The rounded
// portrait is kept per card, so a repaint only copies it. GUI thread only.
class CSoundEffectDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using CardPtr = QSharedPointer<STSoundEffectCardInfo>;

    static constexpr int kCardWidth = 136;
    static constexpr int kCardHeight = 178;
    static constexpr int kTextWidth = 120;
    static constexpr int kPlayButtonSize = 36;

    explicit CSoundEffectDelegate(QObject* parent = nullptr);
    ~CSoundEffectDelegate() override;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // The text whole when it fits the width in the font, else cut with the mode's ellipsis.
    static QString ElidedText(const QString& text, int width, const QFont& font, Qt::TextElideMode mode);
    // The card's second line (and its tooltip): its name in the UI language, else in English.
    static QString SecondLineText(const STSoundEffectCardInfo& card);

    // Areas of a card drawn at rect.
    QRect ButtonRect(const QRect& rect) const;
    static QRect StarRect(const QRect& rect);
    static QRect PortraitRect(const QRect& rect);
    static QRect PlayingIconRect(const QRect& rect);
    static QRect BadgeRect(const QRect& rect);
    static QRect BackgroundRect(const QRect& rect);
    static QRect TitleRect(const QRect& rect);
    static QRect SecondLineRect(const QRect& rect);

    void SetTitleColor(const QColor& color) { m_titleColor = color; }
    void SetTitlePixelSize(int size);
    void SetSecondColor(const QColor& color) { m_secondColor = color; }
    void SetSecondPixelSize(int size);
    QFont GetTitleFont() const { return m_titleFont; }
    QFont GetSecondFont() const { return m_secondFont; }
    QColor GetTitleColor() const { return m_titleColor; }
    QColor GetSecondColor() const { return m_secondColor; }

    // The rounded portraits kept (tests and the benchmark); 0 turns the keeping off.
    void SetPortraitCacheBytes(int bytes);
    int CachedPortraitCount() const { return m_portraitCache.count(); }

signals:
    void SignalItemClicked(QSharedPointer<STSoundEffectCardInfo> index);
    void SignalDownload(QSharedPointer<STSoundEffectCardInfo> index, ENFileType eType);
    void SignalPlayAudio(QSharedPointer<STSoundEffectCardInfo> index);
    void SignalStopAudio(QSharedPointer<STSoundEffectCardInfo> index);

private:
    struct STPortrait
    {
        qint64 imageKey = 0;
        QSize size;
        QImage rendered;
    };

    void HookFetcher(STSoundEffectCardInfo& card, const QWidget* widget) const;
    QImage Portrait(STSoundEffectCardInfo& card, const QSize& size) const;
    QImage RenderRounded(const QImage* source, const QSize& size) const;
    void DrawPlayingIcon(QPainter* painter, const QRect& target, float angle) const;
    static QImage LoadSkinImage(const QString& name);

    CRoundedImagePath* m_pRoundedImage = nullptr; // a child; one portrait painter for every card
    QMargins m_margins{6, 4, 6, 0};
    QFont m_titleFont;
    QColor m_titleColor;
    QFont m_secondFont;
    QColor m_secondColor;
    QImage m_imageSelect;
    QImage m_imageHover;
    QImage m_imagePlayFile;
    QImage m_imagePlayStop;
    QImage m_imagePlaying;
    QImage m_imageStar;
    QImage m_imageUnstar;
    QPixmap m_pixNew;
    QPixmap m_pixVip;
    QPixmap m_pixFree;

    mutable QCache<const STSoundEffectCardInfo*, STPortrait> m_portraitCache;
    mutable QImage m_defaultPortrait; // the skin's default picture, rounded, at its last size
    mutable QSet<const QObject*> m_hookedFetchers;
    QWeakPointer<STSoundEffectCardInfo> m_pressedCard; // the card the last press landed on
};
