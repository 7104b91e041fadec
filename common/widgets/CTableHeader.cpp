#include "common/widgets/CTableHeader.h"

#include "common/base/CLogger.h"
#include "common/widgets/CTableEditorHost.h"
#include "common/widgets/QtConvert.h"

#include <QAbstractItemModel>
#include <QFont>
#include <QFontMetrics>
#include <QIcon>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace {

const char* const kRemoveIcon = ":/icons/remove.png";
const char* const kAddIcon = ":/icons/add.png";

} // namespace

QColor tableHeaderBackground(60, 80, 100);
QColor tableHeaderText(Qt::white);

QMyComboBox::QMyComboBox(QWidget* parent, CTableEditorHost* editor, int section)
    : QComboBox(parent), section(section), editor(editor)
{
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &QMyComboBox::ShowContextMenu);
}

void QMyComboBox::ConnectToEditor()
{
    connect(this, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int index) {
        if (editor)
            editor->columnIndexChanged(this, index);
    });
}

void QMyComboBox::ShowContextMenu(QPoint pos)
{
    QMenu menu(this);
    QAction* remove = menu.addAction(QIcon(kRemoveIcon), tr("Remove"));
    QAction* add = menu.addAction(QIcon(kAddIcon), tr("Add"));
    QAction* chosen = menu.exec(mapToGlobal(pos));
    if (chosen == remove)
        RemoveSection();
    else if (chosen == add)
        AddSection();
}

void QMyComboBox::RemoveSection()
{
    setCurrentIndex(count() - 1);
}

void QMyComboBox::AddSection()
{
    if (editor)
        editor->addColumnAfter(section);
}

CTableHeader::CTableHeader(QWidget* parent, CTableEditorHost* editor)
    : QHeaderView(Qt::Horizontal, parent), editor(editor), comboParent(this), setupMode(false),
      operatorResizing(false)
{
    connect(this, &QHeaderView::sectionResized, this,
            [this](int section, int, int)
            {
                if (operatorResizing)
                    ownWidths.insert(section);
            });
}

QList<int> CTableHeader::GetOwnWidths() const
{
    QList<int> sections = ownWidths.values();
    std::sort(sections.begin(), sections.end());
    return sections;
}

void CTableHeader::SetOwnWidths(const QList<int>& sections)
{
    ownWidths.clear();
    for (int section : sections)
        if (section >= 0)
            ownWidths.insert(section);
}

// Where Qt's header takes a press for resizing: within the grip margin of a section's edge.
bool CTableHeader::IsOnSectionEdge(int x) const
{
    const int logical = logicalIndexAt(x);
    if (logical < 0)
        return false;
    const int grip = style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, this);
    const int start = sectionViewportPosition(logical);
    return x < start + grip || x > start + sectionSize(logical) - grip;
}

void CTableHeader::mousePressEvent(QMouseEvent* event)
{
    operatorResizing = IsOnSectionEdge(event->pos().x());
    QHeaderView::mousePressEvent(event);
}

void CTableHeader::mouseReleaseEvent(QMouseEvent* event)
{
    // A click on a section sorts on release, which may resize the stretched last section.
    operatorResizing = false;
    QHeaderView::mouseReleaseEvent(event);
}

void CTableHeader::mouseDoubleClickEvent(QMouseEvent* event)
{
    operatorResizing = IsOnSectionEdge(event->pos().x());
    QHeaderView::mouseDoubleClickEvent(event);
    operatorResizing = false;
}

CTableHeader::~CTableHeader()
{
    DeleteCombos();
}

QMyComboBox* CTableHeader::CreateCombo(int section, int firstIndex)
{
    QMyComboBox* box = new QMyComboBox(comboParent, editor, section);
    box->hide();
    box->setCursor(Qt::PointingHandCursor);
    const int n = static_cast<int>(columns.GetCount());
    for (int j = 0; j < n; ++j)
        box->addItem(toQString(columns.GetColumn(j).GetCaption()));
    box->addItem(QIcon(kRemoveIcon), QString());
    box->setCurrentIndex(firstIndex);
    // Only now: building the boxes must not reach the editor.
    box->ConnectToEditor();
    combos.append(box);
    return box;
}

void CTableHeader::SetColumns(const CRow& definitions)
{
    CLogger log("SetColumns");
    DeleteCombos();
    columns = definitions;
    const int n = static_cast<int>(columns.GetCount());
    for (int j = 0; j < n; ++j)
        CreateCombo(j, j < columnChoices.size() ? columnChoices[j] : j);
}

void CTableHeader::EnsureCombos(int count)
{
    while (combos.size() < count)
    {
        const int section = combos.size();
        CreateCombo(section, section < columnChoices.size() ? columnChoices[section] : 0);
    }
}

void CTableHeader::DeleteCombos()
{
    QList<QComboBox*> boxes;
    boxes.swap(combos);
    qDeleteAll(boxes);
}

int CTableHeader::GetDataColumn(int section) const
{
    if (section < 0 || section >= combos.size())
        return -1;
    return combos[section]->currentIndex();
}

void CTableHeader::ResetDataColumn(int section)
{
    if (section < 0 || section >= combos.size())
        return;
    QComboBox* box = combos[section];
    box->setCurrentIndex(section < box->count() - 1 ? section : -1);
}

void CTableHeader::HideCombo(int section)
{
    if (section >= 0 && section < combos.size())
        combos[section]->hide();
}

