/*
 * Runs the uninstall window, where page 0 asks for the reason and page 1 counts down while the
 * silent uninstall works. A confirmed Continue switches to page 1, starts the timer and submits
 * the chosen answer. From then on SlotTimeOut sends the report, starts the worker thread and moves
 * the display. The worker's result returns through SignalUninstallFinish and sets the success or
 * failure flag, which decides whether the countdown may finish and whether the window may close.
 * The index of the right-hand stack tells the slots which page is active.
 */
#include "CUnstallDlg.h"

#include "CConfigMgr.h"
#include "CHttpRequestMgr.h"
#include "CLanguageManager.h"
#include "CMessageBox.h"
#include "CRadioButton.h"
#include "CTextEdit.h"
#include "FileVersion.h"
#include "ProcessRunner.h"
#include "ResPaths.h"
#include "ui_CUnstallDlg.h"

#include <QCloseEvent>
#include <QDebug>
#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonObject>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyle>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

// A translated text with every capital X replaced by value.
QString TrX(const char* source, const QString& value)
{
    // The inserted value is not searched again, so a product name that contains an X itself stays
    // whole.
    return Tr(source).replace(QLatin1Char('X'), value);
}

// What choosing an answer changes: name is the imageType value and selects the visible button,
// sentence is the source text handed to Tr, and imageTopMargin goes to the image's layout.
struct STAnswerKind
{
    const char* name;
    const char* sentence;
    int imageTopMargin;
};

STAnswerKind AnswerKind(const QString& objectName)
{
    if (objectName == QLatin1String("upgrade"))
        return {"upgrade", "You can try the new version of our product. Maybe it will satisfy you!", 16};
    if (objectName == QLatin1String("buynow"))
        return {"buynow", "Will the discount change your mind?", 16};
    return {"other", "We will continue to optimize our products! Looking forward to your next use.", 30};
}

// The result becomes the answer button's object name, which AnswerKind reads back after a click,
// so the strings in both functions must match. Any number other than 1 or 2, -1 included, becomes
// "other".
QString KindName(int cateNum)
{
    switch (cateNum) {
    case 1: return QStringLiteral("upgrade");
    case 2: return QStringLiteral("buynow");
    default: return QStringLiteral("other");
    }
}

// Style sheet rules that select on a dynamic property are not evaluated again when the property
// changes. Taking the style off and putting it back makes the new value count.
void Repolish(QWidget* widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

} // namespace

CUnstallDlg::CUnstallDlg(QWidget* parent, const STUnstallDlgServices& services)
    : QMainWindow(parent)
    , m_pUi(new Ui_CUnstallDlg)
    , m_services(services)
{
    m_pUi->setupUi(this);
    setWindowIcon(QIcon(GetResRootPath() + QStringLiteral("/uninstaller.ico")));
    // Has to come before InitUi, which already writes m_remaining into the time label.
    InitCountdown();
    InitUi();
    InitConnections();
}

CUnstallDlg::~CUnstallDlg()
{
    m_countdownTimer.stop();
    // The worker must be gone before the window it reports to.
    if (m_pWorker) {
        // quit cannot interrupt RunSilentUninstall, so this wait, which has no time limit, lasts
        // until that call has returned.
        m_pWorker->quit();
        m_pWorker->wait();
    }
    (void)m_workerDone.load(std::memory_order_acquire);
    delete m_pUi;
    m_pUi = nullptr;
}

bool CUnstallDlg::IsUninstallSucceeded() const
{
    return m_bUninstallSucceeded;
}

void CUnstallDlg::SetDlgRadius(int radius)
{
    m_dlgRadius = std::max(0, radius);
    update();
}

// Counts UTF-16 units but does not split a surrogate pair. For "ab" followed by an emoji (4 units)
// and a limit of 3, the cut would fall inside the pair, so it moves back to 2 and "ab" remains. A
// negative limit gives an empty string.
QString CUnstallDlg::CutAtCharacter(const QString& text, int maxUnits)
{
    if (text.size() <= maxUnits)
        return text;
    int end = std::max(0, maxUnits);
    if (end > 0 && text.at(end - 1).isHighSurrogate() && text.at(end).isLowSurrogate())
        --end;
    return text.left(end);
}

