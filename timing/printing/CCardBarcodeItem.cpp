/*
 * Shows a value as a barcode by keeping it in two forms: the member text holds the bare value, the
 * text document holds it between asterisks. Setting the text or the box refits the symbol, so it
 * fills itemRect whichever changes last. Alignment is kept as a number and reaches the document
 * through applyAlignment. The font comes from a built-in resource that has to be registered before
 * the symbol can be drawn with it.
 */
#include "timing/printing/CCardBarcodeItem.h"

#include <QFont>
#include <QFontDatabase>
#include <QGraphicsSceneMouseEvent>
#include <QTextDocument>
#include <QTextOption>
#include <QtDebug>

// The font's resource file lives in lw_timing, a static library: naming it here links it in.
static void initFontResource()
{
    // Q_INIT_RESOURCE cannot be used inside a namespace, hence a plain static function at file
    // level.
    Q_INIT_RESOURCE(lapwright_fonts);
}

QString CCardBarcodeItem::registerFont()
{
    // Registered once: every registration would add another copy of the same font.
    static const QString family = [] {
        initFontResource();
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/code39.ttf"));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        // A failure is remembered too: the lambda runs once, so later calls return the empty
        // family without another attempt or warning.
        if (id < 0 || families.isEmpty())
        {
            qWarning() << "Failed to register the barcode font :/fonts/code39.ttf";
            return QString();
        }
        return families.first();
    }();
    return family;
}

CCardBarcodeItem::CCardBarcodeItem(int kind, const QString& text, QGraphicsItem* parent)
    : QGraphicsTextItem(parent), CAutoFit(0.98, 0.98), CEditorItem(this, kind)
{
    setPlainText(text);
    setOption(Qt::AlignLeft | Qt::AlignVCenter);
    setItemRect(QRectF(0, 0, 300, 50));
    this->text = text;
    setTextInteractionFlags(Qt::NoTextInteraction);
    registerFont();
    setFont(QFont(QStringLiteral("code39"), font().pointSize(), QFont::Normal, false));
}

void CCardBarcodeItem::setOption(Qt::Alignment chosen)
{
    QTextOption option(chosen);
    option.setWrapMode(QTextOption::NoWrap);
    document()->setDefaultTextOption(option);
}

void CCardBarcodeItem::setItemText(const QString& value)
{
    // The value ab12 is kept as AB12 and drawn as *AB12*.
    text = value.toUpper();
    document()->setPlainText(QLatin1Char('*') + text + QLatin1Char('*'));
    fitTextItem(this, itemRect);
}

void CCardBarcodeItem::setItemRect(const QRectF& r)
{
    // Qt has to hear of the change before itemRect is altered, because boundingRect returns
    // itemRect and the scene would otherwise keep an outdated area.
    prepareGeometryChange();
    document()->setPageSize(r.size());
    setTextWidth(r.width());
    itemRect = r;
    fitTextItem(this, itemRect);
}

void CCardBarcodeItem::applyAlignment()
{
    switch (alignment)
    {
    case 0: setOption(Qt::AlignLeft | Qt::AlignVCenter); break;
    case 1: setOption(Qt::AlignRight | Qt::AlignVCenter); break;
    case 2: setOption(Qt::AlignHCenter | Qt::AlignVCenter); break;
    // An unknown number leaves the current alignment in place.
    default: break;
    }
}

void CCardBarcodeItem::applyData(QGraphicsItem* owner, const CEditorItem& other)
{
    alignment = other.alignment;
    setItemText(other.text);
    applyAlignment();
    CEditorItem::applyData(owner, other);
}

void CCardBarcodeItem::refresh()
{
    // The editor calls this after changing the alignment of the selected item.
    applyAlignment();
}

QRectF CCardBarcodeItem::boundingRect() const
{
    return itemRect;
}

void CCardBarcodeItem::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event)
{
    // Not edited in place, and the click goes no further.
    event->accept();
}

void CCardBarcodeItem::focusOutEvent(QFocusEvent* event)
{
    setTextInteractionFlags(Qt::NoTextInteraction);
    QGraphicsTextItem::focusOutEvent(event);
    fitTextItem(this, itemRect);
    // Takes the value back from the document without the start and stop characters: *AB12* gives
    // AB12.
    text = toPlainText().remove(QLatin1Char('*'));
}
