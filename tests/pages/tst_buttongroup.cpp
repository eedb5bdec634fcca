/*
 * Drives a row of category buttons with mouse events and compares which signals come, what the row
 * reports and which buttons end up selected. Fill builds a row whose ids equal the list positions,
 * Selection reads it back as a list of flags, and IsBarColour finds the gradient in a grabbed
 * picture. The tests share one application folder, filled before the first of them runs, because
 * the style sheet read from it decides the font and so the measured widths. Each test makes its
 * own row or button, so no selection carries over.
 */
#include "CButtonGroup.h"
#include "CExeInfoConfig.h"
#include "CPushButton.h"
#include "PagesTestSupport.h"
#include "TempAppFolder.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QtTest>

namespace {

// The row's buttons as the page makes them.
QList<CPushButton*> Fill(CButtonGroup& row, const QStringList& texts, bool nativeText = true)
{
    QList<CPushButton*> buttons;
    for (int i = 0; i < texts.size(); ++i) {
        // The row is the parent and deletes the button; the raw pointers handed back hold until
        // the row goes or Clear is called.
        auto* button = new CPushButton(&row);
        button->SetShowNativeText(nativeText);
        button->SetText(texts[i]);
        // Position and id are the same number, so with {"All", "Hot"} a click on buttons[1]
        // reports id 1.
        row.AddButton(button, i);
        buttons << button;
    }
    return buttons;
}

// Gives the flags in the order of the list passed in. A disagreement between the two states is
// printed with the button's text and does not fail the test; the flag returned is the one from
// IsSelected.
QList<bool> Selection(const QList<CPushButton*>& buttons)
{
    QList<bool> states;
    for (CPushButton* button : buttons) {
        // The row's record and the push button's own state always agree.
        if (button->IsSelected() != button->isChecked())
            qWarning("%s: record and checked state differ", qPrintable(button->GetText()));
        states << button->IsSelected();
    }
    return states;
}

// The limits shut out the black backdrop (blue 0) as well as white and grey text, whose green
// equals its blue. (120, 80, 255) counts, while pure blue (0, 0, 255) fails on red.
bool IsBarColour(const QColor& c)
{
    // Between the two ends of the product's gradient: much blue, some red, little green.
    return c.alpha() > 150 && c.blue() > 200 && c.green() < 140 && c.red() > 40;
}

} // namespace

// Qt Test runs the private slots in the order declared. A slot ending in _data fills the table for
// the slot of the same name, which then runs once for each row.
class TestButtonGroup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void clickReportsBeforeItSelects();
    void selectionIsExclusive_data();
    void selectionIsExclusive();
    void addingAgainOnlyChangesTheId();
    void setCheckedId();
    void findByText_data();
    void findByText();
    void releaseOutsideIsNoClick();
    void minimumWidthFromFontMetrics_data();
    void minimumWidthFromFontMetrics();
    void clearSchedulesDeletion();
    void barPixels_data();
    void barPixels();
    void renders();

private:
    // One folder for the whole run; null until initTestCase makes it, so the delete in
    // cleanupTestCase also holds if that was not reached.
    CTempAppFolder* m_pApp = nullptr;
};

// The skin must be copied before ApplySkin gets its path. A QVERIFY that fails here makes Qt Test
// leave out the test functions, so they can take the folder as ready.
void TestButtonGroup::initTestCase()
{
    m_pApp = new CTempAppFolder;
    QVERIFY(m_pApp->isValid());
    QVERIFY(m_pApp->copyFromSource(QStringLiteral("resources/bin/skin"), QStringLiteral("app/skin")));
    QVERIFY(
        m_pApp->copyFromSource(QStringLiteral("resources/bin/ExeInfoCfg.ini"), QStringLiteral("app/ExeInfoCfg.ini")));
    CExeInfoConfig::GetInstance()->Load();
    PagesTest::ApplySkin(m_pApp->path(QStringLiteral("app/skin")));
}

void TestButtonGroup::cleanupTestCase()
{
    delete m_pApp;
}

