/*
 * Checks the overlay with the like toggle that covers a home page card, and the functions that
 * read and write its stored likes. The settings tests store values through QSettings and compare
 * what ReadLikeStates() and IsLiked() make of them. The widget tests put an overlay on a bare
 * card, send it hover and mouse events and watch its signals. The last two tests grab a page drawn
 * with the skin, save the image and count pixels of a given colour. All of them depend on
 * initTestCase() having set up the temporary folder and the skin, and on init() emptying the
 * settings.
 */
#include "CButtonWidget.h"
#include "CWidget.h"
#include "LikeSettings.h"
#include "PagesTestSupport.h"
#include "TempAppFolder.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSettings>
#include <QStyle>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Finds the toggle by its object name, and gives null if the overlay has no child of that name.
QRadioButton* LikeButton(CWidget& overlay)
{
    return overlay.findChild<QRadioButton*>(QStringLiteral("LikeButton"));
}

} // namespace

// A slot ending in _data() supplies rows to the test it is named after, which runs once per row.
// init() also runs before each row, so the rows of likesTable() don't see each other's keys.
class TestLikeOverlay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void likesTable_data();
    void likesTable();
    void aiLikeBelongsToTheMusicGenerator();
    void storedLikeShowsWithoutASignal();
    void likeToggledTwice();
    void overlayFollowsItsCardAfterThePageIsResized();
    void pressOnOverlayReachesItsCard_data();
    void pressOnOverlayReachesItsCard();
    void longDescriptionWraps();
    void renders();
    void homeCardsByState();

private:
    // Owned here: made in initTestCase() and deleted in cleanupTestCase(), so the folder lasts
    // through all the tests.
    CTempAppFolder* m_pApp = nullptr;
};

void TestLikeOverlay::initTestCase()
{
    m_pApp = new CTempAppFolder; // QSettings' user scope moves into it
    QVERIFY(m_pApp->isValid());
    QVERIFY(m_pApp->copyFromSource(QStringLiteral("resources/bin/skin"), QStringLiteral("app/skin")));
    // Comes after the copy, because the skin is read from the copied folder.
    PagesTest::ApplySkin(m_pApp->path(QStringLiteral("app/skin")));
}

void TestLikeOverlay::cleanupTestCase()
{
    delete m_pApp;
}

void TestLikeOverlay::init()
{
    // A key left by an earlier test would upset the allKeys() checks in likesTable() and
    // storedLikeShowsWithoutASignal().
    QSettings(QStringLiteral("Welbrix"), QStringLiteral("Cantora")).clear();
}

void TestLikeOverlay::likesTable_data()
{
    // What is stored under each key (absent keys are not written), and which read as liked.
    QTest::addColumn<QVariantMap>("stored");
    // The text expected for all four keys, including those that were not stored.
    QTest::addColumn<QVariantMap>("read");
    QTest::addColumn<QStringList>("liked");

    // With no like stored at all, every key reads as "false". As soon as one is stored, the
    // missing ones read as empty text instead, as the next row shows.
    const QVariantMap allFalse{
        {"AiLike", "false"}, {"VocalLike", "false"}, {"TextSongLike", "false"}, {"AudioLike", "false"}};
    QTest::newRow("none stored: all false") << QVariantMap() << allFalse << QStringList();
    QTest::newRow("only VocalLike true: the rest empty")
        << QVariantMap{{"VocalLike", "true"}}
        << QVariantMap{{"AiLike", ""}, {"VocalLike", "true"}, {"TextSongLike", ""}, {"AudioLike", ""}}
        << QStringList{"VocalLike"};
    // The stored text comes back unchanged, and "0", "FALSE" and the empty text all count as not
    // liked.
    QTest::newRow("0, FALSE and true") << QVariantMap{{"AiLike", "0"}, {"VocalLike", "FALSE"}, {"TextSongLike", "true"}}
                                       << QVariantMap{{"AiLike", "0"},
                                                      {"VocalLike", "FALSE"},
                                                      {"TextSongLike", "true"},
                                                      {"AudioLike", ""}}
                                       << QStringList{"TextSongLike"};
    // These values are bools, not strings, and must still read back as the texts "true" and
    // "false".
    QTest::newRow("all written by the page")
        << QVariantMap{{"AiLike", true}, {"VocalLike", false}, {"TextSongLike", false}, {"AudioLike", true}}
        << QVariantMap{{"AiLike", "true"}, {"VocalLike", "false"}, {"TextSongLike", "false"}, {"AudioLike", "true"}}
        << QStringList{"AiLike", "AudioLike"};
}

