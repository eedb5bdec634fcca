// The voice card painter: what a card shows in each state (painted into an image over skin
// pictures of one solid colour each, then sampled), where a press lands, and how a card's
// portrait is fetched, held off after a failure and kept once rounded.
#include "CHttpDownloadData.h"
#include "CRoundedImagePath.h"
#include "CSoundEffectConfigRW.h"
#include "CSoundEffectDelegate.h"
#include "CSoundEffectModel.h"
#include "TempAppFolder.h"
#include "TestHttpServer.h"

#include <QBuffer>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {
// Each picture gets a flat colour of its own, and any two of these colours differ by more than
// Near's tolerance of 3 in at least one channel. One sampled pixel is therefore enough to tell
// which picture was painted there.
const QColor kSelect(200, 0, 0);
const QColor kHover(0, 200, 0);
const QColor kPlayFile(0, 0, 220);
const QColor kPlayStop(220, 220, 0);
const QColor kPlaying(220, 0, 220);
const QColor kStar(0, 220, 220);
const QColor kUnstar(255, 128, 0);
const QColor kNew(128, 0, 255);
const QColor kVip(90, 60, 30);
const QColor kFree(30, 90, 60);
const QColor kDefault(100, 100, 100);
const QColor kPortrait(250, 200, 150);
const QColor kBlack(0, 0, 0);

// Sample points of a card drawn at (0, 0).
const QPoint kAtBackground(4, 128);
// Inside the portrait's rectangle, which is 124 by 120 pixels at (6, 4), but clear of the star,
// button, playing icon and badge. kAtBackground at (4, 128) is outside that rectangle, so only the
// page or a state's background can show there.
const QPoint kAtPortrait(20, 100);
// Centre of the 16 px star, which takes presses from (106, 11) on and no longer at x = 122, as the
// hitAreas rows check.
const QPoint kAtStar(114, 19);
// Inside the 36 px button at (50, 47). The star, button, playing icon and badge points all lie
// over the portrait, so the portrait's colour at one of them means that nothing was drawn on top.
const QPoint kAtButton(68, 65);
const QPoint kAtPlaying(110, 105);
const QPoint kAtBadge(28, 17);

QImage Solid(int w, int h, const QColor& color)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// Encodes in memory, so that the test server can send a portrait as a response body without a file
// on disk.
QByteArray Png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Compares channel by channel and leaves alpha out. The tolerance takes up small rounding from
// scaling and blending: a red of 247 still passes for kPortrait's 250, a red of 246 does not.
bool Near(const QColor& a, const QColor& b, int tolerance = 3)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
           && qAbs(a.blue() - b.blue()) <= tolerance;
}

using CardPtr = QSharedPointer<STSoundEffectCardInfo>;

// One card in a one-row model.
struct STOneCard
{
    // The members are built in the order they are declared, before this body runs, so card,
    // category and model all exist here. The category gets its card before the model is given the
    // category, so the model starts with its one row.
    STOneCard()
    {
        category->name = QStringLiteral("All");
        category->cards.append(card);
        card->id = 7;
        card->name = QStringLiteral("Ann");
        card->nativeName = QStringLiteral("ann");
        model.SetCategory(category);
    }
    QModelIndex Index() const { return model.index(0, 0); }

    CardPtr card = CardPtr::create();
    // Kept beside the model so that a test can change the card list directly. The model must then
    // be told with Reset().
    QSharedPointer<STSoundEffectInfo> category = QSharedPointer<STSoundEffectInfo>::create();
    CSoundEffectModel model;
};

// The rectangle has the size of the images painted into and starts at (0, 0), so offsets within a
// card are also image coordinates. The widget stays null unless a test passes a grid, as the tests
// that fetch a portrait do.
QStyleOptionViewItem Option(QStyle::State state, const QWidget* widget = nullptr)
{
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 136, 178);
    option.state = state | QStyle::State_Enabled;
    option.widget = widget;
    return option;
}

QImage PaintCard(CSoundEffectDelegate& delegate, const STOneCard& one, QStyle::State state)
{
    QImage image(136, 178, QImage::Format_ARGB32);
    // A new QImage has undefined pixels. Filling it with black first gives the page a known
    // colour, so black in the result means that the painter left that place alone.
    image.fill(kBlack);
    QPainter painter(&image);
    delegate.paint(&painter, Option(state), one.Index());
    return image;
}
} // namespace

