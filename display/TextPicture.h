#pragma once
// The large texts of the display's panels drawn as pictures that a label or a view then scales
// to its own size. Free functions of the GUI thread (they paint); no state.

#include <QImage>
#include <QPixmap>
#include <QString>

// The text in Arial at the pixel size, bold or not: white on black when inverted (cut to its
// ink), else black on white (the size of the text's bounding rectangle). An empty text or a
// size below 1 gives one pixel of the background.
QPixmap textToPixmap(const QString& text, int pixelSize, bool bold, bool inverted);
// Cuts the image to the box of its pixels that are not opaque black, unless that box is a
// single row or column or smaller than an eighth of the image either way (or there is none).
void autoCrop(QImage& image);
