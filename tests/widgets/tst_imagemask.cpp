/*
 * Checks CAnimatedLabel, which cycles through texts on a timer, and CImageMask, which combines
 * such a label with a progress ring and a failure page. Most label cases call the timer's slot
 * themselves, so texts advance one step at a time without waiting; one case waits for the real
 * timer. The mask cases set a state and then look up the children by object name. States 0 and 1
 * show the waiting page and 2 the failure page, while the other tested values are stored without
 * changing the page. The last case draws three masks on one sheet and counts light pixels.
 */
#include "CAnimatedLabel.h"
#include "CImageMask.h"
#include "CRoundProgressBar.h"
#include "ContactSheet.h"
#include "TempAppFolder.h"
#include "WidgetTestSkin.h"

#include <QLabel>
#include <QLayout>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QtTest>

namespace {

// Drives the label's timer slot by hand.
void Tick(CAnimatedLabel& label)
{
    // Calling by name works even if the slot is not public, and within one thread it runs before
    // the call returns. A renamed slot makes the call return false and fails the test here.
    QVERIFY(QMetaObject::invokeMethod(&label, "SlotOnTimeOut"));
}

// Compares by page name, so the tests for states do not depend on the order of the pages; form()
// checks that order.
QString CurrentPage(CImageMask& mask)
{
    return mask.findChild<QStackedWidget*>(QStringLiteral("stackedWidget"))->currentWidget()->objectName();
}

CAnimatedLabel* DownloadLine(CImageMask& mask)
{
    return mask.findChild<CAnimatedLabel*>(QStringLiteral("label_download_text"));
}

QString TextOf(CImageMask& mask, const char* name)
{
    return mask.findChild<QLabel*>(QString::fromLatin1(name))->text();
}

} // namespace

class TestImageMask : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void labelCycles();
    void labelKeepsItsIndexAcrossLists();
    void labelEmptyListAndClear();
    void labelSetIntervalOnlyStores();
    void labelRealTick();

    void form();
    void newMaskShowsTheFailurePage();
    void states_data();
    void states();
    void clickRetriesOnlyOnAVisibleFailurePage();
    void languageChangeRestoresTheTexts();
    void contactSheet();

private:
    CTempAppFolder* m_pApp = nullptr;
};

void TestImageMask::initTestCase()
{
    m_pApp = new CTempAppFolder;
    QVERIFY(m_pApp->isValid());
    QVERIFY(m_pApp->copyFromSource(QStringLiteral("resources/bin/skin"), QStringLiteral("app/skin")));
    ZQApplicationInfo* info = ZQApplicationInfo::GetInstance();
    // Registered first, so the sheet is already known when Apply() initialises the skin.
    info->addQss(QStringLiteral("MainView.qss"), true);
    WidgetTestSkin::Apply(m_pApp->path(QStringLiteral("app/skin")));
}

void TestImageMask::cleanupTestCase()
{
    delete m_pApp;
}

