/*
 * Fills and styles the notice's generated form and records how it was answered. The constructor
 * hides the optional parts, and the text setters bring them back and style them. Both button slots
 * store the result first and then close, so closeEvent and later readers of GetResult see the
 * answer. Continue also sends a signal; Cancel is known by the result alone.
 */
#include "CZQMessageBox.h"

#include "CExeInfoConfig.h"
#include "CSkin.h"
#include "RegionCheck.h"
#include "ui_CZQMessageBox.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>

namespace {

// Every rule of both buttons: padding and corners, the border (Cancel only), the text, the background.
const char kButtonBase[] = "padding-left: 12px; padding-right: 12px; border-radius: 8px;";
const char kButtonText[] = "color: #FFFFFF; font-size: 12px; font-weight: 600;";
const char kHoverGradient[] = "background: qlineargradient(x1: 0, y1: 0, x2: 1, y2: 1, stop: 0 rgba(118, 57, 241, "
                              "255), stop: 1 rgba(64, 64, 245, 255));";
const char kPressedBackground[] = "background: #4201C1;";

// Joins three rules into one sheet, each repeating the padding and the text style. An empty border
// simply drops out of its rule. The pressed rule must stay last: a pressed button is usually
// hovered too, and of two equally specific rules the later one wins.
QString ButtonSheet(const QString& plainBorder, const QString& plainBackground, const QString& hoverBorder,
                    const QString& pressedBorder)
{
    const auto rule = [](const QString& selector, const QString& border, const QString& background) {
        return QStringLiteral("%1{%2%3%4%5}")
            .arg(selector, QLatin1String(kButtonBase), border, QLatin1String(kButtonText), background);
    };
    return rule(QStringLiteral("QPushButton"), plainBorder, plainBackground)
           + rule(QStringLiteral("QPushButton:hover"), hoverBorder, QLatin1String(kHoverGradient))
           + rule(QStringLiteral("QPushButton:pressed"), pressedBorder, QLatin1String(kPressedBackground));
}

} // namespace

CZQMessageBox::CZQMessageBox(QWidget* parent, QString styleSheet)
    : ZQStyleDialog(parent)
    , m_pUi(new Ui::CZQMessageBox)
{
    m_pUi->setupUi(this);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocus();

    // These use the form's widgets, so they must follow setupUi.
    InitTitleStyle();
    InitConnect();
    InitText();
    // The title line takes no room until SetTitle shows it.
    m_pUi->widget_title->hide();

    if (!styleSheet.isEmpty())
        m_pUi->widget->setStyleSheet(styleSheet);
}

// Defined here because deleting the form through unique_ptr needs its complete type, which the
// header only declares.
CZQMessageBox::~CZQMessageBox() = default;

void CZQMessageBox::InitTitleStyle()
{
    m_pUi->infoLabel->setWordWrap(true);
    m_pUi->infoLabel->setAlignment(Qt::AlignHCenter);
    m_pUi->frame_title->HideCloseButton();
    m_pUi->pushButton_cancel->hide();
    // Quoted, so an install folder with a blank or brackets in its path still finds the image.
    m_pUi->frame_title->setStyleSheet(CSkin::SheetWithUsableUrls(
        QStringLiteral("QFrame#frame_title{ border-top-left-radius:8px; border-top-right-radius:8px; "
                       "border-image: url(%1); }")
            .arg(QLatin1Char('"') + CExeInfoConfig::GetSkinPicturePath() + QStringLiteral("/MainView/titleBar.png")
                 + QLatin1Char('"'))));
}

void CZQMessageBox::InitConnect()
{
    connect(m_pUi->pushButton_continue, &QPushButton::clicked, this, &CZQMessageBox::SlotContinueBtnClicked);
    connect(m_pUi->pushButton_cancel, &QPushButton::clicked, this, &CZQMessageBox::SlotCancelBtnClicked);
}

void CZQMessageBox::InitText()
{
    SetContinueText(tr("Continue"));
}

void CZQMessageBox::SetInfoText(QString text)
{
    m_pUi->infoLabel->setText(text);
}

// Each call sets the button's whole sheet again, replacing any style given to it from outside. The
// empty borders leave Continue without a border rule in all three states.
void CZQMessageBox::SetContinueText(QString text)
{
    m_pUi->pushButton_continue->setText(text);
    m_pUi->pushButton_continue->setStyleSheet(ButtonSheet(
        QString(),
        QStringLiteral("background: qlineargradient(x1: 0, y1: 0, x2: 1, y2: 1, stop: 0 rgba(153, 102, 255, 255), "
                       "stop: 1 rgba(102, 102, 255, 255));"),
        QString(), QString()));
}

void CZQMessageBox::SetCancelText(QString text)
{
    if (text.isEmpty()) {
        m_pUi->pushButton_cancel->hide();
        return;
    }
    m_pUi->pushButton_cancel->setText(text);
    m_pUi->pushButton_cancel->show();
    // The outline belongs to the resting state only. The plain rule also matches a hovered or
    // pressed button, so those states need their own "border: none" to cancel it.
    m_pUi->pushButton_cancel->setStyleSheet(ButtonSheet(
        QStringLiteral("border: 1px solid rgba(153, 102, 255, 179);"), QStringLiteral("background-color: transparent;"),
        QStringLiteral("border: none;"), QStringLiteral("border: none;")));
}

// Also restyles the information text, so a notice with a title shows that text smaller and greyer
// than the form may have set it.
void CZQMessageBox::SetTitle(QString title)
{
    m_pUi->label_title->setStyleSheet(QStringLiteral(
        "QLabel#label_title{ font-size:16px; font-weight: 700;background: transparent; color:#FFFFFF; border:none; }"));
    m_pUi->infoLabel->setStyleSheet(QStringLiteral(
        "QLabel#infoLabel{ font-size:12px; font-weight: 500;background: transparent; color:#b2b2bd; border:none; }"));
    m_pUi->widget_title->show();
    m_pUi->label_title->setText(title);
}

void CZQMessageBox::SetCloseButtonHidden(bool hidden)
{
    if (hidden)
        m_pUi->frame_title->HideCloseButton();
    else
        m_pUi->frame_title->ShowCloseButton();
}

void CZQMessageBox::keyPressEvent(QKeyEvent* event)
{
    // Returning without ignore() leaves the event accepted, so the key neither reaches QDialog,
    // where Esc would reject, nor travels on to the parent.
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Swallowed: the notice must be answered with its button.
        return;
    default: QDialog::keyPressEvent(event);
    }
}

void CZQMessageBox::showEvent(QShowEvent* event)
{
    setAttribute(Qt::WA_Mapped);
    QWidget::showEvent(event);
}

void CZQMessageBox::closeEvent(QCloseEvent* event)
{
    // Both buttons and the system's close command pass through here. The region is asked at this
    // moment, not when the flag was set, so a block lifted meanwhile no longer quits.
    if (m_bQuitOnClose && GetRegionCheckState().IsBlocked())
        QCoreApplication::quit();
    // QWidget's handler accepts the close without QDialog's call to reject(), so the answer is to
    // be read from GetResult, not from the dialog's own result code.
    QWidget::closeEvent(event);
}

void CZQMessageBox::SlotContinueBtnClicked()
{
    m_nResult = RESULT_CONTINUE;
    // Sent while the notice is still open, with GetResult already giving 4.
    emit signalContinueBtnClicked();
    close();
}

void CZQMessageBox::SlotCancelBtnClicked()
{
    // No signal here: callers find 8 in GetResult. A notice closed without any button ever pressed
    // still gives 0.
    m_nResult = RESULT_CANCEL;
    close();
}
