/*
 * Takes one audio file from a dialog or a drop, checks it and shows its name. SlotAddFile and
 * dropEvent both pass their path to CheckAndSetFile, which alone sets the chosen file and emits
 * SignalFileChange; they then report its result to analytics. The stacked widget shows either the
 * empty page or the page with the name. The start folder lives in m_mapDir, a copy of the ini
 * group that GetOpenDir fills on first need and SetOpenDir writes back.
 */
#include "CFileDrag.h"

#include "CDataBuriedPointManager.h"
#include "CMessageBoxEx.h"
#include "CToolClass.h"
#include "CToolTip.h"
#include "platform/FileProbe.h"
#include "ui_CFileDrag.h"

#include <QDebug>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMimeData>
#include <QStandardPaths>
#include <QStyle>
#include <QUrl>

namespace {

const char* const kDirFile = "opendir.ini";
const char* const kDirGroup = "path";
const char* const kDirKey = "DIR";

// EVENT_UPLOAD_FILE carries the way the file came, "Click" or "Drag", or else the size of a file
// refused as too large. EVENT_SUCCESS and EVENT_FAIL close an attempt.
enum ENEvent {
    EVENT_UPLOAD_FILE = 6,
    EVENT_AI_COVER = 7,
    EVENT_SUCCESS = 8,
    EVENT_FAIL = 9,
    EVENT_FILE_TYPE = 11,
};

void Send(int eventId, const QString& label)
{
    CDataBuriedPointManager::GetInstance()->SendEvent(eventId, label, QString());
}

} // namespace

CFileDrag::CFileDrag(QWidget* parent, FileDialogFunction fileDialog)
    : QFrame(parent)
    , m_pUi(new Ui::CFileDrag)
    , m_fileDialog(std::move(fileDialog))
{
    m_pUi->setupUi(this);
    setAcceptDrops(true);
    // Upper case here, but compared without regard to case; the list also builds the dialog's
    // filter.
    m_listSuffix << QStringLiteral("WAV") << QStringLiteral("MP3") << QStringLiteral("FLAC") << QStringLiteral("OGG")
                 << QStringLiteral("M4A") << QStringLiteral("WMA");
    m_pUi->stackedWidget->setCurrentWidget(m_pUi->file_empty);
    // Lets eventFilter see the label's tool tip and leave events.
    m_pUi->label->installEventFilter(this);
    m_pUi->add_file_button->setText(tr("Support wav,mp3,ogg,m4a,wma,flac"));
    connect(m_pUi->add_file_button, &QAbstractButton::clicked, this, &CFileDrag::SlotAddFile);
    connect(m_pUi->pushButton, &QAbstractButton::clicked, this, &CFileDrag::SlotDeleteFile);
}

CFileDrag::~CFileDrag()
{
    delete m_pUi;
}

// Clearing the path is what makes HasFile answer false.
void CFileDrag::Reset()
{
    m_strFilePath.clear();
    m_pUi->stackedWidget->setCurrentWidget(m_pUi->file_empty);
}

// Blocks until the user closes the box, so a refused attempt is reported to analytics only after
// that.
void CFileDrag::ShowMessage(const QString& text)
{
    CMessageBoxEx box(text, CMessageBoxEx::AppCaption(), MSGBOX_BUTTON_OK, this);
    box.SetButtonText(tr("OK"), tr("Delete"));
    box.exec();
}

