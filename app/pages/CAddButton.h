#pragma once

#include <QPushButton>

class QEvent;

namespace Ui {
class CAddButton;
}

// The large add button of the empty drop zone: an add picture over an info line. Its own
// push-button text is never shown; setText sets the info line.
class CAddButton : public QPushButton
{
    Q_OBJECT

public:
    explicit CAddButton(QWidget* parent = nullptr);
    ~CAddButton() override;

    // Hides QPushButton::setText on purpose, so forms that set the button's text reach the
    // info line.
    void setText(const QString& text);
    QString InfoText() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    Ui::CAddButton* m_pUi = nullptr;
};
