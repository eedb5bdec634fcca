// Configuration, install data, channel files, version and address handling of the uninstaller.
#include "CConfigMgr.h"
#include "CDesktopServices.h"
#include "ChannelFile.h"
#include "FileVersion.h"
#include "NamedPipe.h"
#include "ResPaths.h"
#include "ServiceOrigins.h"
#include "TestPaths.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kAddressKeys[] = {"UninstallUrlRegular", "UninstallUrlVIP", "UpgradeUrl",   "BuyNowUrl",
                                    "ContactSupportUrl",   "MoreProductsUrl", "GetConfigUrl", "SubmitFeedbackUrl"};

// The order here is a contract: builtInConfiguration compares this list item by item with its
// expected one, so a getter moved or added here must move there too.
QStringList Addresses(const CConfigMgr& config)
{
    return {config.GetUninstallUrlRegular(), config.GetUninstallUrlVIP(),   config.GetUpgradeUrl(),
            config.GetBuyNowUrl(),           config.GetContactSupportUrl(), config.GetMoreProductsUrl(),
            config.GetConfigUrl(),           config.GetSubmitFeedbackUrl()};
}

// Creates or truncates the file and reports success only when the whole array was taken, so a
// short write counts as a failure. An empty array writes 0 bytes, which equals its size, and so
// leaves an empty file and returns true. The file is closed on return, so the code under test can
// read it straight away.
bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Restores an environment variable when the test ends.
class CEnvGuard
{
public:
    // Takes the value at construction, so the guard must stand before the first qputenv of the
    // test. Only the pointer to the name is kept, so the name must outlive the guard.
    explicit CEnvGuard(const char* name)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {}
    ~CEnvGuard()
    {
        // A variable that was set but empty goes back to empty, and one that was unset is removed
        // again. The old value alone could not tell the two apart, since qgetenv gives an empty
        // array for both.
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

// A record whose texts are non-empty and whose flag is true. Loading over it separates three
// results: values taken from the file, values cleared to empty or false, and a record left
// untouched.
STUninstallData Sentinel()
{
    STUninstallData data;
    data.member_request = QStringLiteral("keep-member");
    data.guest_request = QStringLiteral("keep-guest");
    data.guest_uuid = QStringLiteral("keep-uuid");
    data.email = QStringLiteral("keep@example.com");
    data.pid = QStringLiteral("keep-pid");
    data.is_vip = true;
    return data;
}

} // namespace

// Drives the uninstaller's helpers with real files, pipes, links and folders and checks both the
// values they return and the defaults they fall back to. Qt Test runs each private slot, once for
// each row when a matching "_data" slot exists, with init before and cleanup after each run. The
// configuration tests share the one CConfigMgr object, so a test loads or sets the state it needs
// before it checks it, and cleanup loads the built-in configuration again. Files go into a
// temporary folder made for that run.
class TestUninstConfig : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void builtInConfiguration();
    void builtInFileForm();
    void originOverride();
    void configurationTable_data();
    void configurationTable();
    void configurationFileKinds_data();
    void configurationFileKinds();

    void installData_data();
    void installData();
    void installDataFromFifoDoesNotHang();

    void channel_data();
    void channel();
    void channelWithSystemClock();

    void fileVersion_data();
    void fileVersion();
    void builtBinariesCarryVersions();

    void resources();
    void replaceImageUrlPrefix();
    void readStyleSheet_data();
    void readStyleSheet();

    void openUrl_data();
    void openUrl();
    void openUrlThroughHandler();

private:
    QTemporaryDir* m_dir = nullptr;
};

void TestUninstConfig::init()
{
    // A new folder for each data row, not just for each test function. Rows may therefore reuse
    // names such as config.ini or install without meeting a pipe, link or folder left by the row
    // before.
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
}

void TestUninstConfig::cleanup()
{
    // Has to be decided before the delete below, because the destructor of QTemporaryDir removes
    // the folder. After a failure the folder stays on disk and its path is printed for inspection.
    m_dir->setAutoRemove(!QTest::currentTestFailed());
    if (QTest::currentTestFailed())
        qInfo() << "kept" << m_dir->path();
    delete m_dir;
    m_dir = nullptr;
    // The configuration object outlives the test. Guards that are local to a test function have
    // already run their destructors here, so this load sees the restored environment.
    CConfigMgr::GetInstance()->LoadConfig();
}

