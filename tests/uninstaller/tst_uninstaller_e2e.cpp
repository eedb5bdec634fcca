// The uninstaller from its desktop entry to the removed copy: the real program under a display
// of its own, driven by real input events, against a fake installation in a sandbox. A
// snapshot of the whole sandbox before and after shows what was removed, changed and added.
#include "CConfigMgr.h"
#include "CHttpRequestMgr.h"
#include "CMessageBox.h"
#include "CRadioButton.h"
#include "CUnstallDlg.h"
#include "CLanguageManager.h"
#include "ResPaths.h"
#include "ServiceOrigins.h"
#include "TestHttpServer.h"
#include "TestPaths.h"
#include "UninstallSandbox.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QLocale>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLayout>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QStackedWidget>
#include <QTextEdit>
#include <QtTest>

#include <memory>
#include <signal.h>

namespace {

using EService = ServiceOrigins::EService;

// Safety nets only: every wait ends on the event it waits for.
constexpr int kWindowWaitMs = 30000;
constexpr int kRunWaitMs = 90000;

const QString kAnswerText = QStringLiteral("It is too slow on my machine");

QByteArray ConfigReply(const QString& origin)
{
    const QString json = QStringLiteral(R"({"code":1,"data":{"popover_config":[
        {"cate_num":3,"config":[{"question":"It is too slow","enable_textbox":1,"box_prompt":"Tell us more"}]},
        {"cate_num":4,"config":[{"question":"I found a better one","enable_textbox":0}]}],
      "recommended_product":[
        {"product":"Tuneloom","brief":"Edit audio","img":"%1/icons/1.png","link":"%1/p/1"},
        {"product":"Vocalis","brief":"Record voice","img":"%1/icons/2.png","link":"%1/p/2"}]}})");
    return json.arg(origin).toUtf8();
}

QByteArray TinyPng()
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(QColor(0x5b, 0x4b, 0xdb));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

bool WriteFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Type, link target and content hash of every entry of a tree, links never followed.
QMap<QString, QString> Snapshot(const QString& root)
{
    QMap<QString, QString> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        QString value;
        if (info.isSymLink())
            value = QStringLiteral("link ") + info.symLinkTarget();
        else if (info.isDir())
            value = QStringLiteral("dir");
        else if (info.isFile())
            value = QStringLiteral("file ")
                    + QString::fromLatin1(QCryptographicHash::hash(ReadFile(path), QCryptographicHash::Sha1).toHex());
        else
            value = QStringLiteral("other");
        entries.insert(path.mid(root.size() + 1), value);
    }
    return entries;
}

// The running processes whose executable is path, with their arguments.
QList<QPair<qint64, QStringList>> ProcessesOf(const QString& path)
{
    QList<QPair<qint64, QStringList>> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok)
            continue;
        const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
        if (exe != path)
            continue;
        const QList<QByteArray> parts = ReadFile(QStringLiteral("/proc/%1/cmdline").arg(pid)).split('\0');
        QStringList arguments;
        for (const QByteArray& piece : parts)
            arguments << QFile::decodeName(piece);
        if (!arguments.isEmpty() && arguments.last().isEmpty())
            arguments.removeLast();
        found.append({pid, arguments});
    }
    return found;
}

