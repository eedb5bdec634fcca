// The voice grid: the search over the cards, selecting by row and by name, the Favorites
// list losing a star under the mouse, and previews through a scripted player: one after
// another, a cover starting while one waits, the turning icon, broken and foreign addresses
// and a preview that never loads.
#include "CDataBuriedPointManager.h"
#include "CFakePreviewPlayer.h"
#include "CMelvane.h"
#include "CMelvaneProxy.h"
#include "CSoundEffectConfigRW.h"
#include "CSoundEffectListView.h"
#include "CSoundEffectModel.h"
#include "CSoundEffectProxyModel.h"
#include "CSoundEffectView.h"
#include "CToolTip.h"
#include "CToolClass.h"
#include "DialogAnswerer.h"
#include "TempAppFolder.h"
#include "TestPaths.h"

#include <QPainter>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QScrollBar>
#include <QSignalSpy>
#include <QCursor>
#include <QtTest>

#include <memory>

namespace {
using CardPtr = QSharedPointer<STSoundEffectCardInfo>;
using CategoryPtr = QSharedPointer<STSoundEffectInfo>;

// The position in this list is the row in the All category, and the id and the number in the
// preview address are one higher: Cara is row 2, id 3 and /a/3.mp3. Inserting a name moves the
// rows and addresses that the tests spell out. The bracket, the dot and the long name are there
// for the search and tool tip tests.
const QStringList kNames{"Ann", "Bo (Live)", "Cara", "Dee", "Eve.", "Fay", "Gus", "Maximilian Alexander Longname"};

// Takes the place of the reporting client and keeps both kinds of reports in one list, so a test
// can look up a text without knowing which call sent it.
class CRecorder : public CDataBuriedPointManager::IClient
{
public:
    void Init(const QString&, const QString&, const QString&, const QString&) override {}
    void Send(const QList<QString>& texts) override { sent += texts; }
    void SendTag(const QList<QString>& texts) override { sent += texts; }
    QStringList sent;
};

// Builds the catalogue as JSON with one entry per name. The labels go round by i % 3: Ann gets
// Null, Bo Vip, Cara Free, Dee Null again. Only Cara (i = 2) is marked as new, and only the last
// card has a second line too long for its space.
QByteArray Catalogue()
{
    QByteArray all;
    for (int i = 0; i < kNames.size(); ++i) {
        if (i)
            all += ',';
        // The first arg() fills %1 in both places, the id and the address. The second call puts in
        // its four texts in a single pass, so a percent sign in one of them could not be taken for
        // a placeholder.
        all += QStringLiteral(R"({"id":%1,"display_name":"%2","audition":"http://127.0.0.1:9/a/%1.mp3",)"
                              R"("Name":{"English":"%3"},"Labelflag":"%4","is_new":%5})")
                   .arg(i + 1)
                   .arg(kNames.at(i),
                        i == 7 ? QStringLiteral("A second line far too long to fit under a card")
                               : QStringLiteral("Voice %1").arg(i + 1),
                        i % 3 == 1   ? QStringLiteral("Vip")
                        : i % 3 == 2 ? QStringLiteral("Free")
                                     : QStringLiteral("Null"),
                        i == 2 ? QStringLiteral("true") : QStringLiteral("false"))
                   .toUtf8();
    }
    // The Anime list names its cards by id alone, 3 and 5, which are Cara and Eve. in the All
    // list.
    return R"({"data":{"data":{"All":[)" + all + R"(],"Anime":[{"id":3},{"id":5}]},"list":["All","Anime"]}})";
}
} // namespace

class TestVoiceGrid : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void search_data();
    void search();
    void nullCardIsNeverShown();
    void modelRows();
    void modelCatchesUp_data();
    void modelCatchesUp();
    void selectByRowAndByName();

    void unstarInFavorites_data();
    void unstarInFavorites();
    void newStarComesFirst();
    void doubleClickOnAStar_data();
    void doubleClickOnAStar();

    void previewAThenB();
    void stopPress();
    void coverStartsWhileAPreviewWaits();
    void coverStartsWhileAPreviewPlays();
    void leavingDropsAWaitingPreview();
    void iconTurns();
    void brokenMediaEnds_data();
    void brokenMediaEnds();
    void onlyWebAddressesPlay_data();
    void onlyWebAddressesPlay();
    void previewThatNeverLoads();
    void offlineShowsTheNetworkMessage();
    void stuckPreviewGivesWayToTheNext();
    void previewThatStallsWhilePlaying_data();
    void previewThatStallsWhilePlaying();
    void movingPreviewPlaysOn();

    void toolTips();
    void toolTipBubble();
    void toolTipBubbleGoesWhenThePointerOrPageDoes_data();
    void toolTipBubbleGoesWhenThePointerOrPageDoes();
    void outerScrollBarFollows();
    void render();

private:
    CategoryPtr Category(const QString& name) const;
    CardPtr Card(const QString& name) const;
    // The offset counts from the card's top left corner, so the same numbers fit every row: (68,
    // 65) is the play button and (114, 19) the star.
    QPoint At(int row, const QPoint& offset) const;
    void Press(int row, const QPoint& offset);
    void PressPlay(int row) { Press(row, QPoint(68, 65)); }

    std::unique_ptr<CTempAppFolder> m_folder;
    CRecorder m_recorder;
    // A new view is built for every test and row and destroyed in cleanup, while the catalogue and
    // its cards live on through all of them.
    std::unique_ptr<CSoundEffectView> m_view;
    // Not owned here. The factory sets it whenever a view is built, so it belongs to the current
    // view and must not be used once that view is gone.
    CFakePreviewPlayer* m_player = nullptr;
    CSoundEffectView::PlayerFactory m_players;
};

void TestVoiceGrid::initTestCase()
{
    m_folder = std::make_unique<CTempAppFolder>();
    QVERIFY(m_folder->isValid());
    QVERIFY(
        m_folder->copyFromSource(QStringLiteral("resources/bin/ExeInfoCfg.ini"), QStringLiteral("app/ExeInfoCfg.ini")));
    QVERIFY(m_folder->copyFromSource(QStringLiteral("resources/bin/skin"), QStringLiteral("app/skin")));
    QVERIFY(m_folder->writeFile(QStringLiteral("app/Config/cardInfo.json"), Catalogue()));
    // The check made before a preview starts then asks for a name that resolves on this machine,
    // so the tests need no outside network.
    qputenv("CANTORA_REACHABILITY_HOST", "localhost");
    // Set before any view exists, so reports made while a page is being built also go to the
    // recorder.
    CDataBuriedPointManager::SetClient(&m_recorder);
    QVERIFY(CSoundEffectConfigRW::GetInstance()->GetCardInfo("All", "Ann"));
    // The cover player's own signals below reach the page through the program's proxy.
    QVERIFY(CMelvaneProxy::GetInstance()->Load());
    // The view calls this while it is being built, which is how init can use m_player directly
    // afterwards. The lambda keeps this, so the test object has to outlive the views.
    m_players = [this](QObject* parent) {
        m_player = new CFakePreviewPlayer(parent);
        return m_player;
    };
}