void TestUninstConfig::builtInConfiguration()
{
    CConfigMgr* config = CConfigMgr::GetInstance();
    config->LoadConfig();
    QCOMPARE(config->GetAppName(), QStringLiteral("Cantora"));
    QCOMPARE(config->GetExeName(), QStringLiteral("Cantora"));
    QCOMPARE(config->GetBrandName(), QStringLiteral("Welbrix"));
    // Only the form of the id is checked, exactly six digits; the addresses below are then built
    // from whatever value was loaded.
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{6}$")).match(config->GetAppPid()).hasMatch());
    // Braces around upper-case hexadecimal groups of 8, 4, 4, 4 and 12 digits. Lower-case digits
    // or missing braces fail.
    QVERIFY(QRegularExpression(QStringLiteral("^\\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\}$"))
                .match(config->GetAppId())
                .hasMatch());
    // Fields and getters are compared separately, so a getter that adjusts or replaces the stored
    // number would show up.
    QCOMPARE(config->m_uninstallCountDown, 15);
    QCOMPARE(config->m_callUpUninstallExe, 3);
    QCOMPARE(config->GetUninstallCountDown(), 15);
    QCOMPARE(config->GetCallUpUninstallExe(), 3);

    // The pid and the service origin are read at run time, so the expected addresses follow the
    // loaded id and the origin in force. Items stand in the order of Addresses(). The popover
    // address puts a "p" before the id: pid 318204 would give "pid=p318204". The feedback address
    // takes no query at all.
    const QString pid = config->GetAppPid();
    const QString service = ServiceOrigins::Origin(ServiceOrigins::EService::ConfigService);
    const QStringList expected = {service + "/producturl?key=unin_regular&pid=" + pid,
                                  service + "/producturl?key=unin_vip&pid=" + pid,
                                  service + "/producturl?key=unin_download&pid=" + pid,
                                  service + "/producturl?key=unin_purchase&pid=" + pid,
                                  service + "/producturl?key=support&pid=" + pid,
                                  service + "/producturl?key=home&pid=" + pid,
                                  service + "/getPopoverConfig?pid=p" + pid,
                                  service + "/submitFeedback"};
    QCOMPARE(Addresses(*config), expected);

    // The executable path is the install folder, a slash and the ExeName. The blank in the folder
    // name must come through as it is, neither quoted nor escaped.
    config->SetInstallDir(QStringLiteral("/opt/some where"));
    QCOMPARE(config->GetExePath(), QStringLiteral("/opt/some where/Cantora"));
    // An empty folder is accepted and read back as empty. It also stops the made-up folder from
    // staying in the shared object.
    config->SetInstallDir(QString());
    QCOMPARE(config->GetInstallDir(), QString());
}

void TestUninstConfig::builtInFileForm()
{
    // Read first as raw bytes, because QSettings would hide the line endings that this test is
    // about.
    const QString path = GetConfResPath() + QStringLiteral("/config.ini");
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Every line ends with CR LF; comment lines hold no "=".
    const QList<QByteArray> lines = bytes.split('\n');
    // Splitting at the line feed leaves an empty last piece only when the file ends with one:
    // "a\r\nb\r\n" gives "a\r", "b\r" and "". A last line without its ending fails here.
    QVERIFY(lines.last().isEmpty());
    // Stops before the last piece, which is the empty rest after the final line feed and has no
    // carriage return.
    for (int i = 0; i + 1 < lines.size(); ++i) {
        QVERIFY2(lines.at(i).endsWith('\r'), lines.at(i).constData());
        // QSettings uses ";" as its comment mark, so a "#" line with an equals sign would be read
        // as a key with a value.
        if (lines.at(i).startsWith('#'))
            QVERIFY2(!lines.at(i).contains('='), lines.at(i).constData());
    }
    QSettings settings(path, QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("App_Config"));
    QStringList keys = settings.childKeys();
    // Both lists are sorted, so the order in the file is free while a missing, extra or misspelt
    // key still fails the comparison.
    keys.sort();
    QStringList expected = {"AppPid",
                            "BrandName",
                            "AppName",
                            "ExeName",
                            "AppId",
                            "UninstallCountDown",
                            "CallUpUninstallExe",
                            "UpgradeUrl",
                            "BuyNowUrl",
                            "ContactSupportUrl",
                            "UninstallUrlRegular",
                            "UninstallUrlVIP",
                            "MoreProductsUrl",
                            "GetConfigUrl",
                            "SubmitFeedbackUrl"};
    expected.sort();
    QCOMPARE(keys, expected);
}

void TestUninstConfig::originOverride()
{
    // Declared before the variable is changed, so that it records the value from before the test
    // and puts it back even when a check returns early.
    CEnvGuard guard(ServiceOrigins::EnvironmentVariable(ServiceOrigins::EService::ConfigService));
    const QString builtIn = ServiceOrigins::DefaultOrigin(ServiceOrigins::EService::ConfigService);
    // The trailing slash is deliberate input: the exact comparison below expects one slash between
    // port and path, so joining the two must not double it.
    qputenv(ServiceOrigins::EnvironmentVariable(ServiceOrigins::EService::ConfigService), "http://127.0.0.1:4321/");

    CConfigMgr* config = CConfigMgr::GetInstance();
    // Loaded after the variable is set, so the check holds whether the origin is applied while
    // loading or while reading an address.
    config->LoadConfig();
    for (const QString& address : Addresses(*config))
        QVERIFY2(address.startsWith(QStringLiteral("http://127.0.0.1:4321/")), qPrintable(address));
    QCOMPARE(config->GetConfigUrl(),
             QStringLiteral("http://127.0.0.1:4321/getPopoverConfig?pid=p") + config->GetAppPid());

    // Only addresses of the configuration service move; a look-alike host stays.
    const QString ini = m_dir->filePath(QStringLiteral("config.ini"));
    // The first address begins with the built-in origin but goes on with more host name, so a
    // plain prefix test would wrongly move it. The second has a slash right after the origin and
    // must move to port 4321 with path and query kept. The third belongs to another host.
    QVERIFY(WriteBytes(ini, "[App_Config]\r\nUpgradeUrl=" + builtIn.toUtf8() + ".evil.example/x?key=a\r\nBuyNowUrl="
                                + builtIn.toUtf8() + "/buy?key=b\r\nMoreProductsUrl=https://other.example/y\r\n"));
    config->LoadConfigFile(ini);
    QCOMPARE(config->GetUpgradeUrl(), builtIn + QStringLiteral(".evil.example/x?key=a"));
    QCOMPARE(config->GetBuyNowUrl(), QStringLiteral("http://127.0.0.1:4321/buy?key=b"));
    QCOMPARE(config->GetMoreProductsUrl(), QStringLiteral("https://other.example/y"));
}

