#pragma once

#include "CHttpRequestMgr.h"

#include <QFrame>
#include <QVector>

// The recommended products shown below the countdown: a grid of tiles.
class CMoreProductWidget : public QFrame
{
    Q_OBJECT

public:
    explicit CMoreProductWidget(QWidget* parent = nullptr);

    void SetProducts(const QVector<STRecommendProduct>& products);

signals:
    void SignalMoreProductClicked();
};