// What a program that shows no window is doing: each thread's state and where it sleeps in the
// kernel, and the windows of that title on the display whatever their state, so that a window
// that never shows names its cause.
QString StallReport(qint64 pid, const QString& display, const QString& title)
{
    QStringList lines;
    const QString proc = QStringLiteral("/proc/%1").arg(pid);
    const QStringList tasks = QDir(proc + QStringLiteral("/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (pid <= 0 || tasks.isEmpty())
        lines << QStringLiteral("the program has ended");
    for (const QString& task : tasks) {
        const QString dir = proc + QStringLiteral("/task/") + task;
        const QByteArray stat = ReadFile(dir + QStringLiteral("/stat"));
        const int close = stat.lastIndexOf(')');
        lines << QStringLiteral("thread %1 (%2) state %3 wchan %4 syscall %5")
                     .arg(task, QString::fromUtf8(ReadFile(dir + QStringLiteral("/comm")).trimmed()),
                          QString::fromLatin1(close < 0 ? QByteArray() : stat.mid(close + 2, 1)),
                          QString::fromUtf8(ReadFile(dir + QStringLiteral("/wchan"))),
                          QString::fromUtf8(ReadFile(dir + QStringLiteral("/syscall")).trimmed()));
        const QByteArray stack = ReadFile(dir + QStringLiteral("/stack")).trimmed();
        if (!stack.isEmpty())
            lines << QString::fromUtf8(stack);
    }
    QProcess xdo;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    xdo.setProcessEnvironment(env);
    xdo.start(QStringLiteral("xdotool"),
              {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^%1$").arg(title)});
    if (!xdo.waitForFinished(10000)) {
        xdo.kill();
        xdo.waitForFinished(10000);
        lines << QStringLiteral("xdotool did not answer within 10 s: the display is stalled");
    } else {
        lines << QStringLiteral("windows named %1, mapped or not: [%2] (xdotool exit %3, %4)")
                     .arg(title, QString::fromUtf8(xdo.readAllStandardOutput()).simplified())
                     .arg(xdo.exitCode())
                     .arg(QString::fromUtf8(xdo.readAllStandardError()).simplified());
    }
    return lines.join(QLatin1Char('\n'));
}

// A process's parent, from the field after its state (the command name before them may hold
// blanks and parentheses); -1 once it has gone.
qint64 ParentOf(qint64 pid)
{
    const QByteArray stat = ReadFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const int nameEnd = stat.lastIndexOf(')');
    const QList<QByteArray> fields = nameEnd < 0 ? QList<QByteArray>() : stat.mid(nameEnd + 1).simplified().split(' ');
    bool ok = false;
    const qint64 parent = fields.size() >= 2 ? fields.at(1).toLongLong(&ok) : -1;
    return ok ? parent : -1;
}

// The copies of the program at path that run. A child one of them has forked and that has not
// started its own program yet has the same executable but is no copy: the D-Bus library, with
// no session bus named, forks to look for its launcher along PATH, and on a loaded machine
// that child lives long enough to be seen.
QList<QPair<qint64, QStringList>> CopiesOf(const QString& path)
{
    const QList<QPair<qint64, QStringList>> processes = ProcessesOf(path);
    QSet<qint64> pids;
    for (const auto& process : processes)
        pids.insert(process.first);
    QList<QPair<qint64, QStringList>> copies;
    for (const auto& process : processes) {
        const qint64 parent = ParentOf(process.first);
        if (parent > 0 && !pids.contains(parent))
            copies.append(process);
    }
    return copies;
}

bool ProcessAlive(qint64 pid)
{
    // A zombie has ended: its parent (the launcher, gone) leaves it to init.
    const QByteArray stat = ReadFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const int close = stat.lastIndexOf(')');
    return !stat.isEmpty() && close > 0 && close + 2 < stat.size() && stat.at(close + 2) != 'Z';
}

// Where a widget's centre lies inside its top-level window.
QPoint CentreInWindow(const QWidget* widget)
{
    return widget->mapTo(widget->window(), widget->rect().center());
}

QRect RectInWindow(const QWidget* widget)
{
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

// Something is drawn there: more than the few colours of a plain background.
bool Painted(const QImage& area)
{
    QSet<QRgb> colours;
    for (int y = 0; y < area.height(); ++y) {
        for (int x = 0; x < area.width(); ++x)
            colours.insert(area.pixel(x, y));
    }
    return colours.size() > 4;
}

} // namespace

class TestUninstallerE2E : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void fullRun();
    void rows_data();
    void rows();

private:
    // Display helpers.
    QString Xdo(const QStringList& arguments, bool* ok = nullptr);
    // The id of a visible window of that title other than `besides`, by the real clock: each
    // look costs an xdotool run, so it must not sit inside a loop that counts only its own pauses.
    QString WaitForWindow(const QString& title, int timeoutMs = kWindowWaitMs, const QString& besides = QString());
    bool WindowGone(const QString& title);
    QRect WindowGeometry(const QString& id);
    void Click(const QString& id, const QPoint& inWindow);
    void ClickInBox(const QString& id, const QPoint& inReplica);
    void Screenshot(const QString& id, const QString& name);
    // The window's pixels as the display shows them; null when they cannot be read.
    QImage Grab(const QString& id);
    // Waits until the window's area (window coordinates) passes the check: the state a click
    // needs, seen where the user sees it.
    bool WaitForArea(const QString& id, const QRect& area, const std::function<bool(const QImage&)>& check);

    // The installation and how it is started.
    bool MakeInstall();
    QProcessEnvironment ChildEnvironment() const;
    QString DesktopExec() const;
    QStringList OpenedAddresses() const;
    int Requests(const QString& path) const;
    QString CopyDir() const { return m_temp + QStringLiteral("/_uninstall_temp_00/") + m_appName; }

    // Positions of the controls, from a copy of the window laid out here.
    struct STLayout
    {
        QSize windowSize;
        QPoint answer;  // the answer with a text box
        QPoint textBox; // its text box, once shown
        QPoint continueButton;
        QPoint cancelButton;
        QPoint closeButton;
        QRect answerRect;  // the answer with a text box
        QRect textBoxRect; // its text box, once shown
        QRect closeRect;   // the close button of the finish and failure states
        QSize boxSize;
        QPoint boxYes;
        QPoint boxCancel;
    };
    STLayout MeasureLayout();

    void PressKey(const QString& id, const QString& key);
    void SetRoutes();

    STLayout m_layout;
    std::unique_ptr<CUninstallSandbox> m_box;
    CTestHttpServer m_server;
    QProcess m_xvfb;
    QString m_display;
    QString m_install;
    QString m_temp;
    QString m_record;
    QString m_appName = QStringLiteral("Cantora");
    QMap<QString, QString> m_before;
    QProcess m_product;
};

void TestUninstallerE2E::initTestCase()
{
    m_xvfb.setProgram(QStringLiteral("Xvfb"));
    m_xvfb.setArguments(
        {"-displayfd", "1", "-noreset", "-nolisten", "tcp", "-screen", "0", "1280x1024x24", "-dpi", "96"});
    m_xvfb.start();
    QVERIFY2(m_xvfb.waitForStarted(10000), "Xvfb does not start (install xvfb)");
    QElapsedTimer waited;
    waited.start();
    while (!m_xvfb.canReadLine() && waited.elapsed() < kWindowWaitMs)
        m_xvfb.waitForReadyRead(1000);
    const QByteArray number = m_xvfb.readLine().trimmed();
    QVERIFY2(!number.isEmpty(), "Xvfb names no display");
    m_display = QStringLiteral(":") + QString::fromLatin1(number);

    QVERIFY(m_server.start());
    qputenv(ServiceOrigins::EnvironmentVariable(EService::ConfigService), m_server.origin().toUtf8());

    // The copy of the window laid out here keeps its icon cache in a folder of its own, so the
    // program under test fetches its icons itself.
    QTemporaryDir measureTemp;
    QVERIFY(measureTemp.isValid());
    const QByteArray savedTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(measureTemp.path()));
    SetRoutes();
    m_layout = MeasureLayout();
    qputenv("TMPDIR", savedTemp);
    QVERIFY2(!m_layout.windowSize.isEmpty() && !m_layout.boxSize.isEmpty(), "the window cannot be laid out here");
}

void TestUninstallerE2E::SetRoutes()
{
    m_server.clearRoutes();
    m_server.setRoute("GET", QStringLiteral("/getPopoverConfig"), STResponse::Json(ConfigReply(m_server.origin())));
    m_server.setRoute("GET", QStringLiteral("/icons/1.png"), STResponse::Ok(TinyPng(), "image/png"));
    m_server.setRoute("GET", QStringLiteral("/icons/2.png"), STResponse::Ok(TinyPng(), "image/png"));
    for (const char* path : {"/submitFeedback", "/reportGuestUninstall", "/reportMemberUninstall"})
        m_server.setRoute("POST", QString::fromLatin1(path), STResponse::Json(R"({"code":1})"));
}

void TestUninstallerE2E::PressKey(const QString& id, const QString& key)
{
    Xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), id});
    Xdo({QStringLiteral("key"), key});
}