// Expected results when the two numbers are missing, odd or in conflict. A pair is kept when the
// call-up is at least 2 and not greater than the length; the defaults are 15 and 3.
void TestUninstConfig::configurationTable_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("countDown");
    QTest::addColumn<int>("callUp");

    QTest::newRow("no group") << QByteArray("[Other]\r\nUninstallCountDown=9\r\n") << 15 << 3;
    QTest::newRow("both absent") << QByteArray("AppName=X\r\n") << 15 << 3;
    QTest::newRow("both set") << QByteArray("UninstallCountDown=20\r\nCallUpUninstallExe=5\r\n") << 20 << 5;
    // Blanks are trimmed both around a bare value and inside a quoted one.
    QTest::newRow("blanks around") << QByteArray("UninstallCountDown= 12 \r\nCallUpUninstallExe=\" 4\"\r\n") << 12 << 4;
    // The upper bound is inclusive: a call-up of 5 within a length of 5 is kept.
    QTest::newRow("call-up equals length") << QByteArray("UninstallCountDown=5\r\nCallUpUninstallExe=5\r\n") << 5 << 5;
    // The lowest call-up that is kept; the row with 1 further down falls back to the default.
    QTest::newRow("call-up 2") << QByteArray("UninstallCountDown=2\r\nCallUpUninstallExe=2\r\n") << 2 << 2;
    QTest::newRow("only length, default call-up fits") << QByteArray("UninstallCountDown=8\r\n") << 8 << 3;
    // The missing call-up becomes 3, which does not fit into a length of 2, so the length is given
    // up as well and both end at their defaults. With length 8 in the row above, 3 fits and 8
    // stays.
    QTest::newRow("only length, default call-up too late") << QByteArray("UninstallCountDown=2\r\n") << 15 << 3;
    // An empty value counts as a missing key and affects only itself: the length becomes 15, and
    // the call-up of 4 fits and is kept.
    QTest::newRow("empty length") << QByteArray("UninstallCountDown=\r\nCallUpUninstallExe=4\r\n") << 15 << 4;
    QTest::newRow("empty call-up") << QByteArray("UninstallCountDown=10\r\nCallUpUninstallExe=\r\n") << 10 << 3;
    QTest::newRow("not a number") << QByteArray("UninstallCountDown=abc\r\nCallUpUninstallExe=x1\r\n") << 15 << 3;
    // A number followed by text is refused as a whole; the leading 12 is not used.
    QTest::newRow("number with text") << QByteArray("UninstallCountDown=12s\r\n") << 15 << 3;
    QTest::newRow("length 0") << QByteArray("UninstallCountDown=0\r\nCallUpUninstallExe=3\r\n") << 15 << 3;
    QTest::newRow("negative length") << QByteArray("UninstallCountDown=-5\r\nCallUpUninstallExe=3\r\n") << 15 << 3;
    QTest::newRow("call-up 1") << QByteArray("UninstallCountDown=15\r\nCallUpUninstallExe=1\r\n") << 15 << 3;
    QTest::newRow("call-up 0") << QByteArray("UninstallCountDown=15\r\nCallUpUninstallExe=0\r\n") << 15 << 3;
    // 7 is greater than 6, so the pair is dropped together. The length goes back to 15 although 6
    // would be valid alone.
    QTest::newRow("call-up past length") << QByteArray("UninstallCountDown=6\r\nCallUpUninstallExe=7\r\n") << 15 << 3;
    // Too large for a 32-bit int. The result must be the default, not a wrapped or clamped number.
    QTest::newRow("overflowing") << QByteArray("UninstallCountDown=99999999999\r\n") << 15 << 3;
}

void TestUninstConfig::configurationTable()
{
    QFETCH(QByteArray, body);
    QFETCH(int, countDown);
    QFETCH(int, callUp);

    const QString ini = m_dir->filePath(QStringLiteral("config.ini"));
    // A body that opens with "[" brings its own group and is written as it is. Any other body is
    // placed under App_Config, after a comment line that the reader has to skip.
    const QByteArray text = body.startsWith('[') ? body : "# comment\r\n[App_Config]\r\n" + body;
    QVERIFY(WriteBytes(ini, text));
    CConfigMgr* config = CConfigMgr::GetInstance();
    config->LoadConfigFile(ini);
    QCOMPARE(config->m_uninstallCountDown, countDown);
    QCOMPARE(config->m_callUpUninstallExe, callUp);
    QCOMPARE(config->GetUninstallCountDown(), countDown);
    QCOMPARE(config->GetCallUpUninstallExe(), callUp);
    // Absent text keys are empty.
    QCOMPARE(config->GetAppPid(), QString());
    QCOMPARE(config->GetAppId(), QString());
    QCOMPARE(config->GetConfigUrl(), QString());
}

void TestUninstConfig::configurationFileKinds_data()
{
    // What stands at the configuration path: a file, a pipe nobody writes to, a folder, or a
    // good file grown past the size limit. Only the plain file is read; the others read as no
    // file, at once.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("appName");
    QTest::addColumn<int>("countDown");

    QTest::newRow("plain file") << "file"
                                << "Tester" << 20;
    QTest::newRow("named pipe") << "fifo"
                                << "" << 15;
    QTest::newRow("folder") << "folder"
                            << "" << 15;
    QTest::newRow("over the size limit") << "oversized"
                                         << "" << 15;
}

