/*
 * Joins a model, a filtering proxy, a delegate and one preview player into a grid, and runs
 * previews as a small state machine on timers. A press selects and reports a card; a play request
 * sets m_pPreviewCard and starts the play check, which later hands the address to the player. From
 * then on the player's status and the two deadline timers decide when SlotStop ends the preview.
 * m_pPreviewCard is the card last requested and m_pLoadingCard the one last handed to the player,
 * so they differ while a request waits behind an older preview.
 */
#include "CSoundEffectView.h"

#include "CDataBuriedPointManager.h"
#include "CExeInfoConfig.h"
#include "CHttpDownloadData.h"
#include "CMediaPreviewPlayer.h"
#include "CMelvaneProxy.h"
#include "CMessageBoxEx.h"
#include "CSoundEffectConfigRW.h"
#include "CSoundEffectListView.h"
#include "CSoundEffectModel.h"
#include "CSoundEffectProxyModel.h"
#include "CToolClass.h"
#include "CToolTip.h"
#include "LogFormat.h"
#include "ZQApplicationInfo.h"
#include "ui_CSoundEffectView.h"

#include <QApplication>
#include <QCursor>
#include <QDebug>
#include <QEvent>
#include <QFontMetrics>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>

namespace {
constexpr int kPreviewVolume = 100;
constexpr int kImageTickLimit = 600;
// A full turn takes 360 / 12 = 30 ticks, which at kTimerMs = 100 ms is three seconds.
constexpr float kAngleStep = 12.0f;
constexpr float kFullTurn = 360.0f;

// The host test turns down addresses such as "http:a.mp3", which have the scheme but no server; a
// local path like "C:/a.mp3" fails because its drive letter is read as the scheme.
bool IsStreamAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
           && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}
} // namespace

CSoundEffectView::CSoundEffectView(QWidget* parent, const PlayerFactory& playerFactory)
    : QWidget(parent)
    , ui(new Ui::CSoundEffectView)
{
    ui->setupUi(this);
    ui->verticalScrollBar->hide();

    m_pImageTimer = new QTimer(this);
    m_pIconTimer = new QTimer(this);

    m_pProxyModel = new CSoundEffectProxyModel(this);
    m_pModel = new CSoundEffectModel(this);
    m_pDelegate = new CSoundEffectDelegate(this);
    // The list sees only the proxy, so a row number in this class is a row after filtering, not a
    // position in the category.
    m_pProxyModel->setSourceModel(m_pModel);
    ui->SoundEffectListView->setModel(m_pProxyModel);
    ui->SoundEffectListView->setItemDelegate(m_pDelegate);

    CSoundEffectListView* list = ui->SoundEffectListView;
    list->setViewMode(QListView::IconMode);
    list->setDragEnabled(false);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setResizeMode(QListView::Adjust);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list's own bar still keeps range and value while hidden; InitConnect mirrors them to the
    // form's outer bar.
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setMouseTracking(true);
    // Tool-tip and hover events of an item view arrive at its viewport.
    list->viewport()->installEventFilter(this);

    // InitConnect needs the timers and the delegate made above, and it creates the deadline timers
    // that the player's slots use, so the player comes last.
    InitConnect();
    SetPlayerFactory(playerFactory);
}

// The view takes ownership and later deletes the player, so the factory must return a new heap
// object on each call.
void CSoundEffectView::SetPlayerFactory(const PlayerFactory& factory)
{
    delete m_pPlayer; // takes its connections along
    m_pPlayer = factory ? factory(this) : new CMediaPreviewPlayer(this);
    // A factory may return null; the view then works without previews, and the code that uses the
    // player tests for it.
    if (!m_pPlayer)
        return;
    m_pPlayer->setParent(this);
    m_pPlayer->SetVolume(kPreviewVolume);
    connect(m_pPlayer, &CPreviewPlayer::SignalPositionChanged, this, &CSoundEffectView::SlotPositionChanged);
    connect(m_pPlayer, &CPreviewPlayer::SignalDurationChanged, this, [](qint64) {});
    connect(m_pPlayer, &CPreviewPlayer::SignalMediaStatusChanged, this, &CSoundEffectView::SlotMediaStatusChanged);
    connect(m_pPlayer, &CPreviewPlayer::SignalStateChanged, this, &CSoundEffectView::SlotStateChanged);
    connect(m_pPlayer, &CPreviewPlayer::SignalError, this, &CSoundEffectView::SlotError);
}

