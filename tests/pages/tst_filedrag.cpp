/*
 * Gives files to an upload box by drop, add button and switch button and checks what follows:
 * message, analytics texts, change signal, page shown and the folder stored in opendir.ini. Make
 * puts a candidate on disk; Drop then calls the box's handler directly, or a click leads to the
 * function from Dialog, which answers in place of a real file dialog. A recorder takes the
 * analytics, and a box watch, which must exist before an action that can open a message box,
 * answers it so that the run goes on. The recorder, the dialog log and the ini file are shared, so
 * init clears them before each test and table row.
 */
#include "CAddButton.h"
#include "CDataBuriedPointManager.h"
#include "CFileDrag.h"
#include "CToolTip.h"
#include "PagesTestSupport.h"
#include "TempAppFolder.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QUrl>
#include <QtTest>

#include <sys/stat.h>

namespace {

// These texts are compared word for word with the labels of the box that opens, so a change of
// wording in the program has to be made here too.
const QString kSizeMessage = QStringLiteral("Sorry, only support files up to 20MB, please re-upload the file.");
const QString kFormatMessage = QStringLiteral("Upload file format not supported please check and upload again.");
const QString kUnreadableMessage = QStringLiteral("The file cannot be read, please check it and upload again.");

// What a candidate file is on disk.
enum ENKind { KIND_FILE, KIND_MISSING, KIND_FOLDER, KIND_PIPE, KIND_UNOPENABLE };

// The helpers reach the box's inner widgets by object name, so a widget renamed there must be
// renamed here as well. The tests meet two pages, "file_empty" and "add_file".
QString CurrentPage(CFileDrag& drag)
{
    return drag.findChild<QStackedWidget*>(QStringLiteral("stackedWidget"))->currentWidget()->objectName();
}

// The name as the label shows it, which may be cut to fit; GetDisplayName gives the whole one.
QString ShownName(CFileDrag& drag)
{
    return drag.findChild<QLabel*>(QStringLiteral("label"))->text();
}

// The QVariant is returned as it is, because toInt would turn a property that was never set into 0
// and hide the difference from a frame set back to 0.
QVariant EnterOf(CFileDrag& drag)
{
    return drag.findChild<QFrame*>(QStringLiteral("frame_line"))->property("Enter");
}

// Drops reach the box's handlers straight: QApplication hands a drop only to the target of a
// real drag in progress, which a test does not have.
class CDropTarget : public CFileDrag
{
public:
    // With no parent the box is a window of its own, and the dialog function passes on to the base
    // class, which calls it where it would ask the user.
    explicit CDropTarget(FileDialogFunction fileDialog)
        : CFileDrag(nullptr, std::move(fileDialog))
    {}
    using CFileDrag::dragEnterEvent;
    using CFileDrag::dragLeaveEvent;
    using CFileDrag::dropEvent;
};

// The event keeps just a pointer to the mime data, so both stay on the stack until the handler
// returns. No drag enter comes first, so the "Enter" property is not touched on the way in.
void Drop(CDropTarget& drag, const QList<QUrl>& urls)
{
    QMimeData data;
    data.setUrls(urls);
    QDropEvent event(QPointF(40, 40), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    drag.dropEvent(&event);
}

} // namespace

// Counts the events of one type that reach it.
class CEventCounter : public QObject
{
public:
    explicit CEventCounter(QEvent::Type type)
        : m_type(type)
    {}
    int count = 0;

protected:
    // The base class returns false, so the event is counted and still goes on to the next filter
    // or the widget.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == m_type)
            ++count;
        return QObject::eventFilter(watched, event);
    }

private:
    QEvent::Type m_type;
};

// initTestCase and cleanupTestCase run once; init and cleanup run around each test and, where
// there is a table, around each of its rows.
class TestFileDrag : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void dropTable_data();
    void dropTable();
    void roadsAnalytics_data();
    void roadsAnalytics();
    void dialogPickStoresFolderBeforeTheSuffix();
    void dropNeverStoresFolder();
    void firstDialogOpensInMusicFolder();
    void otherKeysOfTheGroupSurvive();
    void cancelledDialog_data();
    void cancelledDialog();
    void dropWithoutUrls();
    void longNameIsElidedTooltipKeepsIt();
    void nameTooltipShowsTheWholeName();
    void enterFollowsDragAndHover();
    void resetKeepsNames();
    void renders();