void TestUninstConfig::configurationFileKinds()
{
    QFETCH(QString, kind);
    QFETCH(QString, appName);
    QFETCH(int, countDown);

    const QString ini = m_dir->filePath(QStringLiteral("config.ini"));
    QByteArray body("[App_Config]\r\nAppName=Tester\r\nUninstallCountDown=20\r\n");
    if (kind == QLatin1String("fifo")) {
        // The pipe has no writer, so a plain blocking open for reading would wait here for ever.
        // The mode lets the owner read it, which rules out a permission error as the reason for
        // the empty result.
        QCOMPARE(::mkfifo(QFile::encodeName(ini).constData(), 0600), 0);
    } else if (kind == QLatin1String("folder")) {
        // mkpath makes a folder whose own name is config.ini.
        QVERIFY(QDir().mkpath(ini));
    } else {
        // The valid keys come first and the padding after them, so a reader that merely cut the
        // file at the limit would still find "Tester" and 20. The empty name and 15 expected for
        // this row show that the whole file is refused.
        if (kind == QLatin1String("oversized"))
            body += "# " + QByteArray(int(CConfigMgr::kMaxConfigBytes), 'x') + "\r\n";
        QVERIFY(WriteBytes(ini, body));
    }
    CConfigMgr* config = CConfigMgr::GetInstance();
    config->LoadConfigFile(ini);
    QCOMPARE(config->GetAppName(), appName);
    QCOMPARE(config->GetUninstallCountDown(), countDown);
    // No row sets the call-up, so the default applies even to the file that is read.
    QCOMPARE(config->GetCallUpUninstallExe(), CConfigMgr::kDefaultCallUp);
}

// The "read" column separates a file that was accepted, even if it yields only empty values, from
// one that was refused. For a refused file the email and vip columns are not used, since
// installData checks the sentinel instead.
void TestUninstConfig::installData_data()
{
    QTest::addColumn<QString>("kind"); // file, link, none, folder, oversized
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("read");
    QTest::addColumn<QString>("email");
    QTest::addColumn<bool>("vip");

    const QByteArray full = R"({"member_request":"http://127.0.0.1:1/m","guest_request":"http://127.0.0.1:1/g",)"
                            R"("guest_uuid":"u-1","email":"a@b.example","pid":"318204","is_vip":true})";
    QTest::newRow("member") << "file" << full << true << "a@b.example" << true;
    QTest::newRow("guest") << "file" << QByteArray(R"({"email":"","is_vip":false,"pid":"7"})") << true << "" << false;
    // Only a JSON boolean counts for is_vip; the text "true" reads as false, while the email in
    // the same object is still taken.
    QTest::newRow("is_vip as a string") << "file" << QByteArray(R"({"email":"x@y.example","is_vip":"true"})") << true
                                        << "x@y.example" << false;
    // Wrong types do not make the file invalid: the array reads as false and the number 7 as an
    // empty email.
    QTest::newRow("is_vip as an array") << "file" << QByteArray(R"({"is_vip":[true],"email":7})") << true << ""
                                        << false;
    // An empty object counts as read, so it clears the old record, unlike the empty file below,
    // which leaves it alone.
    QTest::newRow("empty object") << "file" << QByteArray("{}") << true << "" << false;
    // Well-formed JSON, but the top level must be an object; the object inside the array is not
    // searched for.
    QTest::newRow("top-level array") << "file" << QByteArray(R"([{"email":"a@b.example","is_vip":true}])") << false
                                     << "" << false;
    QTest::newRow("left-open array") << "file" << QByteArray(R"([{"email":"a@b.example")") << false << "" << false;
    QTest::newRow("damaged") << "file" << QByteArray(R"({"email":"a@b.example",)") << false << "" << false;
    // The length is given because the data starts with a zero byte, where a plain C string would
    // end at once.
    QTest::newRow("binary") << "file" << QByteArray("\x00\xff\xfe{", 4) << false << "" << false;
    QTest::newRow("empty file") << "file" << QByteArray() << false << "" << false;
    QTest::newRow("oversized") << "oversized" << full << false << "" << false;
    // The target holds the same good content as the "member" row, so the refusal can only come
    // from the link itself.
    QTest::newRow("a link to a good file") << "link" << full << false << "" << false;
    QTest::newRow("a folder") << "folder" << QByteArray() << false << "" << false;
    QTest::newRow("missing") << "none" << QByteArray() << false << "" << false;
}

void TestUninstConfig::installData()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, read);
    QFETCH(QString, email);
    QFETCH(bool, vip);

    const QString install = m_dir->filePath(QStringLiteral("install"));
    QVERIFY(QDir().mkpath(install));
    const QString path = install + QStringLiteral("/uninstall_data.json");
    if (kind == QLatin1String("file")) {
        QVERIFY(WriteBytes(path, bytes));
    } else if (kind == QLatin1String("oversized")) {
        // Valid JSON, padded past the cap.
        QVERIFY(WriteBytes(path, bytes + QByteArray(int(CConfigMgr::kMaxUninstallDataBytes), ' ')));
    } else if (kind == QLatin1String("link")) {
        const QString outside = m_dir->filePath(QStringLiteral("elsewhere.json"));
        QVERIFY(WriteBytes(outside, bytes));
        // The first argument is the target and the second the new link. The target lies outside
        // the install folder.
        QVERIFY(QFile::link(outside, path));
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path));
    }

    CConfigMgr* config = CConfigMgr::GetInstance();
    // The record is filled before loading, so that old values can be told from cleared ones. The
    // install folder has to be set before the load, which looks for the file in it.
    config->m_uninstallData = Sentinel();
    config->SetInstallDir(install);
    config->LoadUninstallData();
    const STUninstallData& data = config->m_uninstallData;
    if (!read) {
        // Nothing read: the record keeps what it held.
        QCOMPARE(data.email, Sentinel().email);
        QCOMPARE(data.guest_uuid, Sentinel().guest_uuid);
        QCOMPARE(data.is_vip, Sentinel().is_vip);
        return;
    }
    QCOMPARE(data.email, email);
    QCOMPARE(data.is_vip, vip);
    // Only this row carries all the members, so only here are the remaining texts compared with
    // real values.
    if (QTest::currentDataTag() == QLatin1String("member")) {
        QCOMPARE(data.member_request, QStringLiteral("http://127.0.0.1:1/m"));
        QCOMPARE(data.guest_request, QStringLiteral("http://127.0.0.1:1/g"));
        QCOMPARE(data.guest_uuid, QStringLiteral("u-1"));
        QCOMPARE(data.pid, QStringLiteral("318204"));
    } else {
        // Members that are missing or not strings are empty, not the old values.
        QCOMPARE(data.member_request, QString());
        QCOMPARE(data.guest_uuid, QString());
    }
}

