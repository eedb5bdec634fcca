// The AI-cover page: the category row and its counts, the Favorites list losing its last
// star, the history panel's More and Back, Start (twice, signed out, offline), leaving with
// an unfinished job, and a star changed after the page is gone.
#include "CAccountManager.h"
#include "CButtonGroup.h"
#include "CDataBuriedPointManager.h"
#include "CFakePreviewPlayer.h"
#include "CFileDrag.h"
#include "CHistoryInfoRW.h"
#include "CHistoryView.h"
#include "CIconLabel.h"
#include "CMelvaneProxy.h"
#include "CPushButton.h"
#include "CSoundEffectConfigRW.h"
#include "CSoundEffectSelectView.h"
#include "CSoundEffectListView.h"
#include "CSoundEffectProxyModel.h"
#include "CSoundEffectView.h"
#include "CToolClass.h"
#include "CZQLineEdit.h"
#include "DialogAnswerer.h"
#include "SearchLineEdit.h"
#include "TempAppFolder.h"
#include "TestPaths.h"

#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QtTest>

#include <memory>

namespace {
using CardPtr = QSharedPointer<STSoundEffectCardInfo>;
using CategoryPtr = QSharedPointer<STSoundEffectInfo>;

// The catalogue builder and the row count after a cleared search both use this number, while the
// button label test spells it out as "All(25)", so the two must change together.
constexpr int kAllCards = 25;

// Collects the texts of both sending calls in one flat list, so a check can count a text but
// cannot tell which call or event it came from.
class CRecorder : public CDataBuriedPointManager::IClient
{
public:
    void Init(const QString&, const QString&, const QString&, const QString&) override {}
    void Send(const QList<QString>& texts) override { sent += texts; }
    void SendTag(const QList<QString>& texts) override { sent += texts; }
    QStringList sent;
};

// "All" with 25 voices named Voice01..Voice25 (ids 1..25), "Anime" with two of them.
QByteArray Catalogue()
{
    QByteArray all;
    for (int i = 1; i <= kAllCards; ++i) {
        if (i > 1)
            all += ',';
        // The first arg fills each %1 with the plain number and the second fills %2 padded to two
        // digits. For i = 3 that gives id 3 and display name "Voice03", but the English name
        // "Voice 3". The search test depends on this padding.
        all += QStringLiteral(R"({"id":%1,"display_name":"Voice%2","audition":"http://127.0.0.1:9/a/%1.mp3",)"
                              R"("Name":{"English":"Voice %1"}})")
                   .arg(i)
                   .arg(i, 2, 10, QLatin1Char('0'))
                   .toUtf8();
    }
    // Anime lists only ids, so its row 0 is voice 3 and its row 1 is voice 5.
    return R"({"data":{"data":{"All":[)" + all + R"(],"Anime":[{"id":3},{"id":5}]},"list":["All","Anime"]}})";
}

// Sets just the name, voice and state; whatever else a record holds keeps its default, which is
// enough for tests that look at counts and states.
QSharedPointer<STHistoryInfo> Record(const QString& name, int state)
{
    auto info = QSharedPointer<STHistoryInfo>::create();
    info->nodename = name;
    info->cardname = QStringLiteral("Voice01");
    info->RecordStatus = state;
    return info;
}
} // namespace

class TestSelectView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void buttonLabelsThenAFourthStar();
    void removingTheLastFavoritesStar();
    void searchWithoutResultShowsTheEmptyPage();
    void voiceAndFileEnableStart();
    void moreAndBack();
    void moreFollowsTheRecordCount();
    void startTwiceGivesTwoRecords();
    void startSignedOutOrOffline_data();
    void startSignedOutOrOffline();
    void leaveWithAnUnfinishedJob();
    void starToggledAfterThePageIsGone();
    void leavingDropsAPreviewJustPressed_data();
    void leavingDropsAPreviewJustPressed();

