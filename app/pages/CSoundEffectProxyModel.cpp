/*
 * Tests the name of the card in each source row against one stored search text.
 */
#include "CSoundEffectProxyModel.h"

#include "STSoundEffectCardInfo.h"

CSoundEffectProxyModel::CSoundEffectProxyModel(QObject* parent)
    : QSortFilterProxyModel(parent)
{}

void CSoundEffectProxyModel::SetSearchText(const QString& text)
{
    // Stored before the filter is invalidated, because the rows are then tested against the new
    // text.
    m_strSearch = text;
    invalidateFilter();
}

bool CSoundEffectProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (!sourceModel())
        return false;
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    const auto card = index.data(Qt::UserRole).value<QSharedPointer<STSoundEffectCardInfo>>();
    if (!card)
        return false;
    // An empty text keeps every row that holds a card.
    return m_strSearch.isEmpty() || card->name.contains(m_strSearch, Qt::CaseInsensitive);
}
