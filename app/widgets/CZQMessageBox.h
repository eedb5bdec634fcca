#pragma once

#include "ZQStyleDialog.h"

#include <QString>

#include <memory>

class QCloseEvent;
class QKeyEvent;
class QShowEvent;

namespace Ui {
class CZQMessageBox;
}

// A fixed-size notice with a title bar, an optional title line, an information text and the
// buttons Continue and Cancel (Cancel hidden until it gets a text). Esc, Return and Enter do
// nothing, so the notice is left by its buttons or the system's close command. GUI thread only.
class CZQMessageBox : public ZQStyleDialog
{
    Q_OBJECT

public:
    enum ENResult {
        RESULT_NONE = 0,
        RESULT_CONTINUE = 4,
        RESULT_CANCEL = 8,
    };

    // styleSheet: set on the body when not empty.
    explicit CZQMessageBox(QWidget* parent = nullptr, QString styleSheet = QString());
    ~CZQMessageBox() override;

    void SetInfoText(QString text);
    void SetContinueText(QString text);
    // An empty text hides the Cancel button; any other text shows it.
    void SetCancelText(QString text);
    void SetTitle(QString title);
    void SetCloseButtonHidden(bool hidden);
    int GetResult() const { return m_nResult; }
    // With the flag set, closing the notice while the region is blocked quits the application.
    void SetQuitOnClose(bool quit = true) { m_bQuitOnClose = quit; }

signals:
    void signalContinueBtnClicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private slots:
    void SlotContinueBtnClicked();
    void SlotCancelBtnClicked();

private:
    void InitTitleStyle();
    void InitConnect();
    void InitText();

    int m_nResult = RESULT_NONE;
    bool m_bQuitOnClose = false;
    std::unique_ptr<Ui::CZQMessageBox> m_pUi;
};