// Lets a QStyle::State be stored in a QVariant, which a test data column and QFETCH need.
Q_DECLARE_METATYPE(QStyle::State)

class TestVoiceCard : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs initTestCase and cleanupTestCase once, and init before every test function and
    // again before every data row. A slot ending in _data only fills the table for the test of the
    // same name.
    void initTestCase();
    void cleanupTestCase();
    void init();

    void paintsEachState_data();
    void paintsEachState();
    void titleIsCutOnlyWhenTooWide();
    void secondLineFollowsTheLanguage();
    void nullCardPaintsNothing();

    void hitAreas_data();
    void hitAreas();
    void onlyPressesAct_data();
    void onlyPressesAct();
    void buttonFollowsThePictureWidth_data();
    void buttonFollowsThePictureWidth();

    void failedPortraitIsHeldOff();
    void arrivingPortraitRepaintsTheViewport();
    void portraitArrivingAfterTheGridIsGone();
    void keptPortraitPaintsTheSame();

private:
    // A width of 0 leaves the skin without a play picture.
    void WriteSkin(int playWidth);
    // Created in initTestCase and deleted in cleanupTestCase, so the folder's lifetime does not
    // hang on when the test object itself is built or destroyed.
    std::unique_ptr<CTempAppFolder> m_folder;
};

// Writes the skin, replacing what an earlier call left. A QVERIFY that fails in here marks the
// test as failed but returns only from this helper, so the caller still runs on.
void TestVoiceCard::WriteSkin(int playWidth)
{
    const QString dir = m_folder->appDir() + QStringLiteral("/skin/PictureNormal/SoundEffectView/");
    QDir().mkpath(dir);
    // QImage::save() does not create folders, so both have to exist before the first picture is
    // written.
    QDir().mkpath(m_folder->appDir() + QStringLiteral("/skin/PictureNormal/MainView"));
    QVERIFY(Solid(132, 158, kSelect).save(dir + "select_background.png"));
    QVERIFY(Solid(132, 158, kHover).save(dir + "hover_background.png"));
    // Without this, a call with width 0 would leave the play picture of the call before in place,
    // and the "no picture" row would test nothing.
    QFile::remove(dir + "play_file.png");
    if (playWidth > 0)
        QVERIFY(Solid(playWidth, 36, kPlayFile).save(dir + "play_file.png"));
    QVERIFY(Solid(36, 36, kPlayStop).save(dir + "play_stop.png"));
    QVERIFY(Solid(20, 20, kPlaying).save(dir + "playing.png"));
    QVERIFY(Solid(16, 16, kStar).save(dir + "star.png"));
    QVERIFY(Solid(16, 16, kUnstar).save(dir + "unstar.png"));
    QVERIFY(Solid(31, 13, kNew).save(dir + "NewLabel.png"));
    QVERIFY(Solid(31, 13, kVip).save(dir + "VipLabel.png"));
    QVERIFY(Solid(31, 13, kFree).save(dir + "FreeLabel.png"));
    QVERIFY(Solid(240, 240, kDefault).save(m_folder->appDir() + "/skin/PictureNormal/MainView/defaultImage.png"));
}

void TestVoiceCard::initTestCase()
{
    m_folder = std::make_unique<CTempAppFolder>();
    QVERIFY(m_folder->isValid());
    QVERIFY(
        m_folder->copyFromSource(QStringLiteral("resources/bin/ExeInfoCfg.ini"), QStringLiteral("app/ExeInfoCfg.ini")));
    // The settings file and the skin are in place before this test first asks for the catalogue or
    // builds a painter. A delegate built later finds the 36 px play picture unless a test writes
    // another one.
    WriteSkin(36);
    QVERIFY(CSoundEffectConfigRW::GetInstance());
}

void TestVoiceCard::cleanupTestCase()
{
    CHttpDownloadData::SetHoldOffMsForTesting(0);
    m_folder.reset();
}

void TestVoiceCard::init()
{
    // failedPortraitIsHeldOff sets a hold-off of 60000 ms, which applies to the downloader class
    // as a whole. Setting it back before every test and row keeps it from reaching the tests that
    // follow.
    CHttpDownloadData::SetHoldOffMsForTesting(0);
}

