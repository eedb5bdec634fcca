#include "CZQMessageBox.h"
#include "RegionCheck.h"
#include "TempAppFolder.h"
#include "WidgetTestSkin.h"
#include "ZQApplicationInfo.h"
#include "ZQStyleWidgetTitle.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace {

QPushButton* Button(CZQMessageBox& box, const char* name)
{
    return box.findChild<QPushButton*>(QString::fromLatin1(name));
}

// Where a user's key goes: the focused widget inside the box, or the box itself.
QWidget* KeyTarget(CZQMessageBox& box)
{
    QWidget* focus = QApplication::focusWidget();
    return focus && (focus == &box || box.isAncestorOf(focus)) ? focus : &box;
}

const char kRegionText[] = "Sorry, due to policy reasons, Cantora is temporarily unavailable in your region. Thank you "
                           "for your support!";

} // namespace

class TestZQMessageBox : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void builtAsANotice();
    void keysDoNothing_data();
    void keysDoNothing();
    void continueAnswersFour();
    void cancelAnswersEight();
    void systemCloseLeavesResultZero();
    void infoTextWrapsWithoutResizing();
    void bodyStyleSheet();
    void renders_data();
    void renders();

private:
    CTempAppFolder* m_pApp = nullptr;
};

void TestZQMessageBox::initTestCase()
{
    m_pApp = new CTempAppFolder;
    QVERIFY(m_pApp->isValid());
    QVERIFY(m_pApp->copyFromSource(QStringLiteral("resources/bin/skin"), QStringLiteral("app/skin")));
    WidgetTestSkin::Apply(m_pApp->path(QStringLiteral("app/skin")));
}

void TestZQMessageBox::cleanupTestCase()
{
    delete m_pApp;
}

void TestZQMessageBox::builtAsANotice()
{
    CZQMessageBox box(nullptr, QString());
    QCOMPARE(box.objectName(), QStringLiteral("CZQMessageBox"));
    QCOMPARE(box.size(), QSize(468, 260));
    QCOMPARE(box.minimumSize(), QSize(468, 260));
    QCOMPARE(box.maximumSize(), QSize(468, 260));
    QVERIFY(box.testAttribute(Qt::WA_TranslucentBackground));
    QCOMPARE(box.GetResult(), 0);

    box.show();
    QApplication::processEvents();
    auto* title = box.findChild<ZQStyleWidgetTitle*>(QStringLiteral("frame_title"));
    QVERIFY(title);
    QCOMPARE(title->height(), 36);
    QVERIFY(!title->GetCloseButton()->isVisible());
    QVERIFY(title->styleSheet().contains(QStringLiteral("/MainView/titleBar.png")));
    QVERIFY(!box.findChild<QWidget*>(QStringLiteral("widget_title"))->isVisible());
    QVERIFY(!Button(box, "pushButton_cancel")->isVisible());
    QVERIFY(Button(box, "pushButton_continue")->isVisible());
    QCOMPARE(Button(box, "pushButton_continue")->text(), QStringLiteral("Continue"));
    QCOMPARE(Button(box, "pushButton_continue")->size(), QSize(138, 36));

    box.SetCloseButtonHidden(false);
    QVERIFY(title->GetCloseButton()->isVisible());
    box.SetCloseButtonHidden(true);
    QVERIFY(!title->GetCloseButton()->isVisible());
}

void TestZQMessageBox::keysDoNothing_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Esc") << int(Qt::Key_Escape);
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter") << int(Qt::Key_Enter);
}

void TestZQMessageBox::keysDoNothing()
{
    QFETCH(int, key);
    CZQMessageBox box(nullptr, QString());
    box.SetInfoText(QString::fromLatin1(kRegionText));
    box.SetContinueText(QStringLiteral("OK"));
    QSignalSpy continued(&box, &CZQMessageBox::signalContinueBtnClicked);

    bool openAfterKeys = false;
    QTimer::singleShot(0, &box, [&]() {
        // Pressed at the focused widget and at the box itself.
        QTest::keyClick(KeyTarget(box), static_cast<Qt::Key>(key));
        QTest::keyClick(&box, static_cast<Qt::Key>(key));
        openAfterKeys = box.isVisible();
        Button(box, "pushButton_continue")->click();
    });
    // Never hang: a box still open after five seconds is shut.
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, &box, [&box]() { box.QDialog::done(QDialog::Rejected); });
    guard.start(5000);

    box.exec();
    QVERIFY(guard.isActive());
    QVERIFY(openAfterKeys);
    QCOMPARE(continued.count(), 1);
    QCOMPARE(box.GetResult(), 4);
}

