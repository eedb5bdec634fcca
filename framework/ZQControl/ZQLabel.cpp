/*
 * Passes the parent to QLabel and adds no behaviour.
 */
#include "ZQLabel.h"

ZQLabel::ZQLabel(QWidget* parent)
    : QLabel(parent)
{}

ZQLabel::~ZQLabel() = default;
