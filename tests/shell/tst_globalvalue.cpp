/*
 * Checks the CGlobalValue hub that the program's parts share, the registry of application fonts
 * and CentreWidget. The hub test lets eight threads ask for the instance at once and then looks at
 * where the object lives; the signature test pins the hub's signals by order and spelling. The
 * font test walks the registry through adding, failing, removing and clearing, while the centring
 * rows compare positions worked out for an 800 x 600 screen.
 */
#include "CGlobalValue.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMetaMethod>
#include <QMetaType>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

class TestGlobalValue : public QObject
{
    Q_OBJECT

private slots:
    // First: no other test may create the hub before the threads race for it.
    void oneHubWhenThreadsAskAtOnce();
    void signatures();
    void fontRegistry();
    void centreWidget_data();
    void centreWidget();
    void centreNullWidget();
};

void TestGlobalValue::oneHubWhenThreadsAskAtOnce()
{
    constexpr int kThreads = 8;
    // Plain threads joined with pthread_join, so the sanitizer sees every hand-over.
    std::atomic<int> waiting{kThreads};
    // Each thread writes only its own element and the vector is read after the joins, so it needs
    // no lock.
    std::vector<CGlobalValue*> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            // A starting gate: each thread counts itself in and spins until the last one has
            // arrived, so the eight calls below fall as close together as possible.
            waiting.fetch_sub(1);
            while (waiting.load() > 0)
                std::this_thread::yield();
            seen[size_t(i)] = CGlobalValue::GetInstance();
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    CGlobalValue* hub = CGlobalValue::GetInstance();
    QVERIFY(hub);
    for (CGlobalValue* other : seen)
        QCOMPARE(other, hub);
    // Whoever made it, it lives on the GUI thread, without a parent.
    QCOMPARE(hub->thread(), qApp->thread());
    QVERIFY(!hub->parent());
    QVERIFY(QMetaType::type("QSharedPointer<QPixmap>") != QMetaType::UnknownType);
}

void TestGlobalValue::signatures()
{
    const QMetaObject* meta = CGlobalValue::GetInstance()->metaObject();
    // The order matters, as moc numbers signals in the order of their declaration. A signal with a
    // default argument gets two entries, the full one and right behind it the clone without the
    // argument.
    const QList<QByteArray> expected{"SignalToImgThread()",
                                     "SignalShowMask()",
                                     "SignalCloseMask()",
                                     "SignalFilletStyle(bool)",
                                     "SignalShowNavigationButton(bool)",
                                     "SignalShowNavigationButton()"};
    // methodOffset() skips what the base class brings, so only the hub's own methods are counted;
    // a new signal or slot there needs a new entry in the list.
    QCOMPARE(meta->methodCount() - meta->methodOffset(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        const QMetaMethod method = meta->method(meta->methodOffset() + i);
        QCOMPARE(method.methodType(), QMetaMethod::Signal);
        QCOMPARE(method.methodSignature(), expected.at(i));
    }
    // The clone without an argument delivers the default, true.
    QSignalSpy spy(CGlobalValue::GetInstance(), SIGNAL(SignalShowNavigationButton(bool)));
    emit CGlobalValue::GetInstance()->SignalShowNavigationButton();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().first().toBool(), true);
}

void TestGlobalValue::fontRegistry()
{
    const QString real = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    QVERIFY2(QFile::exists(real), "fonts-dejavu-core is installed by tools/install-deps");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString notFont = dir.filePath(QStringLiteral("notes.ttf"));
    QFile file(notFont);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write("plain text, no font here\n") > 0);
    file.close();

    const int id = AddApplicationFont(real);
    QVERIFY(id >= 0);
    QVERIFY(QFontDatabase::applicationFontFamilies(id).contains(QStringLiteral("DejaVu Sans")));
    QCOMPARE(GetApplicationFonts().value(id), real);

    // A failure is recorded too, under -1.
    QCOMPARE(AddApplicationFont(notFont), -1);
    QCOMPARE(GetApplicationFonts().value(-1), notFont);

    const QMap<int, QString> before = GetApplicationFonts();
    // An id that was never handed out: the call must report failure and leave the registry as it
    // was.
    QVERIFY(!RemoveApplicationFont(id + 1000));
    QCOMPARE(GetApplicationFonts(), before);

    QVERIFY(RemoveApplicationFont(id));
    QVERIFY(!GetApplicationFonts().contains(id));
    // Removing one font leaves the failed entry under -1 in place; RemoveAllApplicationFonts below
    // clears that too.
    QVERIFY(GetApplicationFonts().contains(-1));

    QVERIFY(AddApplicationFont(real) >= 0);
    QVERIFY(RemoveAllApplicationFonts());
    QVERIFY(GetApplicationFonts().isEmpty());
    dir.setAutoRemove(!QTest::currentTestFailed());
}

void TestGlobalValue::centreWidget_data()
{
    QTest::addColumn<bool>("withParent");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("expected");
    // The parent: at (100, 50), 400 x 300.
    QTest::newRow("on its parent") << true << QSize(200, 100) << QPoint(200, 150);
    // Half of the free space on each axis: (800 - 200) / 2 = 300 and (600 - 100) / 2 = 250. With a
    // parent its own corner is added, so the row above has 100 + (400 - 200) / 2 = 200 across.
    QTest::newRow("on the screen") << false << QSize(200, 100) << QPoint(300, 250);
    // The free space is negative, (800 - 1000) / 2 = -100, and the result is not moved back onto
    // the screen.
    QTest::newRow("larger than the screen") << false << QSize(1000, 700) << QPoint(-100, -50);
    QTest::newRow("parent near the edge") << true << QSize(600, 100) << QPoint(0, 150);
}

void TestGlobalValue::centreWidget()
{
    QFETCH(bool, withParent);
    QFETCH(QSize, size);
    QFETCH(QPoint, expected);
    // The screen rows hold for this size only, so another screen fails here with a clear reason.
    QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry().size(), QSize(800, 600));

    QWidget parent;
    parent.setGeometry(100, 50, 400, 300);
    QWidget widget;
    widget.resize(size);
    const QString line = QStringLiteral("CentreWidget: QPoint(%1,%2)").arg(expected.x()).arg(expected.y());
    // This must come before the call. Besides hiding the line it checks it, since Qt Test fails a
    // test whose announced message never arrives.
    QTest::ignoreMessage(QtDebugMsg, qPrintable(line));
    CentreWidget(withParent ? &parent : nullptr, &widget);
    // The test never shows the widget itself; CentreWidget has to.
    QVERIFY(widget.isVisible());
    QCOMPARE(widget.pos(), expected);
}

void TestGlobalValue::centreNullWidget()
{
    QWidget parent;
    CentreWidget(&parent, nullptr);
    CentreWidget(nullptr, nullptr);
    // With no widget to place, the parent must not be shown in its stead.
    QVERIFY(!parent.isVisible());
}

QTEST_MAIN(TestGlobalValue)
#include "tst_globalvalue.moc"