void TestZQMessageBox::continueAnswersFour()
{
    CZQMessageBox box(nullptr, QString());
    QSignalSpy continued(&box, &CZQMessageBox::signalContinueBtnClicked);
    QTimer::singleShot(0, &box, [&box]() { QTest::mouseClick(Button(box, "pushButton_continue"), Qt::LeftButton); });
    box.exec();
    QVERIFY(!box.isVisible());
    QCOMPARE(box.GetResult(), int(CZQMessageBox::RESULT_CONTINUE));
    QCOMPARE(continued.count(), 1);
}

void TestZQMessageBox::cancelAnswersEight()
{
    CZQMessageBox box(nullptr, QString());
    QSignalSpy continued(&box, &CZQMessageBox::signalContinueBtnClicked);
    box.SetCancelText(QStringLiteral("Cancel"));
    box.show();
    QVERIFY(Button(box, "pushButton_cancel")->isVisible());
    QTimer::singleShot(0, &box, [&box]() { QTest::mouseClick(Button(box, "pushButton_cancel"), Qt::LeftButton); });
    box.exec();
    QVERIFY(!box.isVisible());
    QCOMPARE(box.GetResult(), int(CZQMessageBox::RESULT_CANCEL));
    QCOMPARE(continued.count(), 0);

    box.SetCancelText(QString());
    box.show();
    QVERIFY(!Button(box, "pushButton_cancel")->isVisible());
    box.hide();
}

void TestZQMessageBox::systemCloseLeavesResultZero()
{
    // Quit-on-close with a region that is not blocked: the close just ends exec.
    CZQMessageBox box(nullptr, QString());
    box.SetQuitOnClose(true);
    QVERIFY(!GetRegionCheckState().IsBlocked());
    QTimer::singleShot(0, &box, [&box]() { box.close(); });
    box.exec();
    QVERIFY(!box.isVisible());
    QCOMPARE(box.GetResult(), 0);
}

void TestZQMessageBox::infoTextWrapsWithoutResizing()
{
    CZQMessageBox box(nullptr, QString());
    QString text;
    for (int i = 0; i < 6; ++i)
        text += QString::fromLatin1(kRegionText) + QLatin1Char(' ');
    box.SetInfoText(text);
    box.show();
    QApplication::processEvents();
    auto* info = box.findChild<QLabel*>(QStringLiteral("infoLabel"));
    QVERIFY(info->wordWrap());
    QCOMPARE(info->alignment(), Qt::Alignment(Qt::AlignHCenter));
    QCOMPARE(box.size(), QSize(468, 260));
    // Inside the body's 50-pixel side margins.
    const QRect inBox(info->mapTo(&box, QPoint(0, 0)), info->size());
    QCOMPARE(inBox.left(), 50);
    QCOMPARE(inBox.right(), 468 - 50 - 1);
}

void TestZQMessageBox::bodyStyleSheet()
{
    CZQMessageBox plain(nullptr, QString());
    QVERIFY(plain.findChild<QWidget*>(QStringLiteral("widget"))->styleSheet().isEmpty());
    QVERIFY(plain.styleSheet().isEmpty());

    const QString sheet = QStringLiteral("QLabel{ color:#FFFFFF; }");
    CZQMessageBox styled(nullptr, sheet);
    QCOMPARE(styled.findChild<QWidget*>(QStringLiteral("widget"))->styleSheet(), sheet);
}

void TestZQMessageBox::renders_data()
{
    QTest::addColumn<bool>("withTitle");
    QTest::addColumn<bool>("withCancel");
    QTest::addColumn<QString>("file");
    QTest::newRow("region notice") << false << false << "zqmessagebox-region.png";
    QTest::newRow("title and cancel") << true << true << "zqmessagebox-title-cancel.png";
}

void TestZQMessageBox::renders()
{
    QFETCH(bool, withTitle);
    QFETCH(bool, withCancel);
    QFETCH(QString, file);

    CZQMessageBox box(nullptr, QString());
    box.SetInfoText(QString::fromLatin1(kRegionText));
    box.SetContinueText(QStringLiteral("OK"));
    if (withTitle)
        box.SetTitle(QStringLiteral("Notice"));
    if (withCancel)
        box.SetCancelText(QStringLiteral("Cancel"));
    box.show();
    QApplication::processEvents();
    const QImage image = box.grab().toImage();
    QCOMPARE(image.size(), QSize(468, 260));
    const QString path = WidgetTestSkin::RenderDir() + QLatin1Char('/') + file;
    QVERIFY(image.save(path));
    qInfo("rendered %s", qPrintable(path));
}

QTEST_MAIN(TestZQMessageBox)
#include "tst_zqmessagebox.moc"
