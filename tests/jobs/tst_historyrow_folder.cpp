// The folder button of a finished row: the file manager on a private session bus is asked to
// show the file; without one that answers, the folder is opened as a URL.
#include "CHistoryInfoRW.h"
#include "CHistoryListView.h"
#include "CHistoryWidget.h"
#include "HistoryRig.h"
#include "TestHttpServer.h"
#include "platform/FileManager.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QPushButton>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/types.h>

namespace {

constexpr int kWaitMs = 20000;

// The file manager's side of the bus: records what it is asked to show; can be told to keep
// the caller waiting for ever.
class CFakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QList<QStringList> shown;
    bool silent = false;

public slots:
    void ShowItems(const QStringList& uris, const QString& /*startupId*/, const QDBusMessage& message)
    {
        shown << uris;
        if (silent)
            message.setDelayedReply(true);
    }
};

// Receives what QDesktopServices would open.
class CUrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened << url; }
};

pid_t g_busPid = 0;

} // namespace

class TestHistoryRowFolder : public QObject
{
    Q_OBJECT

    CTestHttpServer m_server;
    QTemporaryDir m_logDir;
    CFakeFileManager m_manager;
    CUrlCatcher m_catcher;
    QDBusConnection m_managerBus{QStringLiteral("none")};

    CHistoryWidget* doneRow(CHistoryRig& rig, const QString& name)
    {
        QSharedPointer<STHistoryInfo> job = rig.makeJob(name, QStringLiteral("Anna"), STATUS_DONE);
        return rig.showJob(job, true);
    }

    bool registerManager() { return m_managerBus.registerService(QStringLiteral("org.freedesktop.FileManager1")); }

private slots:
    void initTestCase()
    {
        QVERIFY2(g_busPid > 0, "no private session bus (dbus-daemon)");
        QVERIFY(m_logDir.isValid());
        CHistoryRig::InitProcess(m_logDir.path());
        QVERIFY(m_server.start());
        // The file manager sits on a connection of its own, so calls go through the daemon.
        m_managerBus = QDBusConnection::connectToBus(QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS")),
                                                     QStringLiteral("fake-file-manager"));
        QVERIFY(m_managerBus.isConnected());
        QVERIFY(m_managerBus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &m_manager,
                                            QDBusConnection::ExportAllSlots));
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_catcher, "open");
    }

    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-file-manager"));
        CDataBuriedPointManager::SetClient(nullptr);
        m_logDir.setAutoRemove(!QTest::currentTestFailed());
    }

    void init()
    {
        m_manager.shown.clear();
        m_manager.silent = false;
        m_catcher.opened.clear();
    }

    void fileManagerShowsTheFile()
    {
        QVERIFY(registerManager());
        CHistoryRig rig(m_server);
        QVERIFY(rig.isValid());
        // A name a shell would take apart.
        CHistoryWidget* row = doneRow(rig, QStringLiteral("a\"; touch x; \" b"));
        const QString path = row->GetData()->filepath;
        Part<QPushButton>(row, "open_file_path")->click();
        QTRY_COMPARE_WITH_TIMEOUT(m_manager.shown.size(), 1, kWaitMs);
        QCOMPARE(m_manager.shown.first(), QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)});
        QCOMPARE(QUrl(m_manager.shown.first().first()).toLocalFile(), path);
        QVERIFY(rig.events().contains("AI_Cover-Open_File"));
        // Nothing else is opened once the manager answered.
        QCOMPARE(m_catcher.opened, QList<QUrl>());
    }

    void noFileManagerOpensTheFolder()
    {
        m_managerBus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
        CHistoryRig rig(m_server);
        QVERIFY(rig.isValid());
        CHistoryWidget* row = doneRow(rig, QStringLiteral("Song"));
        Part<QPushButton>(row, "open_file_path")->click();
        QTRY_COMPARE_WITH_TIMEOUT(m_catcher.opened.size(), 1, kWaitMs);
        QCOMPARE(m_catcher.opened.first(), QUrl::fromLocalFile(QFileInfo(row->GetData()->filepath).absolutePath()));
        QCOMPARE(m_manager.shown.size(), 0);
    }

    // A file manager that never answers: the folder is opened after the bound, and the GUI
    // thread was never held meanwhile.
    void silentFileManagerFallsBack()
    {
        QVERIFY(registerManager());
        m_manager.silent = true;
        CHistoryRig rig(m_server);
        QVERIFY(rig.isValid());
        CHistoryWidget* row = doneRow(rig, QStringLiteral("Song"));
        QElapsedTimer clock;
        clock.start();
        Part<QPushButton>(row, "open_file_path")->click();
        QVERIFY2(clock.elapsed() < Platform::kShowItemsTimeoutMs, "the click waited for the file manager");
        QTRY_COMPARE_WITH_TIMEOUT(m_catcher.opened.size(), 1, kWaitMs);
        QCOMPARE(m_manager.shown.size(), 1);
        m_managerBus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    }
};

// A private session bus for the whole run, started before Qt can connect to any other.
int main(int argc, char** argv)
{
    FILE* daemon = popen("dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1", "r");
    if (daemon) {
        char address[1024] = {};
        char pid[64] = {};
        if (fgets(address, sizeof address, daemon) && fgets(pid, sizeof pid, daemon)) {
            QByteArray value(address);
            qputenv("DBUS_SESSION_BUS_ADDRESS", value.trimmed());
            g_busPid = static_cast<pid_t>(std::atoi(pid));
        }
        pclose(daemon);
    }
    int result = 0;
    {
        QApplication app(argc, argv);
        TestHistoryRowFolder test;
        result = QTest::qExec(&test, argc, argv);
    }
    if (g_busPid > 0)
        kill(g_busPid, SIGTERM);
    return result;
}

#include "tst_historyrow_folder.moc"
