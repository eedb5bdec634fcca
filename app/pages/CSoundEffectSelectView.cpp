/*
 * Joins the voice grid, the file drop zone and the history list into one page. Clicks on a tab,
 * the search box and star changes decide which cards the grid shows, while the chosen voice is
 * kept apart in m_stSelectInfo, so it can be selected again after the grid's contents change.
 * SlotStart combines that choice with the file into a waiting record for the history list. Leaving
 * through SlotBackHome stops playback and work, marks unfinished records as failed and only then
 * emits SignalBackHome.
 */
#include "CSoundEffectSelectView.h"

#include "CAccountManager.h"
#include "CButtonGroup.h"
#include "CDataBuriedPointManager.h"
#include "CExeInfoConfig.h"
#include "CFileDrag.h"
#include "CHistoryInfoRW.h"
#include "CHistoryView.h"
#include "CIconLabel.h"
#include "CMediaInfoHelper.h"
#include "CMelvaneProxy.h"
#include "CMessageBoxEx.h"
#include "CPushButton.h"
#include "CSkin.h"
#include "CSoundEffectConfigRW.h"
#include "CSoundEffectModel.h"
#include "CSoundEffectView.h"
#include "CToolClass.h"
#include "LogFormat.h"
#include "SearchLineEdit.h"
#include "ui_CSoundEffectSelectView.h"

#include <QDir>
#include <QEvent>
#include <QPixmap>
#include <QLayout>

namespace {

constexpr int kEventViewCover = 2;
constexpr int kEventSelectType = 5;
constexpr int kEventAiCover = 7;
// More than this many records shows the More label.
constexpr int kCompactRecords = 2;
constexpr int kCompactHistoryHeight = 112;
// The same value as Qt's QWIDGETSIZE_MAX, a widget's default maximum, so setting it lifts the
// compact limit.
constexpr int kNoMaximum = 16777215;

const QString kAll = QStringLiteral("All");

// Looks the category up by its exact name in the catalogue's current list. The result is empty
// when there is no match, so callers must test it.
QSharedPointer<STSoundEffectInfo> FindCategory(const QString& name)
{
    for (const QSharedPointer<STSoundEffectInfo>& category :
         qAsConst(CSoundEffectConfigRW::GetInstance()->GetSoundEffectList())) {
        if (category && category->name == name)
            return category;
    }
    return {};
}

int HistoryCount()
{
    // A store without a list counts as no records.
    const CHistoryInfoRW::HistoryList* list = CHistoryInfoRW::GetInstance(nullptr)->GetHistoryList();
    return list ? list->size() : 0;
}

} // namespace

CSoundEffectSelectView::CSoundEffectSelectView(QWidget* parent, const CSoundEffectView::PlayerFactory& playerFactory)
    : QWidget(parent)
    , ui(std::make_unique<Ui::CSoundEffectSelectView>())
{
    ui->setupUi(this);
    // Set before InitMembers, which fills the grid with cards.
    if (playerFactory)
        ui->card_view->SetPlayerFactory(playerFactory);
    // Connected ahead of InitConnect because InitMembers already selects a card; a click signal
    // sent during that selection would otherwise be missed.
    connect(ui->card_view, &CSoundEffectView::SignalSoundClicked, this, &CSoundEffectSelectView::SlotSoundClicked);
    InitMembers();
    Retranslate();
    InitConnect();
}

CSoundEffectSelectView::~CSoundEffectSelectView()
{
    // The helper is created without a parent, so the page has to delete it.
    delete m_pMediaInfo;
}

CHistoryView* CSoundEffectSelectView::GetHistoryView() const
{
    return ui->HistoryView;
}

void CSoundEffectSelectView::InitMembers()
{
    m_pMediaInfo = new CMediaInfoHelper();
    InitView();
}