private:
    // A file below the test folder, made as the row asks; returns its path.
    QString Make(const QString& name, ENKind kind, qint64 size);

    CTempAppFolder* m_pApp = nullptr;
    PagesTest::CAnalyticsRecorder m_recorder;
    // Folder of the running test, made in init and removed with its contents in cleanup.
    QString m_strFiles;
    QStringList m_dialogCalls; // caption | dir | filter of each dialog
    // The path the dialog returns, or an empty string for a cancelled one. It stays in force for
    // further dialogs until it is changed.
    QString m_strDialogAnswer;

    // Answers a box's file dialog from the test, recording each call.
    CFileDrag::FileDialogFunction Dialog()
    {
        // The lambda captures this and not the answer, so a test may set m_strDialogAnswer after
        // it has built the box. The bar character joins the parts and the tests split on it: 0 is
        // the caption, 1 the folder, 2 the filter.
        return [this](QWidget*, const QString& caption, const QString& dir, const QString& filter) {
            m_dialogCalls << caption + QLatin1Char('|') + dir + QLatin1Char('|') + filter;
            return m_strDialogAnswer;
        };
    }
};

void TestFileDrag::initTestCase()
{
    m_pApp = new CTempAppFolder;
    QVERIFY(m_pApp->isValid());
    QVERIFY(m_pApp->copyFromSource(QStringLiteral("resources/bin/skin"), QStringLiteral("app/skin")));
    QVERIFY(
        m_pApp->copyFromSource(QStringLiteral("resources/bin/ExeInfoCfg.ini"), QStringLiteral("app/ExeInfoCfg.ini")));
    // Set before the first box is built, so that the analytics land in the recorder from the
    // start.
    CDataBuriedPointManager::SetClient(&m_recorder);
    PagesTest::ApplySkin(m_pApp->path(QStringLiteral("app/skin")));
}

// The recorder is a member of this object, so the manager must let go of it before the object
// ends.
void TestFileDrag::cleanupTestCase()
{
    CDataBuriedPointManager::SetClient(nullptr);
    delete m_pApp;
}

void TestFileDrag::init()
{
    m_recorder.events.clear();
    m_dialogCalls.clear();
    // Empty means cancelled, which is what a test gets if it sets no answer.
    m_strDialogAnswer.clear();
    // currentTestFunction leaves out the name of the table row, so the rows of one test use the
    // same path one after the other.
    m_strFiles = m_pApp->path(QStringLiteral("home/files/") + QString::fromLatin1(QTest::currentTestFunction()));
    QVERIFY(QDir().mkpath(m_strFiles));
    // A folder stored by an earlier test would decide where the next dialog opens and would upset
    // the checks that the ini does not exist.
    QFile::remove(m_pApp->path(QStringLiteral("app/opendir.ini")));
}

void TestFileDrag::cleanup()
{
    // Sparse files take no room, but a kept folder should not hold a pipe a tool may block on.
    QDir(m_strFiles).removeRecursively();
}

// An empty result means that the fixture could not be made. Folders inside the name are made on
// the way, which "my.folder/track" and "texts/notes.txt" rely on. The size matters to the two
// kinds written as plain files; the others ignore it.
QString TestFileDrag::Make(const QString& name, ENKind kind, qint64 size)
{
    const QString path = m_strFiles + QLatin1Char('/') + name;
    QDir().mkpath(QFileInfo(path).absolutePath());
    switch (kind) {
    case KIND_FILE:
    case KIND_UNOPENABLE: {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(size)) // sparse: no room taken
            return QString();
        file.close();
        if (kind == KIND_UNOPENABLE) {
            // An empty permission set takes reading away from the owner too. The probe then finds
            // out whether that stops the user who runs the test.
            QFile::setPermissions(path, QFileDevice::Permissions());
            QFile probe(path);
            if (probe.open(QIODevice::ReadOnly)) {
                // Permissions do not stop root: a write-only kernel setting does.
                probe.close();
                // QFile::link does not replace an existing file, so the name has to be free first.
                QFile::remove(path);
                // Entries of the Linux proc file system, tried in turn. The link carries the
                // fixture's name, so the box sees the suffix of the row. If neither can be linked,
                // the empty path below reports it.
                for (const char* target : {"/proc/sys/vm/compact_memory", "/proc/sys/vm/drop_caches"}) {
                    if (QFileInfo(QString::fromLatin1(target)).isFile()
                        && QFile::link(QString::fromLatin1(target), path))
                        return path;
                }
                return QString();
            }
        }
        return path;
    }
    // Nothing is put on disk; just the folder around the name exists.
    case KIND_MISSING: return path;
    case KIND_FOLDER: return QDir().mkpath(path) ? path : QString();
    // Mode 0600 lets the owner open the pipe, so a refusal comes from its kind and not from its
    // permissions. A plain open for reading would wait for a writer, so a box that opened it
    // before looking at the kind would hang this row.
    case KIND_PIPE: return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0 ? path : QString();
    }
    // Not reached for the five kinds; it covers a number outside the enum, since dropTable casts
    // an int.
    return QString();
}