// Reaching the comparison is half of the test: with no writer on the pipe, a blocking read would
// never return. The other half is that the old record stays as it was.
void TestUninstConfig::installDataFromFifoDoesNotHang()
{
    const QString install = m_dir->filePath(QStringLiteral("install"));
    QVERIFY(QDir().mkpath(install));
    QCOMPARE(::mkfifo(QFile::encodeName(install + QStringLiteral("/uninstall_data.json")).constData(), 0600), 0);
    CConfigMgr* config = CConfigMgr::GetInstance();
    config->m_uninstallData = Sentinel();
    config->SetInstallDir(install);
    config->LoadUninstallData();
    QCOMPARE(config->m_uninstallData.email, Sentinel().email);
}

// Two files, custom and domain, compete, and the older one wins. Links, folders and files over the
// cap do not compete at all, so the other file is taken even when it is newer.
void TestUninstConfig::channel_data()
{
    // Each file: its content (a null array: no file), its time relative to now (seconds),
    // and how it is laid out: "file", "link" (a link to a file of that content) or "big".
    QTest::addColumn<QByteArray>("custom");
    QTest::addColumn<int>("customAge");
    QTest::addColumn<QString>("customKind");
    QTest::addColumn<QByteArray>("domain");
    QTest::addColumn<int>("domainAge");
    QTest::addColumn<QString>("domainKind");
    QTest::addColumn<QString>("expected");

    // A null array means that no file is made. It differs from the QByteArray("") further down,
    // which is empty but not null and does make a file, of zero bytes.
    const QByteArray none;
    QTest::newRow("neither") << none << 0 << "file" << none << 0 << "file"
                             << "";
    QTest::newRow("custom alone") << QByteArray("c1") << 100 << "file" << none << 0 << "file"
                                  << "c1";
    QTest::newRow("domain alone") << none << 0 << "file" << QByteArray("d1") << 100 << "file"
                                  << "d1";
    QTest::newRow("domain older") << QByteArray("c1") << 50 << "file" << QByteArray("d1") << 100 << "file"
                                  << "d1";
    QTest::newRow("custom older") << QByteArray("c1") << 100 << "file" << QByteArray("d1") << 50 << "file"
                                  << "c1";
    // With equal times there is no older file, and the result is empty instead of a fixed
    // favourite.
    QTest::newRow("same second") << QByteArray("c1") << 60 << "file" << QByteArray("d1") << 60 << "file"
                                 << "";
    // An age of 0 is still accepted; the file need not be older than the clock's present second.
    QTest::newRow("made now") << QByteArray("c1") << 0 << "file" << none << 0 << "file"
                              << "c1";
    QTest::newRow("CRLF") << QByteArray("chan\r\n") << 10 << "file" << none << 0 << "file"
                          << "chan";
    // Carriage returns and line feeds are removed wherever they stand, not just at the end, so the
    // pieces are joined into "abcdef".
    QTest::newRow("inner breaks") << QByteArray("ab\r\ncd\nef\r") << 10 << "file" << none << 0 << "file"
                                  << "abcdef";
    // The explicit length keeps the zero byte and what follows it in the file. The channel ends
    // before that byte.
    QTest::newRow("zero byte") << QByteArray("ab\0cd", 5) << 10 << "file" << none << 0 << "file"
                               << "ab";
    QTest::newRow("UTF-8") << QByteArray("渠道-ü") << 10 << "file" << none << 0 << "file"
                           << QString::fromUtf8("渠道-ü");
    // The older file is chosen before its content is looked at, so an empty one gives an empty
    // channel and "d1" is not used in its place.
    QTest::newRow("empty file chosen") << QByteArray("") << 100 << "file" << QByteArray("d1") << 50 << "file"
                                       << "";
    QTest::newRow("older custom is a link") << QByteArray("c1") << 100 << "link" << QByteArray("d1") << 50 << "file"
                                            << "d1";
    QTest::newRow("only a link") << none << 0 << "file" << QByteArray("d1") << 100 << "link"
                                 << "";
    QTest::newRow("older custom too big") << QByteArray("c") << 100 << "big" << QByteArray("d1") << 50 << "file"
                                          << "d1";
    QTest::newRow("older custom is a folder") << QByteArray("c") << 100 << "folder" << QByteArray("d1") << 50 << "file"
                                              << "d1";
}