// Called once, from the constructor. InitView runs again on each visit and therefore makes no
// connections; repeating these would run every slot twice.
void CSoundEffectSelectView::InitConnect()
{
    CSoundEffectConfigRW* catalogue = CSoundEffectConfigRW::GetInstance();
    connect(ui->back_button, &CIconLabel::SignalClicked, this, &CSoundEffectSelectView::SlotBackHome);
    connect(ui->classification, &CButtonGroup::SignalButtonClick, this,
            [this](CPushButton* pButton, int) { SlotButtonClkcked(pButton); });
    connect(catalogue, &CSoundEffectConfigRW::SignalUpdateDataEnd, this, &CSoundEffectSelectView::SlotCreateButton);
    // The page as context: the catalogue outlives it.
    connect(catalogue, &CSoundEffectConfigRW::SignalStarCountChange, this, &CSoundEffectSelectView::SlotStarCountChange,
            Qt::DirectConnection);
    connect(ui->back_history_button, &CIconLabel::SignalClicked, this,
            &CSoundEffectSelectView::SlotHistoryButtonClicked);
    connect(ui->file_select, &CFileDrag::SignalFileChange, this, &CSoundEffectSelectView::SlotFileChange);
    connect(ui->file_select, &CFileDrag::SignalDeleteFile, this, &CSoundEffectSelectView::SlotDeleteFile);
    connect(ui->start_button, &QPushButton::clicked, this, &CSoundEffectSelectView::SlotStart);
    connect(ui->HistoryView, &CHistoryView::SignalItemChange, this, &CSoundEffectSelectView::SlotHistoryChanged);
    connect(ui->leSearch, &SearchLineEdit::SignalTextChanged, this, &CSoundEffectSelectView::SlotLineEditTextChanged);
}

void CSoundEffectSelectView::InitView()
{
    CDataBuriedPointManager::GetInstance()->SendEvent(kEventViewCover, QStringLiteral("Cover"), QString());
    ui->start_button->setEnabled(false);
    SlotCreateButton();
    m_bCompactHistory = true;
    // Two records leave the label hidden; a third shows it.
    ui->back_history_button->setVisible(HistoryCount() > kCompactRecords);
    ui->file_select->Reset();
    ui->HistoryView->InitData();
}

// Rebuilds the category tabs from the catalogue and puts the grid back on All. It runs on each
// visit and whenever the catalogue reports the end of an update, so the old buttons are cleared
// first.
void CSoundEffectSelectView::SlotCreateButton()
{
    CSoundEffectConfigRW* catalogue = CSoundEffectConfigRW::GetInstance();
    ui->classification->Clear();
    const QSharedPointer<STSoundEffectInfo> all = FindCategory(kAll);
    const QString favorites = CSoundEffectConfigRW::FavoritesName();
    const QStringList names = catalogue->GetCategoryNames();
    for (int j = 0; j < names.size(); ++j) {
        const QString& name = names.at(j);
        auto* button = new CPushButton(this);
        button->SetShowNativeText(true);
        // The two special tabs carry a count, so All with 120 cards reads All(120). The label
        // still equals the plain name when it is compared with the Favorites name, unless it got
        // the count of All.
        QString label = name;
        if (name == kAll && all)
            label = QStringLiteral("%1(%2)").arg(name).arg(all->cards.size());
        if (label == favorites)
            label = QStringLiteral("%1(%2)").arg(label).arg(catalogue->GetStarCount());
        button->SetText(label);
        // The label may contain a count, so the plain name is kept here; SlotButtonClkcked finds
        // the category by it.
        button->setProperty("strID", name);
        ui->classification->AddButton(button, j);
    }
    // Without the All category the tabs are there, but the grid and the current category stay as
    // they were.
    if (!all)
        return;
    m_strCurrentCategory = all->name;
    ui->card_view->SetData(all);
    // Keeps the voice chosen earlier selected across a rebuild; when SelectCard reports false, the
    // first row is selected instead.
    if (!ui->card_view->SelectCard(m_stSelectInfo.category, m_stSelectInfo.name))
        ui->card_view->SelectRow(0);
    // Ids are positions in the list of names, so this checks the first tab. It agrees with the
    // cards shown as long as All is the first name.
    ui->classification->SetCheckedId(0);
}

void CSoundEffectSelectView::SlotButtonClkcked(CPushButton* pButton)
{
    if (!pButton)
        return;
    const QString id = pButton->property("strID").toString();
    if (id.isEmpty())
        return;
    // Looked up at each click, since an update may have replaced or removed the category after the
    // button was made.
    const QSharedPointer<STSoundEffectInfo> category = FindCategory(id);
    if (!category)
        return;
    m_strCurrentCategory = category->name;
    ui->card_view->SetData(category);
    ui->card_view->SelectCard(m_stSelectInfo.category, m_stSelectInfo.name);
    // The search text outlives a change of category, so it is applied to the new cards. This also
    // picks the grid or the empty page and selects the chosen card again after filtering.
    SlotLineEditTextChanged(ui->leSearch->GetText());
    // The event carries the English name whatever the UI language, or an empty text if the
    // category has none.
    CDataBuriedPointManager::GetInstance()->SendEvent(kEventSelectType,
                                                      category->names.value(QStringLiteral("English")), QString());
}

