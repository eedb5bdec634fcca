#pragma once

#include <QLabel>

// The control library's label: a QLabel the program styles with sheets.
class ZQLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ZQLabel(QWidget* parent = nullptr);
    ~ZQLabel() override;
};
