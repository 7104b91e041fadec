/*
 * Carries the layout data of an item and converts it to one text line and back. toLine reads
 * position and size from the owner, while fromLine stores them in pos and rect without touching a
 * graphics item. applyData then copies such a parsed value into an item and moves its owner, so it
 * is the step that brings a parsed position into the scene.
 */
#include "timing/printing/CEditorItem.h"

#include <QByteArray>
#include <QGraphicsItem>
#include <QStringList>

CEditorItem::CEditorItem() : owner(nullptr), kind(0), inputParameter(false), alignment(0), filledIn(false)
{
}

CEditorItem::CEditorItem(QGraphicsItem* owner, int kind, bool inputParameter, int alignment)
    : owner(owner), kind(kind), inputParameter(inputParameter), alignment(alignment), filledIn(false)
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
    filledIn = other.filledIn;
    designedText = other.designedText;
    this->owner = owner;
    // A null owner is allowed: the data is copied and nothing is moved.
    if (owner)
        owner->setPos(pos);
}

void CEditorItem::refresh()
{
}

namespace
{
QString toBase64(const QString& text)
{
    // Base64 contains no comma, brace or line break, so free text cannot disturb the splitting in
    // fromLine.
    return QString::fromLatin1(text.toUtf8().toBase64());
}

// Base64 of UTF-8 bytes back to text, cut at the first NUL.
QString fromBase64(const QString& field)
{
    QByteArray bytes = QByteArray::fromBase64(field.toLatin1());
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return QString::fromUtf8(bytes);
}

// QString::number formats in the C locale whatever the default locale is.
QString fixed4(double value)
{
    return QString::number(value, 'f', 4);
}
} // namespace

QString CEditorItem::toLine() const
{
    // Without an owner, position and size are written as zeros.
    const QPointF at = owner ? owner->scenePos() : QPointF();
    const QRectF box = owner ? owner->boundingRect() : QRectF();
    const QString& saved = inputParameter && filledIn ? designedText : text;
    // One multi-argument pass: a text holding "%1" is not substituted again.
    return QStringLiteral("{%1,%2,%3,%4,%5,%6,%7,%8,%9}\n")
        .arg(QString::number(kind), toBase64(saved), fixed4(at.x()), fixed4(at.y()), fixed4(box.width()),
             fixed4(box.height()), inputParameter ? QStringLiteral("1") : QStringLiteral("0"), inputField,
             QString::number(alignment));
}

bool CEditorItem::fromLine(QString line)
{
    // The closing brace must be the last character, so the line feed that toLine appends has to be
    // removed before the call.
    if (!line.startsWith(QLatin1Char('{')) || !line.endsWith(QLatin1Char('}')))
        return false;
    line = line.mid(1, line.size() - 2);
    // Empty parts count: an item without an input field still yields nine fields, where skipping
    // them would give eight and reject the line.
    const QStringList fields = line.split(QLatin1Char(','), Qt::KeepEmptyParts);
    if (fields.size() != 9)
        return false;
    // From here on nothing is rejected; a number that cannot be read becomes 0. A false return
    // above leaves the data unchanged.
    kind = fields.at(0).toInt();
    text = fromBase64(fields.at(1));
    pos = QPointF(fields.at(2).toFloat(), fields.at(3).toFloat());
    rect.setWidth(fields.at(4).toFloat());
    rect.setHeight(fields.at(5).toFloat());
    inputParameter = fields.at(6).toInt() != 0;
    inputField = fields.at(7);
    alignment = fields.at(8).toInt();
    return true;
}
