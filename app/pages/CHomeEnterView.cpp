#include "CHomeEnterView.h"

#include "CDataBuriedPointManager.h"
#include "ui_CHomeEnterView.h"

#include <QEvent>

CHomeEnterView::CHomeEnterView(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::CHomeEnterView>())
{
    ui->setupUi(this);
    connect(ui->btn_ai_cover, &QPushButton::clicked, this, &CHomeEnterView::SlotAiCoverClicked);
    Retranslate();
}

CHomeEnterView::~CHomeEnterView() = default;

void CHomeEnterView::SlotAiCoverClicked()
{
    CDataBuriedPointManager::GetInstance()->SendEvent(0, QStringLiteral("Cover"), QString());
    emit SignalChangeSoundPage();
}

void CHomeEnterView::Retranslate()
{
    ui->label_title->setText(tr("Create with AI"));
    ui->btn_ai_cover->setText(tr("AI Cover"));
    ui->label_ai_cover_tip->setText(tr("Turn any song into a cover sung by the voice you pick."));
}

void CHomeEnterView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        Retranslate();
    QWidget::changeEvent(event);
}