void CSoundEffectSelectView::SlotLineEditTextChanged(QString text)
{
    ui->card_view->SetFilter(text);
    // RowCount is read after SetFilter, so it decides by the rows that are left under the new
    // text.
    if (ui->card_view->RowCount() <= 0)
        ui->stackedWidget->setCurrentWidget(ui->pageEmpty);
    else
        ui->stackedWidget->setCurrentWidget(ui->card_view);
    // Filtering can drop the row that was selected. The choice is still in m_stSelectInfo, so the
    // card is selected again once a search lets it back in.
    ui->card_view->SelectCard(m_stSelectInfo.category, m_stSelectInfo.name);
}

// Updates the count on the Favorites tab and, if that tab is the selected one, the cards under it.
// On another tab only the label changes, as the grid is showing a different list.
void CSoundEffectSelectView::SlotStarCountChange(int count)
{
    const QString favorites = CSoundEffectConfigRW::FavoritesName();
    CPushButton* button = ui->classification->FindButtonByText(favorites);
    if (!button)
        return;
    button->SetText(QStringLiteral("%1(%2)").arg(favorites).arg(count));
    if (!button->IsSelected())
        return;
    // The catalogue changed the Favorites list in place: bring the model up to date first.
    ui->card_view->GetModel()->Reset();
    ui->card_view->SetFilter(ui->leSearch->GetText());
    // Can happen with favorites left, when the search text matches none of them.
    if (ui->card_view->RowCount() == 0)
        ui->stackedWidget->setCurrentWidget(ui->pageEmpty);
    if (count != 0)
        return;
    ui->stackedWidget->setCurrentWidget(ui->pageEmpty);
    const QSharedPointer<STSoundEffectInfo> all = FindCategory(kAll);
    if (!all || all->cards.isEmpty() || !all->cards.first())
        return;
    // With the last favorite gone, the choice moves to the first card of All, though the Favorites
    // tab stays selected and m_strCurrentCategory is not changed.
    SelectVoice(all->name, all->cards.first());
    ui->card_view->SelectCard(m_stSelectInfo.category, m_stSelectInfo.name);
}

// Copies the card's data into the choice and leaves the chosen file alone. The card must not be
// null; both callers test it first. The native name goes into two fields, nativeName and
// coverName.
void CSoundEffectSelectView::SelectVoice(const QString& category, const QSharedPointer<STSoundEffectCardInfo>& card)
{
    m_stSelectInfo.category = category;
    m_stSelectInfo.name = card->name;
    m_stSelectInfo.nativeName = card->nativeName;
    m_stSelectInfo.coverName = card->nativeName;
    m_stSelectInfo.id = card->id;
}

void CSoundEffectSelectView::SlotSoundClicked(QSharedPointer<STSoundEffectCardInfo> Card)
{
    if (!Card)
        return;
    // Compared before SelectVoice overwrites the id: a click on the voice already chosen lets its
    // preview play on, a click on another stops it.
    if (Card->id != m_stSelectInfo.id)
        ui->card_view->StopPreview();
    SelectVoice(m_strCurrentCategory, Card);
}

void CSoundEffectSelectView::SlotFileChange(QString strFilePath, QString strFIleName, QString strFileSuffix)
{
    Q_UNUSED(strFileSuffix)
    ui->start_button->setEnabled(!strFilePath.isEmpty());
    // An empty path clears the file and, through the line above, disables Start as well.
    m_stSelectInfo.filePath = strFilePath;
    m_strFileBaseName = strFIleName;
}

void CSoundEffectSelectView::SlotDeleteFile()
{
    ui->start_button->setEnabled(false);
    m_stSelectInfo.filePath.clear();
}