private:
    // Both accessors return shared instances that outlive a single test, so stars and records
    // changed by one test would leak into the next without the resets in init and cleanup.
    CSoundEffectConfigRW* Catalog() const { return CSoundEffectConfigRW::GetInstance(); }
    CHistoryInfoRW* Store() const { return CHistoryInfoRW::GetInstance(nullptr); }
    CategoryPtr Category(const QString& name) const;
    CardPtr Card(int id) const;
    QStringList ButtonTexts() const;
    CPushButton* Button(const QString& id) const;
    // Looks a widget up by object name and type together. Callers use the result directly, and
    // findChild returns null on a mismatch, so a renamed widget or changed class has to be
    // followed here.
    template <typename T>
    T* Child(const char* name) const
    {
        return m_page->findChild<T*>(QString::fromLatin1(name));
    }
    void SetRecords(const QList<QSharedPointer<STHistoryInfo>>& records);
    QList<QSharedPointer<STHistoryInfo>> StoredRecords() const;
    void ChooseFile();
    void Click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center()); }
    // Counts whole texts that are equal, not texts that merely contain the argument.
    int Sent(const QString& text) const { return m_recorder.sent.count(text); }

    // Members are destroyed in reverse order, so the folder outlives the page and the recorder
    // that were declared after it.
    std::unique_ptr<CTempAppFolder> m_folder;
    CRecorder m_recorder;
    std::unique_ptr<CSoundEffectSelectView> m_page;
    QString m_audio;
};

// The order matters: folder, skin, catalogue and saved stars are all in place before the first use
// of the catalogue instance near the end, which expects to find three stars.
void TestSelectView::initTestCase()
{
    m_folder = std::make_unique<CTempAppFolder>();
    QVERIFY(m_folder->isValid());
    QVERIFY(
        m_folder->copyFromSource(QStringLiteral("resources/bin/ExeInfoCfg.ini"), QStringLiteral("app/ExeInfoCfg.ini")));
    QVERIFY(m_folder->copyFromSource(QStringLiteral("resources/bin/skin"), QStringLiteral("app/skin")));
    QVERIFY(m_folder->writeFile(QStringLiteral("app/Config/cardInfo.json"), Catalogue()));
    // Three voices starred in an earlier run.
    {
        // The inner scope ends this settings object, after an explicit sync, before the catalogue
        // is asked for its stars. The ids are the same 7, 8 and 9 that cleanup restores.
        QSettings settings(QStringLiteral("Welbrix"), QStringLiteral("Cantora"));
        settings.setValue(QStringLiteral("StarSet"), QVariantList{7, 8, 9});
        settings.sync();
    }
    // Jobs fail at once instead of reaching anything.
    qputenv("CANTORA_AI_ORIGIN", "http://127.0.0.1:9");
    qputenv("CANTORA_ANALYTICS_ORIGIN", "http://127.0.0.1:9");
    // With localhost as the host to reach, the connection check does not depend on the machine
    // having a network.
    CToolClass::GetInstance()->SetReachabilityHost(QStringLiteral("localhost"));
    CDataBuriedPointManager::SetClient(&m_recorder);
    QCOMPARE(Catalog()->GetStarCount(), 3);
    QVERIFY(CMelvaneProxy::GetInstance()->Load());
    m_audio = TestPaths::FixturePath(QStringLiteral("audio/song.mp3"));
    QVERIFY2(QFileInfo::exists(m_audio), qPrintable(m_audio));
}

void TestSelectView::cleanupTestCase()
{
    // The client is a member of this test object, so it is detached before the object goes away
    // and nothing can be sent to a destroyed recorder.
    CDataBuriedPointManager::SetClient(nullptr);
}

void TestSelectView::init()
{
    // Signing in and setting the host again undoes what the signed-out and offline rows changed,
    // whatever order the tests run in.
    CAccountManager::GetInstance()->SignInLocally(QStringLiteral("user@example.com"));
    CToolClass::GetInstance()->SetReachabilityHost(QStringLiteral("localhost"));
    // The history is emptied before the page is built, so the page starts without records from the
    // previous test.
    SetRecords({});
    m_page = std::make_unique<CSoundEffectSelectView>(nullptr,
                                                      [](QObject* parent) { return new CFakePreviewPlayer(parent); });
    m_page->resize(1200, 760);
    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    // Cleared after the page is shown, so texts sent while it was being built do not count towards
    // a test's numbers.
    m_recorder.sent.clear();
}