void TestLikeOverlay::likesTable()
{
    QFETCH(QVariantMap, stored);
    QFETCH(QVariantMap, read);
    QFETCH(QStringList, liked);
    {
        // The inner block ends the life of this object, and its destructor writes out the changes
        // before ReadLikeStates() runs.
        QSettings settings(QStringLiteral("Welbrix"), QStringLiteral("Cantora"));
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            settings.setValue(it.key(), it.value());
    }
    const QMap<QString, QVariant> states = ReadLikeStates();
    // Both maps sort their keys, so the two lists compare in the same order. The row with nothing
    // stored still has to yield all four keys.
    QCOMPARE(states.keys(), read.keys());
    for (auto it = read.cbegin(); it != read.cend(); ++it) {
        QCOMPARE(states.value(it.key()).toString(), it.value().toString());
        // Checks both ways: a key in the list must read as liked, and a key outside it must not.
        QCOMPARE(IsLiked(states.value(it.key())), liked.contains(it.key()));
    }
    // Reading writes nothing.
    QCOMPARE(QSettings(QStringLiteral("Welbrix"), QStringLiteral("Cantora")).allKeys().size(), stored.size());
}

// Turns the card table into two lookups, card to key and key to label, and checks them. AiLike
// belongs to AIComposWidget, while AICoversWidget, despite its similar name, has no like at all.
void TestLikeOverlay::aiLikeBelongsToTheMusicGenerator()
{
    QMap<QString, QString> keyOfCard;
    QMap<QString, QString> labelOfKey;
    for (const STLikeCard& card : LikeCards()) {
        keyOfCard.insert(QString::fromLatin1(card.objectName), QString::fromLatin1(card.likeKey));
        labelOfKey.insert(QString::fromLatin1(card.likeKey), QString::fromLatin1(card.label));
    }
    QCOMPARE(keyOfCard.value(QStringLiteral("AIComposWidget")), QStringLiteral("AiLike"));
    QVERIFY(!keyOfCard.contains(QStringLiteral("AICoversWidget")));
    QCOMPARE(labelOfKey.value(QStringLiteral("AiLike")), QStringLiteral("Composer"));
    QCOMPARE(keyOfCard.value(QStringLiteral("VocalWidget")), QStringLiteral("VocalLike"));
    QCOMPARE(keyOfCard.value(QStringLiteral("TextToSongWidget")), QStringLiteral("TextSongLike"));
    QCOMPARE(keyOfCard.value(QStringLiteral("AudioWidget")), QStringLiteral("AudioLike"));
}

// Showing a stored like must not look like a click, or the page would write the value straight
// back. Setting true and then false makes sure that at least one call really changes the toggle.
void TestLikeOverlay::storedLikeShowsWithoutASignal()
{
    CWidget overlay;
    QSignalSpy likes(&overlay, &CWidget::SignalLikeBtnClicked);
    overlay.SetLikeChecked(true);
    QVERIFY(LikeButton(overlay)->isChecked());
    overlay.SetLikeChecked(false);
    QVERIFY(!LikeButton(overlay)->isChecked());
    QCOMPARE(likes.count(), 0);
    QVERIFY(QSettings(QStringLiteral("Welbrix"), QStringLiteral("Cantora")).allKeys().isEmpty());
}

void TestLikeOverlay::likeToggledTwice()
{
    QWidget card;
    card.resize(235, 295);
    auto* overlay = new CWidget(&card);
    // init() emptied the settings, so this reads "false" and the toggle starts unchecked.
    overlay->SetLikeChecked(IsLiked(ReadLikeStates().value(QStringLiteral("AudioLike"))));
    // What the home page does with each toggle.
    QStringList written;
    connect(overlay, &CWidget::SignalLikeBtnClicked, this, [&written](bool bSelect) {
        // A failed QVERIFY returns from the lambda only, but the test is still marked as failed.
        QVERIFY(WriteLikeState(QStringLiteral("AudioLike"), bSelect));
        written << QSettings(QStringLiteral("Welbrix"), QStringLiteral("Cantora"))
                       .value(QStringLiteral("AudioLike"))
                       .toString();
    });
    // Created after SetLikeChecked(), so the spy counts the clicks alone.
    QSignalSpy likes(overlay, &CWidget::SignalLikeBtnClicked);
    card.show();
    overlay->ShowOverCard();
    QVERIFY(QTest::qWaitForWindowExposed(&card));

    QRadioButton* button = LikeButton(*overlay);
    QTest::mouseClick(button, Qt::LeftButton);
    // The second click has to uncheck the button, which a radio button in an exclusive group would
    // refuse to do.
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(likes.count(), 2);
    QCOMPARE(likes.at(0).value(0).toBool(), true);
    QCOMPARE(likes.at(1).value(0).toBool(), false);
    QCOMPARE(written, (QStringList{"true", "false"}));
    QVERIFY(!button->isChecked());
    QVERIFY(!IsLiked(ReadLikeStates().value(QStringLiteral("AudioLike"))));
}