int CTableHeader::IndexOfCombo(QComboBox* combo) const
{
    return combos.indexOf(combo);
}

void CTableHeader::SetComboFont(const QFont& font)
{
    for (QComboBox* box : combos)
        box->setFont(font);
}

QComboBox* CTableHeader::GetCombo(int section) const
{
    return section >= 0 && section < combos.size() ? combos[section] : nullptr;
}

int CTableHeader::GetColumnCount() const
{
    return static_cast<int>(columns.GetCount());
}

CColumn CTableHeader::GetColumn(int i) const
{
    if (i < 0 || i >= GetColumnCount())
        return CColumn();
    return columns.GetColumn(i);
}

QString CTableHeader::GetCaption(int i) const
{
    if (i < 0 || i >= GetColumnCount())
        return QString();
    return toQString(columns.GetColumn(i).GetCaption());
}

int CTableHeader::GetColumnType(int i) const
{
    if (i < 0 || i >= GetColumnCount())
        return CVariant::unknown;
    return static_cast<int>(columns.GetColumn(i).GetValue().GetType());
}

Qt::Alignment CTableHeader::GetAlignment(int i) const
{
    const CColumn& column = columns.GetColumn(i < 0 ? GetColumnCount() : i);
    switch (column.GetAlignment())
    {
    case 0:
        return Qt::AlignLeft;
    case 1:
        return Qt::AlignRight;
    case 3:
        if (column.GetValue().GetType() == CVariant::string)
            return Qt::AlignLeft;
        return Qt::AlignCenter;
    default:
        return Qt::AlignCenter;
    }
}

int CTableHeader::GetColumnEmphasis(int i) const
{
    if (i < 0 || i >= GetColumnCount())
        return 0;
    return columns.GetColumn(i).GetEmphasis();
}

CRow CTableHeader::GetVisibleColumns() const
{
    CRow out;
    const int n = GetColumnCount();
    for (int section = 0; section < n; ++section)
    {
        const int data = GetDataColumn(section);
        // The remove item is no data column either.
        if (data < 0 || data >= n || isSectionHidden(section))
            continue;
        out.Append(columns.GetColumn(data));
    }
    return out;
}

QList<int> CTableHeader::GetColumnChoices(bool fixedColumns) const
{
    QList<int> out;
    const int n = fixedColumns ? GetColumnCount() : combos.size();
    for (int section = 0; section < n; ++section)
        out.append(GetDataColumn(section));
    return out;
}

void CTableHeader::SetColumnChoices(const QList<int>& choices)
{
    columnChoices = choices;
    if (!choices.isEmpty() && choices.size() == combos.size())
        for (int i = 0; i < combos.size(); ++i)
            combos[i]->setCurrentIndex(choices[i]);
}

void CTableHeader::ApplyColumnChoices()
{
    const int n = qMin(columnChoices.size(), combos.size());
    for (int i = 0; i < n; ++i)
        combos[i]->setCurrentIndex(columnChoices[i]);
}

int CTableHeader::metric(PaintDeviceMetric m) const
{
    if (m == PdmNumColors)
        return 256;
    return QHeaderView::metric(m);
}

void CTableHeader::PlaceCombos(int section, const QRect& rect) const
{
    for (int later = section + 1; later < combos.size(); ++later)
        if (width() < rect.right() + combos[later]->width() + 1)
            combos[later]->hide();
    if (rect.left() >= 0)
    {
        QComboBox* box = combos[section];
        box->setGeometry(QRect(QPoint(rect.left() + 1, 0), QPoint(rect.right() - 2, height() - 1)));
        box->show();
    }
    else
    {
        for (int before = 0; before < section; ++before)
            combos[before]->hide();
    }
}

void CTableHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    if (columns.GetCount() == 0 || !rect.isValid())
        return;
    const bool hasCombo = logicalIndex >= 0 && logicalIndex < combos.size();
    if (setupMode && hasCombo)
    {
        PlaceCombos(logicalIndex, rect);
        return;
    }
    // A section without a box in setup mode gets its cell but leaves the other boxes shown.
    if (!setupMode)
        for (QComboBox* box : combos)
            box->hide();
    painter->save();
    painter->fillRect(rect.adjusted(0, 0, -1, -1), tableHeaderBackground);
    painter->setPen(tableHeaderText);
    QString text = GetCaption(GetDataColumn(logicalIndex));
    const QFontMetrics metrics = painter->fontMetrics();
    if (rect.width() < metrics.horizontalAdvance(text))
    {
        const int space = text.indexOf(QLatin1Char(' '));
        text = space > 0 ? text.left(space) : QString();
    }
    if (!text.isEmpty())
        painter->drawText(rect, Qt::AlignCenter, text);
    painter->restore();
}

CComboBoxDelegate::CComboBoxDelegate(QObject* parent) : QItemDelegate(parent)
{
}

QWidget* CComboBoxDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                         const QModelIndex&) const
{
    QComboBox* box = new QComboBox(parent);
    box->setEditable(false);
    box->addItem(QStringLiteral("Testi"));
    return box;
}

void CComboBoxDelegate::setEditorData(QWidget*, const QModelIndex&) const
{
}

void CComboBoxDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                     const QModelIndex& index) const
{
    QComboBox* box = qobject_cast<QComboBox*>(editor);
    if (box && model)
        model->setData(index, box->currentText(), Qt::EditRole);
}

void CComboBoxDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                             const QModelIndex&) const
{
    editor->setGeometry(option.rect);
}
