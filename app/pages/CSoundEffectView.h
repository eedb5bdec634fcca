#pragma once

#include "CSoundEffectDelegate.h"
#include "STSoundEffectCardInfo.h"
#include "STSoundEffectInfo.h"

#include <QColor>
#include <QMediaPlayer>
#include <QSharedPointer>
#include <QWidget>

#include <functional>

class CPreviewPlayer;
class CSoundEffectListView;
class CSoundEffectModel;
class CSoundEffectProxyModel;
class QTimer;

namespace Ui {
class CSoundEffectView;
}

// The voice grid of the AI-cover page: the cards of one category in a wrapping grid, narrowed
// by the search text, one card selected and reported to the page, and a voice's preview
// streamed while a small icon on its card turns. The page talks to this class only.
//
// Previews: a request only names the card and starts a check every 100 ms; the check stops a
// running preview and starts the requested one once the player is free. Only http and https
// addresses are played; anything else, a preview still loading after the load deadline, and
// one whose position stops moving for the stall deadline while it plays, end as a broken
// preview does. When the cover player starts, the preview stops and no waiting
// request survives; a preview that starts while a cover plays pauses the cover.
//
// Everything runs on the GUI thread; the delegate's signals arrive queued, after the list has
// finished with the press.
class CSoundEffectView : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QColor color READ GetColor WRITE SetColor)
    Q_PROPERTY(int font_size READ GetFontSize WRITE SetFontSize)
    Q_PROPERTY(QColor dcolor READ GetDColor WRITE SetDColor)
    Q_PROPERTY(int dfont_size READ GetDFontSize WRITE SetDFontSize)

public:
    using CardPtr = QSharedPointer<STSoundEffectCardInfo>;
    using CategoryPtr = QSharedPointer<STSoundEffectInfo>;
    using PlayerFactory = std::function<CPreviewPlayer*(QObject* parent)>;

    static constexpr int kTimerMs = 100;
    static constexpr int kPreviewLoadDeadlineMs = 15000;
    // Far above the player's position reports (one a second) and a network's brief pauses.
    static constexpr int kPreviewStallDeadlineMs = 10000;

    // Previews play on a player of the factory; an empty factory gives Qt Multimedia's player.
    explicit CSoundEffectView(QWidget* parent = nullptr, const PlayerFactory& playerFactory = {});
    ~CSoundEffectView() override;

    void SetData(CategoryPtr category);
    void SelectRow(int row);
    bool SelectCard(const QString& category, const QString& cardName);
    // Stops the preview card's preview; a request still waiting for its check goes on.
    void StopPreview();
    // For leaving the page: also drops a request still waiting, so nothing starts unseen.
    void StopPreviewAndPending();
    // Shows the cards whose name holds the text (plain text, any case); clears the selection.
    void SetFilter(const QString& pattern);
    void SetFixedFilter(int number, const QString& text);
    int RowCount() const;

    QColor GetColor() const { return m_color; }
    void SetColor(const QColor& color);
    int GetFontSize() const { return m_nFontSize; }
    void SetFontSize(int size);
    QColor GetDColor() const { return m_dcolor; }
    void SetDColor(const QColor& color);
    int GetDFontSize() const { return m_nDFontSize; }
    void SetDFontSize(int size);

    // The text the tooltip shows at a point of the list's viewport, empty for none.
    QString ToolTipTextAt(const QPoint& viewportPos) const;

    // Replaces the player with one of the factory, for a view that a form made: call it before
    // the first preview. An empty factory gives Qt Multimedia's player.
    void SetPlayerFactory(const PlayerFactory& factory);
    void SetPreviewLoadDeadlineMs(int ms);
    void SetPreviewStallDeadlineMs(int ms);

    CardPtr GetSelectedCard() const { return m_pSelectCard; }
    CardPtr GetPreviewCard() const { return m_pPreviewCard; }
    QString GetCategoryName() const { return m_strCategoryName; }
    CSoundEffectListView* GetListView() const;
    CSoundEffectModel* GetModel() const { return m_pModel; }
    CSoundEffectProxyModel* GetProxyModel() const { return m_pProxyModel; }
    CSoundEffectDelegate* GetDelegate() const { return m_pDelegate; }
    CPreviewPlayer* GetPlayer() const { return m_pPlayer; }
    bool IsPlayCheckActive() const;
    bool IsIconTurning() const;

signals:
    void SignalSoundClicked(QSharedPointer<STSoundEffectCardInfo> card);

public slots:
    void SlotVerticalSliderValueChanged(int value);
    void SlotSoundIconClicked(QSharedPointer<STSoundEffectCardInfo> index);
    void SlotDownload(QSharedPointer<STSoundEffectCardInfo> index, ENFileType eType);

private slots:
    void SlotPlay(QSharedPointer<STSoundEffectCardInfo> index);
    void SlotStop(QSharedPointer<STSoundEffectCardInfo> index);
    void SlotPlayTimer();
    void SlotImageUpdata();
    void SlotPlayCheck();
    void SlotError(QMediaPlayer::Error error);

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void InitConnect();
    void ShowToolTip();
    // Hides the bubble when this grid is the one showing it.
    void HideToolTip();
    void SlotMediaStatusChanged(QMediaPlayer::MediaStatus status);
    void SlotStateChanged(QMediaPlayer::State state);
    void SlotLoadDeadline();
    void SlotPositionChanged(qint64 position);
    void SlotStallDeadline();
    void SlotCoverPlay();
    // Stops the player and drops its media, so the next preview never waits on the last one.
    void HaltPlayer();
    void RepaintList();
    CardPtr CardAtProxyRow(int row) const;

    Ui::CSoundEffectView* ui = nullptr;
    CSoundEffectModel* m_pModel = nullptr;
    CSoundEffectProxyModel* m_pProxyModel = nullptr;
    CSoundEffectDelegate* m_pDelegate = nullptr;
    CPreviewPlayer* m_pPlayer = nullptr;
    QTimer* m_pImageTimer = nullptr;
    QTimer* m_pIconTimer = nullptr;
    QTimer* m_pPlayCheckTimer = nullptr;
    QTimer* m_pLoadDeadline = nullptr;
    QTimer* m_pStallDeadline = nullptr; // runs while a loaded preview plays; progress restarts it
    qint64 m_nLastPosition = -1;
    int m_nImageTick = 0;
    CardPtr m_pSelectCard;
    CardPtr m_pPreviewCard;
    CardPtr m_pLoadingCard; // the card whose preview the player is loading
    QString m_strCategoryName;
    bool m_bTipShown = false; // the bubble shows one of this grid's names
    QColor m_color;
    int m_nFontSize = 0;
    QColor m_dcolor;
    int m_nDFontSize = 0;
};