// Proves that SignalButtonClick is emitted while the old selection is still in force. The snapshot
// has to be taken inside the signal, because the change is over when mouseClick returns.
void TestButtonGroup::clickReportsBeforeItSelects()
{
    CButtonGroup row;
    const QList<CPushButton*> buttons = Fill(row, {"All", "Favorites(0)", "Anime"});
    // A selected first button makes the old state recognisable in the snapshot: {true, false,
    // false} instead of three times false.
    row.SetCheckedId(0);
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));

    QList<QList<bool>> seenAtClick;
    QList<int> ids;
    connect(&row, &CButtonGroup::SignalButtonClick, this, [&](CPushButton* button, int id) {
        seenAtClick << Selection(buttons);
        ids << id;
        // A QCOMPARE that fails here leaves the lambda alone; the test is marked as failed but
        // goes on. Both records are therefore appended first.
        QCOMPARE(button, buttons[2]);
    });
    QSignalSpy after(&row, &CButtonGroup::SignalButtonClicked);
    QTest::mouseClick(buttons[2], Qt::LeftButton);

    QCOMPARE(ids, QList<int>{2});
    // The receiver of the first signal still sees the old selection.
    QCOMPARE(seenAtClick, (QList<QList<bool>>{{true, false, false}}));
    QCOMPARE(Selection(buttons), (QList<bool>{false, false, true}));
    QCOMPARE(after.count(), 1);
    QCOMPARE(after.first().value(1).toInt(), 2);
}

void TestButtonGroup::selectionIsExclusive_data()
{
    QTest::addColumn<QList<int>>("clicks");
    QTest::addColumn<QList<bool>>("selected");
    QTest::newRow("one") << QList<int>{1} << QList<bool>{false, true, false, false};
    // Click 0 selects "All"; click 3 selects "Game" and takes "All" back, which leaves the last
    // flag alone true.
    QTest::newRow("two in turn") << QList<int>{0, 3} << QList<bool>{false, false, false, true};
    // A plain checkable button would switch off on the second click.
    QTest::newRow("the same twice stays selected") << QList<int>{2, 2} << QList<bool>{false, false, true, false};
    QTest::newRow("back and forth") << QList<int>{1, 2, 1} << QList<bool>{false, true, false, false};
}

void TestButtonGroup::selectionIsExclusive()
{
    QFETCH(QList<int>, clicks);
    QFETCH(QList<bool>, selected);
    CButtonGroup row;
    const QList<CPushButton*> buttons = Fill(row, {"All", "Hot", "Anime", "Game"});
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));
    for (int index : clicks)
        QTest::mouseClick(buttons[index], Qt::LeftButton);
    QCOMPARE(Selection(buttons), selected);
}

// Fill has already added buttons[1] with id 1. The second AddButton replaces that id with 7 and
// adds neither an entry nor a connection, and the null pointer is ignored, so Count stays 2.
void TestButtonGroup::addingAgainOnlyChangesTheId()
{
    CButtonGroup row;
    const QList<CPushButton*> buttons = Fill(row, {"All", "Hot"});
    row.AddButton(buttons[1], 7);
    row.AddButton(nullptr, 3);
    QCOMPARE(row.Count(), 2);
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));
    QSignalSpy clicks(&row, &CButtonGroup::SignalButtonClick);
    QTest::mouseClick(buttons[1], Qt::LeftButton);
    QCOMPARE(clicks.count(), 1); // connected once
    QCOMPARE(clicks.first().value(1).toInt(), 7);
    // Looks at the child widgets instead of the row's record, so it would notice an extra button
    // that Count does not know.
    QCOMPARE(row.findChildren<CPushButton*>().size(), 2);
}

// No button has the id 42, so that call changes nothing. The calls with 0 and 2 then add up, and
// the spy shows that none of the three is reported as a click.
void TestButtonGroup::setCheckedId()
{
    CButtonGroup row;
    const QList<CPushButton*> buttons = Fill(row, {"All", "Hot", "Anime"});
    QSignalSpy clicks(&row, &CButtonGroup::SignalButtonClick);
    row.SetCheckedId(42);
    QCOMPARE(Selection(buttons), (QList<bool>{false, false, false}));
    row.SetCheckedId(0);
    row.SetCheckedId(2);
    // Unlike a click, it does not unselect the others.
    QCOMPARE(Selection(buttons), (QList<bool>{true, false, true}));
    QCOMPARE(clicks.count(), 0);
}

