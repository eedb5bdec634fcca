#pragma once

#include <QString>
#include <QWidget>

class CZQLineEdit;
class QHBoxLayout;
class QPushButton;

// The voice search field: a framed row with a search button, the text field and a clear
// button. It reports the text as it changes and shows a highlighted frame while hovered or
// active (from a press on it until it closes: focus loss, Enter or Return, or a search).
class SearchLineEdit : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMaxTextLength = 100;

    explicit SearchLineEdit(QWidget* parent = nullptr);
    ~SearchLineEdit() override;

    QString GetText() const;
    void SetPlaceholderText(const QString& text);
    void CloseSearch();
    void Clear();
    void SetCursorPosition(int position);

    bool IsActive() const { return m_bActive; }
    // The form's parts, for the page and for tests.
    CZQLineEdit* LineEdit() const { return m_pLineEdit; }
    QPushButton* SearchButton() const { return m_pSearchBtn; }
    QPushButton* ClearButton() const { return m_pClearBtn; }
    QWidget* Frame() const { return m_pFrame; }

    static QString NormalSheet();
    static QString HighlightSheet();

signals:
    void SignalFocusIn();
    void SignalCloseSearch();
    void SignalStartSearch();
    void SignalTextChanged(QString text);
    void SignalEditingFinished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void SetupUi();
    void InitStyle();
    void InitConnect();
    QString DefaultPlaceholder() const;

    bool m_bActive = false;
    QWidget* m_pFrame = nullptr;
    QPushButton* m_pSearchBtn = nullptr;
    CZQLineEdit* m_pLineEdit = nullptr;
    QPushButton* m_pClearBtn = nullptr;
};