void TestSelectView::cleanup()
{
    // The page is already gone when a test has reset it itself. Otherwise the history view is
    // stopped first, because a test that pressed Start may still have a job in progress.
    if (m_page)
        m_page->GetHistoryView()->StopAll();
    // The page goes before the stars are put back, so the restoring changes no longer run through
    // its lists.
    m_page.reset();
    // Back to the three stars of the start.
    for (const CardPtr& card : Category(QStringLiteral("All"))->cards) {
        const bool wanted = card->id == 7 || card->id == 8 || card->id == 9;
        // ChangeStar toggles, so it may be called only where the flag differs from the wanted one.
        // After the test that empties Favorites, voices 7, 8 and 9 are off and 20 is on, which
        // makes four toggles.
        if (card->favourite != wanted)
            Catalog()->ChangeStar(card);
    }
}

// Gives a null pointer for an unknown name. Card and cleanup dereference the result for "All"
// without asking, so the catalogue must contain that category.
CategoryPtr TestSelectView::Category(const QString& name) const
{
    for (const CategoryPtr& category : Catalog()->GetSoundEffectList()) {
        if (category->name == name)
            return category;
    }
    return {};
}

// Searches All only, which holds every voice of the test catalogue; an id outside 1 to 25 gives a
// null pointer.
CardPtr TestSelectView::Card(int id) const
{
    for (const CardPtr& card : Category(QStringLiteral("All"))->cards) {
        if (card->id == id)
            return card;
    }
    return {};
}

QStringList TestSelectView::ButtonTexts() const
{
    // On screen order, left to right.
    QList<CPushButton*> buttons = Child<CButtonGroup>("classification")->findChildren<CPushButton*>();
    // findChildren follows the object tree, not the layout, so the buttons are sorted by their x
    // position. That position is relative to the parent, so the comparison holds for buttons under
    // one parent.
    std::sort(buttons.begin(), buttons.end(), [](CPushButton* a, CPushButton* b) { return a->x() < b->x(); });
    QStringList texts;
    for (CPushButton* button : buttons)
        texts << button->GetText();
    return texts;
}

// Matches the strID property rather than the text, because the text carries a count that changes,
// as from "Favorites(3)" to "Favorites(4)".
CPushButton* TestSelectView::Button(const QString& id) const
{
    for (CPushButton* button : Child<CButtonGroup>("classification")->findChildren<CPushButton*>()) {
        if (button->property("strID").toString() == id)
            return button;
    }
    return nullptr;
}

// Changes the shared list in place and then saves it, so the list in memory and the file agree. A
// page that already exists has to be told through InitView.
void TestSelectView::SetRecords(const QList<QSharedPointer<STHistoryInfo>>& records)
{
    Store()->GetHistoryList()->clear();
    for (const auto& info : records)
        Store()->GetHistoryList()->append(info);
    // A failed check inside a helper marks the test as failed but returns only from the helper;
    // the calling test goes on.
    QVERIFY(Store()->SaveHistory());
}

QList<QSharedPointer<STHistoryInfo>> TestSelectView::StoredRecords() const
{
    // A second reader on the same folder loads the file afresh, so the result shows what was
    // really saved rather than the list in memory. The returned copy shares the records and stays
    // valid after the reader is gone.
    CHistoryInfoRW reread(QFileInfo(Store()->GetHistoryFilePath()).absolutePath());
    return *reread.GetHistoryList();
}

// Start needs a voice as well as a file, so this relies on a voice being selected already; a fresh
// page selects Voice01.
void TestSelectView::ChooseFile()
{
    auto* drop = Child<CFileDrag>("file_select");
    QVERIFY(drop->CheckAndSetFile(m_audio, false));
    QVERIFY(Child<QPushButton>("start_button")->isEnabled());
}

