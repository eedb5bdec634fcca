#include "CSoundEffectModel.h"

namespace {
// Cards are asked for in these columns; the grid shows only the first.
constexpr int kLastColumn = 4;
} // namespace

CSoundEffectModel::CSoundEffectModel(QObject* parent)
    : QAbstractItemModel(parent)
{}

void CSoundEffectModel::SetCategory(CategoryPtr category)
{
    beginResetModel();
    m_pCategory = category;
    endResetModel();
}

void CSoundEffectModel::Reset()
{
    beginResetModel();
    endResetModel();
}

void CSoundEffectModel::AppendCard(CardPtr card)
{
    if (!m_pCategory)
        return;
    const int row = m_pCategory->cards.size();
    beginInsertRows(QModelIndex(), row, row);
    m_pCategory->cards.append(card);
    endInsertRows();
}

void CSoundEffectModel::RemoveCard(int row)
{
    if (!m_pCategory || row < 0 || row >= m_pCategory->cards.size())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    m_pCategory->cards.removeAt(row);
    endRemoveRows();
}

QModelIndex CSoundEffectModel::index(int row, int column, const QModelIndex& parent) const
{
    Q_UNUSED(parent)
    if (row < 0 || row >= rowCount() || column < 0 || column > kLastColumn)
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex CSoundEffectModel::parent(const QModelIndex& child) const
{
    Q_UNUSED(child)
    return QModelIndex();
}

int CSoundEffectModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: the cards are the rows whatever the parent.
    Q_UNUSED(parent)
    return m_pCategory ? m_pCategory->cards.size() : 0;
}

int CSoundEffectModel::columnCount(const QModelIndex& parent) const
{
    Q_UNUSED(parent)
    return 1;
}

QVariant CSoundEffectModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::UserRole || !index.isValid() || index.row() >= rowCount())
        return QVariant();
    return QVariant::fromValue(m_pCategory->cards.at(index.row()));
}

bool CSoundEffectModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::UserRole || !index.isValid() || index.row() >= rowCount())
        return false;
    m_pCategory->cards[index.row()] = value.value<CardPtr>();
    emit dataChanged(index, index);
    return true;
}
