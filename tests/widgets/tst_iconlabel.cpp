/*
 * Checks CIconLabel, a text with an icon on either side: its width, which icon shows, its `select`
 * state under mouse events and its look. The skin is copied and applied once before the cases,
 * because the measured font and the expected colours come from its sheets. The helpers reach the
 * inner labels by object name, so label_text, label_img and label_img2 must keep their names. The
 * state rows spell out mouse events as letters, which one loop plays back.
 */
#include "CIconLabel.h"
#include "TempAppFolder.h"
#include "TestPaths.h"
#include "WidgetTestSkin.h"
#include "ZQApplicationInfo.h"

#include <QDir>
#include <QLabel>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Puts the picture in "pages", not in the "commonwidgets" folder that WidgetTestSkin::RenderDir()
// uses by default.
QString RenderDir()
{
    const QString dir = QDir(TestPaths::BinDir() + QStringLiteral("/../test-renders/pages")).absolutePath();
    QDir().mkpath(dir);
    return dir;
}

// The name must belong to an existing child, as the callers use the pointer directly.
QLabel* Part(CIconLabel& label, const char* name)
{
    return label.findChild<QLabel*>(QString::fromLatin1(name));
}

// The order is text, left icon, right icon, then the label itself. The sheet's rules match each
// widget's own property, so the parts must carry the same value as the label. A property never set
// reads as 0.
QList<int> Selects(CIconLabel& label)
{
    return {Part(label, "label_text")->property("select").toInt(), Part(label, "label_img")->property("select").toInt(),
            Part(label, "label_img2")->property("select").toInt(), label.property("select").toInt()};
}

} // namespace

class TestIconLabel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void widthFollowsText_data();
    void widthFollowsText();
    void iconsAndAlignment();
    void states_data();
    void states();
    void renders();

private:
    // Lives from initTestCase() to cleanupTestCase(), since the applied skin lies inside this
    // folder.
    CTempAppFolder* m_pApp = nullptr;
};

void TestIconLabel::initTestCase()
{
    m_pApp = new CTempAppFolder;
    QVERIFY(WidgetTestSkin::CopyAndApply(*m_pApp));
    // CopyAndApply() brings only the framework's dialog sheet by default; this one must be added
    // before the first label is made.
    ZQApplicationInfo::GetInstance()->addQss(QStringLiteral("PageWidgets.qss"), true);
}

void TestIconLabel::cleanupTestCase()
{
    delete m_pApp;
}

void TestIconLabel::widthFollowsText_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("Back") << "Back";
    QTest::newRow("More") << "More";
    // The advance is 0, so the label must be exactly 36 wide.
    QTest::newRow("empty") << "";
    QTest::newRow("long") << "Back to the whole history of covers";
}

void TestIconLabel::widthFollowsText()
{
    QFETCH(QString, text);
    CIconLabel label;
    label.SetText(text);
    // The expected width is computed from the label's own font, so it holds whatever font the
    // machine supplies.
    const QFontMetrics metrics(Part(label, "label_text")->font());
    QCOMPARE(Part(label, "label_text")->font().pixelSize(), 14); // the sheet's font is measured
    QCOMPARE(label.width(), metrics.horizontalAdvance(text) + 36);
    // Equal limits mean a fixed width, which a layout cannot stretch or squeeze.
    QCOMPARE(label.minimumWidth(), label.maximumWidth());
    // The left icon counts even when hidden; the right one never does.
    label.ShowRightIconOnly();
    // Set again so that the width is worked out anew with the left icon hidden.
    label.SetText(text);
    QCOMPARE(label.width(), metrics.horizontalAdvance(text) + 36);
    QCOMPARE(label.GetText(), text);
}