void TestUninstallerE2E::cleanupTestCase()
{
    if (m_xvfb.state() != QProcess::NotRunning) {
        m_xvfb.terminate();
        if (!m_xvfb.waitForFinished(10000))
            m_xvfb.kill();
        m_xvfb.waitForFinished(10000);
    }
}

void TestUninstallerE2E::init()
{
    m_box.reset(new CUninstallSandbox);
    // Everything below deletes: never outside a sandbox that holds HOME, XDG and TMPDIR.
    QVERIFY2(m_box->isValid(), qPrintable(m_box->error()));
    m_appName = QStringLiteral("Cantora");

    // A temporary folder and an install directory whose paths need quoting everywhere.
    m_temp = m_box->path(QStringLiteral("tmp/temp o'clock"));
    QVERIFY(QDir().mkpath(m_temp));
    QVERIFY(QFile::setPermissions(m_temp, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    qputenv("TMPDIR", QFile::encodeName(m_temp));
    m_install = m_box->path(QStringLiteral("apps/It's a \"test\"/Cantora"));
    m_record = m_box->path(QStringLiteral("opened.txt"));

    SetRoutes();
    m_server.clearRequests();
}

void TestUninstallerE2E::cleanup()
{
    if (m_product.state() != QProcess::NotRunning) {
        m_product.kill();
        m_product.waitForFinished(10000);
    }
    // Whatever the test left running of the uninstaller ends with it.
    for (const auto& process : ProcessesOf(CopyDir() + QStringLiteral("/unins000.exe")))
        ::kill(pid_t(process.first), SIGKILL);
    m_box.reset();
}

QString TestUninstallerE2E::Xdo(const QStringList& arguments, bool* ok)
{
    QProcess xdo;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    xdo.setProcessEnvironment(env);
    xdo.start(QStringLiteral("xdotool"), arguments);
    const bool finished = xdo.waitForStarted(10000) && xdo.waitForFinished(30000);
    if (ok)
        *ok = finished && xdo.exitStatus() == QProcess::NormalExit && xdo.exitCode() == 0;
    return QString::fromUtf8(xdo.readAllStandardOutput()).trimmed();
}

QString TestUninstallerE2E::WaitForWindow(const QString& title, int timeoutMs, const QString& besides)
{
    const QDeadlineTimer deadline(timeoutMs);
    do {
        bool ok = false;
        const QString ids = Xdo({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                 QStringLiteral("^%1$").arg(title)},
                                &ok);
        QStringList found = ok ? ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts) : QStringList();
        // A window on its way out may still be listed, before or after the one awaited.
        found.removeAll(besides);
        if (!found.isEmpty())
            return found.last().trimmed();
        QTest::qWait(100);
    } while (!deadline.hasExpired());
    return QString();
}

bool TestUninstallerE2E::WindowGone(const QString& title)
{
    bool ok = false;
    const QString ids = Xdo({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                             QStringLiteral("^%1$").arg(title)},
                            &ok);
    return ids.isEmpty();
}

QRect TestUninstallerE2E::WindowGeometry(const QString& id)
{
    const QString text = Xdo({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id});
    QMap<QString, int> values;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq > 0)
            values.insert(line.left(eq), line.mid(eq + 1).toInt());
    }
    return QRect(values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")),
                 values.value(QStringLiteral("WIDTH")), values.value(QStringLiteral("HEIGHT")));
}

void TestUninstallerE2E::Click(const QString& id, const QPoint& inWindow)
{
    const QPoint at = WindowGeometry(id).topLeft() + inWindow;
    Xdo({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()), QString::number(at.y())});
    Xdo({QStringLiteral("click"), QStringLiteral("1")});
}

void TestUninstallerE2E::ClickInBox(const QString& id, const QPoint& inReplica)
{
    // The box sizes itself to its text on the screen it shows on; its buttons keep their place
    // from the bottom-right corner.
    const QRect real = WindowGeometry(id);
    const QSize replica = m_layout.boxSize;
    const QPoint fromCorner(replica.width() - inReplica.x(), replica.height() - inReplica.y());
    const QPoint at(real.width() - fromCorner.x(), real.height() - fromCorner.y());
    Click(id, at);
}

void TestUninstallerE2E::Screenshot(const QString& id, const QString& name)
{
    const QString folder = QDir(TestPaths::BinDir() + QStringLiteral("/../test-renders/uninstaller")).absolutePath();
    QDir().mkpath(folder);
    QProcess shot;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    shot.setProcessEnvironment(env);
    shot.start(QStringLiteral("import"),
               {QStringLiteral("-window"), id, folder + QLatin1Char('/') + name + QStringLiteral(".png")});
    if (!shot.waitForFinished(30000) || shot.exitCode() != 0)
        qWarning() << "no screenshot" << name << shot.readAllStandardError();
}

