/*
 * Lets through the source rows whose Qt::UserRole data is a card with isShow set, and drops the
 * rest.
 */
#include "CHistoryProxyModel.h"

#include "STSoundEffectCardInfo.h"

#include <QSharedPointer>

CHistoryProxyModel::CHistoryProxyModel(QObject* parent)
    : QSortFilterProxyModel(parent)
{}

bool CHistoryProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QAbstractItemModel* source = sourceModel();
    if (!source)
        return false;
    const QModelIndex index = source->index(sourceRow, 0, sourceParent);
    // Data of another type comes out as a null pointer, so its row is dropped.
    const auto card = index.data(Qt::UserRole).value<QSharedPointer<STSoundEffectCardInfo>>();
    // A row without a card has nothing to show.
    return card && card->isShow;
}