// Together the rows describe a case-sensitive search for a part of the text: "nim" lies inside
// "Anime", while "favorites" misses "Favorites(3)" by its first letter.
void TestButtonGroup::findByText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("found"); // empty: none
    QTest::newRow("Favorites with its count") << "Favorites"
                                              << "Favorites(3)";
    QTest::newRow("lower case finds none") << "favorites"
                                           << "";
    QTest::newRow("part of a word") << "nim"
                                    << "Anime";
    QTest::newRow("absent") << "Latin"
                            << "";
}

void TestButtonGroup::findByText()
{
    QFETCH(QString, text);
    QFETCH(QString, found);
    CButtonGroup row;
    Fill(row, {"All", "Favorites(3)", "Anime"});
    CPushButton* button = row.FindButtonByText(text);
    // A null result becomes a null QString, which compares equal to the empty string in the table.
    QCOMPARE(button ? button->text() : QString(), found);
}

void TestButtonGroup::releaseOutsideIsNoClick()
{
    QWidget page;
    auto* layout = new QHBoxLayout(&page);
    auto* row = new CButtonGroup(&page);
    layout->addWidget(row);
    const QList<CPushButton*> buttons = Fill(*row, {"All", "Hot"});
    page.resize(400, 60);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QSignalSpy clicks(row, &CButtonGroup::SignalButtonClick);

    QTest::mousePress(buttons[0], Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    // The point is relative to the pressed button and lies some 30 pixels past its right edge. The
    // release still goes to that button, as it does when Qt has grabbed the mouse for a press.
    QTest::mouseRelease(buttons[0], Qt::LeftButton, Qt::NoModifier, QPoint(buttons[0]->width() + 30, 5));
    QCOMPARE(clicks.count(), 0);
    QVERIFY(!buttons[0]->isChecked());

    // Any mouse button counts, and a press alone never checks the button.
    QTest::mousePress(buttons[1], Qt::RightButton);
    QVERIFY(!buttons[1]->isChecked());
    QTest::mouseRelease(buttons[1], Qt::RightButton);
    // The same spy has run since before the first gesture, so a count of 1 also says that the
    // release outside was not reported late.
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(Selection(buttons), (QList<bool>{false, true}));
}

void TestButtonGroup::minimumWidthFromFontMetrics_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("All") << "All";
    QTest::newRow("Favorites(12)") << "Favorites(12)";
    QTest::newRow("Latin America") << "Latin America";
    QTest::newRow("empty") << "";
    QTest::newRow("wide letters") << "WWWWWWWWW";
}

void TestButtonGroup::minimumWidthFromFontMetrics()
{
    QFETCH(QString, text);
    // The rounding rule on its own: 51.7 is cut to 51, made even and given 10 more.
    QCOMPARE(CPushButton::MinimumWidthFor(51.7), 62);
    // 52.9 is cut to 52, which is even, and gives 62 as well. Rounding to the nearest number would
    // lead over 53 and 54 to 64.
    QCOMPARE(CPushButton::MinimumWidthFor(52.9), 62);
    QCOMPARE(CPushButton::MinimumWidthFor(0), 10);

    CPushButton button;
    button.SetShowNativeText(true);
    button.SetText(text);
    // Measured in the style sheet's font, which is in force before the text is set.
    QCOMPARE(button.font().pixelSize(), 14);
    const QFontMetricsF metrics(button.font());
    // The expected width is measured here rather than written down, because it depends on the
    // fonts of the machine. The cast cuts the fraction, and the remainder adds 1 to an odd value.
    int width = int(metrics.boundingRect(QRectF(), Qt::AlignCenter | Qt::TextSingleLine, text).width());
    width += width % 2;
    QCOMPARE(button.minimumWidth(), width + 10);
    // Qt's default maximum must remain, so that a layout may still make the button wider than its
    // text needs.
    QCOMPARE(button.maximumWidth(), QWIDGETSIZE_MAX);
    QCOMPARE(button.text(), text); // the native text follows when asked for
}

void TestButtonGroup::clearSchedulesDeletion()
{
    CButtonGroup row;
    const QList<CPushButton*> buttons = Fill(row, {"All", "Hot", "Anime"});
    // The QPointer becomes null when the button is destroyed, which makes both moments visible.
    // The raw pointers in buttons must not be used once it has.
    QPointer<CPushButton> first(buttons[0]);
    row.Clear();
    QCOMPARE(row.Count(), 0);
    QVERIFY(first); // not yet
    // The macro runs the event loop while it waits, and the deferred deletion needs that loop.
    QTRY_VERIFY_WITH_TIMEOUT(!first, 5000);
    QVERIFY(!row.FindButtonByText(QStringLiteral("All")));
}

