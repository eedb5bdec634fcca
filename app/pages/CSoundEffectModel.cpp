/*
 * Holds its own copy of the category's cards and reports the copy's changes to the views. Reset
 * compares the copy with the category's list and replays the difference as row removals, row
 * insertions or a full reset. AppendCard, RemoveCard and setData run Reset first, so that a row
 * number means the same card in both lists when they write to both.
 */
#include "CSoundEffectModel.h"

namespace {
// Cards are asked for in these columns; the grid shows only the first.
constexpr int kLastColumn = 4;

// Marks which entries of `longer` are not matched when `shorter` is matched into it in order;
// false when `shorter` is not such a subsequence.
bool UnmatchedRows(const QList<CSoundEffectModel::CardPtr>& shorter, const QList<CSoundEffectModel::CardPtr>& longer,
                   QList<int>& unmatched)
{
    // One greedy pass. With shorter A, C and longer A, B, C, D, rows 1 and 3 are marked and j ends
    // at 2, so the result is true. Rows are appended even when the result is false.
    int j = 0;
    for (int i = 0; i < longer.size(); ++i) {
        if (j < shorter.size() && longer.at(i) == shorter.at(j))
            ++j;
        else
            unmatched.append(i);
    }
    return j == shorter.size();
}
} // namespace

CSoundEffectModel::CSoundEffectModel(QObject* parent)
    : QAbstractItemModel(parent)
{}

void CSoundEffectModel::SetCategory(CategoryPtr category)
{
    beginResetModel();
    m_pCategory = category;
    // The copy shares its data with the category's list until one of them changes; then QList
    // detaches, so an edit in the catalogue leaves these rows alone.
    m_listCards = category ? category->cards : QList<CardPtr>();
    endResetModel();
}

void CSoundEffectModel::Reset()
{
    const QList<CardPtr> now = m_pCategory ? m_pCategory->cards : QList<CardPtr>();
    if (now == m_listCards)
        return;
    QList<int> rows;
    if (now.size() < m_listCards.size() && UnmatchedRows(now, m_listCards, rows)) {
        // The rows are positions in the old list, so the highest goes first: with rows 1 and 3,
        // removing 1 first would move the other card to 2.
        for (int k = rows.size() - 1; k >= 0; --k) {
            beginRemoveRows(QModelIndex(), rows.at(k), rows.at(k));
            m_listCards.removeAt(rows.at(k));
            endRemoveRows();
        }
        return;
    }
    // A failed match above may have left rows behind.
    rows.clear();
    if (now.size() > m_listCards.size() && UnmatchedRows(m_listCards, now, rows)) {
        // These are positions in the new list, so they go in ascending: when a row is inserted,
        // all the rows before it are already in place.
        for (const int row : qAsConst(rows)) {
            beginInsertRows(QModelIndex(), row, row);
            m_listCards.insert(row, now.at(row));
            endInsertRows();
        }
        return;
    }
    // Reached when the order changed, a card was replaced, or cards were both added and removed.
    beginResetModel();
    m_listCards = now;
    endResetModel();
}

void CSoundEffectModel::AppendCard(CardPtr card)
{
    if (!m_pCategory)
        return;
    Reset();
    const int row = m_listCards.size();
    beginInsertRows(QModelIndex(), row, row);
    m_pCategory->cards.append(card);
    m_listCards.append(card);
    endInsertRows();
}

void CSoundEffectModel::RemoveCard(int row)
{
    Reset();
    // Checked after Reset, which may have changed the number of rows.
    if (!m_pCategory || row < 0 || row >= m_listCards.size())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    m_pCategory->cards.removeAt(row);
    m_listCards.removeAt(row);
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
    return m_listCards.size();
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
    return QVariant::fromValue(m_listCards.at(index.row()));
}

bool CSoundEffectModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::UserRole || !index.isValid() || index.row() >= rowCount())
        return false;
    Reset();
    // Reset may have removed this row. Without a category it leaves no rows, so m_pCategory is set
    // below.
    if (index.row() >= rowCount())
        return false;
    const CardPtr card = value.value<CardPtr>();
    m_pCategory->cards[index.row()] = card;
    m_listCards[index.row()] = card;
    emit dataChanged(index, index);
    return true;
}