void TestVoiceCard::paintsEachState_data()
{
    // The rows cover play states 0, 1 and 2. Only 2 counts as playing: it brings the playing icon
    // and turns the play button into a stop button.
    QTest::addColumn<QStyle::State>("state");
    QTest::addColumn<bool>("favourite");
    QTest::addColumn<int>("playState");
    QTest::addColumn<bool>("isNew");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("portrait");
    // What shows at the background, portrait, star, button, playing icon and badge points.
    QTest::addColumn<QList<QColor>>("expected");

    const QStyle::State none = QStyle::State_None;
    const QStyle::State hover = QStyle::State_MouseOver;
    const QStyle::State selected = QStyle::State_Selected;
    const QColor p = kPortrait;
    const QString null = QStringLiteral("Null");
    // The expected colours stand in the order of the sample points listed in paintsEachState, so a
    // new point needs a new colour in every row. Here five of the six are the portrait's, since
    // nothing covers it.
    QTest::newRow("plain") << none << false << 0 << false << null << true << QList<QColor>{kBlack, p, p, p, p, p};
    QTest::newRow("hovered") << hover << false << 0 << false << null << true
                             << QList<QColor>{kHover, p, kUnstar, kPlayFile, p, p};
    QTest::newRow("selected") << selected << false << 0 << false << null << true
                              << QList<QColor>{kSelect, p, p, p, p, p};
    // The two states do not exclude each other: the selection decides the background, while
    // hovering still brings the star and the button.
    QTest::newRow("selected and hovered") << (selected | hover) << false << 0 << false << null << true
                                          << QList<QColor>{kSelect, p, kUnstar, kPlayFile, p, p};
    // A starred card shows its star without the mouse. The empty star appears only on hover.
    QTest::newRow("starred") << none << true << 0 << false << null << true << QList<QColor>{kBlack, p, kStar, p, p, p};
    QTest::newRow("starred, hovered") << hover << true << 0 << false << null << true
                                      << QList<QColor>{kHover, p, kStar, kPlayFile, p, p};
    QTest::newRow("stopped, hovered") << hover << false << 1 << false << null << true
                                      << QList<QColor>{kHover, p, kUnstar, kPlayFile, p, p};
    // The playing icon does not depend on the mouse, but the stop button does.
    QTest::newRow("playing") << none << false << 2 << false << null << true
                             << QList<QColor>{kBlack, p, p, p, kPlaying, p};
    QTest::newRow("playing, hovered") << hover << false << 2 << false << null << true
                                      << QList<QColor>{kHover, p, kUnstar, kPlayStop, kPlaying, p};
    // Being new takes the badge's one place, whatever the label says.
    QTest::newRow("new wins over Vip") << none << false << 0 << true << "Vip" << true
                                       << QList<QColor>{kBlack, p, p, p, p, kNew};
    QTest::newRow("Vip") << none << false << 0 << false << "Vip" << true << QList<QColor>{kBlack, p, p, p, p, kVip};
    QTest::newRow("Free") << none << false << 0 << false << "Free" << true << QList<QColor>{kBlack, p, p, p, p, kFree};
    // The label is compared with its case, so "vip" gives no badge and the portrait shows at the
    // badge point.
    QTest::newRow("label in other case") << none << false << 0 << false << "vip" << true
                                         << QList<QColor>{kBlack, p, p, p, p, p};
    const QColor d = kDefault;
    // With neither a picture nor an address in the card, the default picture fills the portrait's
    // place, under the star, button, icon and badge points as well.
    QTest::newRow("no portrait yet") << none << false << 0 << false << null << false
                                     << QList<QColor>{kBlack, d, d, d, d, d};
}

