/*
 * Drives the home page's cards. The AI Covers card changes its look through a "state" property and
 * asks for the sound page on a click. The other four cards share another path: entering one shows
 * an overlay with a description and a like button, leaving hides it, and a click ends in the like
 * message. Toggling a like stores it under a key, reports it and shows that same message. Likes
 * are read once at construction and used when an overlay is first made.
 */
#include "CHomeEnterView.h"

#include "CDataBuriedPointManager.h"
#include "CExeInfoConfig.h"
#include "CMessageBoxEx.h"
#include "CWidget.h"
#include "LikeSettings.h"
#include "LogFormat.h"
#include "ui_CHomeEnterView.h"

#include <QEvent>
#include <QStyle>

namespace {

// Sent with the label of the clicked card; kEventHomeLikes goes out when a like button is toggled.
constexpr int kEventHomeSelect = 0;
constexpr int kEventHomeLikes = 1;

} // namespace

CHomeEnterView::CHomeEnterView(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::CHomeEnterView>())
{
    // Has to come first, since the steps below use the form's widgets.
    ui->setupUi(this);
    InitLikeState();
    InitConnect();
    InitCardState();
    InitText();
}

// Defined here because unique_ptr needs the complete Ui class to delete it, and
// ui_CHomeEnterView.h supplies it.
CHomeEnterView::~CHomeEnterView() = default;

// Null for an unknown name and also for a card the pointer has not entered yet, as overlays are
// made on first hover.
CWidget* CHomeEnterView::GetOverlay(const QString& cardName) const
{
    if (cardName == QLatin1String("VocalWidget"))
        return m_pVocalTip;
    if (cardName == QLatin1String("AIComposWidget"))
        return m_pAICompositionTip;
    if (cardName == QLatin1String("TextToSongWidget"))
        return m_pTextToSongTip;
    if (cardName == QLatin1String("AudioWidget"))
        return m_pAudioTip;
    return nullptr;
}

void CHomeEnterView::InitLikeState()
{
    m_mapLike = ReadLikeStates();
}

void CHomeEnterView::InitConnect()
{
    connect(ui->AICoversWidget, &CButtonWidget::mouseEnter, this, [this]() { SetCoverState(QStringLiteral("hover")); });
    connect(ui->AICoversWidget, &CButtonWidget::mouseLeave, this,
            [this]() { SetCoverState(QStringLiteral("normal")); });
    connect(ui->AICoversWidget, &CButtonWidget::clicked, this, [this]() {
        // The pressed look is set before the page change is requested; it lasts until the next
        // enter or leave event.
        SetCoverState(QStringLiteral("pressed"));
        SlotsAICover();
    });

    // Qt runs slots in the order they were connected, so a click first emits SignalChangeTrackPage
    // and then opens the like message. The other three overlay cards have only the second step.
    connect(ui->VocalWidget, &CButtonWidget::clicked, this, &CHomeEnterView::SlotsVocal);
    connect(ui->VocalWidget, &CButtonWidget::clicked, this, &CHomeEnterView::SlotShowTipBox);
    connect(ui->VocalWidget, &CButtonWidget::mouseEnter, this, &CHomeEnterView::SlotShowVocalTip);
    connect(ui->VocalWidget, &CButtonWidget::mouseLeave, this, &CHomeEnterView::SlotHideFloatWidget);

    connect(ui->AIComposWidget, &CButtonWidget::clicked, this, &CHomeEnterView::SlotShowTipBox);
    connect(ui->AIComposWidget, &CButtonWidget::mouseEnter, this, &CHomeEnterView::SlotShowAICompositionTip);
    connect(ui->AIComposWidget, &CButtonWidget::mouseLeave, this, &CHomeEnterView::SlotHideFloatWidget);

    connect(ui->TextToSongWidget, &CButtonWidget::clicked, this, &CHomeEnterView::SlotShowTipBox);
    connect(ui->TextToSongWidget, &CButtonWidget::mouseEnter, this, &CHomeEnterView::SlotShowTextToSongTip);
    connect(ui->TextToSongWidget, &CButtonWidget::mouseLeave, this, &CHomeEnterView::SlotHideFloatWidget);

    connect(ui->AudioWidget, &CButtonWidget::clicked, this, &CHomeEnterView::SlotShowTipBox);
    connect(ui->AudioWidget, &CButtonWidget::mouseEnter, this, &CHomeEnterView::SlotShowAudioTip);
    connect(ui->AudioWidget, &CButtonWidget::mouseLeave, this, &CHomeEnterView::SlotHideFloatWidget);
}

