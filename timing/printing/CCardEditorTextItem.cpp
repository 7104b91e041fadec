#include "timing/printing/CCardEditorTextItem.h"

#include <QTextDocument>
#include <QTextOption>

CCardEditorTextItem::CCardEditorTextItem(int kind, const QString& text, QGraphicsItem* parent)
    : QGraphicsTextItem(parent), CAutoFit(0.98, 0.98), CEditorItem(this, kind)
{
    setPlainText(text);
    document()->setDefaultTextOption(QTextOption(Qt::AlignLeft | Qt::AlignVCenter));
    setItemRect(QRectF(0, 0, 300, 50));
    this->text = text;
}

void CCardEditorTextItem::setItemText(const QString& s)
{
    text = s;
    document()->setPlainText(s);
    fitTextItem(this, itemRect);
}

void CCardEditorTextItem::setItemRect(const QRectF& r)
{
    prepareGeometryChange();
    document()->setPageSize(r.size());
    setTextWidth(r.width());
    itemRect = r;
    fitTextItem(this, itemRect);
}

void CCardEditorTextItem::applyAlignment()
{
    Qt::Alignment chosen;
    switch (alignment)
    {
    case 0: chosen = Qt::AlignLeft | Qt::AlignVCenter; break;
    case 1: chosen = Qt::AlignRight | Qt::AlignVCenter; break;
    case 2: chosen = Qt::AlignHCenter | Qt::AlignVCenter; break;
    default: return;
    }
    document()->setDefaultTextOption(QTextOption(chosen));
}

void CCardEditorTextItem::applyData(QGraphicsItem* owner, const CEditorItem& other)
{
    alignment = other.alignment;
    setItemText(other.text);
    applyAlignment();
    CEditorItem::applyData(owner, other);
}

void CCardEditorTextItem::refresh()
{
    applyAlignment();
}

QRectF CCardEditorTextItem::boundingRect() const
{
    return itemRect;
}

void CCardEditorTextItem::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event)
{
    if (textInteractionFlags() == Qt::NoTextInteraction)
        setTextInteractionFlags(Qt::TextEditorInteraction);
    QGraphicsTextItem::mouseDoubleClickEvent(event);
}

void CCardEditorTextItem::focusOutEvent(QFocusEvent* event)
{
    setTextInteractionFlags(Qt::NoTextInteraction);
    QGraphicsTextItem::focusOutEvent(event);
    fitTextItem(this, itemRect);
    text = toPlainText();
}