CSoundEffectView::~CSoundEffectView()
{
    // The bubble showing a name of this grid goes with it.
    HideToolTip();
    // Frees only the struct of pointers; the widgets, timers, models and player are children and
    // go with the QWidget base.
    delete ui;
}

CSoundEffectListView* CSoundEffectView::GetListView() const
{
    return ui->SoundEffectListView;
}

void CSoundEffectView::InitConnect()
{
    // Queued because the slot may reset the model, which must not happen while the delegate is
    // still handling an event for one of its indexes.
    connect(m_pDelegate, &CSoundEffectDelegate::SignalItemClicked, this, &CSoundEffectView::SlotSoundIconClicked,
            Qt::QueuedConnection);
    connect(m_pDelegate, &CSoundEffectDelegate::SignalDownload, this, &CSoundEffectView::SlotDownload,
            Qt::QueuedConnection);

    QScrollBar* listBar = ui->SoundEffectListView->verticalScrollBar();
    QScrollBar* outerBar = ui->verticalScrollBar;
    // The page step sets the handle's length and has no signal of its own here, so it is copied
    // with the range. A range of 0 to 0 means that all cards fit, and the outer bar disappears.
    connect(listBar, &QScrollBar::rangeChanged, this, [listBar, outerBar](int min, int max) {
        outerBar->setRange(min, max);
        outerBar->setPageStep(listBar->pageStep());
        outerBar->setVisible(min != max);
    });
    // The two bars drive each other without looping, because setValue emits valueChanged only when
    // the value really changes.
    connect(listBar, &QScrollBar::valueChanged, outerBar, &QScrollBar::setValue);
    connect(outerBar, &QScrollBar::valueChanged, listBar, &QScrollBar::setValue);
    connect(listBar, &QScrollBar::valueChanged, this, &CSoundEffectView::SlotVerticalSliderValueChanged);

    connect(m_pImageTimer, &QTimer::timeout, this, &CSoundEffectView::SlotImageUpdata);
    connect(m_pDelegate, &CSoundEffectDelegate::SignalPlayAudio, this, &CSoundEffectView::SlotPlay,
            Qt::QueuedConnection);
    connect(m_pDelegate, &CSoundEffectDelegate::SignalStopAudio, this, &CSoundEffectView::SlotStop,
            Qt::QueuedConnection);

    connect(CMelvaneProxy::GetInstance(), &CMelvaneProxy::SignalPlay, this, &CSoundEffectView::SlotCoverPlay);
    connect(m_pIconTimer, &QTimer::timeout, this, &CSoundEffectView::SlotPlayTimer);

    m_pPlayCheckTimer = new QTimer(this);
    connect(m_pPlayCheckTimer, &QTimer::timeout, this, &CSoundEffectView::SlotPlayCheck);

    m_pLoadDeadline = new QTimer(this);
    m_pLoadDeadline->setSingleShot(true);
    m_pLoadDeadline->setInterval(kPreviewLoadDeadlineMs);
    connect(m_pLoadDeadline, &QTimer::timeout, this, &CSoundEffectView::SlotLoadDeadline);

    m_pStallDeadline = new QTimer(this);
    m_pStallDeadline->setSingleShot(true);
    m_pStallDeadline->setInterval(kPreviewStallDeadlineMs);
    connect(m_pStallDeadline, &QTimer::timeout, this, &CSoundEffectView::SlotStallDeadline);
}

