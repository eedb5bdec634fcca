#pragma once

#include <QTextEdit>

// A text box that paints its own placeholder from the right, for right-to-left languages,
// where the built-in placeholder would sit on the wrong side.
class CTextEdit : public QTextEdit
{
    Q_OBJECT

public:
    explicit CTextEdit(QWidget* parent = nullptr);

    void SetPlaceholder(const QString& text) { m_placeholder = text; }
    QString GetPlaceholder() const { return m_placeholder; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_placeholder;
};
