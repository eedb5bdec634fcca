#include "CSoundEffectCard.h"

#include "ui_CSoundEffectCard.h"

#include <QEvent>
#include <QMouseEvent>

CSoundEffectCard::CSoundEffectCard(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::CSoundEffectCard)
{
    ui->setupUi(this);
}

CSoundEffectCard::~CSoundEffectCard()
{
    delete ui;
}

void CSoundEffectCard::changeEvent(QEvent* event)
{
    // The card's texts are filled by its user, so a language change leaves them alone.
    QWidget::changeEvent(event);
}

void CSoundEffectCard::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}

void CSoundEffectCard::enterEvent(QEvent* event)
{
    Q_UNUSED(event)
}

void CSoundEffectCard::leaveEvent(QEvent* event)
{
    Q_UNUSED(event)
}
