/*
 * Builds a frameless message box from a form, shows the buttons its flags ask for and records
 * which one closed it. The constructor creates the text label, picks the buttons and then skins
 * them. While exec() runs, a button slot stores its result and closes the box, and the caller
 * reads the result afterwards; showEvent has cleared it at the start of the showing. ApplySkin
 * takes its images from two folders, the skin object's and the configured picture folder.
 */
#include "CMessageBoxEx.h"

#include "CExeInfoConfig.h"
#include "CSkin.h"
#include "StyleSheetBackground.h"
#include "ZQApplicationInfo.h"
#include "ui_CMessageBoxEx.h"

#include <QLabel>
#include <QShowEvent>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>

namespace {

// A style-sheet url() argument. Quoted, so an install folder with a blank or brackets
// in its path still finds its images.
QString SheetUrl(const QString& path)
{
    return QLatin1Char('"') + path + QLatin1Char('"');
}

} // namespace

CMessageBoxEx::CMessageBoxEx(const QString& text, const QString& caption, int buttons, QWidget* parent)
    : ZQStyleDialog(parent)
    , m_nButtons(buttons)
    , m_pUi(new Ui::CMessageBoxEx)
{
    Q_UNUSED(caption)
    m_pUi->setupUi(this);
    // The flags already set are extended, not replaced, so the base dialog keeps its window type.
    ZQStyleDialog::setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint
                                  | Qt::WindowMinMaxButtonsHint);

    connect(m_pUi->pushbtn_ok, &QPushButton::clicked, this, &CMessageBoxEx::SlotClose_ok);
    connect(m_pUi->pushbtn_del, &QPushButton::clicked, this, &CMessageBoxEx::SlotDelete);
    connect(m_pUi->pushbtn_close, &QPushButton::clicked, this, &CMessageBoxEx::SLotCloseBtn);

    // The message lies over the form, not in its layout, so a long text never grows the box.
    m_pTextLabel = new QLabel(this);
    m_pTextLabel->setText(text);
    // Read after setupUi, so a height set by the form counts: 200 gives a top edge at 90 and, with
    // the label 40 high, a bottom edge at 130.
    m_pTextLabel->move(140, height() / 2 - 10);
    m_pTextLabel->setWordWrap(true);
    m_pTextLabel->resize(330, 40);
    m_pTextLabel->setAlignment(Qt::AlignHCenter);

    // Both are hidden first, so the flags alone decide: 3 shows both buttons, 2 only Delete, 0
    // neither.
    m_pUi->pushbtn_ok->hide();
    m_pUi->pushbtn_del->hide();
    if (m_nButtons & MSGBOX_BUTTON_OK)
        m_pUi->pushbtn_ok->show();
    if (m_nButtons & MSGBOX_BUTTON_DELETE)
        m_pUi->pushbtn_del->show();

    // Comes last because it styles the text label, whose pointer is null until it is created
    // above.
    ApplySkin();
}

// Defaulted here, where the form class is complete; unique_ptr could not delete the type that the
// header only declares.
CMessageBoxEx::~CMessageBoxEx() = default;

void CMessageBoxEx::SetButtonText(const QString& okText, const QString& deleteText)
{
    m_pUi->pushbtn_ok->setText(okText);
    m_pUi->pushbtn_del->setText(deleteText);
}

void CMessageBoxEx::SetButtonTextAt(int button, const QString& text)
{
    if (button == MSGBOX_BUTTON_OK)
        m_pUi->pushbtn_ok->setText(text);
    else if (button == MSGBOX_BUTTON_DELETE)
        m_pUi->pushbtn_del->setText(text);
}

void CMessageBoxEx::SetPicture(const QString& path)
{
    // The picture is stretched to the label's size, whatever its own proportions.
    m_pUi->PicLabel->setScaledContents(true);
    m_pUi->PicLabel->setPixmap(QPixmap::fromImage(CSkin::ReadPicture(path)));
}

QString CMessageBoxEx::AppCaption()
{
    const QString appName = CExeInfoConfig::GetInstance()->GetValue(CExeInfoConfig::APP_NAME);
    // The two-argument arg() fills both places in one pass, so a name that itself contains %2 is
    // left alone.
    return QStringLiteral("%1 %2").arg(appName, appName);
}