void TestButtonGroup::barPixels_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hover");
    QTest::addColumn<bool>("selected");
    // True when the button is hovered or selected; the text has no say in it.
    QTest::addColumn<bool>("bar");
    QTest::newRow("plain") << "Anime" << false << false << false;
    QTest::newRow("hovered") << "Anime" << true << false << true;
    QTest::newRow("selected") << "Anime" << false << true << true;
    QTest::newRow("empty text, selected") << "" << false << true << true;
    QTest::newRow("empty text, plain") << "" << false << false << false;
}

void TestButtonGroup::barPixels()
{
    QFETCH(QString, text);
    QFETCH(bool, hover);
    QFETCH(bool, selected);
    QFETCH(bool, bar);

    QWidget backdrop;
    // Black lies outside IsBarColour, so places the button leaves unpainted add nothing to the
    // counts.
    backdrop.setStyleSheet(QStringLiteral("background-color: #000000;"));
    backdrop.resize(120, 40);
    CPushButton button(&backdrop); // the button's own gradient look
    button.setStyleSheet(QStringLiteral("font-size: 16px;"));
    button.SetText(text);
    button.setGeometry(0, 0, 120, 40);
    button.SetSelected(selected);
    backdrop.show();
    QVERIFY(QTest::qWaitForWindowExposed(&backdrop));
    if (hover) {
        // The event is made by hand, so the result does not depend on where the real pointer is.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(&button, &enter);
        QVERIFY(button.IsHovered());
    }
    const QImage image = backdrop.grab().toImage();

    // Rows 38 and 39 are the last two of 40 and hold 240 pixels. The count for the text below ends
    // at row 35, so rows 36 and 37 belong to neither area.
    const int barPixels = PagesTest::CountPixels(image, QRect(0, 38, 120, 2), IsBarColour);
    if (bar)
        QVERIFY2(barPixels > 200, qPrintable(QString::number(barPixels))); // 2 rows of 120, corners aside
    else
        QCOMPARE(barPixels, 0);
    // Nothing above the bar's two rows belongs to it.
    const int textPixels = PagesTest::CountPixels(image, QRect(0, 0, 120, 36), IsBarColour);
    if (text.isEmpty())
        QCOMPARE(textPixels, 0);
    else
        QVERIFY2(textPixels > 30, qPrintable(QString::number(textPixels))); // gradient-filled glyphs
    // No background of its own: the corners show the backdrop.
    QCOMPARE(image.pixelColor(1, 1), QColor(Qt::black));
}

// Leaves a picture of both looks for a person to compare, native text above and painted text
// below. The pixels are not checked, only that the picture could be saved.
void TestButtonGroup::renders()
{
    QWidget page;
    page.setStyleSheet(QStringLiteral("background-color: #1B1B24;"));
    auto* layout = new QVBoxLayout(&page);
    auto* nativeRow = new CButtonGroup(&page);
    auto* paintedRow = new CButtonGroup(&page);
    layout->addWidget(nativeRow);
    layout->addWidget(paintedRow);
    const QStringList texts{"All", "Favorites(3)", "Hot", "Anime", "Celebrity", "Game", "Music"};
    const QList<CPushButton*> native = Fill(*nativeRow, texts);
    const QList<CPushButton*> painted = Fill(*paintedRow, texts, false);
    nativeRow->SetCheckedId(1);
    paintedRow->SetCheckedId(1);
    page.resize(760, 110);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    // Index 3 is "Anime", so the painted row shows a hovered button as well as the selected
    // "Favorites(3)".
    QApplication::sendEvent(painted[3], &enter);
    QVERIFY(page.grab().save(PagesTest::RenderDir() + QStringLiteral("/categoryrow.png")));
    Q_UNUSED(native)
}

// The moc include below is needed because a class with Q_OBJECT is defined in this source file
// rather than in a header.
QTEST_MAIN(TestButtonGroup)
#include "tst_buttongroup.moc"
