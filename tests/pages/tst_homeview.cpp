// The home page: the AI Covers card's look and its queued switch, the coming-soon cards'
// presses, their overlays made at the card's size and resized with it, and the like toggles
// written to the settings with their analytics.
#include "CHomeEnterView.h"
#include "CWidget.h"
#include "PagesTestSupport.h"
#include "TempAppFolder.h"

#include <QEnterEvent>
#include <QRadioButton>
#include <QSettings>
#include <QtTest>

#include <memory>

using namespace PagesTest;

// init() gives every test a new page over reset settings and cleanup() destroys it, so no overlay,
// card state or like carries over. The folder and the recorder serve the whole run.
class TestHomeView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void coversCardSwitchesAfterThePress();
    void smallCardPress_data();
    void smallCardPress();
    void overlayFollowsTheCard();
    void likeToggledOffAndOn();

private:
    QWidget* Card(const char* name) const { return m_page->findChild<QWidget*>(QString::fromLatin1(name)); }
    // The event is sent straight to the card, so the real pointer's position doesn't matter.
    // sendEvent() returns after the handlers have run, which lets a test check the card on the
    // next line.
    static void Enter(QWidget* card)
    {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), card->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(card, &enter);
    }
    static void Leave(QWidget* card)
    {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(card, &leave);
    }
    int Sent(const QString& text) const { return m_recorder.events.count(text); }

    // Members are destroyed in reverse order, so the folder outlives the recorder and the page.
    std::unique_ptr<CTempAppFolder> m_folder;
    CAnalyticsRecorder m_recorder;
    std::unique_ptr<CHomeEnterView> m_page;
};

void TestHomeView::initTestCase()
{
    m_folder = std::make_unique<CTempAppFolder>();
    QVERIFY(m_folder->isValid());
    QVERIFY(
        m_folder->copyFromSource(QStringLiteral("resources/bin/ExeInfoCfg.ini"), QStringLiteral("app/ExeInfoCfg.ini")));
    QVERIFY(m_folder->copyFromSource(QStringLiteral("resources/bin/skin"), QStringLiteral("app/skin")));
    CDataBuriedPointManager::SetClient(&m_recorder);
}

void TestHomeView::init()
{
    QSettings settings(QStringLiteral("Welbrix"), QStringLiteral("Cantora"));
    settings.clear();
    // Stored before the page is built, so the like is there whenever the page reads it. AiLike
    // stays absent, which likeToggledOffAndOn() relies on.
    settings.setValue(QStringLiteral("VocalLike"), QStringLiteral("true"));
    settings.sync();
    m_page = std::make_unique<CHomeEnterView>();
    m_page->resize(1200, 662);
    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    // Emptied last, so nothing recorded while the page is built and shown counts; smallCardPress()
    // compares the whole list.
    m_recorder.events.clear();
}

void TestHomeView::cleanup()
{
    m_page.reset();
}

void TestHomeView::coversCardSwitchesAfterThePress()
{
    QWidget* card = Card("AICoversWidget");
    QCOMPARE(card->property("state").toString(), QStringLiteral("normal"));
    Enter(card);
    QCOMPARE(card->property("state").toString(), QStringLiteral("hover"));
    // As the main window connects it.
    bool switched = false;
    // The queued call waits for the event loop. That is why switched is still false right after
    // the press and turns true only while QTRY_VERIFY runs the loop; a direct connection would
    // fail the first check.
    connect(
        m_page.get(), &CHomeEnterView::SignalChangeSoundPage, this, [&switched] { switched = true; },
        Qt::QueuedConnection);
    QTest::mousePress(card, Qt::LeftButton, Qt::NoModifier, card->rect().center());
    QCOMPARE(card->property("state").toString(), QStringLiteral("pressed"));
    QCOMPARE(Sent(QStringLiteral("Home_Select-Cover")), 1);
    QVERIFY(!switched);
    QTRY_VERIFY(switched);
    QTest::mouseRelease(card, Qt::LeftButton, Qt::NoModifier, card->rect().center());
    Leave(card);
    QCOMPARE(card->property("state").toString(), QStringLiteral("normal"));
}

void TestHomeView::smallCardPress_data()
{
    QTest::addColumn<QString>("card");
    QTest::addColumn<QString>("label");
    // How often SignalChangeTrackPage is expected: once for the vocal remover, not at all for the
    // other cards.
    QTest::addColumn<int>("trackPage");
    QTest::newRow("vocal remover") << "VocalWidget"
                                   << "Remover" << 1;
    QTest::newRow("music generator") << "AIComposWidget"
                                     << "Composer" << 0;
    QTest::newRow("text to song") << "TextToSongWidget"
                                  << "Song" << 0;
    QTest::newRow("audio enhancer") << "AudioWidget"
                                    << "Enhancer" << 0;
}