void TestVoiceGrid::cleanupTestCase()
{
    // The recorder is a member and dies with the test object, so the manager must let go of it
    // first.
    CDataBuriedPointManager::SetClient(nullptr);
    m_folder.reset();
}

void TestVoiceGrid::init()
{
    m_view = std::make_unique<CSoundEffectView>(nullptr, m_players);
    m_view->resize(620, 420);
    m_view->SetData(Category("All"));
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    // The page must have set the player to full volume by itself; the test does not touch it.
    QCOMPARE(m_player->volume, 100);
    // Drops the reports that building and filling the page may have caused, so a test finds only
    // those of its own actions.
    m_recorder.sent.clear();
}

void TestVoiceGrid::cleanup()
{
    // The view goes first, so putting the cards back below cannot reach a page that is still
    // filtering or playing.
    m_view.reset();
    // The cards belong to the one catalogue shared by all tests. A play state, angle or star left
    // over would change where the next test starts.
    for (const CardPtr& card : Category("All")->cards) {
        card->playState = 0;
        card->angle = 0;
        // ChangeStar toggles, so calling it for every card would put stars on those without one.
        if (card->favourite)
            CSoundEffectConfigRW::GetInstance()->ChangeStar(card);
    }
}

CategoryPtr TestVoiceGrid::Category(const QString& name) const
{
    for (const CategoryPtr& category : CSoundEffectConfigRW::GetInstance()->GetSoundEffectList()) {
        if (category->name == name)
            return category;
    }
    // A name that is not in the catalogue gives a null pointer. The tests use the result without
    // checking, so they pass only names that exist.
    return CategoryPtr();
}

CardPtr TestVoiceGrid::Card(const QString& name) const
{
    return CSoundEffectConfigRW::GetInstance()->GetCardInfo("All", name);
}

// The row counts the cards now shown, after the search, and not the catalogue. The result is in
// viewport coordinates, which is where the mouse events are sent.
QPoint TestVoiceGrid::At(int row, const QPoint& offset) const
{
    CSoundEffectListView* list = m_view->GetListView();
    return list->visualRect(m_view->GetProxyModel()->index(row, 0)).topLeft() + offset;
}

void TestVoiceGrid::Press(int row, const QPoint& offset)
{
    QWidget* viewport = m_view->GetListView()->viewport();
    // Worked out once and used for both events. The press can change the rows, as taking off a
    // star in Favorites does, and asking again for the release would give another card's place or
    // none.
    const QPoint at = At(row, offset);
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, at);
}

void TestVoiceGrid::search_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("nothing typed") << "" << kNames;
    QTest::newRow("a bracket") << "(" << QStringList{"Bo (Live)"};
    QTest::newRow("a dot is a dot") << "." << QStringList{"Eve."};
    // As a regular expression this would match every name. Taken as plain text it matches none.
    QTest::newRow("pattern characters") << "[a-z]*" << QStringList{};
    QTest::newRow("any case") << "ANN" << QStringList{"Ann"};
    // Matches anywhere in the name and in either case, so the capital A of Ann counts as well.
    QTest::newRow("inside a name") << "a" << QStringList{"Ann", "Cara", "Fay", "Maximilian Alexander Longname"};
    QTest::newRow("no match") << "zz" << QStringList{};
}

void TestVoiceGrid::search()
{
    QFETCH(QString, text);
    QFETCH(QStringList, shown);
    // Selected first, so that the check below can show that a search clears the selection, even
    // when the selected card stays in view, as Ann does for "ANN".
    m_view->SelectRow(0);
    m_view->SetFilter(text);
    QCOMPARE(m_view->RowCount(), shown.size());
    QStringList names;
    for (int row = 0; row < m_view->RowCount(); ++row)
        names << m_view->GetProxyModel()->index(row, 0).data(Qt::UserRole).value<CardPtr>()->name;
    QCOMPARE(names, shown);
    QVERIFY(m_view->GetListView()->selectionModel()->selectedIndexes().isEmpty());
    // Clearing the text shows every card again.
    m_view->SetFilter(QString());
    QCOMPARE(m_view->RowCount(), kNames.size());
}

void TestVoiceGrid::nullCardIsNeverShown()
{
    auto category = CategoryPtr::create();
    category->name = QStringLiteral("Odd");
    // The null pointer sits between two real cards, so a mix-up between rows of the list and rows
    // of the view would show.
    category->cards << Card("Ann") << CardPtr() << Card("Cara");
    m_view->SetData(category);
    QCOMPARE(m_view->RowCount(), 2);
    m_view->SetFilter(QStringLiteral("a"));
    QCOMPARE(m_view->RowCount(), 2);
    // Row 1 of the view is row 2 of the list, because the null card is left out. Selecting must
    // translate the row and arrive at Cara.
    m_view->SelectRow(1);
    QCOMPARE(m_view->GetSelectedCard(), Card("Cara"));
}

void TestVoiceGrid::modelRows()
{
    CSoundEffectModel model;
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(!model.index(0, 0).isValid());
    auto category = CategoryPtr::create();
    category->cards << Card("Ann") << Card("Cara");
    model.SetCategory(category);
    // The model has five columns, 0 to 4. The checks lie on both sides of each limit: column 5,
    // row 2 of two cards, and row -1 give no valid index.
    QVERIFY(model.index(1, 4).isValid());
    QVERIFY(!model.index(1, 5).isValid());
    QVERIFY(!model.index(2, 0).isValid());
    QVERIFY(!model.index(-1, 0).isValid());
    QCOMPARE(model.data(model.index(1, 0), Qt::UserRole).value<CardPtr>(), Card("Cara"));
    QVERIFY(!model.data(model.index(1, 0), Qt::DisplayRole).isValid());

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QVERIFY(model.setData(model.index(0, 0), QVariant::fromValue(Card("Dee")), Qt::UserRole));
    // The model works on the category's own list, so replacing a card through it changes the
    // category for everyone who holds it.
    QCOMPARE(category->cards.at(0), Card("Dee"));
    QCOMPARE(changed.count(), 1);
    // The card travels under Qt::UserRole only. Other roles are refused when writing, and the
    // display role gives nothing when reading.
    QVERIFY(!model.setData(model.index(0, 0), QVariant::fromValue(Card("Ann")), Qt::DisplayRole));

    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    model.AppendCard(Card("Fay"));
    QCOMPARE(model.rowCount(), 3);
    // There is no row 7 among the three cards, so this does nothing and emits nothing. The list
    // goes from Dee, Cara, Fay to Cara, Fay by the second call alone.
    model.RemoveCard(7);
    model.RemoveCard(0);
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(removed.count(), 1);
    QCOMPARE(category->cards, (QList<CardPtr>{Card("Cara"), Card("Fay")}));
}

