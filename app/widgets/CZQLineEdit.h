#pragma once

#include <QLineEdit>

// A line edit that reports losing the focus and lets Enter and Return travel up to its
// parent instead of handling them itself.
class CZQLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit CZQLineEdit(QWidget* parent = nullptr);

signals:
    void SignalFocusOut();
    void SignalEnterEvent();
    void SignalLeaveEvent();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
};