QImage TestUninstallerE2E::Grab(const QString& id)
{
    QProcess shot;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    shot.setProcessEnvironment(env);
    shot.start(QStringLiteral("import"), {QStringLiteral("-window"), id, QStringLiteral("png:-")});
    if (!shot.waitForFinished(30000) || shot.exitStatus() != QProcess::NormalExit || shot.exitCode() != 0)
        return QImage();
    return QImage::fromData(shot.readAllStandardOutput(), "PNG");
}

bool TestUninstallerE2E::WaitForArea(const QString& id, const QRect& area,
                                     const std::function<bool(const QImage&)>& check)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kWindowWaitMs) {
        const QImage window = Grab(id);
        if (!window.isNull() && window.rect().contains(area) && check(window.copy(area)))
            return true;
        QTest::qWait(50);
    }
    qWarning() << "the window's area" << area << "never showed what was waited for";
    return false;
}

bool TestUninstallerE2E::MakeInstall()
{
    QProcess make;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CANTORA_BUILD_BIN"), TestPaths::BinDir());
    make.setProcessEnvironment(env);
    make.start(QStringLiteral("sh"),
               {TestPaths::SourcePath(QStringLiteral("tools/make-fake-install")), m_install, m_server.origin()});
    if (!make.waitForFinished(120000) || make.exitCode() != 0) {
        qWarning() << "make-fake-install failed:" << make.readAllStandardError();
        return false;
    }
    m_install = QFileInfo(m_install).canonicalFilePath();

    // Hostile bits: links out of the installation (listed, so they are product files whose
    // targets must stay), lines that point outside, a sibling sharing the folder's name, a
    // language setting aimed at another file and a member report to a local file.
    const QString outside = m_box->path(QStringLiteral("outside"));
    if (!WriteFile(outside + QStringLiteral("/keep.txt"), "keep") || !QDir().mkpath(outside + QStringLiteral("/dir"))
        || !WriteFile(outside + QStringLiteral("/dir/inner.txt"), "inner")
        || !WriteFile(m_install + QStringLiteral("-sibling/keep.txt"), "sibling")
        || !WriteFile(m_install + QStringLiteral("/../x"), "x"))
        return false;
    if (!QFile::link(outside + QStringLiteral("/keep.txt"), m_install + QStringLiteral("/link-to-file"))
        || !QFile::link(outside + QStringLiteral("/dir"), m_install + QStringLiteral("/link-to-dir"))
        || !QFile::link(m_box->path(QStringLiteral("runtime")), m_install + QStringLiteral("/Log/runtime-link")))
        return false;
    const QString list = m_install + QStringLiteral("/Uninstaller/installed.txt");
    QByteArray listed = ReadFile(list);
    listed += "link-to-file\nlink-to-dir/\n..\n" + QFile::encodeName(outside) + "/keep.txt\na/../../x\n"
              + QFile::encodeName(m_install) + "-sibling/\n";
    if (!WriteFile(list, listed) || !WriteFile(m_install + QStringLiteral("/language/language"), "../conf/config"))
        return false;
    QJsonObject data = QJsonDocument::fromJson(ReadFile(m_install + QStringLiteral("/uninstall_data.json"))).object();
    data.insert(QStringLiteral("member_request"), QStringLiteral("file://") + outside + QStringLiteral("/keep.txt"));
    data.insert(QStringLiteral("email"), QStringLiteral("user@example.org"));
    if (!WriteFile(m_install + QStringLiteral("/uninstall_data.json"), QJsonDocument(data).toJson()))
        return false;

    // A browser that only writes down what it was asked to open.
    const QString opener = m_box->path(QStringLiteral("bin/xdg-open"));
    if (!WriteFile(opener, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$OPENED_RECORD\"\n")
        || !QFile::setPermissions(opener, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return false;
    return true;
}

QProcessEnvironment TestUninstallerE2E::ChildEnvironment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("XAUTHORITY"));
    const QString bin = m_box->path(QStringLiteral("bin"));
    env.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("DEFAULT_BROWSER"), bin + QStringLiteral("/xdg-open"));
    env.insert(QStringLiteral("BROWSER"), bin + QStringLiteral("/xdg-open"));
    env.insert(QStringLiteral("OPENED_RECORD"), m_record);
    return env;
}

QString TestUninstallerE2E::DesktopExec() const
{
    // The entry's Exec value: one quoted path with \", \`, \$ and \\ escaped.
    const QByteArray entry = ReadFile(m_box->applicationsDir() + QStringLiteral("/welbrix-cantora.desktop"));
    for (const QByteArray& line : entry.split('\n')) {
        if (!line.startsWith("Exec=\"") || !line.endsWith('"'))
            continue;
        const QString quoted = QString::fromUtf8(line.mid(6, line.size() - 7));
        QString path;
        for (int i = 0; i < quoted.size(); ++i) {
            if (quoted.at(i) == QLatin1Char('\\') && i + 1 < quoted.size())
                ++i;
            path += quoted.at(i);
        }
        return path;
    }
    return QString();
}