void TestUninstConfig::channel()
{
    QFETCH(QByteArray, custom);
    QFETCH(int, customAge);
    QFETCH(QString, customKind);
    QFETCH(QByteArray, domain);
    QFETCH(int, domainAge);
    QFETCH(QString, domainKind);
    QFETCH(QString, expected);

    // A fixed present time makes the ages exact: an age of 100 gives a file time of 1699999900,
    // whatever the machine's clock says.
    const qint64 now = 1700000000;
    const QString install = m_dir->filePath(QStringLiteral("install"));
    QVERIFY(QDir().mkpath(install));
    // Lays out one of the two files and returns false as soon as a step fails. A null content
    // succeeds without touching the disk.
    auto lay = [&](const QString& name, const QByteArray& content, int age, const QString& kind) {
        if (content.isNull())
            return true;
        const QString path = install + QLatin1Char('/') + name;
        QString written = path;
        if (kind == QLatin1String("link")) {
            // The link is made first and points to a target that does not exist yet; the bytes and
            // the time then go to the target. The test's clock follows the link, so the link
            // appears as old as its row says and cannot lose by its age.
            written = m_dir->filePath(name + QStringLiteral(".target"));
            if (!QFile::link(written, path))
                return false;
        } else if (kind == QLatin1String("folder")) {
            return QDir().mkpath(path);
        }
        // One byte over the cap, the smallest size that has to be refused; the row's own content
        // is not used.
        const QByteArray bytes =
            kind == QLatin1String("big") ? QByteArray(int(kMaxChannelFileBytes) + 1, 'x') : content;
        if (!WriteBytes(written, bytes))
            return false;
        // Opened again after writing, because setFileTime needs an open file and a later write
        // would renew the time. ReadWrite keeps the content, while WriteOnly alone would truncate
        // it.
        QFile file(written);
        return file.open(QIODevice::ReadWrite)
               && file.setFileTime(QDateTime::fromSecsSinceEpoch(now - age), QFileDevice::FileModificationTime);
    };
    QVERIFY(lay(QStringLiteral("custom"), custom, customAge, customKind));
    QVERIFY(lay(QStringLiteral("domain"), domain, domainAge, domainKind));

    STChannelClock clock;
    clock.now = [now] { return now; };
    // The file's own time as the test set it (a birth time cannot be set).
    clock.createdTime = [](const QString& path) { return QFileInfo(path).lastModified().toSecsSinceEpoch(); };
    QCOMPARE(ReadChannelFile(install, clock), expected);
}

// Uses the default clock, so the file's real time on this system takes part. With one file there
// is nothing to compare, and the result does not depend on how exact that time is. An empty
// install folder gives an empty channel.
void TestUninstConfig::channelWithSystemClock()
{
    const QString install = m_dir->filePath(QStringLiteral("install"));
    QVERIFY(QDir().mkpath(install));
    QCOMPARE(ReadChannelFile(install), QString());
    QVERIFY(WriteBytes(install + QStringLiteral("/domain"), "partner-7\r\n"));
    QCOMPARE(ReadChannelFile(install), QStringLiteral("partner-7"));
    QCOMPARE(ReadChannelFile(QString()), QString());
}

void TestUninstConfig::fileVersion_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");

    const QByteArray marker = QByteArray("ZQ-FILE-") + "VERSION:";
    // The marker stands behind 5000 other bytes, so looking at the start of the file is not
    // enough. The version runs up to the zero byte, and "tail" must not be part of it.
    QTest::newRow("marker") << (QByteArray(5000, '\x7f') + marker + "2.3.4.5" + '\0' + "tail") << "2.3.4.5";
    // The literal is split because a hexadecimal escape takes in all hex digits that follow, and
    // the "E" of "ELF" is one.
    QTest::newRow("no marker") << QByteArray("\x7f"
                                             "ELF plain binary")
                               << "";
    QTest::newRow("empty file") << QByteArray() << "";
    // Without a closing zero byte the version counts as incomplete, and the result is empty, not
    // "1.2".
    QTest::newRow("marker without end") << (marker + "1.2") << "";
}

void TestUninstConfig::fileVersion()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    const QString path = m_dir->filePath(QStringLiteral("Cantora"));
    QVERIFY(WriteBytes(path, bytes));
    QCOMPARE(GetFileVersion(path), expected);
    // Repeated with each row: a missing file and an empty path both give an empty string.
    QCOMPARE(GetFileVersion(m_dir->filePath(QStringLiteral("missing"))), QString());
    QCOMPARE(GetFileVersion(QString()), QString());
}

void TestUninstConfig::builtBinariesCarryVersions()
{
    // Reads the built programs, so both must exist in the binary folder before this test runs. The
    // uninstaller's version is compared literally and has to be changed here together with the
    // program's; for Cantora any non-empty version will do.
    QCOMPARE(GetFileVersion(TestPaths::BinPath(QStringLiteral("ZQUninstaller"))), QStringLiteral("1.0.1.1"));
    QVERIFY(!GetFileVersion(TestPaths::BinPath(QStringLiteral("Cantora"))).isEmpty());
}

