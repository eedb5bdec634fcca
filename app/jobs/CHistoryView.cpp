/*
 * Switches the panel between the empty page with its hint and the list page, going by whether the
 * shared record list is empty. New records get a name no other record has before they go to the
 * list widget, which makes the rows. InitData settles the states of the loaded records first and
 * has the list reload after that. The list widget's signals come back here, to choose the page
 * again or to be passed on to the owner.
 */
#include "CHistoryView.h"

#include "CHistoryInfoRW.h"
#include "CHistoryListView.h"
#include "ui_CHistoryView.h"

#include <QEvent>
#include <QLabel>
#include <QResizeEvent>
#include <QStackedWidget>

namespace {

constexpr int kMaxViewHeight = 112;

CHistoryInfoRW::HistoryList& Records()
{
    return *CHistoryInfoRW::GetInstance(nullptr)->GetHistoryList();
}

} // namespace

CHistoryView::CHistoryView(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::CHistoryView)
{
    ui->setupUi(this);
    InitLabel();
    InitConnect();
    setMaximumHeight(kMaxViewHeight);
}

// Defaulted here, where the form class is complete: the unique_ptr cannot delete the type the
// header only declares.
CHistoryView::~CHistoryView() = default;

CHistoryListView* CHistoryView::ListView() const
{
    return ui->widget;
}

void CHistoryView::InitLabel()
{
    m_pLabel = new QLabel(this);
    m_pLabel->setObjectName(QStringLiteral("m_label"));
    m_pLabel->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    m_pLabel->setText(tr("No history yet, start your first AI cover now."));
    m_pLabel->raise();
    m_pLabel->setGeometry(0, height() / 2, width(), height() / 2);
}

void CHistoryView::InitConnect()
{
    // UpdatePage decides by what the record list holds at that moment, so a deleted record must
    // have left it before SignalDelete is emitted.
    connect(ui->widget, &CHistoryListView::SignalDelete, this, &CHistoryView::UpdatePage);
    connect(ui->stackedWidget, &QStackedWidget::currentChanged, this, &CHistoryView::UpdateLabel);
    connect(ui->widget, &CHistoryListView::SiganlUpdateData, this, &CHistoryView::SiganlUpdateData);
}

void CHistoryView::UpdatePage()
{
    // The label is set by hand beside the page because currentChanged, which drives UpdateLabel,
    // is not emitted when the page stays the same.
    if (Records().isEmpty()) {
        m_pLabel->show();
        ui->stackedWidget->setCurrentWidget(ui->empty_page);
    } else {
        m_pLabel->hide();
        ui->stackedWidget->setCurrentWidget(ui->list_page);
    }
    emit SignalItemChange();
}

void CHistoryView::UpdateLabel(int /*index*/)
{
    m_pLabel->setVisible(ui->stackedWidget->currentWidget() != ui->list_page);
}

QString CHistoryView::MakeUniqueNodeName(const QString& name) const
{
    const CHistoryInfoRW::HistoryList& records = Records();
    const auto taken = [&records](const QString& candidate) {
        for (const QSharedPointer<STHistoryInfo>& record : records) {
            if (record && record->nodename == candidate)
                return true;
        }
        return false;
    };
    if (!taken(name))
        return name;
    // Counts up until a name is free: with "song" and "song(1)" taken, "song" becomes "song(2)".
    for (int n = 1;; ++n) {
        const QString candidate = QStringLiteral("%1(%2)").arg(name).arg(n);
        if (!taken(candidate))
            return candidate;
    }
}

void CHistoryView::AddHistory(QSharedPointer<STHistoryInfo> data)
{
    if (!data)
        return;
    // The record must not be in the history yet, or it would match its own name and be numbered
    // for nothing.
    data->nodename = MakeUniqueNodeName(data->nodename);
    ui->widget->AddHistory(data);
    if (ui->stackedWidget->currentWidget() == ui->empty_page)
        ui->stackedWidget->setCurrentWidget(ui->list_page);
    emit SignalItemChange();
}

void CHistoryView::InitData()
{
    CHistoryInfoRW::HistoryList& records = Records();
    if (records.isEmpty()) {
        m_pLabel->show();
        ui->stackedWidget->setCurrentWidget(ui->empty_page);
    } else {
        m_pLabel->hide();
        ui->stackedWidget->setCurrentWidget(ui->list_page);
        // Nothing is resumed: an unfinished job comes back failed, with Try Again. In memory
        // only; the file keeps what it holds until the next save.
        for (const QSharedPointer<STHistoryInfo>& record : records) {
            if (!record)
                continue;
            record->curtime = 0;
            if (record->RecordStatus != STATUS_DONE)
                record->RecordStatus = STATUS_FAILED;
        }
    }
    // Comes after the loop, so the list reloads from the settled states; an empty history is
    // reloaded too.
    ui->widget->Reload();
    emit SignalItemChange();
}

void CHistoryView::StopAll()
{
    ui->widget->StopAll();
}

void CHistoryView::SetScrollLock(int lock)
{
    ui->widget->SetScrollLock(lock);
}

void CHistoryView::changeEvent(QEvent* event)
{
    // The label is null until InitLabel runs, so an event arriving during setupUi has nothing to
    // translate.
    if (event->type() == QEvent::LanguageChange && m_pLabel)
        m_pLabel->setText(tr("No history yet, start your first AI cover now."));
    QWidget::changeEvent(event);
}

void CHistoryView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_pLabel) {
        // The hint takes the lower half: in a panel 112 high it starts at 56 and is 56 high.
        const int half = height() / 2;
        m_pLabel->setGeometry(0, half, width(), half);
    }
}
