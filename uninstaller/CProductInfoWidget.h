#pragma once

#include "CHttpRequestMgr.h"

#include <QFrame>
#include <QString>
#include <memory>

class Ui_CProductInfoWidget;

// One recommended product: its icon, its name on one line and a short description. A click
// (a press on the tile, then a release) opens the product's link.
class CProductInfoWidget : public QFrame
{
    Q_OBJECT

public:
    explicit CProductInfoWidget(QWidget* parent = nullptr);
    ~CProductInfoWidget() override;

    // Shows the product and starts loading its icon.
    void SetData(const STRecommendProduct& product);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui_CProductInfoWidget> m_pUi;
    QString m_strLink;
    bool m_bPressed = false;
    bool m_bNameElided = false;
};