void TestSelectView::buttonLabelsThenAFourthStar()
{
    // Anime is expected without a count; only All and Favorites show one.
    QCOMPARE(ButtonTexts(),
             (QStringList{QStringLiteral("All(25)"), QStringLiteral("Anime"), QStringLiteral("Favorites(3)")}));
    QVERIFY(Button(QStringLiteral("All"))->IsSelected());
    QVERIFY(!Button(QStringLiteral("Anime"))->IsSelected());
    // The first voice of All is the selection; nothing starts a job yet.
    QCOMPARE(m_page->GetSelectInfo().name, QStringLiteral("Voice01"));
    QCOMPARE(m_page->GetSelectInfo().category, QStringLiteral("All"));
    QVERIFY(!Child<QPushButton>("start_button")->isEnabled());

    // Voice 12 was not starred, so the toggle adds it: Favorites goes from 3 to 4 while the count
    // of All stays the same.
    Catalog()->ChangeStar(Card(12));
    QCOMPARE(Button(QStringLiteral("Favorites"))->GetText(), QStringLiteral("Favorites(4)"));
    QCOMPARE(Button(QStringLiteral("All"))->GetText(), QStringLiteral("All(25)"));
}

void TestSelectView::removingTheLastFavoritesStar()
{
    // Pick a voice of Anime first, so the fallback to All shows.
    Click(Button(QStringLiteral("Anime")));
    QCOMPARE(m_page->GetCurrentCategory(), QStringLiteral("Anime"));
    // The exact text need not occur; one recorded text containing "Select_Type" anywhere is enough
    // to pass.
    QVERIFY(Sent(QStringLiteral("Select_Type-")) + m_recorder.sent.filter(QStringLiteral("Select_Type")).size() > 0);
    auto* view = Child<CSoundEffectView>("card_view");
    view->SelectRow(1);
    QCOMPARE(m_page->GetSelectInfo().id, 5);

    Click(Button(QStringLiteral("Favorites")));
    // Showing Favorites does not move the selection: voice 5 is not in this list and stays chosen
    // until the last star goes.
    QCOMPARE(view->RowCount(), 3);
    auto* stack = Child<QStackedWidget>("stackedWidget");
    QCOMPARE(stack->currentWidget(), static_cast<QWidget*>(view));
    // The latest star comes first.
    Catalog()->ChangeStar(Card(9));
    QCOMPARE(view->RowCount(), 2);
    Catalog()->ChangeStar(Card(7));
    QCOMPARE(view->RowCount(), 1);
    // One star is left, so the selection from Anime is still untouched. The next toggle takes the
    // list to zero and sets off the fallback.
    QCOMPARE(m_page->GetSelectInfo().id, 5);
    Catalog()->ChangeStar(Card(8));
    QCOMPARE(view->RowCount(), 0);
    QCOMPARE(Button(QStringLiteral("Favorites"))->GetText(), QStringLiteral("Favorites(0)"));
    QCOMPARE(stack->currentWidget(), Child<QWidget>("pageEmpty"));
    // The first voice of All becomes the choice; Favorites stays the category shown.
    QCOMPARE(m_page->GetSelectInfo().category, QStringLiteral("All"));
    QCOMPARE(m_page->GetSelectInfo().name, QStringLiteral("Voice01"));
    QCOMPARE(m_page->GetSelectInfo().coverName, QStringLiteral("Voice01"));
    QCOMPARE(m_page->GetSelectInfo().id, 1);
    QCOMPARE(m_page->GetCurrentCategory(), CSoundEffectConfigRW::FavoritesName());

    // A new star shows at once in the list that was empty.
    Catalog()->ChangeStar(Card(20));
    // Voice 20 was not starred, so this toggle adds it and the list goes from 0 to 1 without
    // another click on Favorites.
    QCOMPARE(view->RowCount(), 1);
}

