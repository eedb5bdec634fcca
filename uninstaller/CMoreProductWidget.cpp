#include "CMoreProductWidget.h"

#include "CLanguageManager.h"
#include "CProductInfoWidget.h"

#include <QLabel>
#include <QSpacerItem>

CMoreProductWidget::CMoreProductWidget(QWidget* parent)
    : QFrame(parent)
{
    InitLayout();
}

void CMoreProductWidget::InitLayout()
{
    m_grid.setContentsMargins(0, 0, 0, 0);
    m_grid.setVerticalSpacing(10);
    m_grid.setHorizontalSpacing(16);
    setLayout(&m_grid);
}

void CMoreProductWidget::SetProducts(const QVector<STRecommendProduct>& products)
{
    const QSize tileSize(kTileWidth, kTileHeight);
    int column = 0;
    for (int i = 0; i < products.size(); ++i) {
        auto* tile = new CProductInfoWidget(this);
        tile->setFixedSize(tileSize);
        tile->SetData(products.at(i));
        m_grid.addWidget(tile, i / kColumns, column);
        if (++column == kColumns) {
            m_grid.addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), i / kColumns,
                           kColumns, 1, 1);
            column = 0;
        }
    }

    const int count = products.size();
    auto* more = new QLabel(this);
    more->setObjectName(QStringLiteral("label_moreProduct"));
    more->setFixedSize(tileSize);
    more->setWordWrap(true);
    more->setAlignment(Qt::AlignCenter);
    more->setText(CLanguageManager::GetInstance().Translate(QStringLiteral("More products...")));
    connect(more, &QLabel::linkActivated, this, [this] { emit SignalMoreProductClicked(); });
    m_grid.addWidget(more, count / kColumns, column);

    m_grid.addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), count / kColumns + 1, 0);
}