void CSoundEffectView::SetPreviewLoadDeadlineMs(int ms)
{
    // Zero or a negative value restores the default of 15000 ms. On a running timer, setInterval
    // starts the wait again with the new time.
    m_pLoadDeadline->setInterval(ms > 0 ? ms : kPreviewLoadDeadlineMs);
}

void CSoundEffectView::SetPreviewStallDeadlineMs(int ms)
{
    m_pStallDeadline->setInterval(ms > 0 ? ms : kPreviewStallDeadlineMs);
}

bool CSoundEffectView::IsPlayCheckActive() const
{
    return m_pPlayCheckTimer->isActive();
}

// True from the moment the address is handed to the player until SlotStop, so it covers loading as
// well as playing.
bool CSoundEffectView::IsIconTurning() const
{
    return m_pIconTimer->isActive();
}

void CSoundEffectView::RepaintList()
{
    // An item view paints its items on the viewport, so that is the widget to update. update()
    // only schedules the paint, and several calls before it merge into one.
    ui->SoundEffectListView->viewport()->update();
}

// A row out of range gives an invalid index, whose data converts to a null card, so callers test
// the result.
CSoundEffectView::CardPtr CSoundEffectView::CardAtProxyRow(int row) const
{
    return m_pProxyModel->index(row, 0).data(Qt::UserRole).value<CardPtr>();
}

// Drops the selected card but touches neither the player nor m_pPreviewCard, so a preview goes on
// when the category changes. A null category gives an empty name.
void CSoundEffectView::SetData(CategoryPtr category)
{
    m_pSelectCard.reset();
    m_strCategoryName = category ? category->name : QString();
    m_pModel->SetCategory(category);
    m_nImageTick = 0;
}

void CSoundEffectView::SelectRow(int row)
{
    const QModelIndex index = m_pProxyModel->index(row, 0);
    if (!index.isValid())
        return;
    QItemSelectionModel* selection = ui->SoundEffectListView->selectionModel();
    // Single selection mode limits the user's input, not calls on the selection model, so the
    // previous row is cleared first.
    selection->clearSelection();
    selection->setCurrentIndex(index, QItemSelectionModel::Select | QItemSelectionModel::Current);
    m_pSelectCard = index.data(Qt::UserRole).value<CardPtr>();
    if (m_pSelectCard)
        emit SignalSoundClicked(m_pSelectCard);
}

bool CSoundEffectView::SelectCard(const QString& category, const QString& cardName)
{
    if (category.isEmpty() || cardName.isEmpty())
        return false;
    const CardPtr card = CSoundEffectConfigRW::GetInstance()->GetCardInfo(category, cardName);
    if (!card)
        return false;
    for (int row = 0; row < m_pProxyModel->rowCount(); ++row) {
        const QModelIndex index = m_pProxyModel->index(row, 0);
        // Compares pointers, not names, so the row matches only if the grid holds the very object
        // that the configuration returned.
        if (index.data(Qt::UserRole).value<CardPtr>() != card)
            continue;
        ui->SoundEffectListView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::Select
                                                                              | QItemSelectionModel::Current);
        m_pSelectCard = card;
        emit SignalSoundClicked(card);
        break;
    }
    // The result tells whether the card exists. One that is filtered out or belongs to another
    // category also gives true, but with no selection and no signal.
    return true;
}

void CSoundEffectView::StopPreview()
{
    if (m_pPreviewCard)
        SlotStop(m_pPreviewCard);
}

void CSoundEffectView::StopPreviewAndPending()
{
    m_pPlayCheckTimer->stop();
    m_pLoadDeadline->stop();
    m_pStallDeadline->stop();
    StopPreview();
    // Needed for the case without a preview card, in which StopPreview does nothing.
    HaltPlayer();
}

void CSoundEffectView::HaltPlayer()
{
    if (!m_pPlayer)
        return;
    m_pPlayer->Stop();
    // A stream that never prerolled stays LoadingMedia after a stop (for half a minute with
    // Qt Multimedia), and the play check waits on that status; without media the player is
    // free at once.
    if (m_pPlayer->GetMediaStatus() != QMediaPlayer::NoMedia)
        m_pPlayer->SetMedia(QUrl());
}