void CUnstallDlg::InitCountdown()
{
    const CConfigMgr* config = CConfigMgr::GetInstance();
    // Whatever the configuration says, the countdown lasts at least a second and reaches the
    // second at which the uninstall program starts.
    m_countDown = std::max(1, config->m_uninstallCountDown);
    // Both bounds matter because SlotTimeOut compares for equality. m_remaining starts at
    // m_countDown, so a larger value would never match. It also waits at 1 until the uninstall has
    // succeeded, so 0 would never be reached by a worker that has not started.
    m_callUp = std::clamp(config->m_callUpUninstallExe, 1, m_countDown);
    m_countdownTimer.setInterval(std::max(1, m_services.countdownIntervalMs));
    m_remaining = m_countDown;
    // Integer division rounds down, and the added 1 makes sure the bar fills. A countdown of 10
    // gives steps of 11: 55 with five seconds left, 99 with one, and 110 at zero, which
    // SlotTimeOut caps at 100.
    m_progressStep = 100 / m_countDown + 1;
}

void CUnstallDlg::InitUi()
{
    const CConfigMgr* config = CConfigMgr::GetInstance();
    const bool arabic = CLanguageManager::GetInstance().IsArabic();

    // Without a system frame the window does that work itself: the mouse handlers drag it and
    // paintEvent draws its soft edge, which needs the translucent background set below.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowMaximizeButtonHint);
    setAttribute(Qt::WA_TranslucentBackground, true);

    SetCurrentPage(0);

    // The application name comes from outside: shown as it is, never as markup.
    m_pUi->label_appName->setTextFormat(Qt::PlainText);
    m_pUi->label_appName->setText(config->GetAppName());
    m_pUi->label_confirmTitle->setText(
        Tr("We will continue to optimize our products! Looking forward to your next use."));
    m_pUi->label_contactus->setText(Tr("If you encounter any issues, please contact our support team."));
    m_pUi->label_questionTitle->setText(Tr("What makes you want to uninstall most?"));
    m_pUi->label_uninstalling->setText(Tr("Uninstalling..."));
    m_pUi->label_uninstallFinish->setText(Tr("Uninstalled successfully"));
    m_pUi->label_time->setText(TrX("X seconds remaining", QString::number(m_remaining)));

    // These belong to the end of the run; ShowFinished and ShowFailed bring back the ones they
    // need.
    m_pUi->label_uninstallFinish->hide();
    m_pUi->label_uninstallFinishImage->hide();
    m_pUi->pushButton_close->hide();
    m_pUi->pushButton_closeEx->hide();

    m_pUi->pushButton_buynow->setText(Tr("Buy"));
    m_pUi->pushButton_buynow->hide();
    m_pUi->pushButton_upgrade->setText(Tr("Download"));
    m_pUi->pushButton_upgrade->hide();
    m_pUi->pushButton_continue->setText(Tr("Continue"));
    m_pUi->pushButton_cancel->setText(Tr("Cancel"));
    m_pUi->label_productTitle->setText(Tr("You might like..."));

    m_pUi->progressBar_unistall->setValue(0);

    // The outer corners are rounded; right to left, the frames swap sides.
    const QString leftSide = arabic ? QStringLiteral("right") : QStringLiteral("left");
    const QString rightSide = arabic ? QStringLiteral("left") : QStringLiteral("right");
    // arg fills both places marked %1, so in Arabic frame_left gets border-top-right-radius and
    // border-bottom-right-radius.
    m_pUi->frame_left->setStyleSheet(
        QStringLiteral("QFrame#frame_left {border-top-%1-radius: 12px;border-bottom-%1-radius: 12px;}").arg(leftSide));
    m_pUi->frame_right->setStyleSheet(
        QStringLiteral("QFrame#frame_right {border-top-%1-radius: 12px;border-bottom-%1-radius: 12px;}")
            .arg(rightSide));
    // The margin of 26 goes on the side facing the other frame, which is the right side in Arabic.
    QMargins rightMargins = m_pUi->verticalLayout_right->contentsMargins();
    if (arabic)
        rightMargins.setRight(26);
    else
        rightMargins.setLeft(26);
    m_pUi->verticalLayout_right->setContentsMargins(rightMargins);

    m_pUi->horizontalLayout_questionTitle->addSpacing(30);
    m_pUi->horizontalLayout_questionArea->addSpacing(12);
    m_pUi->horizontalLayout_productTitle->addSpacing(14);
    m_pUi->horizontalLayout_moreProduct->addSpacing(26);

    m_pQuestionLayout = new QVBoxLayout(m_pUi->widget_question);
    m_pQuestionLayout->setContentsMargins(0, 0, 0, 0);
    m_pQuestionLayout->setSpacing(0);

    InitQuestionList();
    InitProductList();
}

