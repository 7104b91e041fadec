#include "timing/printing/CEditorItem.h"

#include <QGraphicsItem>

CEditorItem::CEditorItem() : owner(nullptr), kind(0), inputParameter(false), alignment(0)
{
}

CEditorItem::CEditorItem(QGraphicsItem* owner, int kind, bool inputParameter, int alignment)
    : owner(owner), kind(kind), inputParameter(inputParameter), alignment(alignment)
{
}

void CEditorItem::applyData(QGraphicsItem* owner, const CEditorItem& other)
{
    rect = other.rect;
    pos = other.pos;
    kind = other.kind;
    inputParameter = other.inputParameter;
    text = other.text;
    inputField = other.inputField;
    alignment = other.alignment;
    this->owner = owner;
    if (owner)
        owner->setPos(pos);
}

void CEditorItem::refresh()
{
}
