#pragma once
// A text of a layout: plain text in a box whose font is fitted to the box, edited in place after
// a double click. GUI thread.

#include "common/widgets/CAutoFit.h"
#include "timing/printing/CEditorItem.h"

#include <QGraphicsTextItem>
#include <QRectF>
#include <QString>

class CCardEditorTextItem : public QGraphicsTextItem, public CAutoFit, public CEditorItem
{
public:
    CCardEditorTextItem(int kind, const QString& text, QGraphicsItem* parent);

    void setItemText(const QString& text);
    // The text box; the font is fitted to it again.
    void setItemRect(const QRectF& rect);
    // 0 left, 1 right, 2 centred; any other value leaves the alignment as it is.
    void applyAlignment();

    void applyData(QGraphicsItem* owner, const CEditorItem& other) override;
    void refresh() override;
    QRectF boundingRect() const override;

    QRectF itemRect;

protected:
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};
