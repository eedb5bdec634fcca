/*
 * Checks three helpers that need no GUI: text encryption with a 64-bit key, the reader that finds
 * a version marker inside a binary, and a singleton created under contention. The version tests
 * write files with the marker at chosen offsets, and the test program carries a marker of its own
 * to be read back. The singleton test relies on counters shared by all its threads and is good for
 * one run per process, as the counters are not reset.
 */
#include "CSimpleCrypt.h"
#include "CSingleton.h"
#include "CZQ_Base_File.h"
#include "ZQFileVersion.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

// Places a marker in this program itself. fileVersionOfOwnBinary() expects exactly this version,
// so the two have to change together.
ZQ_DEFINE_FILE_VERSION("9.8.7.6");

namespace {

// One counter for constructor runs, one for threads about to ask for the instance. Several threads
// touch them at once, hence atomic.
std::atomic<int> s_constructions{0};
std::atomic<int> s_callers{0};
const int kCallers = 16;

struct CSlowToBuild
{
    CSlowToBuild()
    {
        // Counted on entry, before the wait, so that a second construction running at the same
        // time is recorded too.
        ++s_constructions;
        // The first construction lasts until every thread has reached Instance(), so each
        // of them could construct a second one. A safety deadline keeps a broken run finite.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (s_callers.load() < kCallers && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    }
};

// Built from pieces: a whole marker literal in this binary would be read as its version.
QByteArray Marker(const QByteArray& version)
{
    return QByteArray("ZQ-FILE-") + "VERSION:" + version + '\0';
}

} // namespace

class TestZQFoundation : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void cryptRoundTrip_data();
    void cryptRoundTrip();
    void cryptRejectsWrongKeyAndDamage();
    void fileVersionOfOwnBinary();
    void fileVersion_data();
    void fileVersion();
    void singletonIsCreatedOnceAcrossThreads();

private:
    QTemporaryDir m_dir;
};

// A failing test keeps the folder for a look, and says where it is.
void TestZQFoundation::cleanup()
{
    if (QTest::currentTestFailed() && m_dir.autoRemove()) {
        m_dir.setAutoRemove(false);
        qInfo("kept %s", qPrintable(m_dir.path()));
    }
}

void TestZQFoundation::cryptRoundTrip_data()
{
    QTest::addColumn<quint64>("key");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << quint64(8317) << QString();
    QTest::newRow("ascii") << quint64(8317) << QStringLiteral("Jt5RbQ2wNcH8kYp3ZsLm7VxD");
    QTest::newRow("unicode") << quint64(0xFFFFFFFFFFFFFFFFull) << QStringLiteral("mot de passe \u00e9\u4e2d\U0001F3B5");
    QTest::newRow("key zero, long") << quint64(0) << QString(5000, QLatin1Char('x'));
}

void TestZQFoundation::cryptRoundTrip()
{
    QFETCH(quint64, key);
    QFETCH(QString, text);
    const CSimpleCrypt crypt(key);
    const QString sealed = crypt.encryptToString(text);
    // Even an empty text must give some output, so that it can be told from a failed encryption.
    QVERIFY(!sealed.isEmpty());
    // Every string contains the empty string, so the check makes sense only for a text with
    // content.
    if (!text.isEmpty())
        QVERIFY(!sealed.contains(text));
    QCOMPARE(crypt.decryptToString(sealed), text);
    // A fresh nonce each time: equal texts do not give equal output.
    QVERIFY(crypt.encryptToString(text) != sealed);
}

