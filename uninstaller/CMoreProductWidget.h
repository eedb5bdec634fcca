#pragma once

#include "CHttpRequestMgr.h"

#include <QFrame>
#include <QGridLayout>
#include <QVector>

// The recommended products: fixed-size tiles, three to a row, then a "More products..." link
// cell.
class CMoreProductWidget : public QFrame
{
    Q_OBJECT

public:
    explicit CMoreProductWidget(QWidget* parent = nullptr);

    // Adds the products' tiles and the link cell to the grid; called once.
    void SetProducts(const QVector<STRecommendProduct>& products);

    static constexpr int kColumns = 3;
    static constexpr int kTileWidth = 122;
    static constexpr int kTileHeight = 120;

signals:
    void SignalMoreProductClicked();

private:
    void InitLayout();

    QGridLayout m_grid;
};
