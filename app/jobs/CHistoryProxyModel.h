#pragma once

#include <QSortFilterProxyModel>

// A filter over a one-column model of voice cards (Qt::UserRole holds the card): it keeps
// the cards marked to be shown. Nothing in the program makes one yet.
class CHistoryProxyModel : public QSortFilterProxyModel
{
public:
    explicit CHistoryProxyModel(QObject* parent = nullptr);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
};