void TestVoiceGrid::modelCatchesUp_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    // The underscore is needed because Qt defines signals as a macro.
    QTest::addColumn<QStringList>("signals_");
    QTest::newRow("unchanged") << QStringList{"Ann", "Cara"} << QStringList{"Ann", "Cara"} << QStringList{};
    QTest::newRow("a star taken off") << QStringList{"Dee", "Cara", "Ann"} << QStringList{"Dee", "Ann"}
                                      << QStringList{"removed 1"};
    QTest::newRow("the first star taken off")
        << QStringList{"Dee", "Cara", "Ann"} << QStringList{"Cara", "Ann"} << QStringList{"removed 0"};
    // The rows go from back to front, 2 before 0, so removing one does not shift the number of the
    // next. Going from the front, Ann would have moved to row 1 by the time her turn came.
    QTest::newRow("two gone") << QStringList{"Dee", "Cara", "Ann"} << QStringList{"Cara"}
                              << QStringList{"removed 2", "removed 0"};
    QTest::newRow("the last star taken off") << QStringList{"Ann"} << QStringList{} << QStringList{"removed 0"};
    QTest::newRow("a new star in front") << QStringList{"Cara", "Ann"} << QStringList{"Gus", "Cara", "Ann"}
                                         << QStringList{"inserted 0"};
    QTest::newRow("the first star") << QStringList{} << QStringList{"Gus"} << QStringList{"inserted 0"};
    // A changed order, or a removal together with an insertion, is not taken apart into steps. The
    // model then falls back to a full reset.
    QTest::newRow("reordered") << QStringList{"Cara", "Ann"} << QStringList{"Ann", "Cara"} << QStringList{"reset"};
    QTest::newRow("one gone, one new") << QStringList{"Cara", "Ann"} << QStringList{"Gus", "Cara"}
                                       << QStringList{"reset"};
}

void TestVoiceGrid::modelCatchesUp()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(QStringList, signals_);
    auto category = CategoryPtr::create();
    for (const QString& name : before)
        category->cards << Card(name);
    CSoundEffectModel model;
    model.SetCategory(category);
    // The same list object is emptied and filled again without the model knowing. To find the
    // difference in Reset(), the model must still know the rows it reported before.
    category->cards.clear();
    for (const QString& name : after)
        category->cards << Card(name);

    QStringList seen;
    connect(&model, &QAbstractItemModel::rowsRemoved, this, [&](const QModelIndex&, int first, int last) {
        // The plus sign marks a signal that covers more than one row. No expected text has one, so
        // two rows removed in a single signal would not match.
        seen << QStringLiteral("removed %1").arg(first) + (first == last ? "" : "+");
    });
    connect(&model, &QAbstractItemModel::rowsInserted, this, [&](const QModelIndex&, int first, int last) {
        seen << QStringLiteral("inserted %1").arg(first) + (first == last ? "" : "+");
    });
    connect(&model, &QAbstractItemModel::modelReset, this, [&] { seen << QStringLiteral("reset"); });
    model.Reset();
    QCOMPARE(seen, signals_);
    QCOMPARE(model.rowCount(), after.size());
    // Signals alone would not prove the outcome, so every row is also read back and compared with
    // the new list.
    for (int row = 0; row < after.size(); ++row)
        QCOMPARE(model.index(row, 0).data(Qt::UserRole).value<CardPtr>(), Card(after.at(row)));
}

void TestVoiceGrid::selectByRowAndByName()
{
    QSignalSpy clicked(m_view.get(), &CSoundEffectView::SignalSoundClicked);
    m_view->SelectRow(2);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.at(0).at(0).value<CardPtr>(), Card("Cara"));
    QCOMPARE(m_view->GetListView()->currentIndex().row(), 2);
    // A row beyond the end is ignored: the count stays at 1 and no empty card is announced.
    m_view->SelectRow(99);
    QCOMPARE(clicked.count(), 1);

    // An empty category, an empty name and an unknown name all give false and leave the
    // selection's signal silent.
    QVERIFY(!m_view->SelectCard(QString(), QStringLiteral("Ann")));
    QVERIFY(!m_view->SelectCard(QStringLiteral("All"), QString()));
    QVERIFY(!m_view->SelectCard(QStringLiteral("All"), QStringLiteral("Nobody")));
    QCOMPARE(clicked.count(), 1);
    QVERIFY(m_view->SelectCard(QStringLiteral("All"), QStringLiteral("Fay")));
    QCOMPARE(clicked.count(), 2);
    QCOMPARE(m_view->GetSelectedCard(), Card("Fay"));

    // Hidden by the search: found in the catalogue, nothing marked.
    m_view->SetFilter(QStringLiteral("Gus"));
    // True means that the card exists in the catalogue, not that it is visible. The signal count
    // stays at 2, so callers must not expect a selection to follow from true alone.
    QVERIFY(m_view->SelectCard(QStringLiteral("All"), QStringLiteral("Fay")));
    QCOMPARE(clicked.count(), 2);
    QVERIFY(m_view->GetListView()->selectionModel()->selectedIndexes().isEmpty());
}

void TestVoiceGrid::unstarInFavorites_data()
{
    QTest::addColumn<QString>("previewing");
    QTest::addColumn<bool>("keepsPlaying");
    QTest::newRow("no preview") << "" << false;
    // The favourites stand as Dee, Cara, Ann. When Dee goes, Cara moves to the top and is
    // selected, so her preview may go on, while one of Ann has to stop.
    QTest::newRow("preview of the card that becomes first") << "Cara" << true;
    QTest::newRow("preview of another card") << "Ann" << false;
}