// Message and base are separate columns because a refusal can be silent: "a.b", "track.m" and
// "track" have neither.
void TestFileDrag::dropTable_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("kind");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("message"); // empty: none
    QTest::addColumn<QString>("sizeLabel");
    QTest::addColumn<QString>("base"); // empty: refused
    QTest::addColumn<QString>("suffix");

    // 20 * 1024 * 1024 bytes. This size is taken and one byte more is refused, so the limit itself
    // still counts as allowed.
    const qint64 limit = 20971520;
    QTest::newRow("exactly 20 MiB") << "exact.wav" << int(KIND_FILE) << limit << ""
                                    << ""
                                    << "exact"
                                    << "wav";
    // The label is too coarse to show the extra byte: 20971521 bytes still read as 20MB.
    QTest::newRow("one byte more") << "big.wav" << int(KIND_FILE) << limit + 1 << kSizeMessage << "20MB"
                                   << ""
                                   << "";
    // 25.5 * 1048576 is exactly 26738688, so the cast loses nothing, and the label keeps its half.
    QTest::newRow("25.5 MiB") << "big.mp3" << int(KIND_FILE) << qint64(25.5 * 1024 * 1024) << kSizeMessage << "25.5MB"
                              << ""
                              << "";
    // This file breaks the size rule and the format rule at once; a single message, the one about
    // size, shows which is checked first.
    QTest::newRow("30 MB text: size first")
        << "notes.txt" << int(KIND_FILE) << qint64(30 * 1024 * 1024) << kSizeMessage << "30MB"
        << ""
        << "";
    QTest::newRow("a.b") << "a.b" << int(KIND_FILE) << qint64(10) << ""
                         << ""
                         << ""
                         << "";
    QTest::newRow("track.m") << "track.m" << int(KIND_FILE) << qint64(10) << ""
                             << ""
                             << ""
                             << "";
    // The silence depends on the folders as well: the same name below "my.folder" gets a message,
    // so this row counts on a test folder whose path has no dot.
    QTest::newRow("no dot at all") << "track" << int(KIND_FILE) << qint64(10) << ""
                                   << ""
                                   << ""
                                   << "";
    // A dot with nothing behind it is answered with the format message, unlike the one-letter
    // suffixes above.
    QTest::newRow("track.") << "track." << int(KIND_FILE) << qint64(10) << kFormatMessage << ""
                            << ""
                            << "";
    QTest::newRow("small text") << "notes.txt" << int(KIND_FILE) << qint64(10) << kFormatMessage << ""
                                << ""
                                << "";
    QTest::newRow("dot in the folder only") << "my.folder/track" << int(KIND_FILE) << qint64(10) << kFormatMessage << ""
                                            << ""
                                            << "";
    // The split is at the last dot, so the earlier ".mp3" stays in the base name.
    QTest::newRow("song.mp3.wav") << "song.mp3.wav" << int(KIND_FILE) << qint64(10) << ""
                                  << ""
                                  << "song.mp3"
                                  << "wav";
    // Case is ignored when the suffix is matched and kept when it is reported: the signal and the
    // analytics text both carry "Mp3".
    QTest::newRow("suffix in any case") << "loud.Mp3" << int(KIND_FILE) << qint64(10) << ""
                                        << ""
                                        << "loud"
                                        << "Mp3";
    // With "/" as the separator this is one file name in the test folder. Cutting at backslashes
    // would give the base "song".
    QTest::newRow("backslashes are part of the name") << "C:\\Music\\song.Mp3" << int(KIND_FILE) << qint64(10) << ""
                                                      << ""
                                                      << "C:\\Music\\song"
                                                      << "Mp3";
    // The size has an upper limit but no lower one, so zero bytes are taken.
    QTest::newRow("empty file") << "silence.flac" << int(KIND_FILE) << qint64(0) << ""
                                << ""
                                << "silence"
                                << "flac";
    // This row and the three after it have supported suffixes, so the refusal can come from the
    // file alone and not from its name.
    QTest::newRow("missing") << "gone.mp3" << int(KIND_MISSING) << qint64(0) << kUnreadableMessage << ""
                             << ""
                             << "";
    QTest::newRow("folder") << "album.flac" << int(KIND_FOLDER) << qint64(0) << kUnreadableMessage << ""
                            << ""
                            << "";
    QTest::newRow("named pipe") << "stream.ogg" << int(KIND_PIPE) << qint64(0) << kUnreadableMessage << ""
                                << ""
                                << "";
    QTest::newRow("unopenable") << "locked.m4a" << int(KIND_UNOPENABLE) << qint64(10) << kUnreadableMessage << ""
                                << ""
                                << "";
}

