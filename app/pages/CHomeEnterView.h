#pragma once

#include <QMap>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <memory>

class CWidget;
class QEvent;

namespace Ui {
class CHomeEnterView;
}

// The home page: the product's feature cards. The large AI Covers card leads to the AI-cover
// page; the four coming-soon cards show a description with a like toggle while hovered and
// answer a press with a thank-you message. The likes are kept in the user's settings.
// GUI thread only.
class CHomeEnterView : public QWidget
{
    Q_OBJECT

public:
    explicit CHomeEnterView(QWidget* parent = nullptr);
    ~CHomeEnterView() override;
    CHomeEnterView(const CHomeEnterView&) = delete;
    CHomeEnterView& operator=(const CHomeEnterView&) = delete;

    // The overlay of a coming-soon card by its object name; null before its first hover.
    CWidget* GetOverlay(const QString& cardName) const;

signals:
    // The AI Covers card was pressed (analytics already sent). Receivers connect it queued.
    void SignalChangeSoundPage();
    // The Vocal Remover card was pressed; nothing follows it yet.
    void SignalChangeTrackPage();

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void SlotsAICover();
    void SlotsVocal();
    void SlotShowVocalTip();
    void SlotShowAICompositionTip();
    void SlotShowTextToSongTip();
    void SlotShowAudioTip();
    void SlotHideFloatWidget();
    void SlotShowTipBox();
    void SlotAiLikeClicked(bool bSelect);
    void SlotVocalLikeClicked(bool bSelect);
    void SlotTextSongClicked(bool bSelect);
    void SlotAudioClicked(bool bSelect);

private:
    void InitLikeState();
    void InitConnect();
    void InitCardState();
    void InitText();
    void SetCoverState(const QString& state);
    // Creates the card's overlay on the first hover, then shows it over the whole card.
    void ShowOverlay(QWidget* card, CWidget*& overlay, const QString& description, const QString& likeKey,
                     void (CHomeEnterView::*likeSlot)(bool));
    void OnLikeToggled(const QString& likeKey, const QString& label, bool bSelect);
    void ShowLikeMessage();

    std::unique_ptr<Ui::CHomeEnterView> ui;
    CWidget* m_pVocalTip = nullptr;
    CWidget* m_pAICompositionTip = nullptr;
    CWidget* m_pTextToSongTip = nullptr;
    CWidget* m_pAudioTip = nullptr;
    // The likes as read at construction; only consulted when an overlay is made.
    QMap<QString, QVariant> m_mapLike;
};
