#pragma once

class QWidget;

// Paints the style sheet's background and border of a widget whose class is a plain QWidget
// subclass: Qt draws those for QWidget itself only, so such a class calls this first thing
// in its paintEvent. GUI thread.
void PaintStyleSheetBackground(QWidget* widget);