void CMessageBoxEx::ShowNetworkPoor(QWidget* parent)
{
    // exec() runs its own event loop, in which the parent may be destroyed together with this box.
    // The QPointer then becomes null and the delete at the end does nothing.
    QPointer<CMessageBoxEx> box(new CMessageBoxEx(tr("The current network is poor, please check your network."),
                                                  AppCaption(), MSGBOX_BUTTON_OK, parent));
    box->setObjectName(QStringLiteral("network_box"));
    // Only the OK button is visible in this box, so "Yes" is the one text the user sees.
    box->SetButtonText(tr("Yes"), tr("Delete"));
    box->exec();
    delete box.data();
}

void CMessageBoxEx::paintEvent(QPaintEvent* event)
{
    // The style sheet paints the background, not the base dialog.
    PaintStyleSheetBackground(this);
    QWidget::paintEvent(event);
}

void CMessageBoxEx::showEvent(QShowEvent* event)
{
    m_nResult = MSGBOX_RESULT_NONE;
    ZQStyleDialog::showEvent(event);
}

void CMessageBoxEx::SlotClose_ok()
{
    // Stored before close(), which ends exec() and lets the caller ask for the result.
    m_nResult = MSGBOX_RESULT_OK;
    close();
}

void CMessageBoxEx::SlotDelete()
{
    m_nResult = MSGBOX_RESULT_DELETE;
    close();
}

void CMessageBoxEx::SLotCloseBtn()
{
    // Leaves the NONE that showEvent stored, which is how the caller tells this from the two push
    // buttons.
    close();
}

void CMessageBoxEx::ApplySkin()
{
    const QString imagePath = ZQApplicationInfo::GetSkinObject()->GetImagePath();
    const QString picturePath = CExeInfoConfig::GetSkinPicturePath();

    // The QDialog selector keeps this rule off the labels and buttons, which get their own sheets
    // below.
    setStyleSheet(QStringLiteral("QDialog{ border-radius: 8px;}"));
    m_pTextLabel->setStyleSheet(QStringLiteral("QLabel{ color:#FFFFFF;font:14px; }"));

    // The normal image has no suffix: the image reader finds the file by trying the known ones.
    m_pUi->pushbtn_close->setStyleSheet(CSkin::SheetWithUsableUrls(
        QStringLiteral("QPushButton{border-image: url(%1);}")
            .arg(SheetUrl(imagePath + QStringLiteral("/ZQCore/icon_close_normal")))
        + QStringLiteral("QPushButton:hover{ border-image: url(%1);}")
              .arg(SheetUrl(picturePath + QStringLiteral("/ZQCore/icon_close_hover.svg")))
        + QStringLiteral("QPushButton:pressed{ border-image: url(%1);}")
              .arg(SheetUrl(picturePath + QStringLiteral("/ZQCore/icon_close_pressed.svg")))));

    SetPicture(imagePath + QStringLiteral("/MainView/MessBoxTip.png"));

    // Builds one sheet for four button states from a shared file prefix: "/MainView/MessBox-" and
    // "nor.png" give MessBox-nor.png under the picture folder. The prefix has to end where the
    // state name begins. Each arg() belongs to its own literal, so its %1 is filled before the
    // pieces are joined.
    const auto buttonSheet = [&picturePath](const QString& prefix) {
        return CSkin::SheetWithUsableUrls(QStringLiteral("QPushButton{ color:#FFFFFF; border-image: url(%1);}")
                                              .arg(SheetUrl(picturePath + prefix + QStringLiteral("nor.png")))
                                          + QStringLiteral("QPushButton:hover{ border-image: url(%1);}")
                                                .arg(SheetUrl(picturePath + prefix + QStringLiteral("hover.png")))
                                          + QStringLiteral("QPushButton:pressed{ border-image: url(%1);}")
                                                .arg(SheetUrl(picturePath + prefix + QStringLiteral("pressed.png")))
                                          + QStringLiteral("QPushButton:disabled{ border-image: url(%1);}")
                                                .arg(SheetUrl(picturePath + prefix + QStringLiteral("disable.png"))));
    };
    m_pUi->pushbtn_del->setStyleSheet(buttonSheet(QStringLiteral("/MainView/MessBox-fill-")));
    m_pUi->pushbtn_ok->setStyleSheet(buttonSheet(QStringLiteral("/MainView/MessBox-")));
}