QStringList TestUninstallerE2E::OpenedAddresses() const
{
    const QString text = QString::fromUtf8(ReadFile(m_record)).trimmed();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

int TestUninstallerE2E::Requests(const QString& path) const
{
    int count = 0;
    for (const STRecordedRequest& request : m_server.requests())
        count += request.path == path ? 1 : 0;
    return count;
}

TestUninstallerE2E::STLayout TestUninstallerE2E::MeasureLayout()
{
    // The same configuration, language and answers as the program under test, laid out here.
    STLayout layout;
    QFile sheet(GetQssResPath() + QStringLiteral("/ZQUninstaller.qss"));
    if (!sheet.open(QIODevice::ReadOnly))
        return layout;
    qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
    CConfigMgr::GetInstance()->LoadConfig();
    CLanguageManager::GetInstance().LoadLanguage(QString(), QLocale(QLocale::English));
    if (!CHttpRequestMgr::GetInstance().GetConfig())
        return layout;

    CUnstallDlg dlg;
    dlg.show();
    if (!QTest::qWaitForWindowExposed(&dlg))
        return layout;
    if (!QTest::qWaitFor([&dlg] { return dlg.findChildren<CRadioButton*>().size() == 2; }, kWindowWaitMs))
        return layout;
    layout.windowSize = dlg.size();
    CRadioButton* answer = nullptr;
    for (CRadioButton* button : dlg.findChildren<CRadioButton*>()) {
        if (button->HasTextBox())
            answer = button;
    }
    if (!answer || !answer->GetTextEdit())
        return STLayout();
    layout.answer = CentreInWindow(answer);
    layout.answerRect = RectInWindow(answer);
    QTest::mouseClick(answer, Qt::LeftButton, Qt::NoModifier, answer->rect().center());
    if (!QTest::qWaitFor([answer] { return answer->GetTextEdit()->isVisible(); }, kWindowWaitMs))
        return STLayout();
    QApplication::processEvents();
    layout.textBox = CentreInWindow(answer->GetTextEdit());
    layout.textBoxRect = RectInWindow(answer->GetTextEdit());
    layout.continueButton = CentreInWindow(dlg.findChild<QPushButton*>(QStringLiteral("pushButton_continue")));
    layout.cancelButton = CentreInWindow(dlg.findChild<QPushButton*>(QStringLiteral("pushButton_cancel")));
    // The close button shows on the finish page.
    for (const char* stack : {"stackedWidget_left", "stackedWidget_right"}) {
        if (auto* widget = dlg.findChild<QStackedWidget*>(QLatin1String(stack)))
            widget->setCurrentIndex(1);
    }
    auto* close = dlg.findChild<QPushButton*>(QStringLiteral("pushButton_close"));
    close->show();
    QApplication::processEvents();
    layout.closeButton = CentreInWindow(close);
    layout.closeRect = RectInWindow(close);
    qInfo() << "measured: window" << layout.windowSize << "answer" << layout.answer << "text" << layout.textBox
            << "continue" << layout.continueButton << "cancel" << layout.cancelButton << "close" << layout.closeButton;
    dlg.hide();

    QString text = CLanguageManager::GetInstance().Translate(
        QStringLiteral("Are you sure to completely remove X and all its components?"));
    text.replace(QLatin1Char('X'), CConfigMgr::GetInstance()->GetAppName());
    CMessageBox box(nullptr, CLanguageManager::GetInstance().Translate(QStringLiteral("Uninstall")), text);
    box.ShowButton(0x4000);
    box.ShowButton(0x400000);
    box.layout()->setSizeConstraint(QLayout::SetFixedSize);
    box.show();
    if (!QTest::qWaitForWindowExposed(&box))
        return STLayout();
    QApplication::processEvents();
    layout.boxSize = box.size();
    layout.boxYes = CentreInWindow(box.findChild<QPushButton*>(QStringLiteral("pushButton_OK")));
    layout.boxCancel = CentreInWindow(box.findChild<QPushButton*>(QStringLiteral("pushButton_Cancel")));
    box.hide();
    return layout;
}

void TestUninstallerE2E::fullRun()
{
    const STLayout& layout = m_layout;
    QVERIFY(MakeInstall());
    const QString desktopEntry = m_box->applicationsDir() + QStringLiteral("/welbrix-cantora.desktop");
    m_before = Snapshot(m_box->root());

    // Started as the desktop entry starts it: the installed program, no arguments.
    const QString program = DesktopExec();
    QCOMPARE(program, m_install + QStringLiteral("/ZQUninstaller"));
    QProcess launcher;
    launcher.setProcessEnvironment(ChildEnvironment());
    launcher.setWorkingDirectory(m_box->homeDir());
    launcher.start(program, QStringList());
    QVERIFY(launcher.waitForFinished(kWindowWaitMs));
    QCOMPARE(launcher.exitStatus(), QProcess::NormalExit);
    QCOMPARE(launcher.exitCode(), 0);

    // The copy runs from the temporary folder with the install directory as its argument.
    const QString copyExe = CopyDir() + QStringLiteral("/unins000.exe");
    QList<QPair<qint64, QStringList>> copies;
    QTRY_VERIFY_WITH_TIMEOUT(!(copies = CopiesOf(copyExe)).isEmpty(), kWindowWaitMs);
    QCOMPARE(copies.size(), 1);
    QCOMPARE(copies.first().second,
             (QStringList{copyExe, QStringLiteral("/StartupCopy"), QStringLiteral("/DelDir=") + m_install}));
    const qint64 copyPid = copies.first().first;

    const QString window = WaitForWindow(QStringLiteral("CUnstallDlg"));
    QVERIFY2(!window.isEmpty(), "no window");
    QCOMPARE(WindowGeometry(window).size(), layout.windowSize);
    // The answers are laid out a moment after the window shows.
    QVERIFY(WaitForArea(window, layout.answerRect, Painted));
    Screenshot(window, QStringLiteral("e2e-asking"));

    // An answer with text, Continue, Yes.
    const QImage beforeClick = Grab(window);
    QVERIFY(!beforeClick.isNull());
    Click(window, layout.answer);
    // The text box shows on the click, where the next answer was.
    QVERIFY(WaitForArea(window, layout.textBoxRect,
                        [&](const QImage& area) { return area != beforeClick.copy(layout.textBoxRect); }));
    Click(window, layout.textBox);
    Xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    Xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), kAnswerText});
    Click(window, layout.continueButton);
    const QString confirm = WaitForWindow(QStringLiteral("Dialog"));
    QVERIFY2(!confirm.isEmpty(), "no confirmation");
    Screenshot(confirm, QStringLiteral("e2e-confirmation"));
    ClickInBox(confirm, layout.boxYes);

    // The feedback goes at Continue, the report near the end, then the uninstall program runs;
    // the uninstall page opens on the finish page.
    QVERIFY(m_server.waitForRequests(1, kRunWaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(Requests(QStringLiteral("/submitFeedback")) == 1, kRunWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(Requests(QStringLiteral("/reportGuestUninstall")) == 1, kRunWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(m_install), kRunWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!OpenedAddresses().isEmpty(), kRunWaitMs);
    // The finish page paints after the address is handed over.
    QVERIFY(WaitForArea(window, layout.closeRect, Painted));
    Screenshot(window, QStringLiteral("e2e-finished"));
    Click(window, layout.closeButton);
    QTRY_VERIFY_WITH_TIMEOUT(!ProcessAlive(copyPid), kRunWaitMs);
    // The script removes the copy a little after the copy has ended.
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(CopyDir()), kRunWaitMs);

    // What reached the service.
    QJsonObject feedback;
    for (const STRecordedRequest& request : m_server.requests()) {
        if (request.path == QLatin1String("/submitFeedback"))
            feedback = QJsonDocument::fromJson(request.body).object();
    }
    QVERIFY2(QJsonDocument(feedback).toJson().contains(kAnswerText.toUtf8()), QJsonDocument(feedback).toJson());
    QCOMPARE(Requests(QStringLiteral("/reportMemberUninstall")), 0);
    const QStringList opened = OpenedAddresses();
    QCOMPARE(opened.size(), 1);
    const QUrlQuery query{QUrl(opened.first())};
    QVERIFY2(opened.first().startsWith(m_server.origin()), qPrintable(opened.first()));
    QCOMPARE(query.queryItemValue(QStringLiteral("key")), QStringLiteral("unin_regular"));
    QVERIFY(query.hasQueryItem(QStringLiteral("lang")));
    QCOMPARE(query.queryItemValue(QStringLiteral("custom")), QStringLiteral("fake-install"));

    // The tree: exactly the product and its desktop entry went; nothing else changed; only
    // the lock, the icon cache, the emptied copy parent and the toolkit's caches came.
    const QMap<QString, QString> after = Snapshot(m_box->root());
    const QString installRel = m_install.mid(m_box->root().size() + 1);
    const QString entryRel = desktopEntry.mid(m_box->root().size() + 1);
    const QString tempRel = m_temp.mid(m_box->root().size() + 1);
    QStringList unexpected;
    for (auto it = m_before.cbegin(); it != m_before.cend(); ++it) {
        const bool product =
            it.key() == installRel || it.key().startsWith(installRel + QLatin1Char('/')) || it.key() == entryRel;
        if (product && after.contains(it.key()))
            unexpected << QStringLiteral("kept: ") + it.key();
        if (!product && !after.contains(it.key()))
            unexpected << QStringLiteral("removed: ") + it.key();
        if (!product && after.contains(it.key()) && after.value(it.key()) != it.value())
            unexpected << QStringLiteral("changed: ") + it.key();
    }
    const QRegularExpression allowed(
        QStringLiteral("^(runtime/cantora-instance-[^/]*\\.lock|home/\\.cache(/.*)?|home/\\.config/QtProject\\.conf|"
                       "opened\\.txt|")
        + QRegularExpression::escape(tempRel) + QStringLiteral("/_uninstall_temp_00|")
        + QRegularExpression::escape(tempRel) + QStringLiteral("/uninstall(/.*)?)$"));
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (!m_before.contains(it.key()) && !allowed.match(it.key()).hasMatch())
            unexpected << QStringLiteral("added: ") + it.key();
    }
    QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join(QLatin1Char('\n'))));

    // The recommended products' icons came from the service.
    QVERIFY(Requests(QStringLiteral("/icons/1.png")) >= 1);
    QVERIFY(Requests(QStringLiteral("/icons/2.png")) >= 1);
}