void TestIconLabel::iconsAndAlignment()
{
    QWidget window;
    auto* label = new CIconLabel(&window);
    // isVisible() is true only when the parents are shown too, so the window has to come up before
    // the icons are asked.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(Part(*label, "label_img")->isVisible());
    QVERIFY(!Part(*label, "label_img2")->isVisible());
    label->ShowRightIconOnly();
    QVERIFY(!Part(*label, "label_img")->isVisible());
    QVERIFY(Part(*label, "label_img2")->isVisible());
    QCOMPARE(Part(*label, "label_text")->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
    label->ShowLeftIconOnly();
    QVERIFY(Part(*label, "label_img")->isVisible());
    QVERIFY(!Part(*label, "label_img2")->isVisible());
    QCOMPARE(Part(*label, "label_text")->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    label->ShowTextOnly();
    QVERIFY(!Part(*label, "label_img")->isVisible());
    QVERIFY(!Part(*label, "label_img2")->isVisible());
    // QCOMPARE wants one type on both sides: two flags joined by | already make a Qt::Alignment, a
    // single flag does not.
    QCOMPARE(Part(*label, "label_text")->alignment(), Qt::Alignment(Qt::AlignCenter));
}

void TestIconLabel::states_data()
{
    // Steps: e enter, l leave, p press inside, r release inside, o release outside.
    QTest::addColumn<QString>("steps");
    // 0 is at rest, 1 hovered and 2 pressed; the value also picks the expected text colour in
    // states().
    QTest::addColumn<int>("select");
    QTest::addColumn<int>("clicks");
    QTest::newRow("start") << "" << 0 << 0;
    QTest::newRow("hovered") << "e" << 1 << 0;
    QTest::newRow("pressed") << "ep" << 2 << 0;
    // After a click the state drops to 0 and not back to 1, although no leave event came. "eprpr"
    // shows that the next press needs no new enter.
    QTest::newRow("click inside") << "epr" << 0 << 1;
    QTest::newRow("release outside keeps pressed") << "epo" << 2 << 0;
    QTest::newRow("then leave") << "epol" << 0 << 0;
    QTest::newRow("two clicks") << "eprpr" << 0 << 2;
    // R and S press and release the right button inside.
    QTest::newRow("right button counts") << "eRS" << 0 << 1;
}

void TestIconLabel::states()
{
    QFETCH(QString, steps);
    QFETCH(int, select);
    QFETCH(int, clicks);
    QWidget window;
    window.resize(300, 100);
    auto* label = new CIconLabel(&window);
    // Set before the points below are taken, because the width follows the text.
    label->SetText(QStringLiteral("Back"));
    label->move(20, 20);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy clicked(label, &CIconLabel::SignalClicked);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QEvent leave(QEvent::Leave);
    const QPoint inside(label->width() - 1, label->height() / 2); // the edge counts as inside
    const QPoint outside(label->width() + 40, label->height() / 2);
    for (const QChar step : steps) {
        switch (step.toLatin1()) {
        case 'e': QApplication::sendEvent(label, &enter); break;
        case 'l': QApplication::sendEvent(label, &leave); break;
        case 'p': QTest::mousePress(label, Qt::LeftButton, Qt::NoModifier, inside); break;
        case 'r': QTest::mouseRelease(label, Qt::LeftButton, Qt::NoModifier, inside); break;
        case 'o': QTest::mouseRelease(label, Qt::LeftButton, Qt::NoModifier, outside); break;
        case 'R': QTest::mousePress(label, Qt::RightButton, Qt::NoModifier, inside); break;
        case 'S': QTest::mouseRelease(label, Qt::RightButton, Qt::NoModifier, inside); break;
        }
    }
    QCOMPARE(Selects(*label), (QList<int>{select, select, select, select}));
    QCOMPARE(clicked.count(), clicks);
    // The signal carries the release point in screen coordinates. The guard is needed because
    // last() must not be called on an empty list.
    if (clicks)
        QCOMPARE(clicked.last().value(0).toPoint(), label->mapToGlobal(inside));
    // The look changes at once: the text's colour is the sheet's for the state.
    const QColor expected[] = {QColor(0xB2, 0xB2, 0xBD), QColor(0xFF, 0xFF, 0xFF), QColor(0x9C, 0x8C, 0xFF)};
    // A style sheet writes its colour into the widget's palette when it is applied, so this shows
    // that the sheet was applied again after the last step. For "epo", `select` is 2 and the
    // colour #9C8CFF.
    QCOMPARE(Part(*label, "label_text")->palette().color(QPalette::WindowText), expected[select]);
}

void TestIconLabel::renders()
{
    QWidget sheet;
    sheet.setObjectName(QStringLiteral("sheet"));
    sheet.setStyleSheet(QStringLiteral("#sheet { background-color: #1B1B24; }"));
    auto* layout = new QVBoxLayout(&sheet);
    QList<CIconLabel*> labels;
    for (int state = 0; state < 3; ++state) {
        auto* back = new CIconLabel(&sheet);
        back->SetText(QStringLiteral("Back"));
        back->ShowLeftIconOnly();
        back->SetState(state);
        back->setFixedHeight(24);
        layout->addWidget(back);
        labels << back;
    }
    auto* more = new CIconLabel(&sheet);
    more->SetText(QStringLiteral("More"));
    more->ShowRightIconOnly();
    more->setFixedHeight(24);
    layout->addWidget(more);
    sheet.resize(160, 140);
    sheet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    const QImage image = sheet.grab().toImage();
    QVERIFY(image.save(RenderDir() + QStringLiteral("/iconlabel.png")));
    // Each label shows its icon: light pixels in the left icon's square and in the right one's.
    const QRect leftIcon(Part(*labels[1], "label_img")->mapTo(&sheet, QPoint(0, 0)), QSize(16, 16));
    const QRect rightIcon(Part(*more, "label_img2")->mapTo(&sheet, QPoint(0, 0)), QSize(12, 12));
    // An icon fills only part of its square, so a few light pixels out of 256 are enough; the 12
    // by 12 icon needs fewer still.
    QVERIFY(WidgetTestSkin::InkPixels(image, leftIcon) > 5);
    QVERIFY(WidgetTestSkin::InkPixels(image, rightIcon) > 3);
}

QTEST_MAIN(TestIconLabel)
#include "tst_iconlabel.moc"