// Puts one file on disk, drops it and compares the whole outcome with the row. A refused file must
// leave the box as it was built; a taken one must agree in signal, getters and page.
void TestFileDrag::dropTable()
{
    QFETCH(QString, name);
    QFETCH(int, kind);
    QFETCH(qint64, size);
    QFETCH(QString, message);
    QFETCH(QString, sizeLabel);
    QFETCH(QString, base);
    QFETCH(QString, suffix);

    const QString path = Make(name, ENKind(kind), size);
    QVERIFY2(!path.isEmpty(), "the fixture could not be made");

    CDropTarget drag(Dialog());
    QSignalSpy changes(&drag, &CFileDrag::SignalFileChange);
    // Must be alive before the drop, because the handler does not return while a modal box is
    // open; the watch's timer answers it from inside that loop.
    PagesTest::CBoxWatch boxes;
    Drop(drag, {QUrl::fromLocalFile(path)});

    QCOMPARE(boxes.messages, message.isEmpty() ? QStringList() : QStringList{message});
    const bool taken = !base.isEmpty();
    // The list is built in the order of the events. "25.5 MiB" expects Upload_File-Drag,
    // Upload_File-25.5MB, Fail-File_Upload; "exact.wav" expects Upload_File-Drag, File_Type-wav,
    // Success-File_Upload.
    QStringList events{QStringLiteral("Upload_File-Drag")};
    if (!sizeLabel.isEmpty())
        events << QStringLiteral("Upload_File-") + sizeLabel;
    if (taken)
        events << QStringLiteral("File_Type-") + suffix << QStringLiteral("Success-File_Upload");
    else
        events << QStringLiteral("Fail-File_Upload");
    QCOMPARE(m_recorder.events, events);

    if (!taken) {
        QCOMPARE(changes.count(), 0);
        QCOMPARE(CurrentPage(drag), QStringLiteral("file_empty"));
        QVERIFY(!drag.HasFile());
        return;
    }
    QCOMPARE(changes.count(), 1);
    QCOMPARE(changes.first(), (QList<QVariant>{path, base, suffix}));
    QCOMPARE(drag.GetFilePath(), path);
    QCOMPARE(drag.GetFileName(), base);
    QCOMPARE(drag.GetDisplayName(), base + QLatin1Char('.') + suffix);
    QCOMPARE(CurrentPage(drag), QStringLiteral("add_file"));
    // A drop never remembers its folder.
    QVERIFY(!m_pApp->exists(QStringLiteral("app/opendir.ini")));
}

// The road decides how a list begins and the file decides how it ends. Both buttons report
// Upload_File-Click, and the switch button puts AI_Cover-Switch before it.
void TestFileDrag::roadsAnalytics_data()
{
    QTest::addColumn<QString>("road"); // drop, add button, switch button
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QStringList>("events");
    // 22020096 bytes, which is over the limit of 20971520 and is reported as 21MB.
    const qint64 big = 21 * 1024 * 1024;
    QTest::newRow("drop, taken") << "drop"
                                 << "take.flac" << qint64(10)
                                 << QStringList{"Upload_File-Drag", "File_Type-flac", "Success-File_Upload"};
    QTest::newRow("drop, too big") << "drop"
                                   << "big.flac" << big
                                   << QStringList{"Upload_File-Drag", "Upload_File-21MB", "Fail-File_Upload"};
    QTest::newRow("drop, wrong type") << "drop"
                                      << "doc.pdf" << qint64(10) << QStringList{"Upload_File-Drag", "Fail-File_Upload"};
    QTest::newRow("add button, taken") << "add"
                                       << "take.OGG" << qint64(10)
                                       << QStringList{"Upload_File-Click", "File_Type-OGG", "Success-File_Upload"};
    QTest::newRow("add button, too big") << "add"
                                         << "big.ogg" << big
                                         << QStringList{"Upload_File-Click", "Upload_File-21MB", "Fail-File_Upload"};
    QTest::newRow("add button, wrong type")
        << "add"
        << "doc.pdf" << qint64(10) << QStringList{"Upload_File-Click", "Fail-File_Upload"};
    QTest::newRow("switch button, taken")
        << "switch"
        << "take.m4a" << qint64(10)
        << QStringList{"AI_Cover-Switch", "Upload_File-Click", "File_Type-m4a", "Success-File_Upload"};
    QTest::newRow("switch button, too big")
        << "switch"
        << "big.m4a" << big
        << QStringList{"AI_Cover-Switch", "Upload_File-Click", "Upload_File-21MB", "Fail-File_Upload"};
}