void TestVoiceGrid::unstarInFavorites()
{
    QFETCH(QString, previewing);
    QFETCH(bool, keepsPlaying);

    CSoundEffectConfigRW* catalogue = CSoundEffectConfigRW::GetInstance();
    // The newest star comes first in Favorites, so starring Ann, Cara and Dee in this order puts
    // Dee in row 0, Cara in row 1 and Ann in row 2.
    for (const char* name : {"Ann", "Cara", "Dee"})
        catalogue->ChangeStar(Card(name));
    // As the page does: every star change filters Favorites again.
    connect(catalogue, &CSoundEffectConfigRW::SignalStarCountChange, m_view.get(),
            [this] { m_view->SetFilter(m_view->GetProxyModel()->GetSearchText()); });
    m_view->SetData(Category(CSoundEffectConfigRW::FavoritesName()));
    QCOMPARE(m_view->RowCount(), 3);

    if (!previewing.isEmpty()) {
        const int row = previewing == "Cara" ? 1 : 2;
        PressPlay(row);
        QTRY_COMPARE_WITH_TIMEOUT(Card(previewing)->playState, 2, 10000);
    }
    // Taken after the preview has started, so only stops caused by taking off the star count.
    const int stops = m_player->stopCount;
    QSignalSpy clicked(m_view.get(), &CSoundEffectView::SignalSoundClicked);
    // The list still holds plain indexes of the pressed row when the star changes: the
    // rows must change under it, never be reset (that frees what those indexes point at).
    QSignalSpy resets(m_view->GetProxyModel(), &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy removed(m_view->GetProxyModel(), &QAbstractItemModel::rowsRemoved);
    Press(0, QPoint(114, 19)); // Dee's star
    QCOMPARE(resets.count(), 0);
    QCOMPARE(removed.count(), 1);

    QVERIFY(!Card("Dee")->favourite);
    // wait() only notices a signal that arrives after it was called. The check therefore also
    // requires that the new first card is selected from the event loop, once the press on the old
    // one has returned.
    QVERIFY(clicked.wait(10000));
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.at(0).at(0).value<CardPtr>(), Card("Cara"));
    QCOMPARE(m_view->RowCount(), 2);
    QCOMPARE(m_view->GetListView()->currentIndex().row(), 0);
    QVERIFY(m_view->GetListView()->selectionModel()->isSelected(m_view->GetProxyModel()->index(0, 0)));
    if (!previewing.isEmpty()) {
        // 2 is playing and 1 is stopped. Cara keeps 2 and the player is not stopped in between;
        // Ann drops to 1.
        QCOMPARE(Card(previewing)->playState, keepsPlaying ? 2 : 1);
        QCOMPARE(m_player->stopCount > stops, !keepsPlaying);
    }
    // The press is reported under Dee, the card that was pressed, although the only card announced
    // as selected is Cara.
    QVERIFY(m_recorder.sent.contains(QStringLiteral("Select_Voice-Dee")));
    disconnect(catalogue, nullptr, m_view.get(), nullptr);
}

void TestVoiceGrid::newStarComesFirst()
{
    CSoundEffectConfigRW* catalogue = CSoundEffectConfigRW::GetInstance();
    catalogue->ChangeStar(Card("Ann"));
    catalogue->ChangeStar(Card("Gus"));
    m_view->SetData(Category(CSoundEffectConfigRW::FavoritesName()));
    // The text is empty both before and after. Setting it is still what makes the view take up the
    // current favourites, so an unchanged text must not be skipped.
    m_view->SetFilter(QString());
    m_view->SelectRow(0);
    QCOMPARE(m_view->GetSelectedCard(), Card("Gus"));
    // Starred from the All list while Favorites shows: the page filters again.
    catalogue->ChangeStar(Card("Cara"));
    m_view->SetFilter(QString());
    QCOMPARE(m_view->RowCount(), 3);
    // Starred last, so Cara stands before Gus, who was first until now.
    QCOMPARE(m_view->GetProxyModel()->index(0, 0).data(Qt::UserRole).value<CardPtr>(), Card("Cara"));
}

void TestVoiceGrid::doubleClickOnAStar_data()
{
    QTest::addColumn<QString>("category");
    QTest::addColumn<bool>("deeStarred");
    QTest::addColumn<bool>("caraStarred");
    // The second click lands on the card that moved into the pressed one's place.
    QTest::newRow("Favorites") << CSoundEffectConfigRW::FavoritesName() << false << true;
    // The card stays under the pointer: both clicks act on it.
    QTest::newRow("All") << QStringLiteral("All") << true << true;
}

void TestVoiceGrid::doubleClickOnAStar()
{
    QFETCH(QString, category);
    QFETCH(bool, deeStarred);
    QFETCH(bool, caraStarred);

    CSoundEffectConfigRW* catalogue = CSoundEffectConfigRW::GetInstance();
    for (const char* name : {"Ann", "Cara", "Dee"})
        catalogue->ChangeStar(Card(name));
    connect(catalogue, &CSoundEffectConfigRW::SignalStarCountChange, m_view.get(),
            [this] { m_view->SetFilter(m_view->GetProxyModel()->GetSearchText()); });
    m_view->SetData(Category(category));
    m_view->SetFilter(QString());
    // Row 3 in All, where the cards keep the order of kNames, and row 0 in Favorites, where the
    // latest star leads.
    const int row = category == QLatin1String("All") ? kNames.indexOf(QStringLiteral("Dee")) : 0;
    QCOMPARE(m_view->GetProxyModel()->index(row, 0).data(Qt::UserRole).value<CardPtr>(), Card("Dee"));

    // As the window system hands a double-click to a widget.
    QWidget* viewport = m_view->GetListView()->viewport();
    // Fixed before the first click, like a hand that does not move: whatever card lies here
    // afterwards receives the second click.
    const QPoint star = At(row, QPoint(114, 19));
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, star);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, star);
    QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, star);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, star);
    // Lets work that was put off to the event loop run before the stars are checked.
    QCoreApplication::processEvents();

    QCOMPARE(Card("Dee")->favourite, deeStarred);
    QCOMPARE(Card("Cara")->favourite, caraStarred);
    QVERIFY(Card("Ann")->favourite);
    // In All the star goes off and on again, which leaves all three. In Favorites only Dee's is
    // gone, which leaves two.
    QCOMPARE(catalogue->GetStarCount(), deeStarred ? 3 : 2);
    disconnect(catalogue, nullptr, m_view.get(), nullptr);
}