void TestUninstConfig::resources()
{
    QCOMPARE(GetResRootPath(), QStringLiteral(":/res"));
    QCOMPARE(GetConfResPath(), QStringLiteral(":/res/conf"));
    QCOMPARE(GetImageResPath(), QStringLiteral(":/res/image"));
    QCOMPARE(GetLanguageResPath(), QStringLiteral(":/res/language"));
    QCOMPARE(GetQssResPath(), QStringLiteral(":/res/qss"));

    QFile sheet(GetQssResPath() + QStringLiteral("/ZQUninstaller.qss"));
    QVERIFY(sheet.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString text = QString::fromUtf8(sheet.readAll());
    QVERIFY(text.contains(QStringLiteral("font-family: 'Segoe UI, Microsoft YaHei UI, Leelawadee UI'")));
    QVERIFY(text.contains(QStringLiteral("font-size: 14px")));

    const QStringList images = {"logo.png",
                                "btn_close.png",
                                "btn_close_hover.png",
                                "radio_select.png",
                                "radio_noselect.png",
                                "radio_noselect_hover.png",
                                "upgrade_image.png",
                                "buynow_image.png",
                                "other_image.png",
                                "uninstall_finish.png"};
    // A QImage is null both when the resource is missing and when its data cannot be decoded, so
    // this covers the resource list and the pictures themselves.
    for (const QString& name : images) {
        const QImage image(GetImageResPath() + QLatin1Char('/') + name);
        QVERIFY2(!image.isNull(), qPrintable(name));
    }
    // Decoding this file needs Qt's ICO image plugin at run time.
    QVERIFY(!QImage(GetResRootPath() + QStringLiteral("/uninstaller.ico")).isNull());
}

void TestUninstConfig::replaceImageUrlPrefix()
{
    // The match is case-sensitive: "url(:/res/image" is replaced, also within border-image, while
    // "URL(" stays as it is. An empty prefix returns the sheet unchanged.
    const QString sheet = QStringLiteral("a{image:url(:/res/image/x.png)} b{image:URL(:/res/image/y.png)} "
                                         "c{border-image:url(:/res/image/z.png)}");
    QCOMPARE(ReplaceImageUrlPrefix(sheet, QString()), sheet);
    QCOMPARE(ReplaceImageUrlPrefix(sheet, QStringLiteral("/skin")),
             QStringLiteral("a{image:url(/skin/x.png)} b{image:URL(:/res/image/y.png)} "
                            "c{border-image:url(/skin/z.png)}"));
}

// A style sheet is taken only from a regular file within the cap, and a picture it names only
// when a regular file (or nothing) is there: Qt would open either by name and wait on a pipe.
void TestUninstConfig::readStyleSheet_data()
{
    QTest::addColumn<QString>("place");    // what is at the sheet's place
    QTest::addColumn<QString>("expected"); // "@": the test's folder
    QTest::addColumn<QStringList>("warnings");
    // The five rules cover the cases in turn. A picture that does not exist keeps its new path,
    // the pipe and the folder become an empty url with one warning each, the regular file keeps
    // its path, and an address outside :/res/image is not touched.
    QTest::newRow("regular file") << "file"
                                  << "a{image:url(@/gone.png)} b{image:url(\"\")} c{border-image:url(\"\")} "
                                     "d{image:url(@/pic.png)} e{image:url(:/res/other/x.png)}"
                                  << QStringList{"picture not used, not a regular file: .*/pipe.png$",
                                                 "picture not used, not a regular file: .*/folder.png$"};
    QTest::newRow("named pipe") << "pipe"
                                << "" << QStringList{"sheet not used, not a regular file"};
    QTest::newRow("folder") << "folder"
                            << "" << QStringList{"sheet not used, not a regular file"};
    QTest::newRow("one byte past the cap") << "past the cap"
                                           << "" << QStringList{"sheet not used, larger than 1048576 bytes"};
    QTest::newRow("eight gigabytes") << "huge"
                                     << "" << QStringList{"sheet not used, larger than 1048576 bytes"};
    QTest::newRow("built-in sheet") << "resource"
                                    << "resource" << QStringList();
}

void TestUninstConfig::readStyleSheet()
{
    QFETCH(QString, place);
    QFETCH(QString, expected);
    QFETCH(QStringList, warnings);
    // Each refusal says so once.
    for (const QString& warning : qAsConst(warnings))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
    const QString folder = m_dir->path();
    const QString path = folder + QStringLiteral("/sheet.qss");
    const QByteArray sheet = "a{image:url(:/res/image/gone.png)} b{image:url(:/res/image/pipe.png)} "
                             "c{border-image:url(:/res/image/folder.png)} d{image:url(:/res/image/pic.png)} "
                             "e{image:url(:/res/other/x.png)}";
    // The picture pipe exists in all rows, even where the sheet itself is refused, and is checked
    // at the end for having been opened.
    CNamedPipe picture(folder + QStringLiteral("/pipe.png"));
    QVERIFY(picture.made());
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/folder.png")));
    QVERIFY(WriteBytes(folder + QStringLiteral("/pic.png"), "png"));
    // Declared outside the branches, so that the sheet's pipe lives on until the final check; in
    // the other rows the pointer stays null.
    std::unique_ptr<CNamedPipe> pipe;
    if (place == QLatin1String("file")) {
        QVERIFY(WriteBytes(path, sheet));
    } else if (place == QLatin1String("pipe")) {
        pipe = std::make_unique<CNamedPipe>(path);
        QVERIFY(pipe->made());
    } else if (place == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path));
    } else if (place == QLatin1String("past the cap")) {
        // The padding brings the file to exactly the cap plus one: the sheet's size cancels out.
        // The blanks leave the sheet valid, so only its size can be the reason for the refusal.
        QVERIFY(WriteBytes(path, sheet + QByteArray(int(kMaxStyleSheetBytes) - sheet.size() + 1, ' ')));
    } else if (place == QLatin1String("huge")) {
        QVERIFY(WriteBytes(path, sheet));
        // Extends the file to 8589934592 bytes without writing them, which on common file systems
        // takes hardly any disk space. The size does not fit into 32 bits, so a check on a
        // narrowed number would go wrong.
        QVERIFY(::truncate(QFile::encodeName(path).constData(), 8LL << 30) == 0);
    }
    // Without a folder argument the built-in sheet must come back unchanged, compared with the
    // resource's own bytes.
    if (place == QLatin1String("resource")) {
        const QString builtIn = GetQssResPath() + QStringLiteral("/ZQUninstaller.qss");
        QFile file(builtIn);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(ReadStyleSheet(builtIn), QString::fromUtf8(file.readAll()));
        return;
    }
    // The data rows cannot know the temporary folder, so they write "@" where its path belongs.
    QCOMPARE(ReadStyleSheet(path, folder), QString(expected).replace(QLatin1Char('@'), folder));
    QVERIFY2(!picture.rescued() && !(pipe && pipe->rescued()), "a pipe was opened");
}