void CSoundEffectView::SetFilter(const QString& pattern)
{
    // The Favorites list may have changed in place since the model last looked.
    m_pModel->Reset();
    m_pProxyModel->SetSearchText(pattern);
    // Clears the list's highlight only; m_pSelectCard keeps the card last reported.
    ui->SoundEffectListView->clearSelection();
}

void CSoundEffectView::SetFixedFilter(int number, const QString& text)
{
    // Number 3 and text "abc" give the fixed string "3|abc". The text goes in last, so a "%1"
    // inside it is not taken for a placeholder.
    m_pProxyModel->setFilterFixedString(QStringLiteral("%1|%2").arg(number).arg(text));
}

int CSoundEffectView::RowCount() const
{
    return m_pProxyModel ? m_pProxyModel->rowCount(QModelIndex()) : -1;
}

// The member answers the property's getter, while the delegate does the painting and has to be
// told separately; the three setters below work the same way.
void CSoundEffectView::SetColor(const QColor& color)
{
    m_color = color;
    m_pDelegate->SetTitleColor(color);
}

void CSoundEffectView::SetFontSize(int size)
{
    m_nFontSize = size;
    m_pDelegate->SetTitlePixelSize(size);
}

void CSoundEffectView::SetDColor(const QColor& color)
{
    m_dcolor = color;
    m_pDelegate->SetSecondColor(color);
}

void CSoundEffectView::SetDFontSize(int size)
{
    m_nDFontSize = size;
    m_pDelegate->SetSecondPixelSize(size);
}

void CSoundEffectView::SlotVerticalSliderValueChanged(int value)
{
    Q_UNUSED(value)
}

// Despite its name the argument is the card itself. Outside Favorites, or while the card keeps its
// star, a press just selects it; otherwise the list is rebuilt and the selection moves to the
// first card left.
void CSoundEffectView::SlotSoundIconClicked(QSharedPointer<STSoundEffectCardInfo> index)
{
    const CardPtr card = index;
    if (!card)
        return;
    CDataBuriedPointManager::GetInstance()->SendEvent(3, card->nativeName, QString());

    if (!m_strCategoryName.contains(CSoundEffectConfigRW::FavoritesName()) || card->favourite) {
        m_pSelectCard = card;
        RepaintList();
        emit SignalSoundClicked(card);
        return;
    }

    // Favorites, and this very press took the card's star: the card has left the list.
    m_pModel->Reset();
    const int rows = m_pProxyModel->rowCount();
    const CardPtr first = rows > 0 ? CardAtProxyRow(0) : CardPtr();
    // A preview goes on only if it belongs to the new first card (playState 2). One on the removed
    // card or further down stops, as does any preview once the list is empty.
    if (rows == 0 || !first || first->playState != 2)
        StopPreview();
    if (rows > 0) {
        const QModelIndex index0 = m_pProxyModel->index(0, 0);
        ui->SoundEffectListView->selectionModel()->setCurrentIndex(index0, QItemSelectionModel::Select
                                                                               | QItemSelectionModel::Current);
        if (first)
            emit SignalSoundClicked(first);
    }
}

void CSoundEffectView::SlotDownload(QSharedPointer<STSoundEffectCardInfo> index, ENFileType eType)
{
    Q_UNUSED(index)
    Q_UNUSED(eType)
}

void CSoundEffectView::SlotPlay(QSharedPointer<STSoundEffectCardInfo> index)
{
    // Tested before anything changes, so a request made without a network leaves a running preview
    // and its card as they were.
    if (!CToolClass::GetInstance()->IsHostReachable()) {
        CMessageBoxEx::ShowNetworkPoor(this);
        return;
    }
    if (!m_pPlayer)
        return;
    // The earlier card stops counting as playing at once, although its sound may last until the
    // next check stops the player.
    if (m_pPreviewCard)
        m_pPreviewCard->playState = 1;
    if (!index)
        return;
    m_pPreviewCard = index;
    CDataBuriedPointManager::GetInstance()->SendEvent(4, index->nativeName, QString());
    // Starting a running timer begins its 100 ms again, so of two quick requests for A and then B
    // only B reaches the player.
    m_pPlayCheckTimer->start(kTimerMs);
}

