/*
 * Joins a text field, two buttons and a frame into one control, with m_bActive deciding whether
 * hovering may change the frame. A press seen by the event filter makes it active; focus loss,
 * Enter and the search button all end in CloseSearch, which makes it inactive again. Text changes
 * go from the field through InitConnect's handlers to the outside, and the clear button's
 * visibility follows them.
 */
#include "SearchLineEdit.h"

#include "CSkin.h"
#include "CZQLineEdit.h"
#include "ZQApplicationInfo.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QPushButton>

SearchLineEdit::SearchLineEdit(QWidget* parent)
    : QWidget(parent)
{
    // SetupUi comes first, since the other two work on the widgets it makes.
    SetupUi();
    InitStyle();
    InitConnect();
    // Must stay after InitStyle, which sets 26: the later call wins, so the field takes up to 100
    // characters.
    m_pLineEdit->setMaxLength(kMaxTextLength);
    // Without it no hover events arrive on Linux, and the frame never lights up.
    setAttribute(Qt::WA_Hover, true);
    m_pLineEdit->setAttribute(Qt::WA_Hover, true);
    // The field accepts its own mouse presses, so they never travel up to this widget; both have
    // to be watched.
    m_pLineEdit->installEventFilter(this);
    installEventFilter(this);
}

SearchLineEdit::~SearchLineEdit()
{
    // The field loses its focus as it goes; the box is half gone by then.
    disconnect(m_pLineEdit, nullptr, this, nullptr);
    m_pLineEdit->removeEventFilter(this);
}

void SearchLineEdit::SetupUi()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("SearchLineEdit"));
    resize(476, 44);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);

    auto* outer = new QHBoxLayout(this);
    outer->setObjectName(QStringLiteral("horizontalLayout_2"));
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);

    m_pFrame = new QWidget(this);
    // Both frame sheets select by this name, so a renamed frame would lose its border. Selecting
    // by name also keeps that border off the widgets inside.
    m_pFrame->setObjectName(QStringLiteral("widget"));
    m_pFrame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Style-sheet borders need a styled background on a plain QWidget.
    m_pFrame->setAttribute(Qt::WA_StyledBackground, true);
    outer->addWidget(m_pFrame);

    auto* inner = new QHBoxLayout(m_pFrame);
    inner->setObjectName(QStringLiteral("horizontalLayout"));
    inner->setSpacing(8);
    inner->setContentsMargins(10, 0, 8, 0);

    m_pSearchBtn = new QPushButton(m_pFrame);
    m_pSearchBtn->setObjectName(QStringLiteral("searchBtn"));
    m_pSearchBtn->setFixedSize(20, 20);
    m_pSearchBtn->setFlat(true);
    m_pSearchBtn->setText(QString());
    m_pSearchBtn->setCursor(Qt::PointingHandCursor);
    inner->addWidget(m_pSearchBtn);

    m_pLineEdit = new CZQLineEdit(m_pFrame);
    // The field's sheet in InitStyle selects by this name.
    m_pLineEdit->setObjectName(QStringLiteral("lineEdit"));
    m_pLineEdit->setMinimumSize(0, 24);
    m_pLineEdit->setMaximumSize(16777215, 24);
    inner->addWidget(m_pLineEdit);

    m_pClearBtn = new QPushButton(m_pFrame);
    m_pClearBtn->setObjectName(QStringLiteral("clearBtn"));
    m_pClearBtn->setFixedSize(24, 24);
    m_pClearBtn->setFlat(true);
    m_pClearBtn->setText(QString());
    m_pClearBtn->setCursor(Qt::PointingHandCursor);
    inner->addWidget(m_pClearBtn);
}

QString SearchLineEdit::NormalSheet()
{
    return QStringLiteral("QWidget#widget{ border: 1px solid rgba(255, 255, 255, 0.2); background-color: transparent; "
                          "color: #FFFFFF; border-radius: 5px; font-size: 14px; font-weight: 400; }");
}

// The border is 1px wide as in NormalSheet, so swapping the sheets changes the colour without
// shifting the content.
QString SearchLineEdit::HighlightSheet()
{
    return QStringLiteral("QWidget#widget{ background-color: transparent; color: #FFFFFF; border-radius: 5px; "
                          "font-size: 14px; font-weight: 400; border: 1px solid rgba(94, 89, 155, 1); }");
}

QString SearchLineEdit::DefaultPlaceholder() const
{
    return tr("Enter the model you want, for e.g. Corvina Lusk");
}

