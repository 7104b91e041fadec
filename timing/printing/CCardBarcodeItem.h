#pragma once
// A Code 39 barcode of a layout: the value in upper case between the start and stop character
// "*", drawn on one line in the built-in "code39" font fitted to the box. Not edited in place.
// GUI thread.

#include "common/widgets/CAutoFit.h"
#include "timing/printing/CEditorItem.h"

#include <QGraphicsTextItem>
#include <QRectF>
#include <QString>

class CCardBarcodeItem : public QGraphicsTextItem, public CAutoFit, public CEditorItem
{
public:
    CCardBarcodeItem(int kind, const QString& text, QGraphicsItem* parent);

    // The family of the built-in font, registered once per process; empty when it could not be.
    static QString registerFont();

    void setItemText(const QString& value);
    void setItemRect(const QRectF& rect);
    void applyAlignment();

    void applyData(QGraphicsItem* owner, const CEditorItem& other) override;
    void refresh() override;
    QRectF boundingRect() const override;

    QRectF itemRect;

protected:
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // Alignment as chosen, and never wrapped: a symbol broken over two lines reads as none.
    void setOption(Qt::Alignment alignment);
};