// The common end of a preview, whether by request, end of media or deadline. It leaves the play
// check and m_pPreviewCard alone, so a waiting request can still start. A null card stops the
// player without marking a card.
void CSoundEffectView::SlotStop(QSharedPointer<STSoundEffectCardInfo> index)
{
    HaltPlayer();
    // The timers stop after the player, so a stall watch started by a status reported from inside
    // HaltPlayer is stopped too.
    m_pIconTimer->stop();
    m_pLoadDeadline->stop();
    m_pStallDeadline->stop();
    m_pLoadingCard.reset();
    if (index) {
        index->playState = 1;
        RepaintList();
    }
}

void CSoundEffectView::SlotPlayTimer()
{
    if (m_pPreviewCard) {
        m_pPreviewCard->angle += kAngleStep;
        // From 0 the angle climbs to 348, and the next step reaches 360 and wraps to 0.
        if (m_pPreviewCard->angle >= kFullTurn)
            m_pPreviewCard->angle = 0.0f;
    }
    RepaintList();
}

void CSoundEffectView::SlotImageUpdata()
{
    // For a grid that polls its portraits. The delegate repaints on each fetch's end instead,
    // so nothing starts this timer.
    const CategoryPtr category = m_pModel->GetCategory();
    bool allDone = true;
    if (category) {
        // qAsConst keeps the loop from detaching the shared list, which would copy it on each
        // tick.
        for (const CardPtr& card : qAsConst(category->cards)) {
            // A finished download without a picture counts as done, so it does not keep the timer
            // alive; a missing downloader or any other state does, up to the limit.
            if (card && card->image.isNull()
                && (!card->imageDownloader || card->imageDownloader->State() != CHttpDownloadData::STATE_DONE))
                allDone = false;
        }
    }
    RepaintList();
    // With pictures still pending, the 601st tick gives up. A null category counts as done and
    // stops the timer at once.
    if (allDone || ++m_nImageTick > kImageTickLimit) {
        m_nImageTick = 0;
        m_pImageTimer->stop();
    }
    qDebug("CSoundEffectView::SlotImageUpdata");
}

void CSoundEffectView::SlotPlayCheck()
{
    // A trace of the wait for the player, not a message for the user: it goes with the other
    // debug lines to the log, never to a terminal the program was started from.
    qDebug("=================PlayCheck=================");
    if (!m_pPreviewCard || !m_pPlayer) {
        // The request was withdrawn (the cover player started): nothing to start.
        m_pPlayCheckTimer->stop();
        return;
    }
    // Tried again on the next tick. The load deadline bounds this wait, since it frees a stuck
    // player.
    if (m_pPlayer->GetMediaStatus() == QMediaPlayer::LoadingMedia)
        return;
    if (m_pPlayer->GetState() == QMediaPlayer::PlayingState)
        m_pPlayer->Stop();
    m_pPreviewCard->playState = 1;
    // A player that stops only after a delay is looked at again on the next tick, with the timer
    // still running.
    if (m_pPlayer->GetState() != QMediaPlayer::StoppedState)
        return;

    // Stopped before the address is tested, or a refused address would be tried again every 100
    // ms.
    m_pPlayCheckTimer->stop();
    const QUrl url(m_pPreviewCard->auditionUrl, QUrl::TolerantMode);
    if (!IsStreamAddress(url)) {
        LOG_TEXT(LOG_LEVEL_INFO,
                 QStringLiteral("a preview address that is not http(s): ") + m_pPreviewCard->auditionUrl);
        SlotStop(m_pPreviewCard);
        return;
    }
    m_pPlayer->SetMedia(url);
    m_pIconTimer->start(kTimerMs);
    m_pPreviewCard->playState = 2;
    // From here both pointers name the same card; a later SlotPlay moves only m_pPreviewCard, and
    // SlotLoadDeadline tells the cases apart by that.
    m_pLoadingCard = m_pPreviewCard;
    m_pLoadDeadline->start();
    // A stall watch left over from the previous preview would make the status handler skip its
    // switch from the load deadline to a new watch.
    m_pStallDeadline->stop();
    // No real position is -1, so even a first report of 0 counts as movement.
    m_nLastPosition = -1;
    CMelvaneProxy* cover = CMelvaneProxy::GetInstance();
    if (cover->GetPlayState() == CMelvane::EN_PLAYING)
        cover->SetPause(true);
    // Last: a player may report its status from inside Play, and the handler reads the above.
    m_pPlayer->Play();
    RepaintList();
}

