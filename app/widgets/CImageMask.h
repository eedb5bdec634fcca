#pragma once

#include <QWidget>

class CRoundProgressBar;
class QEvent;
class QMouseEvent;

namespace Ui {
class CImageMask;
}

// A panel over a picture that is being downloaded or updated: a waiting page with a progress
// ring and a "Downloading..." line, and a failure page whose click asks for a retry.
class CImageMask : public QWidget
{
    Q_OBJECT

public:
    enum ENMaskState { MASK_DOWNLOADING = 0, MASK_UPDATING = 1, MASK_FAILED = 2 };

    explicit CImageMask(QWidget* parent = nullptr);
    ~CImageMask() override;

    // 0 downloading, 1 updating, 2 failed; any other value is only stored.
    void SetState(int state);
    // The ring's value, without animation.
    void SetProgress(int value);

    int GetState() const { return m_nState; }
    CRoundProgressBar* GetRoundBar() const { return m_pRoundBar; }

signals:
    void SignalClickedTry();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void InitRoundBar();
    void UpdateDownloadText(bool bAnimated);
    void Retranslate();

    Ui::CImageMask* m_pUi = nullptr;
    CRoundProgressBar* m_pRoundBar = nullptr;
    bool m_bDots = false;
    // The form starts on the failure page, so that is the state before the first SetState.
    int m_nState = MASK_FAILED;
};
