#pragma once

#include <QPlainTextEdit>

// The plain-text form of CTextEdit: paints its own placeholder, from the right in Arabic.
class CPlainTextEdit : public QPlainTextEdit
{
public:
    explicit CPlainTextEdit(QWidget* parent = nullptr);

    void SetPlaceholder(const QString& text);
    QString GetPlaceholder() const { return m_placeholder; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_placeholder;
};
