#pragma once

#include <QRadioButton>

class QHBoxLayout;
class QLabel;
class QTextEdit;

// An answer option whose text may run over several lines: a word-wrapped child label shows the
// text, the button draws only its indicator, level with the first line, and the whole button,
// label included, takes the mouse.
class CRadioButton : public QRadioButton
{
    Q_OBJECT

public:
    explicit CRadioButton(QWidget* parent = nullptr);

    void SetText(const QString& text);
    QLabel* GetLabel() const { return m_pLabel; }

    QWidget* GetContainer() const { return m_pContainer; }
    void SetContainer(QWidget* container) { m_pContainer = container; }
    QTextEdit* GetTextEdit() const { return m_pTextEdit; }
    void SetTextEdit(QTextEdit* editor) { m_pTextEdit = editor; }
    bool HasTextBox() const { return m_bHasTextBox; }
    void SetHasTextBox(bool hasTextBox) { m_bHasTextBox = hasTextBox; }

    QSize sizeHint() const override;

    // Where the indicator is painted, in the button's coordinates.
    QRect IndicatorRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    QHBoxLayout* m_pLayout = nullptr;
    QLabel* m_pLabel = nullptr;
    QTextEdit* m_pTextEdit = nullptr; // not owned: a child of the container
    QWidget* m_pContainer = nullptr;  // not owned: a child of the answer area
    bool m_bHasTextBox = false;
};