// The language and channel are added only when the address has a query with "key=" in it, language
// first. An empty channel adds no "custom" item at all.
void TestUninstConfig::openUrl_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("expected");

    const QString link = QStringLiteral("https://config.example/producturl?key=support&pid=318204");
    QTest::newRow("German with channel") << "German"
                                         << "partner-7" << link << link + "&lang=german&custom=partner-7";
    QTest::newRow("German without channel") << "German"
                                            << "" << link << link + "&lang=german";
    QTest::newRow("no query") << "German"
                              << "partner-7"
                              << "https://config.example/key=home"
                              << "https://config.example/key=home";
    QTest::newRow("query without key=") << "German"
                                        << "partner-7"
                                        << "https://example.org/page?id=3"
                                        << "https://example.org/page?id=3";
    QTest::newRow("key= is case-sensitive") << "German"
                                            << ""
                                            << "https://example.org/p?KEY=home"
                                            << "https://example.org/p?KEY=home";
    // An existing lang item is neither replaced nor detected; the new one is added behind it.
    QTest::newRow("lang already there") << "German"
                                        << ""
                                        << "https://config.example/producturl?key=home&lang=en"
                                        << "https://config.example/producturl?key=home&lang=en&lang=german";
    // Both values are percent-encoded: the blank becomes %20, "&" %26, "=" %3D and "#" %23. Left
    // raw, the "&" would start another item and the "#" would cut off the rest as a fragment.
    QTest::newRow("hostile channel") << "Chinese (Traditional)"
                                     << "a&lang=x y#z" << link
                                     << link + "&lang=chinese%20%28traditional%29&custom=a%26lang%3Dx%20y%23z";
}

void TestUninstConfig::openUrl()
{
    QFETCH(QString, language);
    QFETCH(QString, channel);
    QFETCH(QString, address);
    QFETCH(QString, expected);

    CDesktopServices services;
    QList<QUrl> opened;
    // Takes the place of the real opener, so no browser starts and the final address can be
    // inspected. The list is captured by reference and must outlive the calls.
    services.SetOpener([&opened](const QUrl& url) {
        opened << url;
        return true;
    });
    services.SetLanguage(language);
    services.SetChannel(channel);
    services.SetChannel(QString()); // an empty channel keeps the stored one
    // The language is stored in lower case when it is set, so "German" already reads back as
    // "german"; the channel keeps its case.
    QCOMPARE(services.GetLanguage(), language.toLower());
    QCOMPARE(services.GetChannel(), channel);

    services.openUrl(QUrl(address));
    QCOMPARE(opened.size(), 1);
    // Both sides pass through QUrl and are fully encoded, so a difference in notation alone does
    // not fail the test.
    QCOMPARE(opened.first().toString(QUrl::FullyEncoded), QUrl(expected).toString(QUrl::FullyEncoded));
    if (channel.contains(QLatin1Char('&'))) {
        // The hostile channel stays one value.
        const QUrlQuery query(opened.first());
        // Had the channel's "&lang=" been taken as query syntax, there would be two lang items.
        // Decoding custom must give back the whole channel.
        QCOMPARE(query.allQueryItemValues(QStringLiteral("lang")).size(), 1);
        QCOMPARE(query.queryItemValue(QStringLiteral("custom"), QUrl::FullyDecoded), channel);
    }
}

// Goes through Qt's static QDesktopServices::openUrl instead of the object's own method, once with
// http and once with https, to show that the handler covers both schemes. The second address has
// no query and arrives unchanged.
void TestUninstConfig::openUrlThroughHandler()
{
    CDesktopServices services;
    QList<QUrl> opened;
    services.SetOpener([&opened](const QUrl& url) {
        opened << url;
        return true;
    });
    services.SetLanguage(QStringLiteral("German"));
    services.SetChannel(QStringLiteral("c9"));
    services.RegisterUrlHandler();
    QVERIFY(QDesktopServices::openUrl(QUrl(QStringLiteral("http://config.example/producturl?key=home"))));
    QVERIFY(QDesktopServices::openUrl(QUrl(QStringLiteral("https://example.org/"))));
    // Done before the local object ends, because QDesktopServices keeps a plain pointer to the
    // handler and a later call would use a destroyed object.
    services.UnregisterUrlHandler();
    QCOMPARE(opened.size(), 2);
    QCOMPARE(opened.at(0).toString(),
             QStringLiteral("http://config.example/producturl?key=home&lang=german&custom=c9"));
    QCOMPARE(opened.at(1).toString(), QStringLiteral("https://example.org/"));
}

// Supplies main with the application object and the test run. The class is declared in a source
// file, so the moc output has to be included after it for its slots to be found.
QTEST_MAIN(TestUninstConfig)
#include "tst_uninstconfig.moc"