void TestVoiceGrid::previewAThenB()
{
    const CardPtr a = Card("Ann");
    const CardPtr b = Card("Bo (Live)");
    PressPlay(0);
    // The request does not start the player within the press, so the state is polled while events
    // run.
    QTRY_COMPARE_WITH_TIMEOUT(a->playState, 2, 10000);
    QCOMPARE(m_player->media, QUrl("http://127.0.0.1:9/a/1.mp3"));
    QCOMPARE(m_player->state, QMediaPlayer::PlayingState);
    QVERIFY(m_view->IsIconTurning());
    // The check is only needed while a request waits for the player. Once the preview runs it must
    // be off.
    QVERIFY(!m_view->IsPlayCheckActive());
    QCOMPARE(m_view->GetPreviewCard(), a);
    QVERIFY(m_recorder.sent.contains(QStringLiteral("Preview_Voice-Ann")));

    PressPlay(1);
    // The first card stops turning with the request; the check then swaps the previews.
    QTRY_VERIFY_WITH_TIMEOUT(m_view->GetPreviewCard() == b, 10000);
    QCOMPARE(a->playState, 1);
    QTRY_COMPARE_WITH_TIMEOUT(b->playState, 2, 10000);
    QCOMPARE(a->playState, 1);
    // The log holds every address given to the player, in order. Two entries mean that neither
    // preview was loaded twice and that the first did not come back.
    QCOMPARE(m_player->mediaLog, (QList<QUrl>{QUrl("http://127.0.0.1:9/a/1.mp3"), QUrl("http://127.0.0.1:9/a/2.mp3")}));
    QVERIFY(m_player->stopCount >= 1);
    QCOMPARE(m_player->playCount, 2);
    QVERIFY(m_recorder.sent.contains(QStringLiteral("Preview_Voice-Bo (Live)")));
}

void TestVoiceGrid::stopPress()
{
    const CardPtr a = Card("Ann");
    PressPlay(0);
    QTRY_COMPARE_WITH_TIMEOUT(a->playState, 2, 10000);
    // A value other than 0, so the check below can see that stopping turns the icon back.
    a->angle = 120;
    PressPlay(0); // the stop button of a playing card
    QTRY_COMPARE_WITH_TIMEOUT(a->playState, 1, 10000);
    QCOMPARE(a->angle, 0.0f);
    QCOMPARE(m_player->state, QMediaPlayer::StoppedState);
    QVERIFY(!m_view->IsIconTurning());
    // Still the one start from the first press: the second press stopped the preview and did not
    // begin it anew.
    QCOMPARE(m_player->playCount, 1);
}

void TestVoiceGrid::coverStartsWhileAPreviewWaits()
{
    const CardPtr a = Card("Ann");
    // A player that is loading is busy, so the request cannot start at once and the check stays
    // active. That is the waiting state this test needs.
    m_player->SetStatus(QMediaPlayer::LoadingMedia); // an earlier preview still loading
    m_view->SelectRow(0);
    PressPlay(0);
    QTRY_VERIFY_WITH_TIMEOUT(m_view->IsPlayCheckActive(), 10000);

    emit CMelvane::GetInstance()->SignalPlay(QStringLiteral("/music/cover.mp3"));
    // Checked directly after the signal, without running events, so the page has to drop the
    // request as part of handling the signal.
    QVERIFY(!m_view->IsPlayCheckActive());
    QVERIFY(m_view->GetPreviewCard().isNull());
    QVERIFY(m_view->GetSelectedCard().isNull());
    // The player comes free; with no request left nothing starts.
    m_player->SetStatus(QMediaPlayer::LoadedMedia);
    // Called by name through the meta-object, which reaches a slot whatever its access. It stands
    // for a tick of the check that comes late and must find nothing to start.
    QMetaObject::invokeMethod(m_view.get(), "SlotPlayCheck");
    QCOMPARE(m_player->playCount, 0);
    QVERIFY(!m_view->IsPlayCheckActive());
    QVERIFY(a->playState != 2);
}

void TestVoiceGrid::coverStartsWhileAPreviewPlays()
{
    const CardPtr a = Card("Ann");
    PressPlay(0);
    QTRY_COMPARE_WITH_TIMEOUT(a->playState, 2, 10000);
    // This is the cover player starting, not the preview. Only one of the two may be heard, so the
    // preview must have ended by the time the signal returns.
    emit CMelvane::GetInstance()->SignalPlay(QStringLiteral("/music/cover.mp3"));
    QCOMPARE(a->playState, 1);
    QCOMPARE(m_player->state, QMediaPlayer::StoppedState);
    QVERIFY(!m_view->IsIconTurning());
    QVERIFY(m_view->GetPreviewCard().isNull());
}

void TestVoiceGrid::leavingDropsAWaitingPreview()
{
    const CardPtr a = Card("Ann");
    m_player->SetStatus(QMediaPlayer::LoadingMedia);
    PressPlay(0);
    QTRY_VERIFY_WITH_TIMEOUT(m_view->IsPlayCheckActive(), 10000);
    // The grid's own stop keeps a waiting request (a press on another card relies on it) ...
    m_view->StopPreview();
    QVERIFY(m_view->IsPlayCheckActive());
    // ... leaving the page drops it.
    m_view->StopPreviewAndPending();
    QVERIFY(!m_view->IsPlayCheckActive());
    // The player is free again. If the request had only been paused, it could start now.
    m_player->SetStatus(QMediaPlayer::LoadedMedia);
    QCOMPARE(m_player->playCount, 0);
    QCOMPARE(a->playState, 1);
}

void TestVoiceGrid::iconTurns()
{
    const CardPtr a = Card("Ann");
    PressPlay(0);
    QTRY_COMPARE_WITH_TIMEOUT(a->playState, 2, 10000);
    // From here to the end of the loop no events run, so the real timer cannot add a step between
    // the calls.
    a->angle = 0;
    QList<float> angles;
    for (int i = 0; i < 31; ++i) {
        QMetaObject::invokeMethod(m_view.get(), "SlotPlayTimer");
        angles << a->angle;
    }
    QList<float> expected;
    // Each tick adds 12 degrees, which makes 30 ticks a full turn. Ticks 1 to 29 give 12 to 348,
    // tick 30 gives 0 and not 360, and tick 31 starts over with 12.
    for (int i = 1; i < 30; ++i)
        expected << 12.0f * i;
    expected << 0.0f << 12.0f;
    QCOMPARE(angles, expected);
}

void TestVoiceGrid::brokenMediaEnds_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("invalid media") << int(QMediaPlayer::InvalidMedia);
    QTest::newRow("end of media") << int(QMediaPlayer::EndOfMedia);
}

void TestVoiceGrid::brokenMediaEnds()
{
    QFETCH(int, status);
    const CardPtr a = Card("Ann");
    PressPlay(0);
    QTRY_COMPARE_WITH_TIMEOUT(a->playState, 2, 10000);
    // The preview must be finished by the time this call returns, so the checks below do not wait.
    m_player->SetStatus(QMediaPlayer::MediaStatus(status));
    QCOMPARE(a->playState, 1);
    QVERIFY(!m_view->IsIconTurning());
    QVERIFY(!m_view->IsPlayCheckActive());
    QCOMPARE(m_player->state, QMediaPlayer::StoppedState);
}

