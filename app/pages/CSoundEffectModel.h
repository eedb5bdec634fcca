#pragma once

#include "STSoundEffectCardInfo.h"
#include "STSoundEffectInfo.h"

#include <QAbstractItemModel>
#include <QSharedPointer>

// The voice grid's one-column model over the cards of one catalogue category, in the
// category's order. A card travels only in Qt::UserRole, as QSharedPointer<STSoundEffectCardInfo>.
//
// The model reads the category's card list directly. The catalogue changes the Favorites
// list in place when a star changes, without telling the model, so whoever shows Favorites
// calls Reset before anything reads the rows again. Rows beyond the list carry no card, so
// a read in between yields nothing rather than a wrong card. GUI thread only.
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

    // Tells the views that the list may have changed under them.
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
};