void TestFileDrag::roadsAnalytics()
{
    QFETCH(QString, road);
    QFETCH(QString, name);
    QFETCH(qint64, size);
    QFETCH(QStringList, events);
    CDropTarget drag(Dialog());
    if (road == QLatin1String("switch")) {
        // The switch road starts from a box that already holds a file. The events of that first
        // file are cleared, so the compared list begins with the click.
        QVERIFY(drag.CheckAndSetFile(Make(QStringLiteral("first.wav"), KIND_FILE, 10), false));
        m_recorder.events.clear();
    }
    const QString path = Make(name, KIND_FILE, size);
    PagesTest::CBoxWatch boxes;
    m_strDialogAnswer = path;
    if (road == QLatin1String("drop"))
        Drop(drag, {QUrl::fromLocalFile(path)});
    else if (road == QLatin1String("add"))
        drag.findChild<CAddButton*>(QStringLiteral("add_file_button"))->click();
    else
        drag.findChild<QPushButton*>(QStringLiteral("pushButton"))->click();
    QCOMPARE(m_recorder.events, events);
    // Only a dialog pick remembers its folder.
    QCOMPARE(m_pApp->exists(QStringLiteral("app/opendir.ini")), road != QLatin1String("drop"));
}

// Two picks in one box: notes.txt from "texts" is refused and take.wma from "songs" is taken. The
// stored folder follows both, so it does not depend on the verdict about the file.
void TestFileDrag::dialogPickStoresFolderBeforeTheSuffix()
{
    const QString refused = Make(QStringLiteral("texts/notes.txt"), KIND_FILE, 10);
    CDropTarget drag(Dialog());
    PagesTest::CBoxWatch boxes;
    m_strDialogAnswer = refused;
    drag.findChild<CAddButton*>(QStringLiteral("add_file_button"))->click();

    QCOMPARE(boxes.messages, QStringList{kFormatMessage});
    QCOMPARE(m_recorder.events, (QStringList{"Upload_File-Click", "Fail-File_Upload"}));
    QSettings ini(m_pApp->path(QStringLiteral("app/opendir.ini")), QSettings::IniFormat);
    // "path/DIR" means the key DIR in the [path] group of the ini file.
    QCOMPARE(ini.value(QStringLiteral("path/DIR")).toString(), m_strFiles + QStringLiteral("/texts"));
    QCOMPARE(drag.GetOpenDir(), m_strFiles + QStringLiteral("/texts"));

    // The caption names the program twice; the filter lists the suffixes as stored.
    QCOMPARE(m_dialogCalls.size(), 1);
    const QStringList call = m_dialogCalls.first().split(QLatin1Char('|'));
    QCOMPARE(call.value(0), QStringLiteral("Cantora Cantora"));
    QCOMPARE(call.value(2), QStringLiteral("Audio Files (*.WAV *.MP3 *.FLAC *.OGG *.M4A *.WMA)"));

    // The next dialog opens in the stored folder, and a taken pick moves it.
    const QString song = Make(QStringLiteral("songs/take.wma"), KIND_FILE, 10);
    m_strDialogAnswer = song;
    m_recorder.events.clear();
    drag.findChild<CAddButton*>(QStringLiteral("add_file_button"))->click();
    // value() gives an empty string for a call that did not happen, so a dialog that never opened
    // fails the comparison instead of ending the program.
    QCOMPARE(m_dialogCalls.value(1).split(QLatin1Char('|')).value(1), m_strFiles + QStringLiteral("/texts"));
    QCOMPARE(m_recorder.events, (QStringList{"Upload_File-Click", "File_Type-wma", "Success-File_Upload"}));
    QSettings after(m_pApp->path(QStringLiteral("app/opendir.ini")), QSettings::IniFormat);
    QCOMPARE(after.value(QStringLiteral("path/DIR")).toString(), m_strFiles + QStringLiteral("/songs"));
}