void CHomeEnterView::InitCardState()
{
    // The card is not shown yet, so no re-polish is needed.
    ui->AICoversWidget->setProperty("state", QStringLiteral("normal"));
}

void CHomeEnterView::InitText()
{
    ui->CommSoonLabel->setText(tr("Coming Soon"));
    ui->CoverTextLabel->setText(tr("AI Covers"));
    ui->VocalTextLabel->setText(tr("Vocal Remover"));
    ui->CoverTextLabel_2->setText(tr("Create AI Covers with your Favorite Voices!"));
    ui->CompositionLabel->setText(tr("AI Music Generator"));
    ui->ToSongLabel->setText(tr("Text to Song"));
    ui->AudioLabel->setText(tr("Audio Enhancer"));
}

void CHomeEnterView::SetCoverState(const QString& state)
{
    // The style sheet picks the card's look by this property, but Qt checks such rules again only
    // after the unpolish and polish below.
    ui->AICoversWidget->setProperty("state", state);
    style()->unpolish(ui->AICoversWidget);
    style()->polish(ui->AICoversWidget);
    ui->AICoversWidget->update();
}

void CHomeEnterView::SlotsAICover()
{
    CDataBuriedPointManager::GetInstance()->SendEvent(kEventHomeSelect, QStringLiteral("Cover"), QString());
    emit SignalChangeSoundPage();
}

void CHomeEnterView::SlotsVocal()
{
    emit SignalChangeTrackPage();
}

// Makes the card's overlay on the first call and only shows it again later. The pointer is taken
// by reference so that the new overlay lands in the caller's member, where GetOverlay and
// SlotHideFloatWidget find it.
void CHomeEnterView::ShowOverlay(QWidget* card, CWidget*& overlay, const QString& description, const QString& likeKey,
                                 void (CHomeEnterView::*likeSlot)(bool))
{
    if (!overlay) {
        // As a child of the card, the overlay is deleted together with it.
        overlay = new CWidget(card);
        overlay->SetSize(card->width(), card->height());
        overlay->SetText(description);
        overlay->setProperty("Name", likeKey);
        // The only read of m_mapLike. Toggles do not update the map, and need not: they come from
        // an overlay that already exists, and this line does not run again for it.
        overlay->SetLikeChecked(IsLiked(m_mapLike.value(likeKey)));
        // Connected inside the creation branch, so showing the overlay again does not add a second
        // connection and one toggle is handled once.
        connect(overlay, &CWidget::SignalLikeBtnClicked, this, likeSlot);
    }
    overlay->ShowOverCard();
}

void CHomeEnterView::SlotShowVocalTip()
{
    // The key must match the one in SlotVocalLikeClicked, or the stored like would not be found at
    // the next start. The same holds for the three slots below and their partners.
    ShowOverlay(ui->VocalWidget, m_pVocalTip, tr("Separate vocals, background music and instruments."),
                QStringLiteral("VocalLike"), &CHomeEnterView::SlotVocalLikeClicked);
}

void CHomeEnterView::SlotShowAICompositionTip()
{
    ShowOverlay(ui->AIComposWidget, m_pAICompositionTip,
                tr("Simply choose the mood, genre and length, Cantora will generate beautiful songs for you."),
                QStringLiteral("AiLike"), &CHomeEnterView::SlotAiLikeClicked);
}

