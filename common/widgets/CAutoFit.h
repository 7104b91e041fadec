#pragma once
// Chooses font sizes so that a text fills its box: label fonts scaled by the two ratios, and the
// text items of the layout designer. GUI thread; the mutex only keeps one fitting pass at a time
// (a label fit skips while one runs, an item fit waits). One cache of the last label fit serves
// every fitter of the process.

#include <QMutex>

class QGraphicsTextItem;
class QLabel;
class QRectF;

class CAutoFit
{
public:
    CAutoFit();
    CAutoFit(double widthRatio, double heightRatio);

    // The largest pixel size at which the item's text, word-wrapped and centred, keeps within
    // 0.9 of the rectangle; never below 5 (a smaller start is used as it is). A document that
    // does not wrap is measured on one line.
    void fitTextItem(QGraphicsTextItem* item, const QRectF& rect);
    // The largest pixel size, from the label's height times heightRatio down to 5, at which the
    // label's text ("X" when empty), word-wrapped, keeps within the label's size times the ratios.
    // The label that was fitted last with the same size and text is skipped unless forced.
    void fitFont(QLabel* label, bool force);

protected:
    // Not recursive: a fit never calls another.
    QMutex mutex;
    double widthRatio;
    double heightRatio;
};
