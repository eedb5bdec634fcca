/*
 * Lays a progress page or a failure page over an image. SetState picks the page and the caption,
 * SetProgress only moves the ring, and a mouse release on the failure page asks for another try.
 * The caption depends on the stored state and the dots flag, which lets a language change rebuild
 * it without a new SetState.
 */
#include "CImageMask.h"

#include "CRoundProgressBar.h"
#include "ui_CImageMask.h"

#include <QEvent>
#include <QMouseEvent>

CImageMask::CImageMask(QWidget* parent)
    : QWidget(parent)
    , m_pUi(new Ui::CImageMask)
{
    m_pUi->setupUi(this);
    InitRoundBar();
}

CImageMask::~CImageMask()
{
    delete m_pUi;
}

void CImageMask::InitRoundBar()
{
    m_pRoundBar = new CRoundProgressBar(m_pUi->progres, 56, 56);
    m_pRoundBar->SetStartAngle(90, true);
    m_pRoundBar->SetPenWidths(5, 5);
    m_pRoundBar->SetArcColor(QColor(255, 255, 255, 255));
    m_pRoundBar->SetRingColor(QColor(255, 255, 255, 76));
    m_pRoundBar->SetTextColor(Qt::white);
    QFont ringFont = font();
    ringFont.setFamily(QStringLiteral("open sans"));
    ringFont.setPixelSize(16);
    m_pRoundBar->SetFont(ringFont);
    m_pRoundBar->SetShowFlags(CRoundProgressBar::SHOW_TEXT | CRoundProgressBar::SHOW_ARC | CRoundProgressBar::SHOW_RING
                              | CRoundProgressBar::SHOW_START_DOT);
    m_pRoundBar->EnablePainting();
    m_pRoundBar->SlotSetValue(25, false);
    m_pUi->progres_layout->addWidget(m_pRoundBar);
    Retranslate();
}

void CImageMask::SetState(int state)
{
    // Stored before the caption is built, because UpdateDownloadText reads it. A state not handled
    // below is only remembered: page, ring and caption stay as they are.
    m_nState = state;
    if (state == MASK_DOWNLOADING || state == MASK_UPDATING) {
        m_pUi->stackedWidget->setCurrentWidget(m_pUi->wait_page);
        // Back to 0, so that a new run does not start with the ring of the previous one.
        m_pRoundBar->SlotSetValue(0, false);
        m_bDots = true;
        UpdateDownloadText(true);
    } else if (state == MASK_FAILED) {
        m_pUi->stackedWidget->setCurrentWidget(m_pUi->fail_page);
        m_bDots = false;
        UpdateDownloadText(false);
    }
}

void CImageMask::SetProgress(int value)
{
    m_pRoundBar->SlotSetValue(float(value), false);
}

void CImageMask::UpdateDownloadText(bool bAnimated)
{
    // Any state but MASK_DOWNLOADING takes the second word.
    const QString base = m_nState == MASK_DOWNLOADING ? QObject::tr("Downloading") : QObject::tr("Updating");
    if (bAnimated) {
        m_pUi->label_download_text->SetTexts(
            {base, base + QLatin1Char('.'), base + QStringLiteral(".."), base + QStringLiteral("...")});
    } else {
        // Clear ends the cycling first; with the timer still running, the next tick would replace
        // the plain caption.
        m_pUi->label_download_text->Clear();
        m_pUi->label_download_text->setText(base);
    }
}

// The mask's texts belong to the shared "QObject" context of the translations.
void CImageMask::Retranslate()
{
    UpdateDownloadText(m_bDots);
    m_pUi->label_fail_text->setText(QObject::tr("Download failed!"));
    m_pUi->label_retry_text->setText(QObject::tr("Try again"));
}

void CImageMask::mouseReleaseEvent(QMouseEvent* event)
{
    // The whole mask acts as the retry button while the failure page shows, for any mouse button.
    if (m_pUi->stackedWidget->currentWidget() == m_pUi->fail_page && isVisible())
        emit SignalClickedTry();
    QWidget::mouseReleaseEvent(event);
}

void CImageMask::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        // The form's own texts are reset first; in the other order they could overwrite the
        // captions that Retranslate sets.
        m_pUi->retranslateUi(this);
        Retranslate();
    }
    QWidget::changeEvent(event);
}