void CHomeEnterView::SlotShowTextToSongTip()
{
    ShowOverlay(ui->TextToSongWidget, m_pTextToSongTip,
                tr("Simply enter a description of the music and Cantora will generate the music you have in mind."),
                QStringLiteral("TextSongLike"), &CHomeEnterView::SlotTextSongClicked);
}

void CHomeEnterView::SlotShowAudioTip()
{
    ShowOverlay(ui->AudioWidget, m_pAudioTip, tr("Enhance the  human voice or background sound in audio and video."),
                QStringLiteral("AudioLike"), &CHomeEnterView::SlotAudioClicked);
}

void CHomeEnterView::SlotHideFloatWidget()
{
    // Depends on being run by a card's signal. In a direct call sender() is null, no branch
    // matches and nothing is hidden.
    const QObject* card = sender();
    CWidget* overlay = nullptr;
    if (card == ui->AIComposWidget)
        overlay = m_pAICompositionTip;
    else if (card == ui->VocalWidget)
        overlay = m_pVocalTip;
    else if (card == ui->TextToSongWidget)
        overlay = m_pTextToSongTip;
    else if (card == ui->AudioWidget)
        overlay = m_pAudioTip;
    // Null if the card's overlay has not been made yet.
    if (overlay)
        overlay->hide();
}

void CHomeEnterView::SlotShowTipBox()
{
    const QObject* card = sender();
    // Tested in the order the like cards are listed.
    for (const STLikeCard& like : LikeCards()) {
        // The null test matters: findChild returns null for a name that is not on the page, and a
        // null sender would then count as a match.
        if (card && card == findChild<QWidget*>(QString::fromLatin1(like.objectName))) {
            CDataBuriedPointManager::GetInstance()->SendEvent(kEventHomeSelect, QString::fromLatin1(like.label),
                                                              QString());
            break;
        }
    }
    // Shown even when no like card matched; only the analytics event depends on the match.
    ShowLikeMessage();
}

void CHomeEnterView::OnLikeToggled(const QString& likeKey, const QString& label, bool bSelect)
{
    // A failed write is only logged; the event and the message follow all the same.
    if (!WriteLikeState(likeKey, bSelect))
        LOG_TEXT(LOG_LEVEL_INFO, QStringLiteral("The like could not be stored: ") + likeKey);
    CDataBuriedPointManager::GetInstance()->SendEvent(kEventHomeLikes, label, QString());
    ShowLikeMessage();
}

void CHomeEnterView::SlotAiLikeClicked(bool bSelect)
{
    // The first text is the storage key, the second the analytics label; the two differ for each
    // card.
    OnLikeToggled(QStringLiteral("AiLike"), QStringLiteral("Composer"), bSelect);
}

void CHomeEnterView::SlotVocalLikeClicked(bool bSelect)
{
    OnLikeToggled(QStringLiteral("VocalLike"), QStringLiteral("Remover"), bSelect);
}

void CHomeEnterView::SlotTextSongClicked(bool bSelect)
{
    OnLikeToggled(QStringLiteral("TextSongLike"), QStringLiteral("Song"), bSelect);
}

void CHomeEnterView::SlotAudioClicked(bool bSelect)
{
    OnLikeToggled(QStringLiteral("AudioLike"), QStringLiteral("Enhancer"), bSelect);
}

void CHomeEnterView::ShowLikeMessage()
{
    CMessageBoxEx box(tr("Received your like, working hard on it."), QStringLiteral(" "), MSGBOX_BUTTON_OK, this);
    box.SetPicture(CExeInfoConfig::GetSkinPicturePath() + QStringLiteral("/MainView/MessBoxCome.png"));
    // Modal: the slot that led here does not return until the user closes the box.
    box.exec();
}

void CHomeEnterView::changeEvent(QEvent* event)
{
    // Texts set from code do not follow a language change by themselves, so they are set again
    // here.
    if (event->type() == QEvent::LanguageChange) {
        InitText();
        ui->retranslateUi(this);
    }
    QWidget::changeEvent(event);
}
