#pragma once

#include "CHttpRequestMgr.h"

#include <QStandardItemModel>
#include <QVector>

// One row per recommended product, in one column.
class COtherAppListViewModel : public QStandardItemModel
{
    Q_OBJECT

public:
    enum ERole {
        NameRole = Qt::UserRole + 1,    // product
        IconRole = Qt::UserRole + 2,    // the icon's image bytes, once loaded
        DetailsRole = Qt::UserRole + 3, // brief
        LinkRole = Qt::UserRole + 4,    // link
    };

    explicit COtherAppListViewModel(QObject* parent = nullptr);

    // Appends the products in order and starts loading each icon into IconRole.
    void AddProducts(const QVector<STRecommendProduct>& products);
};