void CSoundEffectSelectView::SlotStart()
{
    // Counted on every press, before any check.
    CDataBuriedPointManager::GetInstance()->SendEvent(kEventAiCover, QStringLiteral("Start"), QString());
    CAccountManager* account = CAccountManager::GetInstance();
    // The press ends with the dialog; after logging in, the user has to press Start again. The
    // network check below ends it the same way.
    if (!account->IsLogin()) {
        account->ShowLoginDialog(this);
        return;
    }
    if (!CToolClass::GetInstance()->IsHostReachable()) {
        CMessageBoxEx::ShowNetworkPoor(this);
        return;
    }
    // Stays 0 when no file is set, and the helper is then not asked.
    qint64 duration = 0;
    if (!m_stSelectInfo.filePath.isEmpty())
        duration = m_pMediaInfo->GetAudioDuration(m_stSelectInfo.filePath);

    // The record takes copies of the choice, so choosing another voice or file later does not
    // change a job already handed over. CardID receives the native name, while the numeric id goes
    // into singerId.
    QSharedPointer<STHistoryInfo> record(new STHistoryInfo());
    record->endtime = duration;
    record->RecordStatus = STATUS_WAITING;
    record->filepath = m_stSelectInfo.filePath;
    record->cardname = m_stSelectInfo.coverName;
    record->nodename = m_strFileBaseName;
    record->CardID = m_stSelectInfo.nativeName;
    record->singerId = m_stSelectInfo.id;
    ui->HistoryView->AddHistory(record);
}

void CSoundEffectSelectView::SlotBackHome()
{
    // The question is asked only while a job is running; otherwise the page is left at once.
    if (CHistoryInfoRW::GetInstance(nullptr)->HasRunningJob()) {
        CMessageBoxEx box(tr("The operation will not be saved. Are you sure to leave?"), CMessageBoxEx::AppCaption(),
                          MSGBOX_BUTTON_OK | MSGBOX_BUTTON_DELETE, this);
        // The OK button is relabelled No and the Delete button Leave, so only a Delete result
        // means leaving. Any other result keeps the user on the page with nothing stopped.
        box.SetButtonText(tr("No"), tr("Leave"));
        box.exec();
        if (box.GetResult() != MSGBOX_RESULT_DELETE)
            return;
    }
    CMelvaneProxy::GetInstance()->SetPause(true);
    // A preview pressed just before must not start on a hidden page.
    ui->card_view->StopPreviewAndPending();
    ui->HistoryView->StopAll();
    // Runs after StopAll and before SignalBackHome, so the records are already marked and a save
    // has been tried when the main window hears of it.
    AbortUnfinishedTasks();
    ClearAutoTryAgainCount();
    emit SignalBackHome();
}

void CSoundEffectSelectView::AbortUnfinishedTasks()
{
    CHistoryInfoRW* store = CHistoryInfoRW::GetInstance(nullptr);
    CHistoryInfoRW::HistoryList* list = store->GetHistoryList();
    if (list) {
        // Iterating as const keeps QList from detaching; the records are shared, so the new status
        // still reaches the store's own entries. Waiting records turn to failed and done ones are
        // kept. The save below is attempted even when there is no list.
        for (const QSharedPointer<STHistoryInfo>& info : qAsConst(*list)) {
            if (info && info->RecordStatus != STATUS_DONE)
                info->RecordStatus = STATUS_FAILED;
        }
    }
    // The store logs why and tries again at the next change or when it goes.
    if (!store->SaveHistory())
        LOG_TEXT(LOG_LEVEL_WARN, LOG_FUNCTION + QStringLiteral(":unfinished jobs not saved as failed yet"));
}

void CSoundEffectSelectView::SlotHistoryButtonClicked()
{
    // Flipped first, because both SlotShowHiedList and UpdateMoreVisibility read the new value.
    m_bCompactHistory = !m_bCompactHistory;
    SlotShowHiedList();
    CMelvaneProxy::GetInstance()->SetPause(true);
    ui->card_view->StopPreviewAndPending();
    UpdateMoreVisibility();
}

void CSoundEffectSelectView::SlotHistoryChanged()
{
    // The upper part is hidden only in the expanded layout, where the label must stay visible
    // whatever the count. isHidden looks at the widget's own state, so a page that is merely off
    // screen still gets its label updated.
    if (ui->SoundEffectSelect->isHidden())
        return;
    UpdateMoreVisibility();
}

void CSoundEffectSelectView::UpdateMoreVisibility()
{
    // Expanded, the label reads Back and is the only way back to the compact layout.
    ui->back_history_button->setVisible(!m_bCompactHistory || HistoryCount() > kCompactRecords);
}