// Drops one refused and one taken file, since the folder could be stored on either way through the
// checks. HasFile confirms that the second drop did get through.
void TestFileDrag::dropNeverStoresFolder()
{
    CDropTarget drag(Dialog());
    PagesTest::CBoxWatch boxes;
    Drop(drag, {QUrl::fromLocalFile(Make(QStringLiteral("dropped/notes.txt"), KIND_FILE, 10))});
    Drop(drag, {QUrl::fromLocalFile(Make(QStringLiteral("dropped/good.ogg"), KIND_FILE, 10))});
    QVERIFY(drag.HasFile());
    QCOMPARE(boxes.messages, QStringList{kFormatMessage});
    QVERIFY(!m_pApp->exists(QStringLiteral("app/opendir.ini")));
}

// With no opendir.ini, which init has removed, the dialog starts in the music folder. That folder
// is in the ini afterwards although nothing was picked.
void TestFileDrag::firstDialogOpensInMusicFolder()
{
    CDropTarget drag(Dialog());
    drag.findChild<CAddButton*>(QStringLiteral("add_file_button"))->click(); // cancelled
    QCOMPARE(m_dialogCalls.size(), 1);
    QCOMPARE(m_dialogCalls.first().split(QLatin1Char('|')).value(1), m_pApp->musicDir());
    QSettings ini(m_pApp->path(QStringLiteral("app/opendir.ini")), QSettings::IniFormat);
    QCOMPARE(ini.value(QStringLiteral("path/DIR")).toString(), m_pApp->musicDir());
}

void TestFileDrag::otherKeysOfTheGroupSurvive()
{
    // DIR names a folder that is not made, and LAST is a second key in the same group that the
    // call below says nothing about.
    QVERIFY(m_pApp->writeFile(QStringLiteral("app/opendir.ini"),
                              "[path]\nDIR=" + QFile::encodeName(m_strFiles) + "/gone\nLAST=kept\n"));
    CDropTarget drag(Dialog());
    // A stored folder that no longer exists is still where the dialog opens.
    QCOMPARE(drag.GetOpenDir(), m_strFiles + QStringLiteral("/gone"));
    // Must replace DIR and leave the rest of the group as it is; writing the group anew would lose
    // LAST.
    drag.SetOpenDir(m_strFiles);
    QSettings ini(m_pApp->path(QStringLiteral("app/opendir.ini")), QSettings::IniFormat);
    QCOMPARE(ini.value(QStringLiteral("path/DIR")).toString(), m_strFiles);
    QCOMPARE(ini.value(QStringLiteral("path/LAST")).toString(), QStringLiteral("kept"));
}

void TestFileDrag::cancelledDialog_data()
{
    QTest::addColumn<bool>("throughSwitch");
    QTest::newRow("add button") << false;
    QTest::newRow("switch button keeps the shown file") << true;
}

// A cancelled dialog counts as a failed upload in the analytics but is silent otherwise: no
// message, no signal, and the page and path stay as they were. Through the switch button the list
// is AI_Cover-Switch, Upload_File-Click, Fail-File_Upload.
void TestFileDrag::cancelledDialog()
{
    QFETCH(bool, throughSwitch);
    CDropTarget drag(Dialog());
    const QString shown = Make(QStringLiteral("shown.wav"), KIND_FILE, 10);
    if (throughSwitch) {
        QVERIFY(drag.CheckAndSetFile(shown, false));
        m_recorder.events.clear();
    }
    // Made after the first file is set, so that file's own signal is not in the count.
    QSignalSpy changes(&drag, &CFileDrag::SignalFileChange);
    m_strDialogAnswer.clear();
    PagesTest::CBoxWatch boxes;
    if (throughSwitch)
        drag.findChild<QPushButton*>(QStringLiteral("pushButton"))->click();
    else
        drag.findChild<CAddButton*>(QStringLiteral("add_file_button"))->click();

    QCOMPARE(m_dialogCalls.size(), 1);
    QVERIFY(boxes.messages.isEmpty());
    QCOMPARE(changes.count(), 0);
    QStringList events{QStringLiteral("Upload_File-Click"), QStringLiteral("Fail-File_Upload")};
    if (throughSwitch)
        events.prepend(QStringLiteral("AI_Cover-Switch"));
    QCOMPARE(m_recorder.events, events);
    QCOMPARE(drag.GetFilePath(), throughSwitch ? shown : QString());
    QCOMPARE(CurrentPage(drag), throughSwitch ? QStringLiteral("add_file") : QStringLiteral("file_empty"));
}

