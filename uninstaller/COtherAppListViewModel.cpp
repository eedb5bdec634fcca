/*
 * Turns each product into a row with its texts under separate roles, then requests its picture,
 * whose bytes are stored in the row when they arrive.
 */
#include "COtherAppListViewModel.h"

#include "ProductLinks.h"

#include <QPersistentModelIndex>
#include <QStandardItem>

COtherAppListViewModel::COtherAppListViewModel(QObject* parent)
    : QStandardItemModel(parent)
{}

void COtherAppListViewModel::AddProducts(const QVector<STRecommendProduct>& products)
{
    for (const STRecommendProduct& product : products) {
        auto* item = new QStandardItem;
        item->setData(product.product, NameRole);
        item->setData(ProductLinks::PlainToolTip(product.product), Qt::ToolTipRole);
        item->setData(product.brief, DetailsRole);
        item->setData(product.link, LinkRole);
        appendRow(item);

        // Taken after appendRow, since an item outside the model has no valid index. Being
        // persistent, it follows the row if others shift it and turns invalid if the row is
        // removed before the reply.
        const QPersistentModelIndex row(indexFromItem(item));
        ProductLinks::FetchIcon(product.img, this, [this, row](const QByteArray& body) {
            // Only picture data is kept; the delegate shows nothing for the rest.
            if (row.isValid() && !ProductLinks::DecodeIcon(body).isNull())
                setData(row, body, IconRole);
        });
    }
}