void TestLikeOverlay::overlayFollowsItsCardAfterThePageIsResized()
{
    QWidget page;
    auto* layout = new QHBoxLayout(&page);
    auto* card = new CButtonWidget(&page);
    card->setMinimumWidth(200);
    layout->addWidget(card);
    page.resize(300, 250);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));

    CWidget* overlay = nullptr;
    // The size is set only when the overlay is made, on the first hover. Later hovers just call
    // ShowOverCard(), so that call must do the refitting once the page has been resized.
    connect(card, &CButtonWidget::mouseEnter, this, [&] {
        if (!overlay) {
            overlay = new CWidget(card);
            overlay->SetSize(card->width(), card->height());
        }
        overlay->ShowOverCard();
    });
    // Needs an enter before the first leave, since overlay is null until then.
    connect(card, &CButtonWidget::mouseLeave, this, [&] { overlay->hide(); });

    // sendEvent() does not take ownership, so the same two events can live on the stack and be
    // sent more than once.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(card, &enter);
    QVERIFY(overlay && overlay->isVisible());
    QCOMPARE(overlay->geometry(), QRect(QPoint(0, 0), card->size()));
    QApplication::sendEvent(card, &leave);
    QVERIFY(!overlay->isVisible());

    const QSize before = card->size();
    page.resize(640, 420);
    // The layout gives the card its new size while events are processed, so the test waits for the
    // change.
    QTRY_VERIFY_WITH_TIMEOUT(card->size() != before, 5000);
    QCOMPARE(overlay->size(), before); // hidden overlays keep their size until the next hover
    QApplication::sendEvent(card, &enter);
    QCOMPARE(overlay->geometry(), QRect(QPoint(0, 0), card->size()));
    QVERIFY(overlay->isVisible());
    // It stacks above the card's own children.
    auto* child = new QLabel(QStringLiteral("picture"), card);
    // A child added to a parent that is already visible stays hidden until it is shown.
    child->show();
    // Called again because a new child is placed on top of its siblings, here above the overlay.
    overlay->ShowOverCard();
    QCOMPARE(card->childAt(card->width() / 2, 10)->window(), overlay->window());
    QVERIFY(card->childAt(card->width() / 2, 10) != child);
}

void TestLikeOverlay::pressOnOverlayReachesItsCard_data()
{
    QTest::addColumn<QString>("target"); // object name inside the overlay; empty: its empty panel
    // Clicks the card should report. The like count is the opposite, 1 - cardClicks, so each press
    // must reach exactly one of the two.
    QTest::addColumn<int>("cardClicks");
    QTest::newRow("description") << "label" << 1;
    QTest::newRow("empty panel") << "" << 1;
    // The toggle lies on the card as well, but a press on it must change the like without also
    // opening the card.
    QTest::newRow("like toggle keeps its press") << "LikeButton" << 0;
}

void TestLikeOverlay::pressOnOverlayReachesItsCard()
{
    QFETCH(QString, target);
    QFETCH(int, cardClicks);
    QWidget page;
    page.resize(260, 320);
    auto* card = new CButtonWidget(&page);
    card->setGeometry(10, 10, 235, 295);
    auto* overlay = new CWidget(card);
    overlay->SetText(QStringLiteral("Separate vocals, background music and instruments."));
    page.show();
    overlay->ShowOverCard();
    QVERIFY(QTest::qWaitForWindowExposed(&page));

    QSignalSpy clicks(card, &CButtonWidget::clicked);
    QSignalSpy likes(overlay, &CWidget::SignalLikeBtnClicked);
    QWidget* widget = target.isEmpty() ? static_cast<QWidget*>(overlay) : overlay->findChild<QWidget*>(target);
    QVERIFY(widget);
    // Points are in the target's own coordinates: near the corner for the empty panel, in the
    // middle for a named child.
    const QPoint point = target.isEmpty() ? QPoint(8, 8) : widget->rect().center();
    // Press and release go to the target, not to the card, so the card can report a click only if
    // they are passed up to it.
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, point);
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, point);
    QCOMPARE(clicks.count(), cardClicks);
    QCOMPARE(likes.count(), 1 - cardClicks);
}