// Tells two empty drops apart: a list without URLs reports just the failure, while a URL that is
// not local first reports Upload_File-Drag.
void TestFileDrag::dropWithoutUrls()
{
    CDropTarget drag(Dialog());
    QMimeData data;
    data.setData(QStringLiteral("text/uri-list"), QByteArray()); // a list, but empty
    QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    drag.dropEvent(&event);
    QCOMPARE(m_recorder.events, QStringList{QStringLiteral("Fail-File_Upload")});

    // A URL that is no local file counts as an empty path: no message, a failure.
    m_recorder.events.clear();
    PagesTest::CBoxWatch boxes;
    Drop(drag, {QUrl(QStringLiteral("https://example.invalid/song.mp3"))});
    QVERIFY(boxes.messages.isEmpty());
    QCOMPARE(m_recorder.events, (QStringList{"Upload_File-Drag", "Fail-File_Upload"}));
}

void TestFileDrag::longNameIsElidedTooltipKeepsIt()
{
    const QString longBase = QStringLiteral("A very long recording name that will never fit the drop zone");
    CDropTarget drag(Dialog());
    QVERIFY(drag.CheckAndSetFile(Make(longBase + QStringLiteral(".wav"), KIND_FILE, 10), false));
    const QString shown = ShownName(drag);
    // 0x2026 is the ellipsis character, which Qt puts where it cuts a text.
    QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
    const QFontMetrics metrics(drag.findChild<QLabel*>(QStringLiteral("label"))->font());
    // The limit is in pixels and not in letters, so the text is measured in the label's own font.
    QVERIFY(metrics.horizontalAdvance(shown) <= CFileDrag::kNameWidth);
    QCOMPARE(drag.GetDisplayName(), longBase + QStringLiteral(".wav"));

    // A short name set after a long one must appear whole, with nothing left over from the cut.
    QVERIFY(drag.CheckAndSetFile(Make(QStringLiteral("short.wav"), KIND_FILE, 10), false));
    QCOMPARE(ShownName(drag), QStringLiteral("short.wav"));
}

void TestFileDrag::nameTooltipShowsTheWholeName()
{
    const QString longBase = QStringLiteral("An evening rehearsal recorded on the old upright piano");
    CDropTarget drag(Dialog());
    drag.resize(366, 290);
    drag.show();
    QVERIFY(QTest::qWaitForWindowExposed(&drag));
    QVERIFY(drag.CheckAndSetFile(Make(longBase + QStringLiteral(".flac"), KIND_FILE, 10), false));
    QLabel* label = drag.findChild<QLabel*>(QStringLiteral("label"));
    // A filter behind the box's own sees what the box lets through to the label.
    CEventCounter behind(QEvent::ToolTip);
    // Qt asks the filter installed last first. Taking the box's filter out and putting it back
    // after the counter gives the order box, counter, label, so a count of 1 means that the box
    // did not keep the event to itself.
    label->removeEventFilter(&drag);
    label->installEventFilter(&behind);
    label->installEventFilter(&drag);
    QHelpEvent help(QEvent::ToolTip, label->rect().center(), label->mapToGlobal(label->rect().center()));
    QApplication::sendEvent(label, &help);
    QCOMPARE(behind.count, 1);
    CToolTip* tip = CToolTip::Existing();
    QVERIFY(tip);
    QVERIFY(tip->isVisible());
    QCOMPARE(tip->Text(), longBase + QStringLiteral(".flac"));
    // Sent by hand, since the real pointer is not over the label; the tip has to go as soon as the
    // label is left.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(label, &leave);
    QVERIFY(!tip->isVisible());
}

