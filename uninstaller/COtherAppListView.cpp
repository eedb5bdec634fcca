/*
 * Hands products to the model and leaves the drawing to the delegate. The constructor sets up an
 * icon grid without scroll bars, dragging or editing. A left button release over a cell becomes
 * signalClicked, carrying the link stored in that row.
 */
#include "COtherAppListView.h"

#include "COtherAppListViewDelegate.h"
#include "COtherAppListViewModel.h"

#include <QKeyEvent>
#include <QMouseEvent>

COtherAppListView::COtherAppListView(QWidget* parent)
    : QListView(parent)
    , m_pModel(new COtherAppListViewModel(this))
    , m_pDelegate(new COtherAppListViewDelegate(this))
{
    setViewMode(QListView::IconMode);
    setResizeMode(QListView::Adjust);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);
    setDragDropOverwriteMode(false);
    setMouseTracking(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFlow(QListView::LeftToRight);
    setSpacing(0);
    setModel(m_pModel);
    setItemDelegate(m_pDelegate);
}

void COtherAppListView::SetProducts(const QVector<STRecommendProduct>& products)
{
    m_pModel->AddProducts(products);
}

void COtherAppListView::mousePressEvent(QMouseEvent* event)
{
    QAbstractItemView::mousePressEvent(event);
}

void COtherAppListView::mouseReleaseEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->pos());
    if (index.isValid() && event->button() == Qt::LeftButton) {
        // The hit is tested against the delegate's cell size, 138 by 130, placed at the item's
        // corner; a release elsewhere in the item's rectangle emits nothing.
        const QRect cell(visualRect(index).topLeft(), m_pDelegate->CellRect().size());
        if (cell.contains(event->pos()))
            emit signalClicked(index.row(), index.data(COtherAppListViewModel::LinkRole).toString());
    }
    QListView::mouseReleaseEvent(event);
}

void COtherAppListView::mouseMoveEvent(QMouseEvent* event)
{
    // No drag selection: moves only feed the hover highlight, which the viewport tracks.
    Q_UNUSED(event);
}

void COtherAppListView::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    // The base class would move the current cell on these keys; an ignored event goes on to the
    // parent widget.
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down: event->ignore(); return;
    default: QAbstractItemView::keyPressEvent(event);
    }
}