void TestLikeOverlay::longDescriptionWraps()
{
    QWidget card;
    card.resize(235, 295);
    auto* overlay = new CWidget(&card);
    overlay->SetText(QStringLiteral("Simply choose the mood, genre and length, Cantora will generate beautiful "
                                    "songs for you."));
    card.show();
    overlay->ShowOverCard();
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    auto* label = overlay->findChild<QLabel*>(QStringLiteral("label"));
    // The label keeps this width inside the 235 pixel card, so the long text has to grow
    // downwards, which the height check below confirms.
    QCOMPARE(label->width(), 180);
    QVERIFY(label->height() >= 70);
    QVERIFY(label->wordWrap());
    QCOMPARE(label->font().italic(), true);
}

void TestLikeOverlay::renders()
{
    QWidget page;
    // The #page selector keeps the background on the page itself; a rule without a selector would
    // also apply to the cards and overlays.
    page.setStyleSheet(QStringLiteral("#page { background-color: #1B1B24; }"));
    page.setObjectName(QStringLiteral("page"));
    // Two cards with 20 pixels around and between them: 2 * 235 + 3 * 20 = 530 wide and 295 + 40 =
    // 335 high. The cards start at x = 20 and x = 275.
    page.resize(2 * 235 + 3 * 20, 295 + 40);
    const struct
    {
        const char* name;
        const char* text;
        bool liked;
    } cards[] = {
        {"VocalWidget", "Separate vocals, background music and instruments.", false},
        {"AudioWidget", "Enhance the  human voice or background sound in audio and video.", true},
    };
    QList<CWidget*> overlays;
    for (int i = 0; i < 2; ++i) {
        auto* card = new CButtonWidget(&page);
        card->setObjectName(QString::fromLatin1(cards[i].name));
        card->setGeometry(20 + i * (235 + 20), 20, 235, 295);
        auto* overlay = new CWidget(card);
        overlay->SetText(QString::fromLatin1(cards[i].text));
        overlay->SetLikeChecked(cards[i].liked);
        overlays << overlay;
    }
    page.show();
    for (CWidget* overlay : overlays)
        overlay->ShowOverCard();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    const QImage image = page.grab().toImage();
    // Saved ahead of the pixel checks, so the picture is there to look at even if one of them
    // fails.
    QVERIFY(image.save(PagesTest::RenderDir() + QStringLiteral("/likeoverlay.png")));
    // The description is drawn in white over the dark panel.
    const auto white = [](const QColor& c) { return c.red() > 220 && c.green() > 220 && c.blue() > 220; };
    // The area lies inside the first card, which spans x from 20 to 254 and y from 20 to 314.
    QVERIFY(PagesTest::CountPixels(image, QRect(40, 130, 200, 70), white) > 50);
    // The liked heart is filled with the accent, the other one is an outline.
    const auto violet = [](const QColor& c) { return c.blue() > 200 && c.red() > 50 && c.green() < 140; };
    // The toggles sit inside overlays inside cards, so their corners are mapped to the page, whose
    // coordinates the grabbed image uses.
    const QRect firstToggle(LikeButton(*overlays[0])->mapTo(&page, QPoint(0, 0)), LikeButton(*overlays[0])->size());
    const QRect secondToggle(LikeButton(*overlays[1])->mapTo(&page, QPoint(0, 0)), LikeButton(*overlays[1])->size());
    // Violet needs green below 140, so the white of an outline cannot count towards it.
    QCOMPARE(PagesTest::CountPixels(image, firstToggle, violet), 0);
    QVERIFY(PagesTest::CountPixels(image, secondToggle, violet) > 40);
}

