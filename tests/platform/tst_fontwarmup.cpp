// The font configuration read on a thread of its own while the application object is made, as
// the program starts: the GUI thread then finds the system's fonts as it would without it.
#include "platform/FontWarmUp.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QtTest>

#include <memory>

class TestFontWarmUp : public QObject
{
    Q_OBJECT

private slots:
    void fontsFoundAsWithoutIt()
    {
        // tools/install-deps installs the DejaVu fonts.
        QVERIFY(QFontDatabase().families().contains(QStringLiteral("DejaVu Sans")));
        const QFont font(QStringLiteral("DejaVu Sans"), 12);
        QCOMPARE(QFontInfo(font).family(), QStringLiteral("DejaVu Sans"));
        QVERIFY(QFontMetrics(font).horizontalAdvance(QStringLiteral("Cantora")) > 0);
    }

    void joinedOnceAndWhenGone()
    {
        // A second load finds the configuration in place; Join after Join returns at once.
        Platform::FontWarmUp again;
        again.Join();
        again.Join();
        // Gone while its load may still run: waited for, not left behind.
        for (int i = 0; i < 8; ++i)
            std::make_unique<Platform::FontWarmUp>().reset();
        QVERIFY(!QFontDatabase().families().isEmpty());
    }
};

int main(int argc, char** argv)
{
    // As the program does: the load starts before the application object and is joined
    // before it goes.
    Platform::FontWarmUp warmUp;
    QGuiApplication app(argc, argv);
    const auto join = qScopeGuard([&warmUp]() { warmUp.Join(); });
    TestFontWarmUp test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fontwarmup.moc"