// Follows the property over both pages. On the empty page a drag's entry gives 1, its leave keeps
// 1 and the mouse's leave gives 0. On the file page a drag's entry gives 1, its leave 0, and
// hovering keeps 0. After Reset, hovering gives 1 again.
void TestFileDrag::enterFollowsDragAndHover()
{
    CDropTarget drag(Dialog());
    QVERIFY(!EnterOf(drag).isValid()); // unset until the first change

    QMimeData files;
    // The test does not create this file; whether the drag is accepted does not depend on it being
    // there.
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/x.wav"))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    CDropTarget& target = drag;
    // Starts the event as refused, so that isAccepted shows what the handler decided.
    enter.ignore();
    target.dragEnterEvent(&enter);
    QVERIFY(enter.isAccepted());
    QCOMPARE(EnterOf(drag).toInt(), 1);
    QDragLeaveEvent leave;
    target.dragLeaveEvent(&leave);
    QCOMPARE(EnterOf(drag).toInt(), 1); // the empty box keeps it until the mouse leaves
    QEvent mouseLeave(QEvent::Leave);
    QApplication::sendEvent(&drag, &mouseLeave);
    QCOMPARE(EnterOf(drag).toInt(), 0);

    // Text without URLs is not offered.
    QMimeData text;
    text.setText(QStringLiteral("words"));
    QDragEnterEvent textEnter(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    textEnter.ignore();
    target.dragEnterEvent(&textEnter);
    QVERIFY(!textEnter.isAccepted());
    QCOMPARE(EnterOf(drag).toInt(), 0);

    // Over the file page a drag's leave resets it, and hovering does not set it.
    QVERIFY(drag.CheckAndSetFile(Make(QStringLiteral("a.wav"), KIND_FILE, 10), false));
    // The event from above is used again and is still marked as accepted, so just the property is
    // compared this time.
    target.dragEnterEvent(&enter);
    QCOMPARE(EnterOf(drag).toInt(), 1);
    target.dragLeaveEvent(&leave);
    QCOMPARE(EnterOf(drag).toInt(), 0);
    QEnterEvent hover(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&drag, &hover);
    QCOMPARE(EnterOf(drag).toInt(), 0);
    drag.Reset();
    QApplication::sendEvent(&drag, &hover);
    QCOMPARE(EnterOf(drag).toInt(), 1);
}

// After Reset the old name is still there, so a name is no sign that the box holds a file; HasFile
// is. The one signal comes from keep.mp3, as Reset emits none.
void TestFileDrag::resetKeepsNames()
{
    CDropTarget drag(Dialog());
    QSignalSpy changes(&drag, &CFileDrag::SignalFileChange);
    QVERIFY(drag.CheckAndSetFile(Make(QStringLiteral("keep.mp3"), KIND_FILE, 10), false));
    drag.Reset();
    QVERIFY(!drag.HasFile());
    QCOMPARE(drag.GetFileName(), QStringLiteral("keep"));
    QCOMPARE(CurrentPage(drag), QStringLiteral("file_empty"));
    QCOMPARE(changes.count(), 1);
    QCOMPARE(drag.findChild<CAddButton*>(QStringLiteral("add_file_button"))->InfoText(),
             QStringLiteral("Support wav,mp3,ogg,m4a,wma,flac"));
}

// Draws three states side by side, empty, highlighted and with a file, saves the picture and then
// compares the border colour of the first two.
void TestFileDrag::renders()
{
    QWidget sheet;
    sheet.setStyleSheet(QStringLiteral("background-color: #1B1B24;"));
    // Three places of 366 pixels with gaps of 10 start at x 10, 386 and 762. The last one ends at
    // 1128, and 10 more give the width of 1138.
    sheet.resize(3 * 366 + 40, 290 + 20);
    CFileDrag empty(&sheet, Dialog());
    empty.move(10, 10);
    CFileDrag hovered(&sheet, Dialog());
    hovered.move(20 + 366, 10);
    // Sets the highlighted look directly, so the picture needs no drag or mouse event.
    hovered.SetStyle(1);
    CFileDrag withFile(&sheet, Dialog());
    withFile.move(30 + 2 * 366, 10);
    QVERIFY(withFile.CheckAndSetFile(Make(QStringLiteral("My first cover take.mp3"), KIND_FILE, 10), false));
    sheet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    const QImage image = sheet.grab().toImage();
    QVERIFY(image.save(PagesTest::RenderDir() + QStringLiteral("/filedrag.png")));

    // The hovered frame's dashed border takes the violet accent; the plain one stays grey.
    const auto violet = [](const QColor& c) { return c.blue() > 200 && c.red() > 90 && c.green() < 120; };
    const auto borderViolet = [&](const CFileDrag& drag) {
        // A strip 3 pixels wide and 200 high across the left border, placed from the box's own
        // corner so that it fits both boxes. It holds 600 pixels; the limit of 60 further down
        // leaves room for the gaps between the dashes.
        const QRect strip(drag.x() + 24, drag.y() + 40, 3, 200);
        return PagesTest::CountPixels(image, strip, violet);
    };
    QCOMPARE(borderViolet(empty), 0);
    QVERIFY2(borderViolet(hovered) > 60, qPrintable(QString::number(borderViolet(hovered))));
}

// Builds the QApplication that the widgets need before the test object runs.
QTEST_MAIN(TestFileDrag)
#include "tst_filedrag.moc"