// Each early return leaves the file chosen before, its name and the visible page as they were, and
// emits nothing.
bool CFileDrag::CheckAndSetFile(QString strPath, bool bFromDialog)
{
    if (strPath.isEmpty())
        return false;

    // Size before anything else, so a huge file of any type gets the size message.
    const qint64 size = QFileInfo(strPath).size();
    // Exactly 20971520 bytes still pass. The size is reported in units of 1024 x 1024 with six
    // significant digits: 25000000 bytes become "23.8419MB".
    if (size > kMaxFileBytes) {
        ShowMessage(tr("Sorry, only support files up to 20MB, please re-upload the file."));
        const double mib = double(size) / 1024 / 1024;
        Send(EVENT_UPLOAD_FILE, QString::number(mib, 'g', 6) + QStringLiteral("MB"));
        return false;
    }

    // Only the platform's own separator is turned; on this system a backslash is part of
    // a file name.
    strPath = QDir::fromNativeSeparators(strPath);
    // The last dot splits the name: "/music/song.one.mp3" has its last slash at 6 and last dot at
    // 15, giving the suffix "mp3", the base name "song.one" and the folder "/music". If the only
    // dot is in a folder name, the suffix contains a slash and fails the list check below.
    const int dot = strPath.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    if (dot == strPath.size() - 2)
        return false; // a one-character extension is no audio file; not worth a message
    const QString suffix = strPath.mid(dot + 1);
    const int slash = strPath.lastIndexOf(QLatin1Char('/'));
    const QString baseName = strPath.mid(slash + 1, dot - slash - 1);
    const QString folder = slash >= 0 ? strPath.left(slash) : QString();

    // Remembered before the extension is judged, so a refused pick still opens there next time.
    if (bFromDialog)
        SetOpenDir(folder);

    if (!m_listSuffix.contains(suffix, Qt::CaseInsensitive)) {
        ShowMessage(tr("Upload file format not supported please check and upload again."));
        return false;
    }
    // QFileInfo gives size 0 for a missing path, so the size check lets it through and it has to
    // be caught here.
    if (!Platform::IsReadableRegularFile(strPath)) {
        ShowMessage(tr("The file cannot be read, please check it and upload again."));
        return false;
    }

    m_strDisplayName = baseName + QLatin1Char('.') + suffix;
    const QFontMetrics metrics(m_pUi->label->font());
    QString shown = m_strDisplayName;
    // Only the label gets the shortened text; m_strDisplayName keeps the whole name for the tool
    // tip.
    if (metrics.horizontalAdvance(shown) > kNameWidth)
        shown = metrics.elidedText(shown, Qt::ElideRight, kNameWidth);
    m_pUi->label->setText(shown);
    m_pUi->stackedWidget->setCurrentWidget(m_pUi->add_file);
    // Path and name are stored before the signal, so a receiver that asks this box already gets
    // the new file.
    m_strFilePath = strPath;
    m_strFileName = baseName;
    Send(EVENT_FILE_TYPE, suffix);
    emit SignalFileChange(strPath, baseName, suffix);
    return true;
}

void CFileDrag::SetStyle(int nEnter)
{
    m_pUi->frame_line->setProperty("Enter", nEnter);
    // A changed property alone does not make Qt apply style sheet rules again; removing and
    // reapplying the style does.
    style()->unpolish(m_pUi->frame_line);
    style()->polish(m_pUi->frame_line);
    qDebug("CFileDrag::SetStyle");
}

QString CFileDrag::GetOpenDir()
{
    const QString key = QString::fromLatin1(kDirKey);
    // Reads the ini file only while the key is absent. The lookup below inserts the key even when
    // the file has none, so later calls skip the read.
    if (!m_mapDir.contains(key))
        m_mapDir =
            CToolClass::GetInstance()->ReadIniGroup(QString::fromLatin1(kDirGroup), QString::fromLatin1(kDirFile));
    QString dir = m_mapDir[key].toString();
    if (dir.isEmpty()) {
        const QStringList music = QStandardPaths::standardLocations(QStandardPaths::MusicLocation);
        dir = music.isEmpty() ? QString() : music.first();
        if (dir.isEmpty())
            dir = CToolClass::GetInstance()->GetAppDir();
    }
    // Stores a default folder for next time; a folder that came from the map equals the stored one
    // and causes no write.
    SetOpenDir(dir);
    return dir;
}

