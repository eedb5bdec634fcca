#pragma once

#include <QSortFilterProxyModel>
#include <QString>

// The voice grid's search: keeps the cards whose name holds the search text, ignoring case.
// The text is plain, never a pattern, so "(" or "." in a name is found as typed. GUI thread only.
class CSoundEffectProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit CSoundEffectProxyModel(QObject* parent = nullptr);

    // Stores the text and filters the rows again.
    void SetSearchText(const QString& text);
    QString GetSearchText() const { return m_strSearch; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QString m_strSearch;
};