void TestVoiceCard::paintsEachState()
{
    QFETCH(QStyle::State, state);
    QFETCH(bool, favourite);
    QFETCH(int, playState);
    QFETCH(bool, isNew);
    QFETCH(QString, label);
    QFETCH(bool, portrait);
    QFETCH(QList<QColor>, expected);

    CSoundEffectDelegate delegate;
    STOneCard one;
    one.card->favourite = favourite;
    one.card->playState = playState;
    // Not a quarter turn, so the rows that are playing sample the icon while it stands at a slant.
    one.card->angle = 48.0f;
    one.card->isNew = isNew;
    one.card->labelFlag = label;
    if (portrait)
        one.card->image = Solid(300, 300, kPortrait);
    const QImage image = PaintCard(delegate, one, state);

    const QList<QPoint> points{kAtBackground, kAtPortrait, kAtStar, kAtButton, kAtPlaying, kAtBadge};
    const QStringList names{"background", "portrait", "star", "button", "playing icon", "badge"};
    for (int i = 0; i < points.size(); ++i) {
        const QColor got = image.pixelColor(points.at(i));
        QVERIFY2(Near(got, expected.at(i)),
                 qPrintable(QStringLiteral("%1: %2, expected %3").arg(names.at(i), got.name(), expected.at(i).name())));
    }
    // The portrait's rounded corner leaves the page showing; the title is drawn light.
    QCOMPARE(image.pixelColor(6, 4), state & QStyle::State_Selected    ? kSelect
                                     : state & QStyle::State_MouseOver ? kHover
                                                                       : kBlack);
    // Counts light pixels in the title's band, y from 132 to 151. The backgrounds cannot add to
    // the count: black has lightness 0, and kSelect and kHover both have (200 + 0) / 2 = 100,
    // below the limit of 160. Only text is left to reach it.
    int light = 0;
    for (int x = 0; x < 136; ++x)
        for (int y = 132; y < 152; ++y)
            light += image.pixelColor(x, y).lightness() > 160 ? 1 : 0;
    QVERIFY(light > 10);
}

void TestVoiceCard::titleIsCutOnlyWhenTooWide()
{
    // The size is set in pixels, so the width limit of 120 px does not depend on the screen's
    // resolution.
    QFont font;
    font.setPixelSize(14);
    QCOMPARE(CSoundEffectDelegate::ElidedText(QStringLiteral("Ann"), 120, font, Qt::ElideRight), QStringLiteral("Ann"));
    const QString longName = QStringLiteral("Maximilian Alexander von Somewhere");
    const QString cut = CSoundEffectDelegate::ElidedText(longName, 120, font, Qt::ElideRight);
    QVERIFY(cut != longName);
    // The cut is marked by the single ellipsis character, not by three dots. That is why taking
    // one character off the end below leaves the part kept from the name.
    QVERIFY(cut.endsWith(QChar(0x2026)));
    QVERIFY(QFontMetrics(font).horizontalAdvance(cut) <= 120);
    // Cutting on the right must keep the beginning of the name unchanged.
    QVERIFY(longName.startsWith(cut.left(cut.size() - 1)));
}

void TestVoiceCard::secondLineFollowsTheLanguage()
{
    STSoundEffectCardInfo card;
    // A card without any names gives an empty second line.
    QCOMPARE(CSoundEffectDelegate::SecondLineText(card), QString());
    card.names.insert(QStringLiteral("English"), QStringLiteral("Rain"));
    QCOMPARE(CSoundEffectDelegate::SecondLineText(card), QStringLiteral("Rain"));
    // A second language is added to see that the name is chosen by language and not by what
    // happens to be in the map: English stays, although Deutsch sorts before it.
    card.names.insert(QStringLiteral("Deutsch"), QStringLiteral("Regen"));
    // The program's language is English unless the framework is told otherwise.
    QCOMPARE(CSoundEffectDelegate::SecondLineText(card), QStringLiteral("Rain"));
}

void TestVoiceCard::nullCardPaintsNothing()
{
    CSoundEffectDelegate delegate;
    STOneCard one;
    // The row stays in the list, but its pointer is now null. Reset() then makes the model take up
    // the change made behind its back.
    one.category->cards[0].reset();
    one.model.Reset();
    // Hovered and selected together, the state in which a card has the most to draw, so a missing
    // check for null would show.
    const QImage image = PaintCard(delegate, one, QStyle::State_MouseOver | QStyle::State_Selected);
    // Made with the same size and format, so the comparison comes down to the pixels.
    QImage black(image.size(), image.format());
    black.fill(kBlack);
    QCOMPARE(image, black);
}

