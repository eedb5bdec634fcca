#include "CSoundEffectSelectView.h"

#include "CDataBuriedPointManager.h"
#include "CExeInfoConfig.h"
#include "CHistoryInfoRW.h"
#include "CHistoryView.h"
#include "CMelvane.h"
#include "CMessageBoxEx.h"
#include "ui_CSoundEffectSelectView.h"

#include <QEvent>

CSoundEffectSelectView::CSoundEffectSelectView(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::CSoundEffectSelectView>())
{
    ui->setupUi(this);
    InitView();
    Retranslate();
    InitConnect();
}

CSoundEffectSelectView::~CSoundEffectSelectView() = default;

CHistoryView* CSoundEffectSelectView::GetHistoryView() const
{
    return ui->HistoryView;
}

void CSoundEffectSelectView::InitConnect()
{
    connect(ui->back_button, &QPushButton::clicked, this, &CSoundEffectSelectView::SlotBackHome);
}

void CSoundEffectSelectView::InitView()
{
    CDataBuriedPointManager::GetInstance()->SendEvent(2, QStringLiteral("Cover"), QString());
    ui->start_button->setEnabled(false);
    m_bCompactHistory = true;
    ui->back_history_button->setVisible(CHistoryInfoRW::GetInstance(nullptr)->GetHistoryList()->size() > 2);
    ui->HistoryView->InitData();
}

void CSoundEffectSelectView::SlotBackHome()
{
    if (CHistoryInfoRW::GetInstance(nullptr)->HasRunningJob()) {
        const QString appName = CExeInfoConfig::GetInstance()->GetValue(CExeInfoConfig::APP_NAME);
        CMessageBoxEx box(tr("The operation will not be saved. Are you sure to leave?"),
                          QStringLiteral("%1 %2").arg(appName, appName), MSGBOX_BUTTON_OK | MSGBOX_BUTTON_DELETE, this);
        box.SetButtonText(tr("No"), tr("Leave"));
        box.exec();
        if (box.GetResult() != MSGBOX_RESULT_DELETE)
            return;
    }
    CMelvane::GetInstance()->SetPause(true);
    ui->HistoryView->StopAll();
    AbortUnfinishedTasks();
    ClearAutoTryAgainCount();
    emit SignalBackHome();
}

void CSoundEffectSelectView::AbortUnfinishedTasks()
{
    CHistoryInfoRW* store = CHistoryInfoRW::GetInstance(nullptr);
    for (const QSharedPointer<STHistoryInfo>& info : qAsConst(*store->GetHistoryList())) {
        if (info && info->RecordStatus != STATUS_DONE)
            info->RecordStatus = STATUS_FAILED;
    }
    store->SaveHistory();
}

void CSoundEffectSelectView::Retranslate()
{
    ui->back_button->setText(tr("Back"));
    ui->label_title->setText(tr("AI Cover"));
    ui->start_button->setText(tr("Start"));
    ui->back_history_button->setText(tr("More"));
}

void CSoundEffectSelectView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        Retranslate();
    QWidget::changeEvent(event);
}