void CUnstallDlg::InitConnections()
{
    const CConfigMgr* config = CConfigMgr::GetInstance();
    // The close buttons all end up in closeEvent, which may refuse.
    connect(m_pUi->pushButton_cancel, &QPushButton::clicked, this, &QWidget::close);
    connect(m_pUi->pushButton_continue, &QPushButton::clicked, this, &CUnstallDlg::SlotContinueBtnClicked);
    connect(m_pUi->pushButton_close, &QPushButton::clicked, this, &QWidget::close);
    connect(m_pUi->pushButton_closeEx, &QPushButton::clicked, this, &QWidget::close);
    // The lambdas keep only the configuration pointer and ask for the address at the moment of the
    // click.
    connect(m_pUi->pushButton_buynow, &QPushButton::clicked, this, [this, config] {
        OpenAddress(config->GetBuyNowUrl());
        close();
    });
    connect(m_pUi->pushButton_upgrade, &QPushButton::clicked, this, [this, config] {
        OpenAddress(config->GetUpgradeUrl());
        close();
    });
    connect(m_pUi->label_contactus, &QLabel::linkActivated, this,
            [this, config](const QString&) { OpenAddress(config->GetContactSupportUrl()); });
    connect(m_pUi->widget_product, &CMoreProductWidget::SignalMoreProductClicked, this,
            [this, config] { OpenAddress(config->GetMoreProductsUrl()); });
    connect(&m_countdownTimer, &QTimer::timeout, this, &CUnstallDlg::SlotTimeOut);
    // The signal is emitted on the worker thread while this object lives on the window's thread.
    // The default connection type therefore queues the call, and the slot may touch widgets.
    connect(this, &CUnstallDlg::SignalUninstallFinish, this, &CUnstallDlg::SetUninstallSucceeded);
}

void CUnstallDlg::InitQuestionList()
{
    // Built once the window is up, so it shows without waiting for the answers' layout.
    QTimer::singleShot(kBuildQuestionsDelayMs, this, &CUnstallDlg::BuildQuestionList);
}

void CUnstallDlg::BuildQuestionList()
{
    if (m_bQuestionsBuilt)
        return;
    m_bQuestionsBuilt = true;
    const QVector<STQuestionInfo> questions = CHttpRequestMgr::GetInstance().GetQuestionList();
    for (const STQuestionInfo& info : questions) {
        // Radio buttons with the same parent exclude each other, so at most one answer is checked.
        auto* button = new CRadioButton(m_pUi->widget_question);
        button->SetText(info.question);
        // Must be set before CreateTextEditArea runs, which creates an editor only if this flag is
        // true.
        button->SetHasTextBox(info.enable_textbox);
        // SubmitFeedback reads this number back, while the click slot goes by the object name.
        button->setProperty("questionType", info.cate_num);
        button->setObjectName(KindName(info.cate_num));
        connect(button, &QAbstractButton::clicked, this, &CUnstallDlg::SlotRadioBtnClicked);
        m_pQuestionLayout->addWidget(button);
        m_radioButtons.append(button);
        m_pQuestionLayout->addWidget(CreateTextEditArea(m_pUi->widget_question, button, info.box_prompt));
    }
    // Takes up the spare height, so the answers stay together at the top.
    m_pQuestionLayout->addStretch(1);
}