void TestHomeView::smallCardPress()
{
    QFETCH(QString, card);
    QFETCH(QString, label);
    QFETCH(int, trackPage);
    QSignalSpy track(m_page.get(), &CHomeEnterView::SignalChangeTrackPage);
    QSignalSpy sound(m_page.get(), &CHomeEnterView::SignalChangeSoundPage);
    // Has to exist before the press, because the message is expected by the time mousePress()
    // returns.
    CBoxWatch boxes;
    QWidget* widget = m_page->findChild<QWidget*>(card);
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    QCOMPARE(boxes.messages.size(), 1);
    QVERIFY(boxes.messages.first().contains(QStringLiteral("Received your like, working hard on it.")));
    // Comparing the whole list also rules out a second event. For the first row it must be exactly
    // "Home_Select-Remover".
    QCOMPARE(m_recorder.events, QStringList{QStringLiteral("Home_Select-") + label});
    QCOMPARE(track.count(), trackPage);
    QCOMPARE(sound.count(), 0);
}

void TestHomeView::overlayFollowsTheCard()
{
    QWidget* card = Card("AudioWidget");
    // No overlay exists until the card is first hovered.
    QVERIFY(!m_page->GetOverlay(QStringLiteral("AudioWidget")));
    Enter(card);
    CWidget* overlay = m_page->GetOverlay(QStringLiteral("AudioWidget"));
    QVERIFY(overlay);
    QCOMPARE(overlay->parentWidget(), card);
    QCOMPARE(overlay->geometry(), card->rect());
    QVERIFY(overlay->isVisible());
    // The overlay carries the like's settings key, not the card's object name.
    QCOMPARE(overlay->property("Name").toString(), QStringLiteral("AudioLike"));
    Leave(card);
    QVERIFY(!overlay->isVisible());

    // The card changes size (its layout gave it another): the next hover fits the same overlay.
    card->setMaximumHeight(250);
    QTRY_COMPARE(card->height(), 250);
    // A hidden overlay keeps its old size. Checking that here shows that the fit found below comes
    // from the second hover.
    QVERIFY(overlay->size() != card->size());
    Enter(card);
    // The same pointer proves that the overlay is reused, not made again.
    QCOMPARE(m_page->GetOverlay(QStringLiteral("AudioWidget")), overlay);
    QCOMPARE(overlay->size(), card->size());
}

void TestHomeView::likeToggledOffAndOn()
{
    QWidget* card = Card("VocalWidget");
    Enter(card);
    CWidget* overlay = m_page->GetOverlay(QStringLiteral("VocalWidget"));
    QVERIFY(overlay);
    auto* like = overlay->findChild<QRadioButton*>(QStringLiteral("LikeButton"));
    // The stored like shows, and nothing was written for it.
    QVERIFY(like->isChecked());
    Enter(Card("AIComposWidget"));
    QVERIFY(!m_page->GetOverlay(QStringLiteral("AIComposWidget"))
                 ->findChild<QRadioButton*>(QStringLiteral("LikeButton"))
                 ->isChecked());
    // Both overlays have been shown by now, so a write made while showing a like would have left
    // this key behind.
    QVERIFY(!QSettings(QStringLiteral("Welbrix"), QStringLiteral("Cantora")).contains(QStringLiteral("AiLike")));

    CBoxWatch boxes;
    // Reads the settings again on each call, and as text, so a stored bool and a stored string
    // compare alike.
    const auto stored = [] {
        return QSettings(QStringLiteral("Welbrix"), QStringLiteral("Cantora"))
            .value(QStringLiteral("VocalLike"))
            .toString();
    };
    // The like starts as "true", so the first click stores "false" and the second "true".
    QTest::mouseClick(like, Qt::LeftButton);
    QCOMPARE(stored(), QStringLiteral("false"));
    QTest::mouseClick(like, Qt::LeftButton);
    QCOMPARE(stored(), QStringLiteral("true"));
    // Both directions send the same event, and the two hovers sent none.
    QCOMPARE(m_recorder.events,
             (QStringList{QStringLiteral("Home_Likes-Remover"), QStringLiteral("Home_Likes-Remover")}));
    QCOMPARE(boxes.messages.size(), 2);
    QVERIFY(boxes.messages.last().contains(QStringLiteral("Received your like, working hard on it.")));
}

// The class has Q_OBJECT in a .cpp file, so its generated .moc file must be included after it.
QTEST_MAIN(TestHomeView)
#include "tst_homeview.moc"
