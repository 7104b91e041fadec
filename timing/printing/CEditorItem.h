#pragma once
// The data every layout item carries beside its graphics item: kind, content, binding to an
// input field, alignment, and the size and position read from a layout line. Always part of an
// item object or a plain value parsed from a layout line, and never deleted through a
// CEditorItem pointer, so its destructor is not virtual. GUI thread.

#include <QPointF>
#include <QRectF>
#include <QString>

class QGraphicsItem;

class CEditorItem
{
public:
    CEditorItem();
    CEditorItem(QGraphicsItem* owner, int kind, bool inputParameter = false, int alignment = 0);

    // Copies the data of other, takes owner as the carrying item and moves it to pos.
    virtual void applyData(QGraphicsItem* owner, const CEditorItem& other);
    virtual void refresh();

    // The item's line of a layout file, ended by its line feed: position and size come from the
    // owner as it stands, numbers with four decimals and ".", texts in base64; a bound item's
    // text as designed.
    QString toLine() const;
    // Parses one line of nine fields between braces into the data; the owner is not touched.
    bool fromLine(QString line);

    QRectF rect;
    QPointF pos;
    QGraphicsItem* owner; // the graphics item carrying this data; not owned
    int kind;
    bool inputParameter;
    QString text;
    QString inputField;
    int alignment;
    // Set once a filled-in value replaced the text of a bound item; designedText is the text it
    // had before. The layout line of a bound item keeps that, never one card's value.
    bool filledIn;
    QString designedText;
};
