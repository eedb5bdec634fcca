#pragma once

#include "STSoundEffectCardInfo.h"
#include "STSoundEffectInfo.h"

#include <QAbstractItemModel>
#include <QSharedPointer>

// The voice grid's one-column model over the cards of one catalogue category, in the
// category's order. A card travels only in Qt::UserRole, as QSharedPointer<STSoundEffectCardInfo>.
//
// The catalogue changes the Favorites list in place when a star changes, without telling the
// model, so the model keeps the rows as the views know them and Reset brings them up to date.
// A star changes while the list still handles the press on it, holding plain indexes of the
// proxy; a full reset would free the proxy's mapping under them, so the usual star changes
// (a card gone, a card added) reach the views as removed and inserted rows, and only another
// change resets. GUI thread only.
class CSoundEffectModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    using CardPtr = QSharedPointer<STSoundEffectCardInfo>;
    using CategoryPtr = QSharedPointer<STSoundEffectInfo>;

    explicit CSoundEffectModel(QObject* parent = nullptr);

    // Shows another category (a full reset).
    void SetCategory(CategoryPtr category);
    CategoryPtr GetCategory() const { return m_pCategory; }

    // Catches up with the category's list (see above).
    void Reset();
    void AppendCard(CardPtr card);
    void RemoveCard(int row);

    Q_INVOKABLE QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    using QObject::parent;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    Q_INVOKABLE int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::UserRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::UserRole) override;

private:
    CategoryPtr m_pCategory;
    QList<CardPtr> m_listCards; // the rows as the views know them
};
