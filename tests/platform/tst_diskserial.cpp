// The disk's serial number: each place it may be recorded, on a laid-out copy of the kernel's
// block-device folder and the device manager's records; and this machine's own answer.
#include "platform/DiskSerial.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

bool Write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestDiskSerial : public QObject
{
    Q_OBJECT

private slots:
    // The root file system lies on the partition 8:1 of the disk 8:0 (or on the disk itself).
    void sources_data()
    {
        QTest::addColumn<bool>("partition");          // 8:1 is a partition of 8:0, else 8:0 is all
        QTest::addColumn<QByteArray>("ownRecord");    // the device manager's record of the device asked
        QTest::addColumn<QByteArray>("diskRecord");   // its record of the disk (8:0)
        QTest::addColumn<QByteArray>("deviceSerial"); // the kernel's <disk>/device/serial
        QTest::addColumn<QByteArray>("diskSerial");   // the kernel's <disk>/serial
        QTest::addColumn<QString>("expected");
        QTest::newRow("short serial first") << true << QByteArray("E:ID_SERIAL=Long_Name_S1\nE:ID_SERIAL_SHORT=S1\n")
                                            << QByteArray() << QByteArray() << QByteArray() << "S1";
        QTest::newRow("long serial when no short one")
            << true << QByteArray("E:ID_SERIAL=Long_Name_S1\n") << QByteArray() << QByteArray() << QByteArray()
            << "Long_Name_S1";
        QTest::newRow("a partition's is its disk's")
            << true << QByteArray("E:ID_FS_TYPE=ext4\n") << QByteArray("E:ID_SERIAL_SHORT=DISK7\n") << QByteArray()
            << QByteArray() << "DISK7";
        QTest::newRow("the kernel's device serial")
            << true << QByteArray() << QByteArray() << QByteArray(" K-42 \n") << QByteArray("other") << "K-42";
        QTest::newRow("the kernel's disk serial")
            << true << QByteArray() << QByteArray() << QByteArray() << QByteArray("VD-9\n") << "VD-9";
        QTest::newRow("a whole disk") << false << QByteArray() << QByteArray() << QByteArray("WHOLE\n") << QByteArray()
                                      << "WHOLE";
        QTest::newRow("recorded nowhere") << true << QByteArray() << QByteArray() << QByteArray() << QByteArray() << "";
    }

    void sources()
    {
        QFETCH(bool, partition);
        QFETCH(QByteArray, ownRecord);
        QFETCH(QByteArray, diskRecord);
        QFETCH(QByteArray, deviceSerial);
        QFETCH(QByteArray, diskSerial);
        QFETCH(QString, expected);

        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString records = root.path() + QStringLiteral("/udev");
        const QString blocks = root.path() + QStringLiteral("/dev-block");
        const QString disk = root.path() + QStringLiteral("/devices/sda");
        QVERIFY(QDir().mkpath(records));
        QVERIFY(QDir().mkpath(blocks));
        QVERIFY(Write(disk + QStringLiteral("/dev"), "8:0\n"));
        // As the kernel lays it out: the number names a link to the device's folder, and a
        // partition's folder lies inside its disk's.
        QVERIFY(QFile::link(disk, blocks + QStringLiteral("/8:0")));
        unsigned int minor = 0;
        if (partition) {
            QVERIFY(Write(disk + QStringLiteral("/sda1/dev"), "8:1\n"));
            QVERIFY(Write(disk + QStringLiteral("/sda1/partition"), "1\n"));
            QVERIFY(QFile::link(disk + QStringLiteral("/sda1"), blocks + QStringLiteral("/8:1")));
            minor = 1;
        }
        if (!ownRecord.isEmpty())
            QVERIFY(Write(records + QStringLiteral("/b8:%1").arg(minor), ownRecord));
        if (!diskRecord.isEmpty())
            QVERIFY(Write(records + QStringLiteral("/b8:0"), diskRecord));
        if (!deviceSerial.isEmpty())
            QVERIFY(Write(disk + QStringLiteral("/device/serial"), deviceSerial));
        if (!diskSerial.isEmpty())
            QVERIFY(Write(disk + QStringLiteral("/serial"), diskSerial));

        QCOMPARE(Platform::DiskSerialNumberOf(8, minor, blocks, records), expected);
    }

    // A record that is a link or far too large is not read.
    void untrustedRecords()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString records = root.path() + QStringLiteral("/udev");
        QVERIFY(Write(root.path() + QStringLiteral("/elsewhere"), "E:ID_SERIAL_SHORT=LINKED\n"));
        QVERIFY(QDir().mkpath(records));
        QVERIFY(QFile::link(root.path() + QStringLiteral("/elsewhere"), records + QStringLiteral("/b8:0")));
        QCOMPARE(Platform::DiskSerialNumberOf(8, 0, root.path() + QStringLiteral("/none"), records), QString());
        QVERIFY(QFile::remove(records + QStringLiteral("/b8:0")));
        QVERIFY(Write(records + QStringLiteral("/b8:0"), "E:ID_SERIAL_SHORT=BIG\n" + QByteArray(128 * 1024, '#')));
        QCOMPARE(Platform::DiskSerialNumberOf(8, 0, root.path() + QStringLiteral("/none"), records), QString());
    }

    void thisMachine()
    {
        const QString serial = Platform::SystemDiskSerialNumber();
        QCOMPARE(serial, serial.trimmed());
    }
};

QTEST_GUILESS_MAIN(TestDiskSerial)
#include "tst_diskserial.moc"