void TestLikeOverlay::homeCardsByState()
{
    // The AI Covers card in each "state" the home page gives it, and a coming-soon card, built
    // with the home page's object names so the skin's rules apply.
    QWidget page;
    page.setObjectName(QStringLiteral("page"));
    page.setStyleSheet(QStringLiteral("#page { background-color: #1B1B24; }"));
    // The three covers start at x = 10, 260 and 510, and the small card at 760 ends at 995, inside
    // a page 1035 wide.
    page.resize(3 * 250 + 235 + 50, 330);
    const QStringList states{"normal", "hover", "pressed"};
    QList<CButtonWidget*> covers;
    for (int i = 0; i < states.size(); ++i) {
        auto* card = new CButtonWidget(&page);
        card->setObjectName(QStringLiteral("AICoversWidget"));
        card->setGeometry(10 + i * 250, 10, 240, 310);
        auto* layout = new QVBoxLayout(card);
        // The left and top margins put the picture at (18, 16) in the card, the offset
        // coverPicture uses below, so change both together.
        layout->setContentsMargins(18, 16, 10, 16);
        auto* picture = new QLabel(card);
        picture->setObjectName(QStringLiteral("CoversPicLabel"));
        picture->setFixedSize(200, 200);
        layout->addWidget(picture);
        auto* icon = new QLabel(card);
        icon->setObjectName(QStringLiteral("CoverIcon"));
        icon->setFixedSize(24, 24);
        layout->addWidget(icon);
        auto* title = new QLabel(QStringLiteral("AI Covers"), card);
        title->setObjectName(QStringLiteral("CoverTextLabel"));
        layout->addWidget(title);
        card->setProperty("state", states[i]);
        covers << card;
    }
    auto* small = new CButtonWidget(&page);
    small->setObjectName(QStringLiteral("VocalWidget"));
    small->setGeometry(10 + 3 * 250, 10, 235, 295);
    auto* layout = new QVBoxLayout(small);
    layout->setContentsMargins(20, 20, 20, 20);
    auto* picture = new QLabel(small);
    picture->setObjectName(QStringLiteral("VocalPicLabel"));
    // The width is what the margins leave over: 235 - 2 * 20 = 195.
    picture->setMinimumSize(195, 195);
    layout->addWidget(picture);
    auto* title = new QLabel(QStringLiteral("Vocal Remover"), small);
    title->setObjectName(QStringLiteral("VocalTextLabel"));
    layout->addWidget(title);
    auto* badge = new QLabel(QStringLiteral("Coming Soon"), small);
    badge->setObjectName(QStringLiteral("CommSoonLabel"));
    badge->setMinimumSize(93, 24);
    badge->setAlignment(Qt::AlignCenter);
    // The alignment keeps the badge at its own width; without it the layout would stretch it
    // across the card.
    layout->addWidget(badge, 0, Qt::AlignLeft);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    for (CButtonWidget* card : covers) {
        // Changing a dynamic property does not make Qt apply style sheet rules again. Unpolishing
        // and polishing does, so each cover is drawn by the rules for its "state".
        page.style()->unpolish(card);
        page.style()->polish(card);
    }
    const QImage image = page.grab().toImage();
    QVERIFY(image.save(PagesTest::RenderDir() + QStringLiteral("/homecards.png")));
    // The hovered card's border takes the accent; the normal one's does not.
    const auto accent = [](const QColor& c) { return c.blue() > 200 && c.red() > 90 && c.green() < 120; };
    // Counts accent pixels in a strip one pixel wide down a card's left edge, x = 260 for the
    // hovered one. It starts 50 pixels below the card's top, away from the corners, and is 200
    // high, so the count can't pass 200.
    const auto leftEdge = [&](int i) { return PagesTest::CountPixels(image, QRect(10 + i * 250, 60, 1, 200), accent); };
    QCOMPARE(leftEdge(0), 0);
    // The message prints the count, since a bare comparison would not show how far off it was.
    QVERIFY2(leftEdge(1) > 150, qPrintable(QString::number(leftEdge(1))));
    // Each card shows its picture.
    const QRect coverPicture(covers[0]->mapTo(&page, QPoint(18, 16)), QSize(200, 200));
    QVERIFY(PagesTest::CountPixels(image, coverPicture, accent) > 1000);
    // This is the small card's picture; the covers' labels of the same name existed only inside
    // the loop.
    const QRect vocalPicture(picture->mapTo(&page, QPoint(0, 0)), picture->size());
    QVERIFY(PagesTest::CountPixels(image, vocalPicture, accent) > 300);
}

// Widgets need a QApplication, which this macro creates before any test slot runs.
QTEST_MAIN(TestLikeOverlay)
#include "tst_likeoverlay.moc"