void TestVoiceCard::hitAreas_data()
{
    QTest::addColumn<int>("playState");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QString>("expected"); // "play", "stop" or ""
    QTest::addColumn<bool>("starToggled");

    struct STArea
    {
        const char* name;
        QPoint at;
        bool button;
        bool star;
    };
    // The points sit on both sides of the edges. The button is 36 px from (50, 47), so (85, 82) is
    // its last pixel, while x = 49 and y = 83 are just outside. The star is 16 px from x = 106, so
    // 121 is its last column and 122 is outside.
    const QList<STArea> areas{
        {"button centre", QPoint(68, 65), true, false},       {"button top left", QPoint(50, 47), true, false},
        {"button bottom right", QPoint(85, 82), true, false}, {"left of button", QPoint(49, 65), false, false},
        {"below button", QPoint(68, 83), false, false},       {"star", QPoint(114, 19), false, true},
        {"star corner", QPoint(106, 11), false, true},        {"right of star", QPoint(122, 19), false, false},
        {"portrait", QPoint(20, 100), false, false},          {"title", QPoint(68, 140), false, false},
    };
    // Three play states with ten areas each give 30 rows, which shows that the areas do not move
    // with the state.
    for (int state = 0; state <= 2; ++state) {
        for (const STArea& area : areas) {
            // States 0 and 1 both ask to play. Only a card that is playing asks to stop.
            const QString expected = !area.button ? QString()
                                     : state == 2 ? QStringLiteral("stop")
                                                  : QStringLiteral("play");
            QTest::addRow("state %d, %s", state, area.name) << state << area.at << expected << area.star;
        }
    }
}

void TestVoiceCard::hitAreas()
{
    QFETCH(int, playState);
    QFETCH(QPoint, at);
    QFETCH(QString, expected);
    QFETCH(bool, starToggled);

    CSoundEffectDelegate delegate;
    STOneCard one;
    one.card->playState = playState;
    one.card->angle = 96.0f;
    // All four signals write into this one list, so the test checks their order as well as their
    // number: play or stop or star first, and the item click last.
    QList<QString> order;
    connect(&delegate, &CSoundEffectDelegate::SignalPlayAudio, this, [&](CardPtr c) {
        QCOMPARE(c, one.card);
        order << QStringLiteral("play");
    });
    connect(&delegate, &CSoundEffectDelegate::SignalStopAudio, this, [&](CardPtr c) {
        QCOMPARE(c, one.card);
        order << QStringLiteral("stop");
    });
    // The painter has no star signal of its own in this test. A press on the star changes the
    // catalogue, and the catalogue's signal is what gets recorded.
    connect(CSoundEffectConfigRW::GetInstance(), &CSoundEffectConfigRW::SignalStarCountChange, this,
            [&](int) { order << QStringLiteral("star"); });
    connect(&delegate, &CSoundEffectDelegate::SignalItemClicked, this, [&](CardPtr c) {
        QCOMPARE(c, one.card);
        order << QStringLiteral("item");
    });

    QMouseEvent press(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    const bool handled = delegate.editorEvent(&press, &one.model, Option(QStyle::State_None), one.Index());
    // The catalogue and this test object both outlive the function, while the lambda holds
    // references to its locals. The connection has to go before a failing check can return early,
    // and before ChangeStar below emits again.
    disconnect(CSoundEffectConfigRW::GetInstance(), nullptr, this, nullptr);

    QVERIFY(!handled); // the list goes on to select the row
    QStringList wanted;
    if (!expected.isEmpty())
        wanted << expected;
    if (starToggled)
        wanted << QStringLiteral("star");
    wanted << QStringLiteral("item");
    QCOMPARE(order, wanted);
    QCOMPARE(one.card->favourite, starToggled);
    // A press on the button, to play or to stop, also turns the icon back to 0. A press anywhere
    // else leaves the angle as it was.
    QCOMPARE(one.card->angle, expected.isEmpty() ? 96.0f : 0.0f);
    QCOMPARE(one.card->playState, playState); // the grid, not the painter, changes it
    // ChangeStar toggles, so a second call takes the star off again and the shared catalogue goes
    // back without this card.
    if (one.card->favourite)
        CSoundEffectConfigRW::GetInstance()->ChangeStar(one.card);
}

void TestVoiceCard::onlyPressesAct_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("release") << int(QEvent::MouseButtonRelease);
    QTest::newRow("move") << int(QEvent::MouseMove);
    QTest::newRow("key") << int(QEvent::KeyPress);
    QTest::newRow("hover") << int(QEvent::HoverMove);
}