void TestImageMask::labelCycles()
{
    CAnimatedLabel label;
    QCOMPARE(label.GetInterval(), 300);
    label.SetTexts({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    QCOMPARE(label.text(), QStringLiteral("a"));
    QVERIFY(label.IsRunning());
    // Stopped so that only the ticks below move the text on.
    label.Stop();
    QVERIFY(!label.IsRunning());
    // SetTexts() shows "a" without moving the index, so the first tick shows "a" once more. The
    // following ticks give "b" and "c", then wrap to "a".
    const QStringList expected{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a"),
                               QStringLiteral("b")};
    for (const QString& text : expected) {
        Tick(label);
        QCOMPARE(label.text(), text);
    }
    label.Start();
    QVERIFY(label.IsRunning());
}

void TestImageMask::labelKeepsItsIndexAcrossLists()
{
    CAnimatedLabel label;
    label.SetTexts({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
    Tick(label);
    Tick(label);
    // The index names the text that the next tick will show: two ticks showed "1" and "2", which
    // leaves it at 2. In the new list that is "C". No event loop runs here, so the started timer
    // cannot interfere.
    QCOMPARE(label.GetIndex(), 2);
    label.SetTexts({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")});
    // The first text at once, then the text where the previous run stopped.
    QCOMPARE(label.text(), QStringLiteral("A"));
    Tick(label);
    QCOMPARE(label.text(), QStringLiteral("C"));

    // An index past the end of a shorter list starts over.
    Tick(label);
    // The tick above was due to show "D", the last of four. With only two texts left to choose
    // from, the next one must show the first.
    label.SetTexts({QStringLiteral("x"), QStringLiteral("y")});
    Tick(label);
    QCOMPARE(label.text(), QStringLiteral("x"));
}

void TestImageMask::labelEmptyListAndClear()
{
    CAnimatedLabel label;
    label.setText(QStringLiteral("kept"));
    label.SetTexts({});
    QCOMPARE(label.text(), QStringLiteral("kept"));
    QVERIFY(!label.IsRunning());
    // A tick that finds no texts must leave the label alone instead of reading from the empty
    // list.
    Tick(label);
    QCOMPARE(label.text(), QStringLiteral("kept"));

    label.SetTexts({QStringLiteral("a"), QStringLiteral("b")});
    label.Clear();
    QVERIFY(!label.IsRunning());
    QVERIFY(label.GetTexts().isEmpty());
    QCOMPARE(label.text(), QString());
    Tick(label);
    QCOMPARE(label.text(), QString());
}

void TestImageMask::labelSetIntervalOnlyStores()
{
    CAnimatedLabel label;
    label.SetInterval(50);
    QCOMPARE(label.GetInterval(), 50);
    label.SetTexts({QStringLiteral("a"), QStringLiteral("b")});
    QTimer* timer = label.findChild<QTimer*>();
    QVERIFY(timer);
    // The timer keeps its 300 even though the texts were set after SetInterval(); only the getter
    // reports 50.
    QCOMPARE(timer->interval(), 300);
}

void TestImageMask::labelRealTick()
{
    CAnimatedLabel label;
    label.SetTexts({QStringLiteral("Downloading"), QStringLiteral("Downloading.")});
    // The first timeout repeats "Downloading" and moves the index to 1; only the second shows
    // "Downloading.". The 10 seconds are an upper limit, as the check ends once the value is met.
    QTRY_COMPARE_WITH_TIMEOUT(label.GetIndex(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(label.text(), QStringLiteral("Downloading."), 10000);
}

void TestImageMask::form()
{
    CImageMask mask;
    QCOMPARE(mask.size(), QSize(518, 143));
    QCOMPARE(mask.windowTitle(), QStringLiteral("CImageWidget"));
    auto* stacked = mask.findChild<QStackedWidget*>(QStringLiteral("stackedWidget"));
    QVERIFY(stacked);
    QCOMPARE(stacked->widget(0)->objectName(), QStringLiteral("fail_page"));
    QCOMPARE(stacked->widget(1)->objectName(), QStringLiteral("wait_page"));
    QWidget* progres = mask.findChild<QWidget*>(QStringLiteral("progres"));
    QVERIFY(progres);
    QCOMPARE(progres->layout()->objectName(), QStringLiteral("progres_layout"));
    CRoundProgressBar* ring = mask.GetRoundBar();
    QCOMPARE(ring->parentWidget(), progres);
    QCOMPARE(ring->GetShowFlags(), 15);
    QVERIFY(!ring->IsPaintingHidden());
    QCOMPARE(ring->GetCurrentValue(), 25.f);
    QCOMPARE(mask.findChild<QLabel*>(QStringLiteral("label_img"))->size(), QSize(56, 56));
    QCOMPARE(mask.findChild<QLabel*>(QStringLiteral("label_retry_img"))->maximumSize(), QSize(16, 16));

    mask.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mask));
    // The circle is measured only once the window is up and the waiting page is in front.
    mask.SetState(0);
    QCOMPARE(ring->CircleRect(), QRectF(3.5, 3.5, 49, 49));
    QCOMPARE(ring->minimumSize(), QSize(40, 40));
}

// No SetState() call is made here: a new mask already counts as failed, and its hidden line reads
// "Updating" without animating.
void TestImageMask::newMaskShowsTheFailurePage()
{
    CImageMask mask;
    QCOMPARE(mask.GetState(), 2);
    QCOMPARE(CurrentPage(mask), QStringLiteral("fail_page"));
    QCOMPARE(TextOf(mask, "label_fail_text"), QStringLiteral("Download failed!"));
    QCOMPARE(TextOf(mask, "label_retry_text"), QStringLiteral("Try again"));
    QCOMPARE(DownloadLine(mask)->text(), QStringLiteral("Updating"));
    QVERIFY(!DownloadLine(mask)->IsRunning());
}

// Each row starts from a mask in the given state; "lines" are the download line at once and
// after each tick.
void TestImageMask::states_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("page");
    // Entering state 0 or 1 sets the ring to 0, and the rows that begin in state 0 keep that value
    // afterwards. The last row never enters either state, so the form's initial 25 remains.
    QTest::addColumn<float>("ringValue");
    QTest::addColumn<QStringList>("lines");
    // The text appears twice at the start because the first tick repeats what SetState() has
    // already shown. The fifth tick wraps from three dots to none.
    QTest::newRow("0 downloading") << 2 << 0 << "wait_page" << 0.f
                                   << QStringList{"Downloading",   "Downloading",    "Downloading.",
                                                  "Downloading..", "Downloading...", "Downloading"};
    QTest::newRow("1 updating") << 2 << 1 << "wait_page" << 0.f
                                << QStringList{"Updating", "Updating", "Updating.", "Updating..", "Updating..."};
    // The line falls back to "Updating" and a tick no longer changes it.
    QTest::newRow("2 failed after downloading") << 0 << 2 << "fail_page" << 0.f << QStringList{"Updating", "Updating"};
    QTest::newRow("-1 only stored") << 0 << -1 << "wait_page" << 0.f << QStringList();
    QTest::newRow("3 only stored") << 2 << 3 << "fail_page" << 25.f << QStringList();
}

void TestImageMask::states()
{
    QFETCH(int, before);
    QFETCH(int, state);
    QFETCH(QString, page);
    QFETCH(float, ringValue);
    QFETCH(QStringList, lines);

    CImageMask mask;
    mask.SetState(before);
    mask.SetState(state);
    QCOMPARE(mask.GetState(), state);
    QCOMPARE(CurrentPage(mask), page);
    QCOMPARE(mask.GetRoundBar()->GetCurrentValue(), ringValue);
    CAnimatedLabel* line = DownloadLine(mask);
    // An empty list marks a value that is only stored, so there is no new line to follow.
    if (lines.isEmpty())
        return;
    QCOMPARE(line->IsRunning(), state != 2);
    line->Stop();
    QCOMPARE(line->text(), lines.first());
    for (int i = 1; i < lines.size(); ++i) {
        Tick(*line);
        QCOMPARE(line->text(), lines.at(i));
    }

    // Progress reaches the ring in the failed state as well, although the other page is showing.
    mask.SetProgress(60);
    QCOMPARE(mask.GetRoundBar()->GetCurrentValue(), 60.f);
}

void TestImageMask::clickRetriesOnlyOnAVisibleFailurePage()
{
    CImageMask mask;
    QSignalSpy spy(&mask, &CImageMask::SignalClickedTry);
    // Hidden: nothing.
    QTest::mouseClick(&mask, Qt::LeftButton);
    QCOMPARE(spy.count(), 0);

    mask.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mask));
    QTest::mouseClick(&mask, Qt::LeftButton);
    QCOMPARE(spy.count(), 1);

    // Visible but not failed: the count stays at 1. Going back to state 2 makes the next click
    // count again.
    mask.SetState(0);
    QTest::mouseClick(&mask, Qt::LeftButton);
    QCOMPARE(spy.count(), 1);

    mask.SetState(2);
    QTest::mouseClick(&mask, Qt::LeftButton);
    QCOMPARE(spy.count(), 2);
}

void TestImageMask::languageChangeRestoresTheTexts()
{
    CImageMask mask;
    mask.SetState(0);
    mask.findChild<QLabel*>(QStringLiteral("label_fail_text"))->setText(QStringLiteral("x"));
    mask.findChild<QLabel*>(QStringLiteral("label_retry_text"))->setText(QStringLiteral("y"));
    // Clear() empties the list and stops the timer, so a running line further down proves that the
    // event filled it again and restarted it. The other texts are overwritten for the same reason.
    DownloadLine(mask)->Clear();
    mask.setWindowTitle(QStringLiteral("z"));
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(&mask, &change);
    QCOMPARE(TextOf(mask, "label_fail_text"), QStringLiteral("Download failed!"));
    QCOMPARE(TextOf(mask, "label_retry_text"), QStringLiteral("Try again"));
    QCOMPARE(mask.windowTitle(), QStringLiteral("CImageWidget"));
    // Still downloading: the line animates again.
    QCOMPARE(DownloadLine(mask)->text(), QStringLiteral("Downloading"));
    QVERIFY(DownloadLine(mask)->IsRunning());
}

void TestImageMask::contactSheet()
{
    using namespace WidgetTestSkin;
    CContactSheet sheet(1);
    CImageMask downloading;
    downloading.SetState(0);
    downloading.SetProgress(40);
    downloading.show();
    QVERIFY(QTest::qWaitForWindowExposed(&downloading));
    CAnimatedLabel* line = DownloadLine(downloading);
    // From a fresh start four ticks lead to "Downloading...". The wait for the window may already
    // have let the real timer advance, so the check below asks only for written pixels and not for
    // a certain text.
    line->Stop();
    Tick(*line);
    Tick(*line);
    Tick(*line);
    Tick(*line);
    const QImage waitImage = downloading.grab().toImage();
    sheet.Add(downloading.grab(), QStringLiteral("state 0, 40, downloading"));

    CImageMask updating;
    updating.SetState(1);
    updating.SetProgress(75);
    updating.show();
    QVERIFY(QTest::qWaitForWindowExposed(&updating));
    sheet.Add(updating.grab(), QStringLiteral("state 1, 75, updating"));

    CImageMask failed;
    failed.SetState(2);
    failed.show();
    QVERIFY(QTest::qWaitForWindowExposed(&failed));
    const QImage failImage = failed.grab().toImage();
    sheet.Add(failed.grab(), QStringLiteral("state 2, failed"));

    const QString path = RenderDir() + QLatin1Char('/') + SheetName(QStringLiteral("imagemask"));
    QVERIFY(sheet.Save(path));
    qInfo("rendered %s", qPrintable(path));

    // The white ring shows on the dark panel, and the line and the failure texts are written.
    CRoundProgressBar* ring = downloading.GetRoundBar();
    // Widget positions are in logical units but the image is in device pixels, so areas are
    // multiplied before counting: at a ratio of 1.25, 40 units become 50 pixels.
    const qreal ratio = waitImage.devicePixelRatio();
    const QRect ringArea(
        QRectF(QRectF(AreaIn(&downloading, ring)).topLeft() * ratio, QSizeF(ring->size()) * ratio).toRect());
    QVERIFY(InkPixels(waitImage, ringArea) > 100);
    // A spot near the corner, away from the contents. It must be dark, or the background itself
    // could pass as ink and the counts would prove nothing.
    const QColor panel = waitImage.pixelColor(int(10 * ratio), int(10 * ratio));
    QVERIFY2(panel.lightness() < 60, qPrintable(panel.name()));
    auto scaled = [ratio](const QRect& r) {
        return QRectF(QPointF(r.topLeft()) * ratio, QSizeF(r.size()) * ratio).toRect();
    };
    QVERIFY(InkPixels(waitImage, scaled(AreaIn(&downloading, line))) > 30);
    QLabel* failText = failed.findChild<QLabel*>(QStringLiteral("label_fail_text"));
    QVERIFY(InkPixels(failImage, scaled(AreaIn(&failed, failText))) > 30);
    QLabel* picture = failed.findChild<QLabel*>(QStringLiteral("label_img"));
    QVERIFY(InkPixels(failImage, scaled(AreaIn(&failed, picture))) > 50);
}

QTEST_MAIN(TestImageMask)
#include "tst_imagemask.moc"