void TestUninstallerE2E::rows_data()
{
    QTest::addColumn<QString>("appName");
    QTest::addColumn<bool>("configFetched");
    QTest::addColumn<QString>("action"); // what the user does
    QTest::addColumn<int>("launcherExit");
    QTest::addColumn<bool>("removed");     // the product went
    QTest::addColumn<bool>("copyRemoved"); // the temporary copy went

    QTest::newRow("fallback Yes") << "Cantora" << false << "box-yes" << 0 << true << true;
    QTest::newRow("fallback Esc") << "Cantora" << false << "box-esc" << 0 << false << false;
    QTest::newRow("window Cancel") << "Cantora" << true << "window-cancel" << 0 << false << false;
    QTest::newRow("product running") << "Cantora" << true << "product-running" << 0 << false << false;
    QTest::newRow("uninstall program fails") << "Cantora" << true << "failing-program" << 0 << false << false;
    QTest::newRow("second launcher during the countdown")
        << "Cantora" << true << "second-launcher" << 0 << true << true;
    // The uninstall program leaves an entry (exit 2): the failure state; the user clears the
    // cause and starts the uninstaller again from the same desktop entry, which finishes.
    QTest::newRow("something left, then a second run") << "Cantora" << true << "left-then-again" << 0 << true << true;
    for (const QString& bad : {QStringLiteral(".."), QString(), QStringLiteral("a/b")})
        QTest::addRow("AppName '%s'", qPrintable(bad)) << bad << true << "refused" << 1 << false << false;
}