// Builds the area below an answer and registers it with the button, so that the click slot can
// open and close it. An answer without a text box still gets the container, which then only
// provides the spacing between answers.
QWidget* CUnstallDlg::CreateTextEditArea(QWidget* parent, CRadioButton* button, const QString& prompt)
{
    auto* container = new QWidget(parent);
    button->SetContainer(container);
    auto* layout = new QHBoxLayout(container);
    layout->setContentsMargins(0, 11, 0, 11);
    layout->addSpacing(24);
    if (button->HasTextBox()) {
        auto* editor = new CTextEdit(container);
        QScrollBar* bar = editor->verticalScrollBar();
        bar->setObjectName(QStringLiteral("textEdit_scrollBar"));
        // The scroll bar got its object name after it was created, so it is polished again for
        // style rules that select by that name.
        bar->style()->unpolish(bar);
        bar->style()->polish(bar);
        editor->setFixedHeight(70);
        editor->hide();
        // Pasted formatting is dropped; the answer is read as plain text anyway.
        editor->setAcceptRichText(false);
        editor->setContextMenuPolicy(Qt::NoContextMenu);
        connect(editor, &QTextEdit::textChanged, this, &CUnstallDlg::SlotTextEditTextChange);
        editor->document()->setDocumentMargin(10);
        if (CLanguageManager::GetInstance().IsArabic()) {
            editor->SetPlaceholder(prompt);
            QTextDocument* document = editor->document();
            QTextOption option = document->defaultTextOption();
            option.setTextDirection(Qt::RightToLeft);
            document->setDefaultTextOption(option);
            editor->setDocument(document);
        } else {
            editor->setPlaceholderText(prompt);
        }
        button->SetTextEdit(editor);
        layout->addWidget(editor);
    }
    layout->addSpacing(12);
    return container;
}

void CUnstallDlg::InitProductList()
{
    m_pUi->widget_product->SetProducts(CHttpRequestMgr::GetInstance().GetProductList());
}

bool CUnstallDlg::HasProducts() const
{
    return !CHttpRequestMgr::GetInstance().GetProductList().isEmpty();
}

// Both stacks move together, which lets the rest of the class check only the right one.
void CUnstallDlg::SetCurrentPage(int index)
{
    m_pUi->stackedWidget_left->setCurrentIndex(index);
    m_pUi->stackedWidget_right->setCurrentIndex(index);
}

void CUnstallDlg::SetImageType(const QString& type)
{
    m_pUi->label_image->setProperty("imageType", type);
    m_pUi->frame_left->setProperty("bkType", type == QLatin1String("buynow") ? "orange" : "blue");
    Repolish(m_pUi->label_image);
    Repolish(m_pUi->frame_left);
}

void CUnstallDlg::SlotRadioBtnClicked()
{
    auto* clicked = qobject_cast<CRadioButton*>(sender());
    if (!clicked)
        return;
    const STAnswerKind kind = AnswerKind(clicked->objectName());
    const QString name = QString::fromLatin1(kind.name);
    SetImageType(name);
    m_pUi->pushButton_upgrade->setVisible(name == QLatin1String("upgrade"));
    m_pUi->pushButton_buynow->setVisible(name == QLatin1String("buynow"));
    QMargins margins = m_pUi->verticalLayout_image->contentsMargins();
    margins.setTop(kind.imageTopMargin);
    m_pUi->verticalLayout_image->setContentsMargins(margins);
    m_pUi->label_confirmTitle->setText(Tr(kind.sentence));

    // The chosen answer opens its editor and its margins shrink from 11 to 8; the loop below puts
    // every other answer back to the closed state.
    if (clicked->HasTextBox()) {
        if (clicked->GetTextEdit())
            clicked->GetTextEdit()->show();
        if (clicked->GetContainer() && clicked->GetContainer()->layout())
            clicked->GetContainer()->layout()->setContentsMargins(0, 8, 0, 8);
    }
    for (CRadioButton* button : qAsConst(m_radioButtons)) {
        if (button == clicked)
            continue;
        // A hidden editor keeps its text, so it is there again if the user returns to that answer.
        // SubmitFeedback ignores it unless its button is checked.
        if (button->GetTextEdit())
            button->GetTextEdit()->hide();
        if (button->GetContainer() && button->GetContainer()->layout())
            button->GetContainer()->layout()->setContentsMargins(0, 11, 0, 11);
    }
}