// The mouse events are all placed on the middle of the button, where a press would start a
// preview. That nothing is signalled is therefore due to the event's type and not to its place.
void TestVoiceCard::onlyPressesAct()
{
    QFETCH(int, type);
    CSoundEffectDelegate delegate;
    STOneCard one;
    QSignalSpy items(&delegate, &CSoundEffectDelegate::SignalItemClicked);
    QSignalSpy plays(&delegate, &CSoundEffectDelegate::SignalPlayAudio);
    std::unique_ptr<QEvent> event;
    if (type == QEvent::KeyPress)
        event = std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
    else if (type == QEvent::HoverMove)
        event = std::make_unique<QHoverEvent>(QEvent::HoverMove, QPointF(68, 65), QPointF(0, 0));
    else
        event = std::make_unique<QMouseEvent>(QEvent::Type(type), QPointF(68, 65), Qt::LeftButton, Qt::LeftButton,
                                              Qt::NoModifier);
    // Reported as handled, so the list runs no release handling of its own on a card.
    QVERIFY(delegate.editorEvent(event.get(), &one.model, Option(QStyle::State_None), one.Index()));
    QCOMPARE(items.count(), 0);
    QCOMPARE(plays.count(), 0);

    // A press on a row without a card is not handled and signals nothing.
    one.category->cards[0].reset();
    // The return value tells the two cases apart: true for an event that is kept from the list,
    // false for a press, which the list goes on with even when the row has no card.
    one.model.Reset();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(68, 65), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QVERIFY(!delegate.editorEvent(&press, &one.model, Option(QStyle::State_None), one.Index()));
    QCOMPARE(items.count(), 0);
}

void TestVoiceCard::buttonFollowsThePictureWidth_data()
{
    QTest::addColumn<int>("pictureWidth");
    QTest::addColumn<int>("buttonLeft");
    // The left edge centres the picture in the 136 px card: (136 - 36) / 2 = 50 and (136 - 48) / 2
    // = 44. Without a picture the button is placed as if it were 36 px wide.
    QTest::newRow("the shipped 36 px") << 36 << 50;
    QTest::newRow("a wider picture") << 48 << 44;
    QTest::newRow("no picture") << 0 << 50;
}

void TestVoiceCard::buttonFollowsThePictureWidth()
{
    QFETCH(int, pictureWidth);
    QFETCH(int, buttonLeft);
    // The delegate is built while the changed picture is on disk, and the expected places show
    // that it keeps what it found then. The usual skin is written back at once, before any check
    // can end the test and leave the changed one behind.
    WriteSkin(pictureWidth);
    CSoundEffectDelegate delegate;
    WriteSkin(36);
    const QRect button = delegate.ButtonRect(QRect(0, 0, 136, 178));
    // Only the left edge follows the picture. The area that takes the press stays 36 by 36.
    QCOMPARE(button, QRect(buttonLeft, 47, 36, 36));

    STOneCard one;
    QSignalSpy plays(&delegate, &CSoundEffectDelegate::SignalPlayAudio);
    // One press on the first column of the button and one a pixel to its left. Just one of them
    // may play, which fixes the edge exactly.
    QMouseEvent inside(QEvent::MouseButtonPress, QPointF(buttonLeft, 60), Qt::LeftButton, Qt::LeftButton,
                       Qt::NoModifier);
    delegate.editorEvent(&inside, &one.model, Option(QStyle::State_None), one.Index());
    QMouseEvent outside(QEvent::MouseButtonPress, QPointF(buttonLeft - 1, 60), Qt::LeftButton, Qt::LeftButton,
                        Qt::NoModifier);
    delegate.editorEvent(&outside, &one.model, Option(QStyle::State_None), one.Index());
    QCOMPARE(plays.count(), 1);

    // Drawn where it is hit.
    if (pictureWidth > 0) {
        const QImage image = PaintCard(delegate, one, QStyle::State_MouseOver);
        QVERIFY(Near(image.pixelColor(buttonLeft + 1, 60), kPlayFile));
        QVERIFY(!Near(image.pixelColor(buttonLeft - 2, 60), kPlayFile));
    }
}

