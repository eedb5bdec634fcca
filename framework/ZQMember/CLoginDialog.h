#pragma once

#include "ZQStyleDialog.h"

class QLabel;
class QLineEdit;
class QPushButton;

// Asks for the e-mail address to sign in with; accepts only a well-formed address.
class CLoginDialog : public ZQStyleDialog
{
    Q_OBJECT

public:
    explicit CLoginDialog(QWidget* parent = nullptr);
    ~CLoginDialog() override;

    void SetEmail(const QString& email);
    QString GetEmail() const;
    void SetError(const QString& text);

private:
    void SlotSignIn();

    QLineEdit* m_pEditEmail = nullptr;
    QLabel* m_pLabelError = nullptr;
    QPushButton* m_pBtnSignIn = nullptr;
};
