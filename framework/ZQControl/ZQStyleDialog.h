#pragma once

#include <QDialog>

class QPaintEvent;

// Base of the program's dialogs: a frameless modal-capable dialog that paints its own
// rounded panel in the palette's window colour when its background is translucent.
class ZQStyleDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ZQStyleDialog(QWidget* parent = nullptr);
    virtual ~ZQStyleDialog();

    // Hides QWidget::setWindowFlags: keeps the widget a window even when the flags passed
    // carry no window type, which would otherwise turn the dialog into a child widget.
    void setWindowFlags(Qt::WindowFlags flags);

protected:
    void paintEvent(QPaintEvent* event) override;
};
