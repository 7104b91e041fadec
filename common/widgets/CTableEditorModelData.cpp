// What the table model shows of its rows: texts, pictures, alignment and colours of the cells,
// the header sections' texts and fonts, and the item flags.

#include "common/base/CFile.h"
#include "common/crypto/CountryCodes.h"
#include "common/widgets/CTableEditorHost.h"
#include "common/widgets/CTableEditorModel.h"
#include "common/widgets/CTableHeader.h"
#include "common/widgets/CWidgetFactory.h"
#include "common/widgets/QtConvert.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPalette>
#include <QTableView>

#include <algorithm>
#include <cmath>

namespace
{
// The row shading of odd rows, under the alpha the model is given.
const int kShade = 238;
// Column and row colours are drawn over the view's background at this alpha.
const int kColourAlpha = 224;

bool IsGlobalColour(int colour)
{
    return colour >= Qt::color0 && colour <= Qt::transparent;
}

// Relative luminance and contrast ratio as the accessibility guidelines define them.
double Luminance(const QColor& colour)
{
    auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

double Contrast(const QColor& a, const QColor& b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour seen where a translucent colour lies on an opaque one.
QColor Over(const QColor& top, const QColor& under)
{
    const double a = top.alphaF();
    auto mix = [a](int t, int u) { return int(std::lround(t * a + u * (1.0 - a))); };
    return QColor(mix(top.red(), under.red()), mix(top.green(), under.green()), mix(top.blue(), under.blue()));
}

// The wanted text colour where it reads well on the background, else black or white, whichever
// reads better.
QColor Readable(const QColor& wanted, const QColor& background)
{
    const double kEnough = 4.5;
    if (Contrast(wanted, background) >= kEnough)
        return wanted;
    const QColor black(Qt::black), white(Qt::white);
    return Contrast(black, background) >= Contrast(white, background) ? black : white;
}
} // namespace

Qt::ItemFlags CTableEditorModel::flags(const QModelIndex& index) const
{
    // Outside the cells (the root, where a drop lands after the last row) only dropping: Qt's
    // views and model checks take any other flag there for a cell.
    if (!index.isValid() || index.row() < 0 || index.column() < 0 || !index.model())
        return Qt::ItemIsDropEnabled;
    return QAbstractTableModel::flags(index) | Qt::ItemIsEditable | Qt::ItemIsDragEnabled |
           Qt::ItemIsDropEnabled;
}

const CColumn& CTableEditorModel::Cell(int row, int column) const
{
    static const CColumn none;
    if (row < 0 || unsigned(row) >= rows.count)
        return none;
    // The read form: a cell past the row's end is not added to it.
    const CRow& r = rows.data[row];
    return r.GetColumn(column);
}

void CTableEditorModel::PrepareFactories(int row) const
{
    // A factory holds the state of the row last given to it: cells of one row share it.
    if (widget1Column >= 0 && row != widget1Row)
    {
        widget1Factory = host ? host->GetWidgetFactory1() : nullptr;
        if (widget1Factory)
        {
            const int colour = widget1Factory->setValue(row, Cell(row, widget1Column));
            if (row != highlightedRow)
                rowColors[unsigned(row)] = colour;
        }
        widget1Row = row;
    }
    if (widget2Column >= 0 && row != widget2Row)
    {
        widget2Factory = host ? host->GetWidgetFactory2() : nullptr;
        if (widget2Factory)
        {
            const int colour = widget2Factory->setValue(row, Cell(row, widget2Column));
            if (row != highlightedRow)
                rowColors[unsigned(row)] = colour;
        }
        widget2Row = row;
    }
}

QVariant CTableEditorModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    COperation op(*this, "data");
    const int row = index.row();
    int dataColumn = -1;
    if (role == Qt::DisplayRole && !fixedColumns)
        dataColumn = index.column();
    else if (header)
        dataColumn = header->GetDataColumn(index.column());
    if (dataColumn < 0)
        return QVariant();
    PrepareFactories(row);
    switch (role)
    {
    case Qt::DisplayRole:
        return DisplayText(row, dataColumn);
    case Qt::DecorationRole:
        return Decoration(index, dataColumn);
    case Qt::TextAlignmentRole:
        if (header && dataColumn < header->GetColumnCount())
            return int((header->GetAlignment(dataColumn) & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::BackgroundRole:
        return Background(row, Cell(row, dataColumn));
    case Qt::ForegroundRole:
        return Foreground(row, Cell(row, dataColumn));
    default:
        return QVariant();
    }
}

QVariant CTableEditorModel::DisplayText(int row, int dataColumn) const
{
    if (row < 0 || unsigned(row) >= rows.count)
        return QStringLiteral("Index overflow?");
    const CColumn& cell = Cell(row, dataColumn);
    const CVariant& value = cell.value;
    switch (value.GetType())
    {
    case CVariant::boolean:
        return value.toBool() ? QStringLiteral("X") : QStringLiteral("-");
    case CVariant::number:
    {
        const CString& name = cell.name.IsEmpty() ? rows.Header().GetColumn(dataColumn).name : cell.name;
        if (const CStringArray* items = comboItems.Find(name))
        {
            const int number = value.toInt();
            for (unsigned i = 0; i < items->count; ++i)
            {
                const CStringArray parts = items->data[i].Split(CString("|"), false);
                if (parts.count >= 2 && parts.data[1].toInt() == number)
                    return toQString(parts.data[0]);
            }
        }
        break;
    }
    case CVariant::datetime:
    case CVariant::date:
    case CVariant::time:
        return toQString(value.toString(rows.GetColumnFormat(dataColumn)));
    case CVariant::color:
    case CVariant::image:
        return QString();
    case CVariant::widget1:
        return widget1Factory ? toQString(widget1Factory->text()) : QString();
    case CVariant::widget2:
        return widget2Factory ? toQString(widget2Factory->text()) : QString();
    case CVariant::rownumber:
        return row + 1;
    default:
        break;
    }
    return toQString(value.toString(CString()));
}

QVariant CTableEditorModel::Decoration(const QModelIndex& index, int dataColumn) const
{
    const int row = index.row();
    const CColumn& cell = Cell(row, dataColumn);
    const CVariant& value = cell.value;
    QImage image;
    switch (value.GetType())
    {
    case CVariant::nationality:
    {
        // A code outside the country table, or one without a picture, shows no flag: never
        // another country's.
        const CString code = GetCountryAlpha2(value.toString(CString()));
        if (GetCountryIndex(code) < 0 ||
            !image.load(QStringLiteral(":/nationality/") + toQString(code) + QStringLiteral(".png")))
            return QVariant();
        break;
    }
    case CVariant::grid:
    {
        const int grid = value.toInt();
        QString name;
        if (grid == 0)
        {
            name = QStringLiteral(":/icons/dot.png");
        }
        else
        {
            int position = 0;
            if (unsigned(row) < rows.count)
            {
                const int at = rows.data[row].IndexOf(CString("pos"));
                if (at >= 0)
                    position = static_cast<const CRow&>(rows.data[row]).GetValue(at).toInt();
            }
            int current = position - 1;
            if (current < 0)
                current = row;
            if (current < grid - 1)
                name = QStringLiteral(":/icons/up.png");
            else if (current > grid - 1)
                name = QStringLiteral(":/icons/down.png");
            else
                name = QStringLiteral(":/icons/unchanged.png");
        }
        image.load(name);
        break;
    }
    case CVariant::image:
    {
        const CByteArray bytes = value.toByteArray();
        if (!image.loadFromData(bytes.data, int(bytes.count)))
            image.load(QStringLiteral(":/icons/cancel.png"));
        break;
    }
    case CVariant::imagefile:
    {
        const CString name = value.toString(CString());
        if (name.IsNotEmpty() && FileExists(CVariant::GetImagePath(name)))
            image.load(QStringLiteral(":/icons/face2.png"));
        else
            image.load(QStringLiteral(":/icons/cancel.png"));
        break;
    }
    default:
        return QVariant();
    }
    // Scaled to the cell as it is now; nothing is cached.
    QTableView* view = host ? host->GetTableView() : nullptr;
    if (view && !image.isNull())
        image = image.scaled(view->columnWidth(index.column()), view->rowHeight(row),
                             Qt::KeepAspectRatio, Qt::FastTransformation);
    return image;
}

int CTableEditorModel::CellColour(int row, const CColumn& cell) const
{
    const int c = cell.GetColor();
    if (c == 1)
        return row >= 0 && unsigned(row) < rowColors.count ? rowColors.data[row] : 0;
    return c + 2;
}

QVariant CTableEditorModel::Background(int row, const CColumn& cell) const
{
    if (cell.value.GetType() == CVariant::color)
    {
        const int colour = cell.value.toInt() + 2;
        if (colour != Qt::white && IsGlobalColour(colour))
            return QBrush(QColor(Qt::GlobalColor(colour)));
    }
    const int colour = CellColour(row, cell);
    if (colour != 0 && colour != Qt::white && IsGlobalColour(colour))
    {
        QColor tint = QColor(Qt::GlobalColor(colour));
        tint.setAlpha(kColourAlpha);
        return QBrush(tint);
    }
    if (alternateRowAlpha != 0 && (row & 1))
        return QBrush(QColor(kShade, kShade, kShade, alternateRowAlpha));
    return QVariant();
}

QVariant CTableEditorModel::Foreground(int row, const CColumn& cell) const
{
    if (plainTextColor)
        return QVariant();
    const int colour = CellColour(row, cell);
    const bool tinted = colour != 0 && colour != Qt::white && IsGlobalColour(colour);
    if (tinted)
        return QBrush(QColor(colour == Qt::lightGray || colour == Qt::yellow ? Qt::black : Qt::white));
    // A row without a colour of its own lies on the view's background, which a theme may make
    // dark: its text is the palette's, unless the shading over that background would hide it.
    QTableView* view = host ? host->GetTableView() : nullptr;
    const QPalette palette = view ? view->palette() : QPalette();
    QColor background = palette.color(QPalette::Base);
    if (alternateRowAlpha != 0 && (row & 1))
        background = Over(QColor(kShade, kShade, kShade, alternateRowAlpha), background);
    return QBrush(Readable(palette.color(QPalette::Text), background));
}

QVariant CTableEditorModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    COperation op(*this, "headerData");
    int dataColumn = section;
    if (orientation == Qt::Horizontal)
    {
        dataColumn = header ? header->GetDataColumn(section) : -1;
        if (dataColumn < 0)
        {
            if (fixedColumns)
                return QAbstractTableModel::headerData(section, orientation, role);
            dataColumn = 0;
        }
    }
    const bool defined = header && dataColumn < header->GetColumnCount();
    switch (role)
    {
    case Qt::FontRole:
        if (orientation == Qt::Horizontal && defined && header->GetColumnEmphasis(dataColumn) == 1)
        {
            QFont font;
            font.setWeight(75);
            font.setPixelSize(host ? host->GetFontPixelSize() : 12);
            return font;
        }
        break;
    case Qt::TextAlignmentRole:
        if (orientation == Qt::Vertical)
            return int(Qt::AlignCenter);
        if (defined)
            return int((header->GetAlignment(dataColumn) & Qt::AlignHorizontal_Mask) | Qt::AlignBottom);
        return int(Qt::AlignLeft | Qt::AlignBottom);
    case Qt::DisplayRole:
        if (orientation == Qt::Vertical)
            return QString::number(section + 1);
        if (!header)
            return QString();
        switch (header->GetColumnType(dataColumn))
        {
        case CVariant::nationality:
        case CVariant::image:
        case CVariant::imagefile:
            return QString();
        default:
            return header->GetCaption(dataColumn);
        }
    default:
        break;
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}