void TestUninstallerE2E::rows()
{
    QFETCH(QString, appName);
    QFETCH(bool, configFetched);
    QFETCH(QString, action);
    QFETCH(int, launcherExit);
    QFETCH(bool, removed);
    QFETCH(bool, copyRemoved);

    const STLayout& layout = m_layout;
    m_appName = appName;
    QVERIFY(MakeInstall());
    if (!configFetched)
        m_server.setRoute("GET", QStringLiteral("/getPopoverConfig"), STResponse::Status(404));
    if (action == QLatin1String("failing-program"))
        QVERIFY(WriteFile(m_install + QStringLiteral("/Uninstaller/unins000.exe"),
                          "#!/bin/sh\nprintf ran > \"$OPENED_RECORD.failed\"\nexit 3\n"));

    // The test build of the program reads this configuration: a short countdown.
    const QByteArray origin = ServiceOrigins::DefaultOrigin(EService::ConfigService).toUtf8();
    const QString config = m_box->path(QStringLiteral("test-config.ini"));
    QVERIFY(WriteFile(config, "[App_Config]\nAppPid=318204\nAppName=" + appName.toUtf8()
                                  + "\nExeName=Cantora\nAppId={7B3E5C21-94AD-4F08-B6E2-1C5D8A0F3E97}\n"
                                    "UninstallCountDown=6\nCallUpUninstallExe=2\nUninstallUrlRegular="
                                  + origin + "/producturl?key=unin_regular&pid=318204\nGetConfigUrl=" + origin
                                  + "/getPopoverConfig?pid=p318204\nSubmitFeedbackUrl=" + origin
                                  + "/submitFeedback\n"));
    const QString program = m_install + QStringLiteral("/ZQUninstaller");
    QVERIFY(QFile::remove(program));
    QVERIFY(QFile::copy(QStringLiteral(UNINSTALLER_UNDER_TEST), program));
    const QString userNote = m_install + QStringLiteral("/Config/user-notes.txt");
    if (action == QLatin1String("left-then-again")) {
        // "Config" listed as a plain name (with the file the product put there) goes only
        // when empty; the user's note keeps it.
        const QString list = m_install + QStringLiteral("/Uninstaller/installed.txt");
        QByteArray bytes = ReadFile(list);
        QVERIFY(bytes.contains("\nConfig/\n"));
        bytes.replace("\nConfig/\n", "\nConfig/cardInfo.json\nConfig\n");
        QVERIFY(WriteFile(list, bytes));
        QVERIFY(WriteFile(userNote, "mine"));
    }

    if (action == QLatin1String("product-running")) {
        // This installation's product runs: its executable lies in the install folder.
        const QString exe = m_install + QStringLiteral("/Cantora");
        QVERIFY(QFile::remove(exe));
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), exe));
        m_product.start(exe, {QStringLiteral("120")});
        QVERIFY(m_product.waitForStarted());
    }
    m_before = Snapshot(m_box->root());

    QProcessEnvironment env = ChildEnvironment();
    env.insert(QStringLiteral("CANTORA_TEST_UNINSTALLER_CONFIG"), config);
    QProcess launcher;
    launcher.setProcessEnvironment(env);
    launcher.start(program, QStringList());
    QVERIFY(launcher.waitForStarted());

    if (action == QLatin1String("product-running") || action == QLatin1String("refused")) {
        // A box with one button; nothing else happens.
        const QString box = WaitForWindow(QStringLiteral("Dialog"));
        if (box.isEmpty())
            QFAIL(qPrintable(QStringLiteral("no box\n")
                             + StallReport(launcher.processId(), m_display, QStringLiteral("Dialog"))));
        Screenshot(box, QStringLiteral("e2e-box-")
                            + QString::fromLatin1(QTest::currentDataTag())
                                  .replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-")));
        PressKey(box, QStringLiteral("Escape"));
        QVERIFY(launcher.waitForFinished(kWindowWaitMs));
        QCOMPARE(launcher.exitCode(), launcherExit);
        QVERIFY(ProcessesOf(CopyDir() + QStringLiteral("/unins000.exe")).isEmpty());
    } else {
        QVERIFY(launcher.waitForFinished(kWindowWaitMs));
        QCOMPARE(launcher.exitCode(), launcherExit);
        const QString copyExe = CopyDir() + QStringLiteral("/unins000.exe");
        QList<QPair<qint64, QStringList>> copies;
        QTRY_VERIFY_WITH_TIMEOUT(!(copies = CopiesOf(copyExe)).isEmpty(), kWindowWaitMs);
        const qint64 copyPid = copies.first().first;

        if (action.startsWith(QLatin1String("box-"))) {
            const QString box = WaitForWindow(QStringLiteral("Dialog"));
            QVERIFY2(!box.isEmpty(), "no question");
            if (action == QLatin1String("box-yes")) {
                Screenshot(box, QStringLiteral("e2e-fallback-box"));
                ClickInBox(box, layout.boxYes);
                // The visible run ends with a box that tells the outcome.
                const QString outcome = WaitForWindow(QStringLiteral("Dialog"), kRunWaitMs, box);
                if (outcome.isEmpty())
                    QFAIL(qPrintable(QStringLiteral("no outcome box\n")
                                     + StallReport(copyPid, m_display, QStringLiteral("Dialog"))));
                QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(m_install), kRunWaitMs);
                Screenshot(outcome, QStringLiteral("e2e-fallback-outcome"));
                PressKey(outcome, QStringLiteral("Escape"));
            } else {
                PressKey(box, QStringLiteral("Escape"));
            }
        } else {
            const QString window = WaitForWindow(QStringLiteral("CUnstallDlg"));
            QVERIFY2(!window.isEmpty(), "no window");
            // The answers are laid out a moment after the window shows.
            QVERIFY(WaitForArea(window, layout.answerRect, Painted));
            if (action == QLatin1String("window-cancel")) {
                Click(window, layout.cancelButton);
            } else {
                Click(window, layout.continueButton);
                const QString confirm = WaitForWindow(QStringLiteral("Dialog"));
                QVERIFY2(!confirm.isEmpty(), "no confirmation");
                ClickInBox(confirm, layout.boxYes);
                if (action == QLatin1String("second-launcher")) {
                    QTRY_VERIFY_WITH_TIMEOUT(Requests(QStringLiteral("/submitFeedback")) == 1, kRunWaitMs);
                    QProcess second;
                    second.setProcessEnvironment(env);
                    second.start(program, QStringList());
                    QVERIFY(second.waitForFinished(kWindowWaitMs));
                    QCOMPARE(second.exitCode(), 255);
                    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(m_install), kRunWaitMs);
                    // Close is refused until the finish page, which opens the uninstall page.
                    QTRY_VERIFY_WITH_TIMEOUT(!OpenedAddresses().isEmpty(), kRunWaitMs);
                    QVERIFY(WaitForArea(window, layout.closeRect, Painted));
                } else if (action == QLatin1String("left-then-again")) {
                    // Everything but the folder with the user's note and the uninstaller's own
                    // files went; the window shows the failure state.
                    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(m_install + QStringLiteral("/skin")), kRunWaitMs);
                    QVERIFY(QFileInfo::exists(m_install + QStringLiteral("/ZQUninstaller")));
                    QVERIFY(QFileInfo::exists(m_install + QStringLiteral("/Uninstaller/installed.txt")));
                    QVERIFY(QFileInfo::exists(m_box->applicationsDir() + QStringLiteral("/welbrix-cantora.desktop")));
                    // The failure state paints after the program has ended.
                    QVERIFY(WaitForArea(window, layout.closeRect, Painted));
                    Screenshot(window, QStringLiteral("e2e-left"));
                    Click(window, layout.closeButton);
                    QTRY_VERIFY_WITH_TIMEOUT(!ProcessAlive(copyPid), kRunWaitMs);

                    // The user moves the note away and starts the uninstaller again, from the
                    // same desktop entry.
                    QVERIFY(QFile::remove(userNote));
                    QCOMPARE(DesktopExec(), program);
                    QProcess again;
                    again.setProcessEnvironment(env);
                    again.start(DesktopExec(), QStringList());
                    QVERIFY(again.waitForFinished(kWindowWaitMs));
                    QCOMPARE(again.exitCode(), 0);
                    QList<QPair<qint64, QStringList>> next;
                    QTRY_VERIFY_WITH_TIMEOUT(!(next = CopiesOf(copyExe)).isEmpty(), kWindowWaitMs);
                    const qint64 nextPid = next.first().first;
                    // The first window's process has ended: any window now is the second
                    // one (the display may hand out the same id again).
                    const QString second = WaitForWindow(QStringLiteral("CUnstallDlg"));
                    QVERIFY2(!second.isEmpty(), "no window on the second run");
                    QVERIFY(WaitForArea(second, layout.answerRect, Painted));
                    Click(second, layout.continueButton);
                    const QString confirmAgain = WaitForWindow(QStringLiteral("Dialog"));
                    QVERIFY2(!confirmAgain.isEmpty(), "no confirmation on the second run");
                    ClickInBox(confirmAgain, layout.boxYes);
                    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(m_install), kRunWaitMs);
                    QVERIFY(!QFileInfo::exists(m_box->applicationsDir() + QStringLiteral("/welbrix-cantora.desktop")));
                    // "Uninstalled successfully": the finish page opens the uninstall page.
                    QTRY_VERIFY_WITH_TIMEOUT(!OpenedAddresses().isEmpty(), kRunWaitMs);
                    QVERIFY(WaitForArea(second, layout.closeRect, Painted));
                    Screenshot(second, QStringLiteral("e2e-second-run-finished"));
                    Click(second, layout.closeButton);
                    QTRY_VERIFY_WITH_TIMEOUT(!ProcessAlive(nextPid), kRunWaitMs);
                    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(CopyDir()), kRunWaitMs);
                    return;
                } else {
                    // The failure state: the user reads it and closes the window.
                    QTRY_VERIFY_WITH_TIMEOUT(Requests(QStringLiteral("/reportGuestUninstall")) == 1, kRunWaitMs);
                    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_record + QStringLiteral(".failed")), kRunWaitMs);
                    // The failure state paints after the program has ended.
                    QVERIFY(WaitForArea(window, layout.closeRect, Painted));
                    Screenshot(window, QStringLiteral("e2e-failed"));
                }
                Click(window, layout.closeButton);
            }
        }
        QTRY_VERIFY_WITH_TIMEOUT(!ProcessAlive(copyPid), kRunWaitMs);
    }

    if (copyRemoved)
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(CopyDir()), kRunWaitMs);
    QCOMPARE(QFileInfo::exists(m_install), !removed);
    if (!removed) {
        // Nothing of the installation or anywhere else was removed or changed.
        const QMap<QString, QString> after = Snapshot(m_box->root());
        QStringList lost;
        for (auto it = m_before.cbegin(); it != m_before.cend(); ++it) {
            if (after.value(it.key()) != it.value())
                lost << it.key();
        }
        QVERIFY2(lost.isEmpty(), qPrintable(lost.join(QLatin1Char('\n'))));
        if (appName == QLatin1String("..") || appName.isEmpty() || appName.contains(QLatin1Char('/')))
            QVERIFY(!QFileInfo::exists(m_temp + QStringLiteral("/_uninstall_temp_00")));
    }
    if (!copyRemoved && action != QLatin1String("product-running") && action != QLatin1String("refused"))
        QVERIFY(QFileInfo::exists(CopyDir() + QStringLiteral("/unins000.exe")));
}

QTEST_MAIN(TestUninstallerE2E)
#include "tst_uninstaller_e2e.moc"