void CUnstallDlg::SlotTextEditTextChange()
{
    auto* editor = qobject_cast<QTextEdit*>(sender());
    if (!editor)
        return;
    style()->polish(editor);
    const QString text = editor->toPlainText();
    const int length = text.size();
    if (length <= kMaxAnswerUnits)
        return;
    // The excess goes from just before the cursor, so typing at the limit does nothing and a
    // paste keeps only its first part. A cursor too near the start to hold the excess (text
    // set from elsewhere) cuts the end instead.
    int end = editor->textCursor().position();
    // Suppose the limit were 100. Pasting 10 units at position 20 into 95 makes 105 with the
    // cursor at 30, so start is 25 and units 25 to 30 go: the first five pasted units stay. With
    // the cursor at 0, start would be -5, and units 100 to 105 are cut instead.
    int start = end - (length - kMaxAnswerUnits);
    if (start < 0 || end > length) {
        start = kMaxAnswerUnits;
        end = length;
    }
    // Never leave half of a surrogate pair behind.
    if (start > 0 && start < length && text.at(start - 1).isHighSurrogate() && text.at(start).isLowSurrogate())
        --start;
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    // The removal triggers textChanged and so enters this slot again; the text is then within the
    // limit and the inner call returns early.
    cursor.removeSelectedText();
    // textCursor() returned a copy, so the new position reaches the editor only through this call.
    editor->setTextCursor(cursor);
}

void CUnstallDlg::SlotContinueBtnClicked()
{
    // Makes Continue work only on the question page, so the countdown cannot be started twice.
    if (m_pUi->stackedWidget_right->currentIndex() != 0)
        return;
    const QString text =
        TrX("Are you sure to completely remove X and all its components?", CConfigMgr::GetInstance()->GetAppName());
    const int answer = CMessageBox::question(this, Tr("Uninstall"), text, CMessageBox::kFlagsYesCancel);
    // Only a clear Yes goes on; Cancel, Esc or a closed box leave everything installed.
    if (answer != CMessageBox::kResultYes) {
        close();
        return;
    }
    // From here on closeEvent refuses to close the window until the uninstall has succeeded or
    // failed.
    SetCurrentPage(1);
    SetImageType(QStringLiteral("other"));
    // With nothing to recommend, the right frame disappears and the left one takes the full width,
    // with all its corners rounded and its width limit lifted.
    if (!HasProducts()) {
        m_pUi->frame_right->hide();
        m_pUi->frame_left->setStyleSheet(QStringLiteral("QFrame#frame_left { border-radius: 12px; }"));
        m_pUi->frame_left->setMaximumWidth(QWIDGETSIZE_MAX);
        // Replaces the bkType that SetImageType has just set, so it has to come after that call.
        m_pUi->frame_left->setProperty("bkType", "white");
        Repolish(m_pUi->frame_left);
        m_pUi->label_uninstalling->setAlignment(Qt::AlignCenter);
        m_pUi->label_time->setAlignment(Qt::AlignCenter);
        m_pUi->progressBar_unistall->setStyleSheet(
            QStringLiteral("QProgressBar#progressBar_unistall { background: #F5F5F5; }"));
    }
    m_countdownTimer.start();
    SubmitFeedback();
}

