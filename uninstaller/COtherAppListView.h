/*
 * Ties together a model, which holds the products, and a delegate, which paints them. Products go
 * in through SetProducts, and a click on one comes out as signalClicked. The colours are
 * properties of the view, so a style sheet can set them, and the delegate reads them from here.
 */
#pragma once

#include "CHttpRequestMgr.h"

#include <QColor>
#include <QListView>
#include <QVector>

class COtherAppListViewDelegate;
class COtherAppListViewModel;

// Recommended products as fixed-size icon cells; a left click on a cell reports its row and
// link. The arrow keys are left to the parent.
class COtherAppListView : public QListView
{
    Q_OBJECT
    Q_PROPERTY(QColor itemHoverColor READ itemHoverColor WRITE setItemHoverColor)
    Q_PROPERTY(QColor itemAppNameTextColor READ itemAppNameTextColor WRITE setItemAppNameTextColor)
    Q_PROPERTY(QColor itemDetailsTextColor READ itemDetailsTextColor WRITE setItemDetailsTextColor)

public:
    explicit COtherAppListView(QWidget* parent = nullptr);

    // Appends to the rows already there; it does not replace them.
    void SetProducts(const QVector<STRecommendProduct>& products);

    COtherAppListViewModel* Model() const { return m_pModel; }
    COtherAppListViewDelegate* Delegate() const { return m_pDelegate; }

    QColor itemHoverColor() const { return m_hoverColor; }
    // The delegate copies the three colours at its first paint and keeps them, so a later change
    // does not reach the cells.
    void setItemHoverColor(const QColor& colour) { m_hoverColor = colour; }
    QColor itemAppNameTextColor() const { return m_nameColor; }
    void setItemAppNameTextColor(const QColor& colour) { m_nameColor = colour; }
    QColor itemDetailsTextColor() const { return m_detailsColor; }
    void setItemDetailsTextColor(const QColor& colour) { m_detailsColor = colour; }

signals:
    void signalClicked(int index, QString strPath);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Both are created as children of the view, which deletes them.
    COtherAppListViewModel* m_pModel = nullptr;
    COtherAppListViewDelegate* m_pDelegate = nullptr;
    QColor m_hoverColor{QStringLiteral("#F2F5FC")};
    QColor m_nameColor{QStringLiteral("#333333")};
    QColor m_detailsColor{QStringLiteral("#999999")};
};