void TestVoiceCard::failedPortraitIsHeldOff()
{
    // One minute is far longer than the waits in this test need, so the hold-off does not run out
    // and no second try can slip in.
    CHttpDownloadData::SetHoldOffMsForTesting(60000);
    CTestHttpServer server;
    QVERIFY(server.start());
    server.setRoute("GET", "/p/broken.png", STResponse::Status(404));
    server.setRoute("GET", "/p/fine.png", STResponse::Ok(Png(Solid(64, 64, kPortrait)), "image/png"));

    CSoundEffectDelegate delegate;
    QListView grid;
    STOneCard broken;
    broken.card->imageUrl = server.url(QStringLiteral("/p/broken.png")).toString();
    // The spy is made before the first paint, because painting is what starts the fetch.
    QSignalSpy failed(broken.card->ImageDownloader(), &CHttpDownloadData::SignalHttpFinished);
    QImage image(136, 178, QImage::Format_ARGB32);
    QPainter painter(&image);
    // These five paints run without returning to the event loop, so the first fetch is still open
    // during the later ones. They must not start fetches of their own; the request count at the
    // end shows that.
    for (int i = 0; i < 5; ++i)
        delegate.paint(&painter, Option(QStyle::State_None, &grid), broken.Index());
    QVERIFY(failed.wait(10000));
    QCOMPARE(failed.at(0).at(0).toBool(), false);

    // Every repaint asks again; the fetcher holds the broken portrait off.
    for (int i = 0; i < 20; ++i)
        delegate.paint(&painter, Option(QStyle::State_None, &grid), broken.Index());
    // A second card's fetch, started after those repaints, is the next request the server sees.
    STOneCard fine;
    fine.card->imageUrl = server.url(QStringLiteral("/p/fine.png")).toString();
    QSignalSpy done(fine.card->ImageDownloader(), &CHttpDownloadData::SignalHttpFinished);
    delegate.paint(&painter, Option(QStyle::State_None, &grid), fine.Index());
    QVERIFY(done.wait(10000));
    // One request for each card: all 25 paints of the broken one came to a single request and a
    // single failure.
    QCOMPARE(server.requestCount(), 2);
    QCOMPARE(server.requests().at(0).path, QStringLiteral("/p/broken.png"));
    QCOMPARE(broken.card->ImageDownloader()->FailureCount(), 1);
    painter.end();
    // Meanwhile the card shows the default picture.
    QVERIFY(Near(PaintCard(delegate, broken, QStyle::State_None).pixelColor(kAtPortrait), kDefault));
}

void TestVoiceCard::arrivingPortraitRepaintsTheViewport()
{
    CTestHttpServer server;
    QVERIFY(server.start());
    // The delay leaves time to set up the spy after the request has come in and before the answer
    // goes out.
    server.setRoute("GET", "/p/late.png", STResponse::Ok(Png(Solid(64, 64, kPortrait)), "image/png").withDelay(200));

    CSoundEffectDelegate delegate;
    STOneCard one;
    one.card->imageUrl = server.url(QStringLiteral("/p/late.png")).toString();
    QListView grid;
    // A view does not take ownership of its delegate or its model. Both are declared before the
    // grid, so they are destroyed after it.
    grid.setItemDelegate(&delegate);
    grid.setModel(&one.model);
    grid.resize(300, 300);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));

    int paints = 0;
    struct CCounter : QObject
    {
        int* count;
        explicit CCounter(int* c)
            : count(c)
        {}
        // Only counts. Returning false lets the viewport go on and paint itself, without which the
        // portrait would never be asked for.
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                ++*count;
            return false;
        }
    } counter(&paints);
    grid.viewport()->installEventFilter(&counter);
    // The grid's own first paint has to start the fetch; nothing in this test calls paint
    // directly.
    QTRY_VERIFY_WITH_TIMEOUT(server.requestCount() == 1, 10000);
    QSignalSpy finished(one.card->ImageDownloader(), &CHttpDownloadData::SignalHttpFinished);
    QVERIFY(finished.wait(10000));
    // Read after the fetch has finished, so paints made while the card was waiting do not count.
    // Only a later one satisfies the check below.
    const int before = paints;
    // The fetch's end repaints the grid, which now shows the portrait.
    QTRY_VERIFY_WITH_TIMEOUT(paints > before, 10000);
    QVERIFY(!one.card->image.isNull());
    QVERIFY(Near(grid.viewport()->grab().toImage().pixelColor(kAtPortrait), kPortrait));
    // The repaint finds the portrait in the card and does not fetch it again.
    QCOMPARE(server.requestCount(), 1);
}