void CUnstallDlg::SubmitFeedback()
{
    const CConfigMgr* config = CConfigMgr::GetInstance();
    QJsonArray data;
    for (const CRadioButton* button : qAsConst(m_radioButtons)) {
        if (!button->isChecked())
            continue;
        const int cateNum = button->property("questionType").toInt();
        // An answer numbered -1 is left out of the feedback. If no answer remains, the feedback is
        // still handed over, with an empty data array.
        if (cateNum == -1)
            continue;
        QString content;
        if (button->HasTextBox() && button->GetTextEdit())
            content = CutAtCharacter(button->GetTextEdit()->toPlainText(), kMaxAnswerUnits).trimmed();
        QJsonObject item;
        item.insert(QStringLiteral("cate_num"), cateNum);
        // Works because CRadioButton::SetText also stores the text in the base class.
        item.insert(QStringLiteral("question"), button->text());
        item.insert(QStringLiteral("content"), content);
        data.append(item);
    }
    QJsonObject feedback;
    feedback.insert(QStringLiteral("pid"), config->GetAppPid());
    feedback.insert(QStringLiteral("lang"), CLanguageManager::GetInstance().GetLanguage());
    feedback.insert(QStringLiteral("user_type"), config->m_uninstallData.is_vip ? 2 : 1);
    feedback.insert(QStringLiteral("channel"), config->GetChannel());
    feedback.insert(QStringLiteral("version"), GetFileVersion(config->GetExePath()));
    feedback.insert(QStringLiteral("data"), data);
    CHttpRequestMgr::GetInstance().SubmitFeedback(feedback);
}

// Runs once per timer interval and handles the current m_remaining before lowering it. With a
// countdown of 10 and a call-up at 5, the tick at 5 sends the report and then starts the worker.
// With a call-up at 2, the report goes at 4 and the worker starts at 2. The count then stays at 1
// until success is known, passes 0, and the tick that finds -1 shows the end state.
void CUnstallDlg::SlotTimeOut()
{
    // The countdown belongs to the uninstalling page alone.
    if (m_pUi->stackedWidget_right->currentIndex() != 1)
        return;
    if (m_bUninstallFailed) {
        m_countdownTimer.stop();
        return;
    }
    // Testing for less than zero gives "0 seconds" and the full bar one whole interval on screen.
    if (m_remaining < 0) {
        m_remaining = 0;
        m_countdownTimer.stop();
        ShowFinished();
        return;
    }
    // The flag matters when m_callUp is 1: the count may stay there for many ticks, and only the
    // first may start the worker.
    const bool callUp = m_remaining == m_callUp && !m_bWorkerStarted;
    // The report leaves with four seconds left, and always before the uninstall program starts.
    if (!m_bReportSent && (m_remaining == 4 || callUp)) {
        m_bReportSent = true;
        CHttpRequestMgr::GetInstance().SendUninstallReport(CConfigMgr::GetInstance()->m_uninstallData);
    }
    if (callUp)
        StartWorker();
    m_pUi->label_time->setText(TrX("X seconds remaining", QString::number(m_remaining)));
    m_pUi->progressBar_unistall->setValue(std::min(100, (m_countDown - m_remaining) * m_progressStep));
    // One second left holds until the uninstall program has ended well.
    if (m_remaining != 1 || m_bUninstallSucceeded)
        --m_remaining;
}

