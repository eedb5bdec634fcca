/*
 * Lays out a draggable strip whose leading stretch pushes the close button to the far end.
 */
#include "ZQStyleWidgetTitle.h"

#include <QHBoxLayout>
#include <QPushButton>

ZQStyleWidgetTitle::ZQStyleWidgetTitle(QWidget* parent)
    : ZQStyleWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->setSpacing(0);
    layout->addStretch(1);

    m_pBtnClose = new QPushButton(this);
    m_pBtnClose->setObjectName(QStringLiteral("btn_close"));
    m_pBtnClose->setFixedSize(16, 16);
    // Clicking the button leaves keyboard focus where it was.
    m_pBtnClose->setFocusPolicy(Qt::NoFocus);
    m_pBtnClose->setCursor(Qt::PointingHandCursor);
    m_pBtnClose->setToolTip(tr("Close"));
    layout->addWidget(m_pBtnClose, 0, Qt::AlignVCenter);

    // The window is looked up at click time, so the strip may be reparented after construction;
    // close() still lets the window's closeEvent refuse.
    connect(m_pBtnClose, &QPushButton::clicked, this, [this]() { window()->close(); });
}

ZQStyleWidgetTitle::~ZQStyleWidgetTitle() = default;

void ZQStyleWidgetTitle::HideCloseButton()
{
    m_pBtnClose->hide();
}

void ZQStyleWidgetTitle::ShowCloseButton()
{
    m_pBtnClose->show();
}