void TestVoiceGrid::onlyWebAddressesPlay_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("local file") << "file:///etc/passwd";
    QTest::newRow("plain path") << "/tmp/a.mp3";
    QTest::newRow("ftp") << "ftp://127.0.0.1/a.mp3";
    QTest::newRow("empty") << "";
    // The scheme alone is not enough; an address without a host is refused as well.
    QTest::newRow("no host") << "http://";
    QTest::newRow("script") << "javascript:alert(1)";
    QTest::newRow("data") << "data:audio/mp3;base64,AAAA";
}

void TestVoiceGrid::onlyWebAddressesPlay()
{
    QFETCH(QString, address);
    const CardPtr a = Card("Ann");
    const QString saved = a->auditionUrl;
    a->auditionUrl = address;
    PressPlay(0);
    // The request must be taken up and finished, not left waiting: the card becomes the current
    // one and the check stops, though nothing reaches the player.
    QTRY_VERIFY_WITH_TIMEOUT(m_view->GetPreviewCard() == a && !m_view->IsPlayCheckActive(), 10000);
    // The card is shared with later tests, so its address goes back before the checks that may end
    // this one.
    a->auditionUrl = saved;
    // The card ends as stopped, just like one whose preview has run, so it does not keep turning
    // for a sound that never comes.
    QCOMPARE(a->playState, 1);
    QVERIFY(m_player->mediaLog.isEmpty());
    QCOMPARE(m_player->playCount, 0);
    QVERIFY(!m_view->IsIconTurning());
}

void TestVoiceGrid::previewThatNeverLoads()
{
    const CardPtr a = Card("Ann");
    m_view->SetPreviewLoadDeadlineMs(300);
    // The player accepts the start but stays at loading, as with a server that never answers. The
    // card shows as playing until the deadline of 300 ms ends it.
    m_player->statusAfterPlay = QMediaPlayer::LoadingMedia;
    PressPlay(0);
    QTRY_COMPARE_WITH_TIMEOUT(a->playState, 2, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(a->playState, 1, 10000);
    QVERIFY(!m_view->IsIconTurning());
    QVERIFY(!m_view->IsPlayCheckActive());
    QCOMPARE(m_player->state, QMediaPlayer::StoppedState);
    // The test shortens the deadline, so the value used by default is checked here separately.
    QCOMPARE(CSoundEffectView::kPreviewLoadDeadlineMs, 15000);
}

void TestVoiceGrid::offlineShowsTheNetworkMessage()
{
    CToolClass* tools = CToolClass::GetInstance();
    const QString host = tools->ReachabilityHost();
    // Names ending in .invalid are reserved and never resolve, so the check fails on any machine,
    // with or without a network.
    tools->SetReachabilityHost(QStringLiteral("no-such-host.invalid"));
    // Set up before the press, because an open dialog can hold up the code that caused it. The
    // answerer has to be ready to click by then.
    CDialogAnswerer answerer;
    answerer.setDefaultTimeout(15000);
    answerer.clickButtonWithText(QStringLiteral("Yes"));
    PressPlay(0);
    QVERIFY(answerer.waitForDone(20000));
    // The host belongs to a shared object. It goes back before the first check on the dialog, so a
    // failure there does not leave the later tests offline.
    tools->SetReachabilityHost(host);
    QVERIFY2(answerer.ok(), qPrintable(answerer.failureText()));
    QVERIFY(answerer.seen().first().allText().contains(
        QStringLiteral("The current network is poor, please check your network.")));
    QVERIFY(!answerer.seen().first().buttons.contains(QStringLiteral("Delete")));
    QVERIFY(m_view->GetPreviewCard().isNull());
    QVERIFY(!m_view->IsPlayCheckActive());
    // Still 0, not 1: the request was given up before the card was touched, and no preview was
    // reported either.
    QCOMPARE(Card("Ann")->playState, 0);
    QVERIFY(!m_recorder.sent.contains(QStringLiteral("Preview_Voice-Ann")));
}

void TestVoiceGrid::stuckPreviewGivesWayToTheNext()
{
    const CardPtr a = Card("Ann");
    const CardPtr b = Card("Cara");
    m_view->SetPreviewLoadDeadlineMs(300);
    m_player->statusAfterPlay = QMediaPlayer::LoadingMedia;
    PressPlay(0);
    QTRY_COMPARE_WITH_TIMEOUT(a->playState, 2, 10000);
    // Changes only what the next start will report. The first preview is already under way and
    // stays at loading.
    m_player->statusAfterPlay = QMediaPlayer::BufferedMedia;
    PressPlay(2); // waits behind the loading preview
    // Cara is not asked for a second time. The first preview's deadline has to free the player,
    // and the waiting request must survive that and start.
    QTRY_COMPARE_WITH_TIMEOUT(b->playState, 2, 10000);
    QCOMPARE(a->playState, 1);
    QCOMPARE(m_player->media, QUrl("http://127.0.0.1:9/a/3.mp3"));
    QVERIFY(m_view->IsIconTurning());
}

void TestVoiceGrid::previewThatStallsWhilePlaying_data()
{
    QTest::addColumn<int>("statusAfterStart");
    QTest::addColumn<bool>("newRequestWaits");
    // The stream stops mid-body and the back end says so; or it says nothing and its position
    // simply stops (a back end that never reports the end).
    QTest::newRow("stalled media") << int(QMediaPlayer::StalledMedia) << false;
    QTest::newRow("buffered, position stops") << int(QMediaPlayer::BufferedMedia) << false;
    QTest::newRow("buffering, position stops") << int(QMediaPlayer::BufferingMedia) << false;
    QTest::newRow("stalled, another voice pressed") << int(QMediaPlayer::StalledMedia) << true;
}

void TestVoiceGrid::previewThatStallsWhilePlaying()
{
    QFETCH(int, statusAfterStart);
    QFETCH(bool, newRequestWaits);
    const CardPtr a = Card("Ann");
    const CardPtr b = Card("Cara");
    m_view->SetPreviewStallDeadlineMs(400);
    PressPlay(0);
    QTRY_COMPARE_WITH_TIMEOUT(a->playState, 2, 10000);
    QVERIFY(m_view->IsIconTurning());
    // Two reports show the preview moving, and then nothing more comes. The stall deadline of 400
    // ms has to be measured from the last progress and not from the start.
    emit m_player->SignalPositionChanged(0);
    emit m_player->SignalPositionChanged(250);
    m_player->SetStatus(QMediaPlayer::MediaStatus(statusAfterStart));
    // Still "playing" as far as the player tells; a stopped player would hold the next one.
    m_player->SetStatus(QMediaPlayer::MediaStatus(statusAfterStart));
    QCOMPARE(m_player->state, QMediaPlayer::PlayingState);
    if (newRequestWaits) {
        // The player holds the stalled stream in a state the check does not take over.
        m_player->SetState(QMediaPlayer::PausedState);
        PressPlay(2);
        QTRY_VERIFY_WITH_TIMEOUT(m_view->GetPreviewCard() == b, 10000);
        // Ann already counts as stopped once another voice is asked for, even though the player
        // has not let go of her stream.
        QCOMPARE(a->playState, 1);
        // The stall frees the player and the waiting voice starts.
        QTRY_COMPARE_WITH_TIMEOUT(b->playState, 2, 10000);
        QCOMPARE(m_player->media, QUrl("http://127.0.0.1:9/a/3.mp3"));
        // Cara is playing now, so the checks below, which expect a stopped player, do not apply to
        // this row.
        return;
    }
    // Ends as a broken preview ends: no turning icon, the player stopped and free.
    QTRY_COMPARE_WITH_TIMEOUT(a->playState, 1, 10000);
    QVERIFY(!m_view->IsIconTurning());
    QVERIFY(!m_view->IsPlayCheckActive());
    QCOMPARE(m_player->state, QMediaPlayer::StoppedState);
    // Stopping alone is not enough. The media is taken out as well, so the player does not look
    // busy to the next request.
    QCOMPARE(m_player->status, QMediaPlayer::NoMedia);
    QCOMPARE(CSoundEffectView::kPreviewStallDeadlineMs, 10000);
}

void TestVoiceGrid::movingPreviewPlaysOn()
{
    // A preview whose position moves plays on past the stall deadline, however long it is.
    const CardPtr a = Card("Ann");
    m_view->SetPreviewStallDeadlineMs(1000);
    PressPlay(0);
    QTRY_COMPARE_WITH_TIMEOUT(a->playState, 2, 10000);
    qint64 position = 0;
    QTimer progress;
    // Reports 100 ms more of progress every 50 ms. The lambda refers to the local position, and
    // the timer is declared after it, so the timer is gone before the variable.
    connect(&progress, &QTimer::timeout, this, [&] { emit m_player->SignalPositionChanged(position += 100); });
    progress.start(50);
    // Several deadlines' worth of progress, counted in reports, not in time.
    QTRY_VERIFY_WITH_TIMEOUT(position >= 3000 || a->playState != 2, 60000);
    progress.stop();
    QCOMPARE(a->playState, 2);
    QVERIFY(m_view->IsIconTurning());
    // Then it reaches its end as usual.
    m_player->SetStatus(QMediaPlayer::EndOfMedia);
    QCOMPARE(a->playState, 1);
}

void TestVoiceGrid::toolTips()
{
    const int longRow = kNames.size() - 1;
    // Within a card, y = 130 belongs to the title, y = 170 to the second line and y = 60 to the
    // portrait. A tip is given only where the text had to be cut, so Ann gives an empty one in
    // both lines.
    QCOMPARE(m_view->ToolTipTextAt(At(longRow, QPoint(60, 130))), kNames.last());
    QCOMPARE(m_view->ToolTipTextAt(At(0, QPoint(60, 130))), QString());
    QCOMPARE(m_view->ToolTipTextAt(At(longRow, QPoint(60, 170))),
             QStringLiteral("A second line far too long to fit under a card"));
    QCOMPARE(m_view->ToolTipTextAt(At(0, QPoint(60, 170))), QString());
    QCOMPARE(m_view->ToolTipTextAt(At(longRow, QPoint(60, 60))), QString());
}

void TestVoiceGrid::toolTipBubble()
{
    // The program's one bubble shows the long name, and the event still reaches the list.
    struct CCounter : QObject
    {
        int tips = 0;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            tips += event->type() == QEvent::ToolTip ? 1 : 0;
            return QObject::eventFilter(watched, event);
        }
    } behind;
    QWidget* viewport = m_view->GetListView()->viewport();
    // Event filters run in reverse order of installation. The page's filter is taken off and put
    // back after the counter, so it runs first, and the counter sees the event only if the page
    // lets it through.
    viewport->removeEventFilter(m_view.get());
    viewport->installEventFilter(&behind);
    viewport->installEventFilter(m_view.get());

    const QPoint at = At(kNames.size() - 1, QPoint(60, 130));
    // The real pointer is put where the event says it is, so the two do not contradict each other.
    QCursor::setPos(viewport->mapToGlobal(at));
    QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &help);
    QCOMPARE(behind.tips, 1);
    CToolTip* tip = CToolTip::Existing();
    QVERIFY(tip);
    QVERIFY(tip->isVisible());
    QCOMPARE(tip->Text(), kNames.last());

    // A hover move of a single pixel is enough to take the bubble away, even though the pointer is
    // still on the same title.
    QHoverEvent move(QEvent::HoverMove, at + QPoint(1, 0), at);
    QApplication::sendEvent(viewport, &move);
    QVERIFY(!tip->isVisible());
    viewport->removeEventFilter(&behind);
}

