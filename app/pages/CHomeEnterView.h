#pragma once

#include <QWidget>

#include <memory>

class QEvent;

namespace Ui {
class CHomeEnterView;
}

// The home page: the product's feature cards. The AI-cover card leads to the AI-cover page.
class CHomeEnterView : public QWidget
{
    Q_OBJECT

public:
    explicit CHomeEnterView(QWidget* parent = nullptr);
    ~CHomeEnterView() override;
    CHomeEnterView(const CHomeEnterView&) = delete;
    CHomeEnterView& operator=(const CHomeEnterView&) = delete;

signals:
    // The user picked the AI-cover card (analytics already sent).
    void SignalChangeSoundPage();

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void SlotAiCoverClicked();

private:
    void Retranslate();

    std::unique_ptr<Ui::CHomeEnterView> ui;
};
