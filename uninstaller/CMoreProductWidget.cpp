/*
 * Gives the frame an object name by which style sheets can select it.
 */
#include "CMoreProductWidget.h"

CMoreProductWidget::CMoreProductWidget(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("CMoreProductWidget"));
}

void CMoreProductWidget::SetProducts(const QVector<STRecommendProduct>& products)
{
    Q_UNUSED(products);
}