void TestVoiceCard::portraitArrivingAfterTheGridIsGone()
{
    CTestHttpServer server;
    QVERIFY(server.start());
    server.setRoute("GET", "/p/slow.png", STResponse::Ok(Png(Solid(64, 64, kPortrait)), "image/png").withDelay(300));
    CSoundEffectDelegate delegate;
    STOneCard one;
    one.card->imageUrl = server.url(QStringLiteral("/p/slow.png")).toString();
    {
        // The grid lives only in this block. The answer is held back for 300 ms, so the fetch ends
        // when the widget handed to paint is already destroyed. The picture must still reach the
        // card, and nothing may touch the grid.
        QListView grid;
        QImage image(136, 178, QImage::Format_ARGB32);
        QPainter painter(&image);
        delegate.paint(&painter, Option(QStyle::State_None, &grid), one.Index());
    }
    QSignalSpy finished(one.card->ImageDownloader(), &CHttpDownloadData::SignalHttpFinished);
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QVERIFY(!one.card->image.isNull());
}

void TestVoiceCard::keptPortraitPaintsTheSame()
{
    // A portrait with detail, so a wrong scale or offset shows.
    QImage portrait(200, 260, QImage::Format_ARGB32);
    // The channels change at different rates over the picture: the pixel at (10, 100) is (10, 300
    // % 256 = 44, 1000 % 256 = 232). A shift of even one pixel changes the colours. The sides also
    // differ, 200 by 260, so a wrong aspect ratio shows too.
    for (int y = 0; y < portrait.height(); ++y)
        for (int x = 0; x < portrait.width(); ++x)
            portrait.setPixelColor(x, y, QColor(x % 256, (y * 3) % 256, (x * y) % 256));

    CSoundEffectDelegate kept;
    CSoundEffectDelegate uncached;
    // A limit of 0 bytes keeps nothing, so this delegate rounds the portrait anew for each paint
    // and serves as the comparison.
    uncached.SetPortraitCacheBytes(0);
    STOneCard one;
    one.card->image = portrait;

    // The first paint fills the cache and the second one draws from it. They must match exactly,
    // while the comparison with the other ways of drawing allows for a little rounding.
    const QImage first = PaintCard(kept, one, QStyle::State_None);
    const QImage second = PaintCard(kept, one, QStyle::State_None);
    const QImage plain = PaintCard(uncached, one, QStyle::State_None);
    QCOMPARE(kept.CachedPortraitCount(), 1);
    QCOMPARE(uncached.CachedPortraitCount(), 0);
    QCOMPARE(second, first);

    // The portrait painter drawing straight onto the card gives the same pixels.
    QImage direct(136, 178, QImage::Format_ARGB32);
    direct.fill(kBlack);
    {
        QPainter painter(&direct);
        CRoundedImagePath path;
        path.SetImage(portrait);
        // The same place that the card painter gives the portrait, so both images can be compared
        // at equal coordinates.
        path.SetRect(QRect(6, 4, 124, 120));
        path.Draw(&painter, QStyleOptionViewItem(), QModelIndex());
    }
    // The largest difference found in any one channel over the portrait's 124 by 120 pixels. It
    // goes into the failure message, so a failing run tells how far off the drawing is.
    int worst = 0;
    for (int y = 4; y < 124; ++y) {
        for (int x = 6; x < 130; ++x) {
            const QColor a = first.pixelColor(x, y);
            const QColor b = direct.pixelColor(x, y);
            const QColor c = plain.pixelColor(x, y);
            worst = qMax(worst,
                         qMax(qAbs(a.red() - b.red()), qMax(qAbs(a.green() - b.green()), qAbs(a.blue() - b.blue()))));
            worst = qMax(worst,
                         qMax(qAbs(a.red() - c.red()), qMax(qAbs(a.green() - c.green()), qAbs(a.blue() - c.blue()))));
        }
    }
    QVERIFY2(worst <= 2, qPrintable(QString::number(worst)));

    // A new portrait in the card is painted, not the kept one.
    one.card->image = Solid(50, 50, kStar);
    // The card is the same object as before and only its picture changed, so what is kept must be
    // matched to the picture and not just to the card.
    QVERIFY(Near(PaintCard(kept, one, QStyle::State_None).pixelColor(kAtPortrait), kStar));
}

// Builds the application object and runs the slots. The generated moc file is included below
// because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestVoiceCard)
#include "tst_voicecard.moc"