void SearchLineEdit::InitStyle()
{
    m_pFrame->setStyleSheet(NormalSheet());
    const QString buttonSheet =
        QStringLiteral("QPushButton{background-image: url(%1);background-repeat: no-repeat;background-position: "
                       "center;}QPushButton::pressed{border:none;}");
    const QString imageDir = ZQApplicationInfo::GetInstance()->GetSkinObject()->GetImagePath();
    m_pClearBtn->setStyleSheet(
        CSkin::SheetWithUsableUrls(buttonSheet.arg(imageDir + QStringLiteral("/SoundEffectView/lineEditClose.png"))));
    m_pSearchBtn->setStyleSheet(
        CSkin::SheetWithUsableUrls(buttonSheet.arg(imageDir + QStringLiteral("/SoundEffectView/lineEditSearch.png"))));
    m_pLineEdit->setStyleSheet(QStringLiteral("QLineEdit#lineEdit{ background-color: transparent; border: none; "
                                              "font-size: 14px; font-weight:400; color: #FFFFFF; }"));
    // The field starts empty and no textChanged has come yet, so the clear button is hidden by
    // hand.
    m_pClearBtn->hide();
    m_pLineEdit->setMaxLength(26);
    m_pLineEdit->setPlaceholderText(DefaultPlaceholder());
}

void SearchLineEdit::InitConnect()
{
    connect(m_pLineEdit, &QLineEdit::editingFinished, this, &SearchLineEdit::SignalEditingFinished);
    connect(m_pLineEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_pClearBtn->setVisible(!text.isEmpty());
        emit SignalTextChanged(text);
    });
    // Clearing fires textChanged, which hides this button and reports the empty text.
    connect(m_pClearBtn, &QPushButton::clicked, m_pLineEdit, &QLineEdit::clear);
    connect(m_pSearchBtn, &QPushButton::clicked, this, [this]() {
        // A click with no text does nothing, unlike Enter, which starts a search whatever the
        // field holds.
        if (m_pLineEdit->text().isEmpty())
            return;
        emit SignalStartSearch();
        CloseSearch();
    });
    connect(m_pLineEdit, &CZQLineEdit::SignalFocusOut, this, &SearchLineEdit::CloseSearch);
}

QString SearchLineEdit::GetText() const
{
    return m_pLineEdit->text();
}

// Lasts until the search closes with an empty field or the language changes; both put the default
// text back.
void SearchLineEdit::SetPlaceholderText(const QString& text)
{
    m_pLineEdit->setPlaceholderText(text);
}

// Ends the active state but keeps the text. If the field still has the focus, clearFocus()
// re-enters this method through SignalFocusOut before it returns, so one close can send
// SignalCloseSearch twice; receivers must bear repeats.
void SearchLineEdit::CloseSearch()
{
    m_pLineEdit->clearFocus();
    emit SignalCloseSearch();
    m_bActive = false;
    m_pFrame->setStyleSheet(NormalSheet());
    if (m_pLineEdit->text().isEmpty())
        m_pLineEdit->setPlaceholderText(DefaultPlaceholder());
}

void SearchLineEdit::Clear()
{
    m_pLineEdit->clear();
}

void SearchLineEdit::SetCursorPosition(int position)
{
    m_pLineEdit->setCursorPosition(position);
}

// Only watches: the base class returns false, so the field still gets the press and places its
// cursor.
bool SearchLineEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this || watched == m_pLineEdit) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            // Later presses while active skip this, so SignalFocusIn comes once per activation.
            // The flag is set before the signal, so a receiver already finds IsActive() true.
            if (!m_bActive) {
                m_bActive = true;
                emit SignalFocusIn();
                // Needed for a press on the frame beside the field, which would not focus the
                // field by itself.
                m_pLineEdit->setFocus(Qt::MouseFocusReason);
                m_pFrame->setStyleSheet(HighlightSheet());
            }
            break;
        case QEvent::HoverEnter:
            if (!m_bActive)
                m_pFrame->setStyleSheet(HighlightSheet());
            break;
        case QEvent::HoverLeave:
            // While active, the highlight stays when the pointer leaves.
            if (!m_bActive)
                m_pFrame->setStyleSheet(NormalSheet());
            break;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Gets Enter and Return after the field has passed them up. The field drops its focus first, so
// from a focused field the order is SignalCloseSearch, SignalStartSearch, SignalCloseSearch.
void SearchLineEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Enter || event->key() == Qt::Key_Return) {
        emit SignalStartSearch();
        CloseSearch();
        // The event stays accepted, so Enter does not go on to a dialog's default button.
        return;
    }
    QWidget::keyPressEvent(event);
}

void SearchLineEdit::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        m_pLineEdit->setPlaceholderText(DefaultPlaceholder());
        // Set explicitly, so a right-to-left language does not mirror the row.
        setLayoutDirection(Qt::LeftToRight);
        m_pLineEdit->setAlignment(Qt::AlignLeft);
    }
    QWidget::changeEvent(event);
}
