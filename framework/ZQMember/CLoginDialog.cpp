/*
 * Builds the sign-in dialog and lets it close as accepted only once the typed address passes
 * CAccountManager's check. The caller prefills it with SetEmail, runs it, and reads GetEmail after
 * acceptance. It stores nothing itself: if saving fails, the caller puts a message in with
 * SetError and runs it again.
 */
#include "CLoginDialog.h"

#include "CAccountManager.h"
#include "ZQStyleWidgetTitle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CLoginDialog::CLoginDialog(QWidget* parent)
    : ZQStyleDialog(parent)
{
    setObjectName(QStringLiteral("ZQLoginDialog"));
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    setFixedSize(420, 260);
    setWindowTitle(tr("Sign in"));

    auto* title = new ZQStyleWidgetTitle(this);
    title->setObjectName(QStringLiteral("login_title"));
    title->setFixedHeight(36);

    auto* heading = new QLabel(tr("Sign in"), this);
    heading->setObjectName(QStringLiteral("login_heading"));
    auto* hint = new QLabel(tr("Enter your e-mail address. It is kept on this computer only."), this);
    hint->setObjectName(QStringLiteral("login_hint"));
    hint->setWordWrap(true);

    m_pEditEmail = new QLineEdit(this);
    m_pEditEmail->setObjectName(QStringLiteral("edit_email"));
    m_pEditEmail->setPlaceholderText(tr("name@example.com"));
    // Equal to the length limit in CAccountManager::IsValidEmail; keep the two in step, or the
    // field would cut off addresses the check allows.
    m_pEditEmail->setMaxLength(254);

    m_pLabelError = new QLabel(this);
    m_pLabelError->setObjectName(QStringLiteral("login_error"));

    m_pBtnSignIn = new QPushButton(tr("Sign in"), this);
    m_pBtnSignIn->setObjectName(QStringLiteral("btn_sign_in"));
    m_pBtnSignIn->setDefault(true);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("btn_cancel"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(m_pBtnSignIn);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(28, 8, 28, 20);
    body->setSpacing(8);
    body->addWidget(heading);
    body->addWidget(hint);
    body->addWidget(m_pEditEmail);
    body->addWidget(m_pLabelError);
    // Takes up the spare height, so the buttons stay at the bottom edge.
    body->addStretch(1);
    body->addLayout(buttons);

    // Only this layout is given the dialog as parent; the nested ones are adopted through
    // addLayout.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(title);
    layout->addLayout(body);

    connect(m_pBtnSignIn, &QPushButton::clicked, this, &CLoginDialog::SlotSignIn);
    connect(m_pEditEmail, &QLineEdit::returnPressed, this, &CLoginDialog::SlotSignIn);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // textEdited fires for the user's typing but not for setText, so a message disappears as soon
    // as the address is corrected, while SetEmail leaves it standing.
    connect(m_pEditEmail, &QLineEdit::textEdited, m_pLabelError, &QLabel::clear);
}

CLoginDialog::~CLoginDialog() = default;

void CLoginDialog::SetEmail(const QString& email)
{
    m_pEditEmail->setText(email);
}

QString CLoginDialog::GetEmail() const
{
    return m_pEditEmail->text().trimmed();
}

void CLoginDialog::SetError(const QString& text)
{
    m_pLabelError->setText(text);
}

void CLoginDialog::SlotSignIn()
{
    // On a bad address the dialog stays open with the text kept and the cursor back in the field.
    if (!CAccountManager::IsValidEmail(GetEmail())) {
        SetError(tr("Please enter a valid e-mail address."));
        m_pEditEmail->setFocus();
        return;
    }
    accept();
}