void TestSelectView::searchWithoutResultShowsTheEmptyPage()
{
    auto* stack = Child<QStackedWidget>("stackedWidget");
    auto* search = Child<SearchLineEdit>("leSearch");
    auto* view = Child<CSoundEffectView>("card_view");
    // Row 4 of All is voice 5, which the last line expects to be selected again after the search
    // is cleared.
    view->SelectRow(4);
    QTest::keyClicks(search->LineEdit(), QStringLiteral("Voice1"));
    // "Voice1" matches Voice10 to Voice19, ten rows. Voice01 stays out because of the padded zero,
    // and the English name "Voice 1" because of its space.
    QCOMPARE(view->RowCount(), 10);
    QTest::keyClicks(search->LineEdit(), QStringLiteral("z"));
    QCOMPARE(view->RowCount(), 0);
    QCOMPARE(stack->currentWidget(), Child<QWidget>("pageEmpty"));
    auto* picture = Child<QLabel>("lbEmptyItem");
    QCOMPARE(picture->size(), QSize(96, 80));
    QVERIFY(!picture->hasScaledContents());
    QVERIFY(!picture->pixmap().isNull());
    // Another category keeps the search text.
    Click(Button(QStringLiteral("Anime")));
    // Anime has two voices of its own, so an empty page here shows that "Voice1z" still filters
    // the list.
    QCOMPARE(stack->currentWidget(), Child<QWidget>("pageEmpty"));
    Click(Button(QStringLiteral("All")));
    search->Clear();
    QCOMPARE(view->RowCount(), kAllCards);
    QCOMPARE(stack->currentWidget(), static_cast<QWidget*>(view));
    QCOMPARE(view->GetSelectedCard(), Card(5));
}

void TestSelectView::voiceAndFileEnableStart()
{
    auto* start = Child<QPushButton>("start_button");
    auto* view = Child<CSoundEffectView>("card_view");
    view->SelectRow(2);
    // A voice alone is not enough; the button waits for the file too.
    QVERIFY(!start->isEnabled());
    ChooseFile();
    QCOMPARE(m_page->GetSelectInfo().filePath, m_audio);
    // A new visit forgets the file but keeps the voice.
    m_page->InitView();
    QVERIFY(!start->isEnabled());
    QVERIFY(!Child<CFileDrag>("file_select")->HasFile());
    // Row 2 of All is voice 3, and both the page's choice and the grid's selection must still
    // point to it.
    QCOMPARE(m_page->GetSelectInfo().id, 3);
    QCOMPARE(view->GetSelectedCard(), Card(3));
}

void TestSelectView::moreAndBack()
{
    // Three records are enough to show the label; the next test starts from two, where it stays
    // hidden.
    SetRecords({Record(QStringLiteral("a"), STATUS_DONE), Record(QStringLiteral("b"), STATUS_DONE),
                Record(QStringLiteral("c"), STATUS_FAILED)});
    // The page was built on an empty history, so it has to be initialised again to take in the
    // records just stored.
    m_page->InitView();
    auto* more = Child<CIconLabel>("back_history_button");
    QVERIFY(more->isVisible());
    QCOMPARE(more->GetText(), QStringLiteral("More"));
    auto* upper = Child<QWidget>("SoundEffectSelect");
    auto* history = m_page->GetHistoryView();

    // One label serves both ways: the first click opens the full history and the second, further
    // down, returns to the compact view.
    Click(more);
    QVERIFY(!m_page->IsHistoryCompact());
    QVERIFY(upper->isHidden());
    QVERIFY(Child<QWidget>("button_widget")->isHidden());
    QCOMPARE(more->GetText(), QStringLiteral("Back"));
    // This is Qt's QWIDGETSIZE_MAX, the default maximum, which means the height is no longer
    // limited.
    QCOMPARE(history->maximumHeight(), 16777215);
    QCOMPARE(Sent(QStringLiteral("View_Cover-History")), 1);

    // Deleting down to nothing keeps Back, the only way back.
    Store()->GetHistoryList()->clear();
    // The list was emptied directly in the store, so the view must reload before the label is
    // checked. With no records the compact view would hide the label; the full view must not.
    history->InitData();
    QVERIFY(more->isVisible());

    Click(more);
    QVERIFY(m_page->IsHistoryCompact());
    QVERIFY(!upper->isHidden());
    QCOMPARE(more->GetText(), QStringLiteral("More"));
    QCOMPARE(history->maximumHeight(), 112);
    // Back in the compact view the record count decides again, and with none left the label
    // disappears.
    QVERIFY(!more->isVisible());
}