void CUnstallDlg::StartWorker()
{
    if (m_bWorkerStarted)
        return;
    m_bWorkerStarted = true;
    auto* thread = new QThread(this);
    m_pWorker = thread;
    // started is emitted on the new thread, and the direct connection runs the lambda there. The
    // thread object itself belongs to the window's thread, so a default connection would run the
    // uninstall there and freeze the window.
    connect(
        thread, &QThread::started, thread, [this] { RunUninstallThread(); }, Qt::DirectConnection);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void CUnstallDlg::RunUninstallThread()
{
    // On the worker thread: touches nothing of the window but its signal.
    const bool ok = RunSilentUninstall(false, m_services.processes);
    // Pairs with the acquire loads in SetUninstallSucceeded and the destructor, so what the worker
    // wrote before this point is visible to the window's thread.
    m_workerDone.store(true, std::memory_order_release);
    emit SignalUninstallFinish(ok);
    // Once more after the signal, which reads the window too, for the destructor's acquire.
    m_workerDone.store(true, std::memory_order_release);
    // After started has been handled, the default run() enters an event loop. This request ends
    // it, so finished is emitted and the thread object gets deleted.
    QThread::currentThread()->quit();
}

void CUnstallDlg::SetUninstallSucceeded(bool bSuccess)
{
    (void)m_workerDone.load(std::memory_order_acquire);
    // Success only sets the flag: the next tick leaves the one-second hold and the countdown ends
    // by itself. A failure reported after a success changes nothing.
    if (bSuccess)
        m_bUninstallSucceeded = true;
    else if (!m_bUninstallSucceeded)
        ShowFailed();
}

void CUnstallDlg::ShowFinished()
{
    if (m_bFinishShown)
        return;
    m_bFinishShown = true;
    m_pUi->label_time->hide();
    m_pUi->label_uninstalling->hide();
    m_pUi->progressBar_unistall->hide();
    m_pUi->label_uninstallFinish->show();
    m_pUi->label_uninstallFinishImage->show();
    m_pUi->pushButton_close->show();
    m_pUi->label_productTitle->setText(Tr("You might also like..."));
    if (!HasProducts())
        m_pUi->pushButton_closeEx->show();
    // The closing web page opens only after a successful uninstall, with separate addresses for
    // VIP and regular users.
    if (m_bUninstallSucceeded) {
        const CConfigMgr* config = CConfigMgr::GetInstance();
        OpenAddress(config->m_uninstallData.is_vip ? config->GetUninstallUrlVIP() : config->GetUninstallUrlRegular());
    }
}

void CUnstallDlg::ShowFailed()
{
    // The countdown stops where it is; the user reads why and may close the window.
    m_bUninstallFailed = true;
    // The flag set above also lifts the refusal in closeEvent and makes SlotTimeOut ignore a tick
    // that still arrives.
    m_countdownTimer.stop();
    m_pUi->label_uninstalling->setText(Tr("The uninstall could not be completed. Please try again."));
    m_pUi->label_time->hide();
    m_pUi->progressBar_unistall->hide();
    m_pUi->pushButton_close->show();
    if (!HasProducts())
        m_pUi->pushButton_closeEx->show();
}

void CUnstallDlg::OpenAddress(const QString& address)
{
    const QUrl url(address, QUrl::TolerantMode);
    // Only web pages are opened; anything else could start a local program.
    if (!IsWebAddress(url)) {
        qDebug() << "not a web address, not opened:" << address;
        return;
    }
    QDesktopServices::openUrl(url);
}

void CUnstallDlg::closeEvent(QCloseEvent* event)
{
    const bool uninstalling = m_pUi->stackedWidget_right->currentIndex() == 1;
    // Whatever asks for the close, it is turned down while the uninstall page has no result yet.
    if (uninstalling && !m_bUninstallSucceeded && !m_bUninstallFailed) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void CUnstallDlg::mousePressEvent(QMouseEvent* event)
{
    if (event->buttons() == Qt::LeftButton)
        m_pressPos = event->pos();
    QMainWindow::mousePressEvent(event);
}

void CUnstallDlg::mouseMoveEvent(QMouseEvent* event)
{
    // Positions are relative to the window, so the difference from the press point is the distance
    // to move: pressed at (50, 20) and now at (58, 23) shifts the window by (8, 3). A null
    // m_pressPos means that no drag is under way.
    if (event->buttons() == Qt::LeftButton && !m_pressPos.isNull())
        move(pos() + (event->pos() - m_pressPos));
    QMainWindow::mouseMoveEvent(event);
}

void CUnstallDlg::mouseReleaseEvent(QMouseEvent* event)
{
    m_pressPos = QPoint();
    QMainWindow::mouseReleaseEvent(event);
}

void CUnstallDlg::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Draws five nested outlines that fade outwards. The first is 5 pixels inside the edge with
    // alpha 44 (the root of 5, times 20, cut to an integer); the last is 1 pixel inside with alpha
    // 4.
    for (int i = 0; i < 5; ++i) {
        QPainterPath path;
        path.setFillRule(Qt::WindingFill);
        const int inset = 5 - i;
        path.addRoundedRect(QRectF(rect().adjusted(inset, inset, -inset, -inset)), m_dlgRadius, m_dlgRadius);
        const int alpha = static_cast<int>((std::sqrt(5.0) - std::sqrt(static_cast<double>(i))) * 20);
        painter.setPen(QPen(QColor(0, 0, 0, alpha), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }
    // Ended before the base class paints, because a widget can have only one active painter at a
    // time.
    painter.end();
    QMainWindow::paintEvent(event);
}