void TestZQFoundation::cryptRejectsWrongKeyAndDamage()
{
    const CSimpleCrypt crypt(8317);
    const QString sealed = crypt.encryptToString(QStringLiteral("secret value"));
    // A key that is off by one must give an empty result, not garbled text.
    QCOMPARE(CSimpleCrypt(8318).decryptToString(sealed), QString());
    QCOMPARE(CSimpleCrypt().decryptToString(sealed), QString());

    // Every single flipped byte of the payload is detected.
    QByteArray raw = QByteArray::fromBase64(sealed.toLatin1());
    // The damage is done to the decoded bytes, so that it reaches the payload itself and not the
    // Base64 around it. The XOR with 0x20 flips exactly one bit.
    for (int i = 0; i < raw.size(); ++i) {
        QByteArray damaged = raw;
        damaged[i] = char(damaged.at(i) ^ 0x20);
        QCOMPARE(crypt.decryptToString(QString::fromLatin1(damaged.toBase64())), QString());
    }
    QCOMPARE(crypt.decryptToString(sealed.left(sealed.size() / 2)), QString());
    QCOMPARE(crypt.decryptToString(QStringLiteral("not base64 at all!")), QString());
    // Valid Base64, but it decodes to just three bytes, so this tests a payload that is too short.
    QCOMPARE(crypt.decryptToString(QStringLiteral("AAAA")), QString());
}

void TestZQFoundation::fileVersionOfOwnBinary()
{
    QCOMPARE(CZQ_Base_File::GetFileVersion(QCoreApplication::applicationFilePath()), QStringLiteral("9.8.7.6"));
}

void TestZQFoundation::fileVersion_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");
    // The split rows count on the reader's blocks ending at this offset. With a block size that
    // does not divide 1 MiB they would pass without testing a split.
    const int block = 1024 * 1024;
    const QByteArray filler(block, 'x');
    const QByteArray marker = Marker("1.0.0.1");

    QTest::newRow("no marker") << (filler + filler) << QString();
    QTest::newRow("empty file") << QByteArray() << QString();
    QTest::newRow("at start") << (marker + filler) << QStringLiteral("1.0.0.1");
    QTest::newRow("near end") << (filler + filler + marker) << QStringLiteral("1.0.0.1");
    // The value is the number of marker bytes that still fit before the boundary: 1 cuts after the
    // first letter, 8 after "ZQ-FILE-", 16 just before the version and 20 inside it, after "1.0.".
    for (int cut : {1, 8, 16, 20}) {
        // The block boundary falls inside the marker or its version.
        const QByteArray before(block - cut, 'y');
        QTest::addRow("split %d", cut) << (before + marker + filler) << QStringLiteral("1.0.0.1");
    }
    // The bare marker text, as a reader's own search string would appear, is skipped.
    QTest::newRow("decoy then marker") << (Marker(QByteArray()) + filler + marker) << QStringLiteral("1.0.0.1");
    QTest::newRow("garbage version") << Marker("<script>") << QString();
    // chopped(1) removes the closing NUL here and in the row after next to it, so a version that
    // runs into the end of the file must be refused, long or short.
    QTest::newRow("unterminated") << (Marker(QByteArray(200, '1')).chopped(1)) << QString();
    QTest::newRow("marker at very end") << (filler + Marker("2.0").chopped(1)) << QString();
}

void TestZQFoundation::fileVersion()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    QVERIFY(m_dir.isValid());
    const QString path = m_dir.filePath(QStringLiteral("binary.bin"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), qint64(content.size()));
    // Closing writes out the buffered bytes; the reader opens the file by its path and could
    // otherwise find it incomplete.
    file.close();
    QCOMPARE(CZQ_Base_File::GetFileVersion(path), expected);
}

void TestZQFoundation::singletonIsCreatedOnceAcrossThreads()
{
    std::vector<std::thread> threads;
    // Sized before the threads start, so the vector never reallocates and each thread writes its
    // own element without a lock.
    std::vector<CSlowToBuild*> seen(kCallers, nullptr);
    for (size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, i]() {
            // Must come before Instance(): the constructor waits until all 16 threads are counted,
            // and counting afterwards would leave it waiting for its deadline.
            ++s_callers;
            seen[i] = CSingleton<CSlowToBuild>::Instance();
        });
    }
    // Joining first makes the pointers written by the threads visible here.
    for (std::thread& t : threads)
        t.join();
    QCOMPARE(s_constructions.load(), 1);
    for (CSlowToBuild* p : seen)
        QCOMPARE(p, seen.front());
    QVERIFY(seen.front() != nullptr);
    QCOMPARE(CZQ_Base_File::GetFileVersion(m_dir.filePath(QStringLiteral("missing"))), QString());
}

QTEST_GUILESS_MAIN(TestZQFoundation)
#include "tst_zqfoundation.moc"