void CFileDrag::SetOpenDir(const QString& strDir)
{
    const QString key = QString::fromLatin1(kDirKey);
    // A file directly under the root has an empty folder text and so leaves the stored folder
    // alone.
    if (strDir.isEmpty() || !QFileInfo::exists(strDir) || m_mapDir.value(key).toString() == strDir)
        return;
    m_mapDir[key] = strDir;
    CToolClass::GetInstance()->WriteIniGroup(QString::fromLatin1(kDirGroup), m_mapDir, QString::fromLatin1(kDirFile));
}

void CFileDrag::SlotAddFile()
{
    QString patterns;
    for (const QString& suffix : qAsConst(m_listSuffix))
        patterns += QStringLiteral("*.%1 ").arg(suffix);
    // Gives "Audio Files (*.WAV *.MP3 *.FLAC *.OGG *.M4A *.WMA)"; trimming removes the space after
    // the last pattern.
    const QString filter = tr("Audio Files (%1)").arg(patterns.trimmed());
    const QString dir = GetOpenDir();
    const QString caption = CMessageBoxEx::AppCaption();
    const QString path = m_fileDialog ? m_fileDialog(this, caption, dir, filter)
                                      : QFileDialog::getOpenFileName(this, caption, dir, filter);
    Send(EVENT_UPLOAD_FILE, QStringLiteral("Click"));
    // A cancelled dialog returns an empty path, which is refused without a message and reported as
    // EVENT_FAIL.
    const bool taken = CheckAndSetFile(path, true);
    Send(taken ? EVENT_SUCCESS : EVENT_FAIL, QStringLiteral("File_Upload"));
}

void CFileDrag::SlotDeleteFile()
{
    // The current file stays chosen until a new one passes the checks.
    Send(EVENT_AI_COVER, QStringLiteral("Switch"));
    SlotAddFile();
}

void CFileDrag::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasFormat(QStringLiteral("text/uri-list"))) {
        // Without this acceptance Qt would not deliver the drop to this box.
        event->acceptProposedAction();
        SetStyle(1);
    }
}

void CFileDrag::dragMoveEvent(QDragMoveEvent* event)
{
    Q_UNUSED(event)
}

void CFileDrag::dragLeaveEvent(QDragLeaveEvent* event)
{
    Q_UNUSED(event)
    if (m_pUi->stackedWidget->currentWidget() == m_pUi->add_file)
        SetStyle(0);
}

void CFileDrag::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    for (const QUrl& url : urls)
        qDebug() << "CFileDrag::dropEvent" << url.toLocalFile();
    if (urls.isEmpty()) {
        Send(EVENT_FAIL, QStringLiteral("File_Upload"));
        return;
    }
    Send(EVENT_UPLOAD_FILE, QStringLiteral("Drag"));
    // Only the first entry of a multiple drop counts. A URL that is not a local file gives an
    // empty path and is refused silently.
    const bool taken = CheckAndSetFile(urls.first().toLocalFile(), false);
    Send(taken ? EVENT_SUCCESS : EVENT_FAIL, QStringLiteral("File_Upload"));
}

void CFileDrag::enterEvent(QEvent* event)
{
    // With a file shown, the pointer alone does not highlight the frame; a drag still does.
    if (m_pUi->stackedWidget->currentWidget() == m_pUi->file_empty)
        SetStyle(1);
    QFrame::enterEvent(event);
}

void CFileDrag::leaveEvent(QEvent* event)
{
    SetStyle(0);
    QFrame::leaveEvent(event);
}

void CFileDrag::changeEvent(QEvent* event)
{
    // This text is set from code, so it has to be set again for the new language.
    if (event->type() == QEvent::LanguageChange)
        m_pUi->add_file_button->setText(tr("Support wav,mp3,ogg,m4a,wma,flac"));
    QFrame::changeEvent(event);
}

bool CFileDrag::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_pUi->label) {
        // The event still reaches the label, whose own (empty) tool tip shows nothing.
        if (event->type() == QEvent::ToolTip)
            CToolTip::GetInstance(this)->ShowTip(m_strDisplayName);
        if (event->type() == QEvent::Leave) {
            if (CToolTip* tip = CToolTip::Existing())
                tip->hide();
        }
    }
    return QFrame::eventFilter(watched, event);
}