void CSoundEffectView::SlotMediaStatusChanged(QMediaPlayer::MediaStatus status)
{
    LOG_TEXT(LOG_LEVEL_INFO, LOG_FUNCTION + QStringLiteral(":mediaStatusChanged:%1").arg(int(status)));
    switch (status) {
    // The icon timer marks a started preview, so a late status after a stop begins no watch.
    // Repeated buffering reports do not extend a running watch; only a changed position does.
    case QMediaPlayer::BufferingMedia:
    case QMediaPlayer::BufferedMedia:
        // It streams: from here on only a position that stops moving ends it. A stream that
        // stalls later (StalledMedia) keeps the watch running, and so does a back end that
        // never reports the end.
        if (m_pIconTimer->isActive() && !m_pStallDeadline->isActive()) {
            m_pLoadDeadline->stop();
            m_pStallDeadline->start();
        }
        break;
    case QMediaPlayer::EndOfMedia:
    case QMediaPlayer::InvalidMedia: SlotStop(m_pPreviewCard); break;
    // LoadedMedia lands here and leaves the load deadline running, so a stream that loads but
    // never buffers still ends.
    default: break;
    }
}

void CSoundEffectView::SlotStateChanged(QMediaPlayer::State state)
{
    LOG_TEXT(LOG_LEVEL_INFO, LOG_FUNCTION + QStringLiteral(":%1").arg(int(state)));
}

// If A is stuck and nothing newer was requested, A ends here. If B was requested meanwhile, only A
// is given up, and the next check finds the player free and starts B.
void CSoundEffectView::SlotLoadDeadline()
{
    LOG_TEXT(LOG_LEVEL_INFO,
             QStringLiteral("a preview still loading after %1 ms ends").arg(m_pLoadDeadline->interval()));
    // A local copy keeps the card at hand after HaltPlayer, whose status reports may lead to
    // SlotStop and clear the member.
    const CardPtr loading = m_pLoadingCard;
    if (loading && loading == m_pPreviewCard) {
        // The same card may have been requested again while loading; without this the stuck
        // address would be loaded once more.
        m_pPlayCheckTimer->stop();
        SlotStop(m_pPreviewCard);
        return;
    }
    // A newer request waits behind the stuck one: free the player and let the check go on.
    HaltPlayer();
    if (loading)
        loading->playState = 1;
    m_pLoadingCard.reset();
    RepaintList();
}

void CSoundEffectView::SlotPositionChanged(qint64 position)
{
    // An unchanged position does not restart the watch: after reports of 3000, 4000, 4000 the time
    // runs from the first 4000.
    if (!m_pStallDeadline->isActive() || position == m_nLastPosition)
        return;
    m_nLastPosition = position;
    m_pStallDeadline->start();
}

void CSoundEffectView::SlotStallDeadline()
{
    LOG_TEXT(LOG_LEVEL_INFO,
             QStringLiteral("a preview whose position has not moved for %1 ms ends").arg(m_pStallDeadline->interval()));
    // A request waiting behind it goes on: its check finds the player free.
    SlotStop(m_pPreviewCard);
}