void TestSelectView::moreFollowsTheRecordCount()
{
    SetRecords({Record(QStringLiteral("a"), STATUS_DONE), Record(QStringLiteral("b"), STATUS_DONE)});
    m_page->InitView();
    auto* more = Child<CIconLabel>("back_history_button");
    QVERIFY(!more->isVisible());
    ChooseFile();
    // The job started here adds the third record to the two stored ones.
    Click(Child<QPushButton>("start_button"));
    // Keeps the event loop running until the label appears or the time is up, so the update need
    // not happen within the click itself.
    QTRY_VERIFY(more->isVisible());
}

void TestSelectView::startTwiceGivesTwoRecords()
{
    Child<CSoundEffectView>("card_view")->SelectRow(3);
    ChooseFile();
    auto* start = Child<QPushButton>("start_button");
    Click(start);
    // Pressed again straight away, without waiting for the first job: the button must stay usable
    // and each press must make its own record.
    Click(start);
    QVERIFY(start->isEnabled());
    QCOMPARE(Sent(QStringLiteral("AI_Cover-Start")), 2);
    const QList<QSharedPointer<STHistoryInfo>> stored = StoredRecords();
    QCOMPARE(stored.size(), 2);
    QStringList names;
    for (const auto& record : stored) {
        names << record->nodename;
        QCOMPARE(record->cardname, QStringLiteral("Voice04"));
        QCOMPARE(record->CardID, QStringLiteral("Voice04"));
        // Row 3 of All is voice 4, so the name "Voice04" and the id 4 must belong together in both
        // records.
        QCOMPARE(record->singerId, 4);
        QCOMPARE(record->filepath, m_audio);
        QVERIFY2(record->endtime > 0, "the duration of the file");
    }
    // Sorted so that the check does not depend on the order of the records in the file. The second
    // job on the same audio gets "(1)" added to its name.
    names.sort();
    QCOMPARE(names, (QStringList{QStringLiteral("song"), QStringLiteral("song(1)")}));
}

void TestSelectView::startSignedOutOrOffline_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("message");
    // An empty message means that a dialog has to appear but its text is not compared.
    QTest::newRow("signed out") << false << QStringLiteral("localhost") << QString();
    // The .invalid ending is reserved and never resolves, so the row is offline without touching
    // the real connection.
    QTest::newRow("offline") << true << QStringLiteral("no-such-host.invalid")
                             << QStringLiteral("The current network is poor, please check your network.");
}

void TestSelectView::startSignedOutOrOffline()
{
    QFETCH(bool, signedIn);
    QFETCH(QString, host);
    QFETCH(QString, message);
    if (!signedIn)
        CAccountManager::GetInstance()->SignOut();
    CToolClass::GetInstance()->SetReachabilityHost(host);
    ChooseFile();
    // The answerer is set up before the click, because the dialog opens while the click is still
    // being handled.
    CDialogAnswerer answerer;
    answerer.closeDialog();
    Click(Child<QPushButton>("start_button"));
    QVERIFY2(answerer.ok(), qPrintable(answerer.failureText()));
    if (!message.isEmpty())
        QVERIFY(answerer.seen().first().allText().contains(message));
    // Counted before any check; no job.
    QCOMPARE(Sent(QStringLiteral("AI_Cover-Start")), 1);
    // Neither the list in memory nor the file may have gained a record.
    QCOMPARE(Store()->GetHistoryList()->size(), 0);
    QCOMPARE(StoredRecords().size(), 0);
}