void TestVoiceGrid::toolTipBubbleGoesWhenThePointerOrPageDoes_data()
{
    QTest::addColumn<QString>("how");
    // The pointer moves from the card onto the grid's own margin, or out of the window, with
    // no hover move over the grid on the way; or the page with the grid is switched away.
    QTest::newRow("pointer leaves the grid") << QStringLiteral("grid");
    QTest::newRow("pointer leaves the window") << QStringLiteral("window");
    QTest::newRow("page changes") << QStringLiteral("page");
}

void TestVoiceGrid::toolTipBubbleGoesWhenThePointerOrPageDoes()
{
    QFETCH(QString, how);
    // The grid on the first page of a page stack, as on the main window.
    QStackedWidget pages;
    auto* gridPage = new QWidget(&pages);
    auto* otherPage = new QWidget(&pages);
    pages.addWidget(gridPage);
    pages.addWidget(otherPage);
    // The page now belongs to the stack as a child, while m_view owns it too. Unless it is taken
    // out before the stack is destroyed, it would be deleted twice. The guard below is declared
    // after the stack, so it runs first.
    m_view->setParent(gridPage);
    // Given back before the stack goes, whatever the case's end.
    const auto giveBack = qScopeGuard([this] { m_view->setParent(nullptr); });
    m_view->move(0, 0);
    // Changing a widget's parent hides it, so it has to be shown again.
    m_view->show();
    // The extra 60 px leave a strip beside the grid that still belongs to the window. The "grid"
    // case moves the pointer there, 5 px from the right edge.
    pages.resize(m_view->size() + QSize(60, 60));
    pages.move(0, 0);
    pages.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pages));

    QWidget* viewport = m_view->GetListView()->viewport();
    const QPoint at = At(kNames.size() - 1, QPoint(60, 130));
    // Onto the card from elsewhere: a move to where the pointer already is would be no move.
    QCursor::setPos(viewport->mapToGlobal(at) + QPoint(3, 3));
    QCoreApplication::processEvents();
    QCursor::setPos(viewport->mapToGlobal(at));
    QCoreApplication::processEvents();
    QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &help);
    CToolTip* tip = CToolTip::Existing();
    QVERIFY(tip);
    QVERIFY(tip->isVisible());
    QCOMPARE(tip->Text(), kNames.last());

    if (how == QLatin1String("grid")) {
        // The right edge of the page, beside the grid: inside the window.
        const QPoint beside = pages.mapToGlobal(QPoint(pages.width() - 5, pages.height() / 2));
        // Makes sure that the chosen point really lies off the grid. Otherwise the bubble might go
        // for another reason, or stay rightly.
        QVERIFY(!viewport->rect().contains(viewport->mapFromGlobal(beside)));
        QCursor::setPos(beside);
    } else if (how == QLatin1String("window")) {
        const QRect frame = pages.frameGeometry();
        // 40 px to the right of the window's frame, so the pointer is over no part of the window.
        QCursor::setPos(QPoint(frame.right() + 40, frame.top() + 5));
    } else {
        pages.setCurrentWidget(otherPage);
    }
    QCoreApplication::processEvents();
    // No hover move is sent by the test here. The bubble has to notice by itself that the pointer
    // or the page has gone.
    QTRY_VERIFY_WITH_TIMEOUT(!tip->isVisible(), 5000);
}