// Applies m_bCompactHistory to the widgets without changing it; the caller sets the flag first.
void CSoundEffectSelectView::SlotShowHiedList()
{
    if (m_bCompactHistory) {
        ui->SoundEffectSelect->show();
        ui->button_widget->show();
        ui->back_history_button->ShowRightIconOnly();
        ui->back_history_button->SetText(tr("More"));
        ui->HistoryView->SetScrollLock(2);
        // The compact panel is capped at 112 pixels, which leaves the room above it to the voice
        // grid and the drop zone.
        ui->HistoryView->setMaximumHeight(kCompactHistoryHeight);
    } else {
        ui->SoundEffectSelect->hide();
        ui->button_widget->hide();
        ui->back_history_button->ShowLeftIconOnly();
        ui->back_history_button->SetText(tr("Back"));
        CDataBuriedPointManager::GetInstance()->SendEvent(kEventViewCover, QStringLiteral("History"), QString());
        ui->HistoryView->SetScrollLock(0);
        // The cap has to go together with the hidden upper part, or the list could not grow into
        // the freed space.
        ui->HistoryView->setMaximumHeight(kNoMaximum);
    }
}

// Sets the page's translated texts, once from the constructor and again at each language change,
// so it must be able to run repeatedly and in either layout.
void CSoundEffectSelectView::Retranslate()
{
    ui->label_title->setText(tr("Select a Voice"));
    ui->upload_text->setText(tr("Upload an Audio"));
    ui->back_button->SetText(tr("Back"));
    ui->label_history->setText(tr("History"));
    ui->leSearch->SetPlaceholderText(tr("Enter the model you want, for e.g.Corvina Lusk"));
    // Shown at its own size in its fixed box.
    ui->lbEmptyItem->setScaledContents(false);
    ui->lbEmptyItem->setAlignment(Qt::AlignCenter);
    ui->lbEmptyItem->setPixmap(QPixmap::fromImage(CSkin::ReadPicture(
        CExeInfoConfig::GetSkinPicturePath() + QDir::separator() + QStringLiteral("SoundEffectView/emptyItem.png"))));
    ui->lbEmptyText->setText(tr("Sorry,there is no relevant content,please try other keywords."));
    ui->stackedWidget->setCurrentWidget(ui->card_view);
    ui->start_button->setText(tr("Start"));
    // The label has two meanings, so its text and icon follow the current layout, in step with
    // SlotShowHiedList.
    if (m_bCompactHistory) {
        ui->back_history_button->SetText(tr("More"));
        ui->back_history_button->ShowRightIconOnly();
    } else {
        ui->back_history_button->SetText(tr("Back"));
        ui->back_history_button->ShowLeftIconOnly();
    }
}

void CSoundEffectSelectView::changeEvent(QEvent* event)
{
    // Qt sends LanguageChange when a translator is installed or removed. The base class still
    // receives every event.
    if (event->type() == QEvent::LanguageChange)
        Retranslate();
    QWidget::changeEvent(event);
}

// Adds the page margins to the wider of the two rows. With a title row of 700, a category row of
// 900 and margins of 10 on each side, the result is 920.
int CSoundEffectSelectView::WholeRowsWidth() const
{
    const QMargins page = ui->verticalLayout_5->contentsMargins();
    const int titleRow = ui->widget->sizeHint().width();
    // The row's own layout knows what its buttons need; the form's minimum of the row does
    // not hold them.
    int buttons = 0;
    if (QLayout* row = ui->classification->layout()) {
        // Drops the layout's cached sizes, so that buttons whose labels have changed are measured
        // anew.
        row->invalidate();
        buttons = qMax(row->minimumSize().width(), row->sizeHint().width());
    }
    const QMargins area = ui->verticalLayout_6->contentsMargins();
    const QMargins tabsRow = ui->horizontalLayout_6->contentsMargins();
    // The margins, the buttons, the gap and the drop zone add up. Without margins, buttons of 600
    // against a form minimum of 500, a gap of 20 and a drop zone of 280 give 900.
    const int tabs = area.left() + area.right() + tabsRow.left() + tabsRow.right()
                     + qMax(buttons, ui->classification->minimumWidth()) + ui->horizontalLayout->spacing()
                     + qMax(ui->file_select_wid->minimumWidth(), ui->file_select_wid->minimumSizeHint().width());
    return page.left() + page.right() + qMax(titleRow, tabs);
}