void TestSelectView::leaveWithAnUnfinishedJob()
{
    // Two records count as unfinished here, the waiting one and the one that timed out; the third
    // is done and must come through unchanged.
    SetRecords({Record(QStringLiteral("waiting"), STATUS_WAITING), Record(QStringLiteral("late"), STATUS_TIMEOUT),
                Record(QStringLiteral("done"), STATUS_DONE)});
    QSignalSpy home(m_page.get(), &CSoundEffectSelectView::SignalBackHome);
    auto* back = Child<CIconLabel>("back_button");
    // Reads the states from the file on each call, so the checks see what was saved at that
    // moment.
    const auto states = [this] {
        QList<int> list;
        for (const auto& record : StoredRecords())
            list << record->RecordStatus;
        return list;
    };

    // The dialog is answered three ways on the same page. Declining and closing it must both leave
    // everything as it was, and only Leave goes home, so the order with Leave last matters.
    CDialogAnswerer no;
    no.clickButtonWithText(QStringLiteral("No"), "CMessageBoxEx");
    Click(back);
    QVERIFY2(no.ok(), qPrintable(no.failureText()));
    QVERIFY(no.seen().first().allText().contains(QStringLiteral("Are you sure to leave?")));

    CDialogAnswerer close;
    close.closeDialog("CMessageBoxEx");
    Click(back);
    QVERIFY2(close.ok(), qPrintable(close.failureText()));
    QCOMPARE(home.count(), 0);
    // These are the stored numbers of waiting, timed out and done, in the order the records were
    // set.
    QCOMPARE(states(), (QList<int>{1, 7, 0}));

    CDialogAnswerer leave;
    leave.clickButtonWithText(QStringLiteral("Leave"), "CMessageBoxEx");
    Click(back);
    QVERIFY2(leave.ok(), qPrintable(leave.failureText()));
    QCOMPARE(home.count(), 1);
    // Leaving turns both unfinished records into state 6 and keeps the 0 of the done one.
    QCOMPARE(states(), (QList<int>{6, 6, 0}));
}

void TestSelectView::starToggledAfterThePageIsGone()
{
    // With Favorites on show, a star change would alter the visible list, so a connection that
    // outlived the page would matter most here.
    Click(Button(QStringLiteral("Favorites")));
    m_page.reset();
    Catalog()->ChangeStar(Card(13));
    Catalog()->ChangeStar(Card(13));
    // Two toggles cancel out: 3 stars become 4 and then 3 again.
    QCOMPARE(Catalog()->GetStarCount(), 3);
}

void TestSelectView::leavingDropsAPreviewJustPressed_data()
{
    QTest::addColumn<QString>("label");
    // The value is the object name of the label to click, looked up in the test body.
    QTest::newRow("More") << QStringLiteral("back_history_button");
    QTest::newRow("Back") << QStringLiteral("back_button");
}

void TestSelectView::leavingDropsAPreviewJustPressed()
{
    QFETCH(QString, label);
    // Three records make the More label visible, and since all are done, Back can leave without
    // asking.
    SetRecords({Record(QStringLiteral("a"), STATUS_DONE), Record(QStringLiteral("b"), STATUS_DONE),
                Record(QStringLiteral("c"), STATUS_DONE)});
    m_page->InitView();
    auto* view = Child<CSoundEffectView>("card_view");
    QWidget* viewport = view->GetListView()->viewport();
    // The point is an offset into the first cell, counted from its top left corner, so it depends
    // on the size and layout of a card in the grid.
    const QPoint play = view->GetListView()->visualRect(view->GetProxyModel()->index(0, 0)).topLeft() + QPoint(68, 65);
    // The click goes to the viewport, since that is the widget of an item view that receives mouse
    // events.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, play);
    // The press reaches the grid queued; the check starts once it has.
    QTRY_VERIFY(view->IsPlayCheckActive());
    Click(m_page->findChild<QWidget*>(label));
    QVERIFY(!view->IsPlayCheckActive());
    // Row 0 is voice 1, so the card that was pressed is checked as well as the view.
    QVERIFY(Card(1)->playState != 2);
}

QTEST_MAIN(TestSelectView)
#include "tst_selectview.moc"