void CSoundEffectView::SlotCoverPlay()
{
    // Must come before the reset below, or the card would keep playState 2 with nothing playing.
    SlotStop(m_pPreviewCard);
    // A request still waiting must not start over the cover.
    m_pPlayCheckTimer->stop();
    m_pPreviewCard.reset();
    m_pSelectCard.reset();
}

// Only logs. The preview itself ends through the InvalidMedia status or one of the deadlines.
void CSoundEffectView::SlotError(QMediaPlayer::Error error)
{
    qDebug() << "CSoundEffectView::SlotError" << int(error);
    LogText("CSoundEffectView::SlotError", __FILE__, __LINE__, LOG_LEVEL_INFO,
            QStringLiteral("%1:%2").arg(QStringLiteral("CSoundEffectView::SlotError"),
                                        QStringLiteral("QMediaPlayer::Error:%1").arg(int(error))));
}

// Gives a text only where it is too wide for its line, so a name that fits gets no bubble. Widths
// are measured in the application font with the configured family, if one is set.
QString CSoundEffectView::ToolTipTextAt(const QPoint& viewportPos) const
{
    CSoundEffectListView* list = ui->SoundEffectListView;
    const QModelIndex index = list->indexAt(viewportPos);
    if (!index.isValid())
        return QString();
    const CardPtr card = index.data(Qt::UserRole).value<CardPtr>();
    if (!card)
        return QString();
    const QRect r = list->visualRect(index);

    QFont font = QApplication::font();
    const QString family = CExeInfoConfig::GetInstance()->GetValue(CExeInfoConfig::FONT_FAMILY);
    if (!family.isEmpty())
        font.setFamily(family);
    const QFontMetrics metrics(font);

    // Fixed pixel offsets from the card's top: for a card at y = 200 the name's strip covers 322
    // to 351.
    if (QRect(r.x(), r.y() + 122, r.width(), 30).contains(viewportPos)) {
        return metrics.horizontalAdvance(card->name) > 103 ? card->name : QString();
    }
    if (QRect(r.x() + 12, r.y() + 162, 120, 20).contains(viewportPos)) {
        const QString text = CSoundEffectDelegate::SecondLineText(*card);
        return metrics.horizontalAdvance(text) > CSoundEffectDelegate::kTextWidth ? text : QString();
    }
    return QString();
}

void CSoundEffectView::ShowToolTip()
{
    QWidget* viewport = ui->SoundEffectListView->viewport();
    // indexAt and visualRect work in viewport coordinates, so the global cursor position is mapped
    // first.
    const QString text = ToolTipTextAt(viewport->mapFromGlobal(QCursor::pos()));
    if (text.isEmpty())
        return;
    if (CToolTip* tip = CToolTip::GetInstance(this)) {
        tip->ShowTip(text);
        m_bTipShown = true;
    }
}

void CSoundEffectView::HideToolTip()
{
    // The bubble is shared, so without this flag a grid being hidden or destroyed could close one
    // that another widget is showing.
    if (!m_bTipShown)
        return;
    m_bTipShown = false;
    if (CToolTip* tip = CToolTip::Existing())
        tip->hide();
}

bool CSoundEffectView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->SoundEffectListView->viewport()) {
        // Every event goes on to the list; its own tool tip finds no text in the model.
        switch (event->type()) {
        // Unlike HideToolTip, a move over the grid hides the bubble whoever showed it.
        case QEvent::HoverMove:
            if (CToolTip* tip = CToolTip::Existing())
                tip->hide();
            m_bTipShown = false;
            break;
        case QEvent::ToolTip: ShowToolTip(); break;
        // The pointer left the grid, or the window (the grid gets the window's leave too), or
        // the grid went out of sight with its page: no hover move follows to hide the bubble.
        case QEvent::Leave:
        case QEvent::Hide: HideToolTip(); break;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CSoundEffectView::changeEvent(QEvent* event)
{
    // Renews only the texts set in the form; the event still goes to the base class.
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
    QWidget::changeEvent(event);
}