void TestVoiceGrid::outerScrollBarFollows()
{
    auto* outer = m_view->findChild<QScrollBar*>(QStringLiteral("verticalScrollBar"));
    QVERIFY(outer);
    QScrollBar* inner = m_view->GetListView()->verticalScrollBar();
    // Each card is 178 px high and 620 px hold at most four of them side by side, so eight cards
    // need two rows or more and cannot fit into 200 px.
    m_view->resize(620, 200);
    QTRY_VERIFY_WITH_TIMEOUT(outer->isVisible(), 10000);
    QCOMPARE(outer->maximum(), inner->maximum());
    // Tried in both directions: moving the outer bar scrolls the list, and scrolling the list
    // moves the outer bar.
    outer->setValue(outer->maximum());
    QCOMPARE(inner->value(), inner->maximum());
    inner->setValue(0);
    QCOMPARE(outer->value(), 0);
    // Large enough for all the cards, so there is nothing to scroll and the outer bar must
    // disappear.
    m_view->resize(1400, 900);
    QTRY_VERIFY_WITH_TIMEOUT(!outer->isVisible(), 10000);
}

void TestVoiceGrid::render()
{
    // Portraits with some detail, a selected card, a hovered one, stars and a preview.
    int i = 0;
    for (const CardPtr& card : Category("All")->cards) {
        QImage portrait(160, 160, QImage::Format_ARGB32);
        QPainter painter(&portrait);
        QLinearGradient gradient(0, 0, 160, 160);
        // Steps of 45 degrees give each of the eight cards its own hue, from 0 to 315, so mixed-up
        // portraits can be seen in the picture.
        gradient.setColorAt(0, QColor::fromHsv((i * 45) % 360, 160, 230));
        gradient.setColorAt(1, QColor::fromHsv((i * 45 + 90) % 360, 200, 120));
        painter.fillRect(portrait.rect(), gradient);
        painter.setBrush(QColor(255, 255, 255, 90));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QRect(50, 30, 60, 60));
        painter.drawEllipse(QRect(25, 100, 110, 90));
        card->image = portrait;
        ++i;
    }
    CSoundEffectConfigRW::GetInstance()->ChangeStar(Card("Dee"));
    // The program's own sheet, which gives the grid its text colours and sizes.
    QFile sheet(TestPaths::SourcePath(QStringLiteral("resources/bin/skin/MainView.qss")));
    QVERIFY(sheet.open(QIODevice::ReadOnly));
    const QString skin = m_folder->appDir() + QStringLiteral("/skin/PictureNormal");
    // The sheet names its pictures through a placeholder, which has to be replaced by the test's
    // skin folder before Qt reads the sheet. The added rule gives the page a dark ground of its
    // own.
    m_view->setStyleSheet(QString::fromUtf8(sheet.readAll()).replace(QStringLiteral("@SKIN_IMAGE@"), skin)
                          + QStringLiteral("CSoundEffectView { background: #1B1B24; }"));
    // Values that come from the sheet. They fail here if it was not applied, before a picture with
    // the wrong fonts is saved.
    QCOMPARE(m_view->GetDelegate()->GetTitleFont().pixelSize(), 14);
    QCOMPARE(m_view->GetDColor(), QColor(0x8E, 0x8E, 0xA8));
    m_view->resize(760, 420);
    m_view->SelectRow(1);
    PressPlay(3);
    QTRY_COMPARE_WITH_TIMEOUT(Card("Dee")->playState, 2, 10000);
    // A fixed angle, so the icon is caught partly turned.
    Card("Dee")->angle = 36;
    QWidget* viewport = m_view->GetListView()->viewport();
    // Sent by hand, so the hover does not depend on where the real pointer is.
    QHoverEvent hover(QEvent::HoverMove, At(3, QPoint(60, 60)), At(3, QPoint(59, 60)));
    QApplication::sendEvent(viewport, &hover);
    QApplication::processEvents();

    const QImage shot = m_view->grab().toImage();
    const QString dir = TestPaths::BinDir() + QStringLiteral("/../test-renders/pages");
    QDir().mkpath(dir);
    QVERIFY(shot.save(dir + QStringLiteral("/voicegrid.png")));
    qInfo("rendered %s", qPrintable(QDir(dir).absoluteFilePath(QStringLiteral("voicegrid.png"))));
    // The hovered, previewing card shows its stop button over the portrait.
    const QPoint button =
        m_view->GetListView()->mapTo(m_view.get(), viewport->mapTo(m_view->GetListView(), At(3, QPoint(68, 65))));
    // The picture shows the whole page, so the button's place had to be carried from the viewport
    // to the list and from there to the page.
    QVERIFY(shot.pixelColor(button).blue() > 180);
    // cleanup does not touch the portraits, so they are taken out of the shared cards here.
    for (const CardPtr& card : Category("All")->cards)
        card->image = QImage();
}

QTEST_MAIN(TestVoiceGrid)
#include "tst_voicegrid.moc"
