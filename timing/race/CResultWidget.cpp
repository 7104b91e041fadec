/*
 * Carries the bytes of a stored run between a table cell and the results dialog. setValue takes
 * the bytes in, createEditor copies them into a new widget with a button, and showDetails lends
 * them to the dialog by reference, so value afterwards returns what the dialog left in them. The
 * dialog function, the column row and the value lists are shared by all widgets and have to be set
 * before a run is shown. One flag table feeds both list builders at the end.
 */
#include "timing/race/CResultWidget.h"

#include "common/base/CLogger.h"
#include "common/base/CStringArray.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QPushButton>

namespace
{

// A static inside a function is built at the first call, so it is ready even when another static
// object's constructor asks for it.
CRow& Columns()
{
    static CRow columns;
    return columns;
}

CComboItems& ComboItems()
{
    static CComboItems items;
    return items;
}

CResultWidget::ResultsDialog& Dialog()
{
    static CResultWidget::ResultsDialog dialog = nullptr;
    return dialog;
}

struct SFlagItem
{
    const char* label;
    int code;
};

// Ordered as the operator reads them: "DNF" before "DNQ" whatever their codes.
const SFlagItem kFlagItems[] = {
    {"DQ", 113},     {"WARN", 114},   {"TECH", 115},  {"3-SEC", 116}, {"5-SEC", 117},
    {"10-SEC", 118}, {"30-SEC", 119}, {"OTHER", 120}, {"DNS", 121},   {"DNF", 123},
    {"DNQ", 122},    {"BLUE", 101},   {"WHITE", 102}, {"PIT", 103},
};

// Each entry is label, bar, code, such as "DQ|113"; with the blank entry for no flag the list has
// 15.
CStringArray FlagList()
{
    CStringArray list;
    list.Append(CString(" |0"), 1);
    for (const SFlagItem& item : kFlagItems)
        list.Append(CString("%|%").Arg(CVariant(item.label), CVariant(item.code)), 1);
    return list;
}

} // namespace

void CResultWidget::SetResultsDialog(ResultsDialog dialog)
{
    Dialog() = dialog;
}

CResultWidget::CResultWidget(QWidget* owner, QWidget* parent, bool editable)
    : CWidgetFactory(parent), grid(nullptr), showButton(nullptr), resultsOwner(owner)
{
    // A plain cell widget stops here, so grid and showButton stay null and button() returns null.
    if (!parent || !editable)
        return;
    grid = new QGridLayout(this);
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The text is looked up under CEventWidget; another context would need its own translation
    // entry.
    showButton = new QPushButton(QCoreApplication::translate("CEventWidget", "Show..."), this);
    showButton->setObjectName(QStringLiteral("showButton"));
    grid->addWidget(showButton, 0, 0);
    connect(showButton, &QPushButton::clicked, this, &CWidgetFactory::DisplayData);
}

CResultWidget::~CResultWidget() {}

CWidgetFactory* CResultWidget::createWidget(QWidget* parent)
{
    return new CResultWidget(resultsOwner, parent, false);
}

CWidgetFactory* CResultWidget::createEditor(QWidget* parent)
{
    CResultWidget* editor = new CResultWidget(resultsOwner, parent, true);
    editor->bytes = bytes;
    // Without a run the button is disabled.
    editor->setEnabled(bytes.count != 0);
    return editor;
}

int CResultWidget::setValue(int, const CColumn& cell)
{
    const CVariant& given = cell.GetValue();
    setEnabled(given.HasValue());
    bytes = given.toByteArray();
    return 0;
}

CVariant CResultWidget::value()
{
    return CVariant(bytes);
}

CString CResultWidget::text()
{
    return bytes.count != 0 ? CString("X") : CString();
}

void CResultWidget::refresh() {}

void CResultWidget::showDetails()
{
    ResultsDialog dialog = Dialog();
    if (!dialog)
    {
        LogGlobalLine(CString("CResultWidget: no results dialog to show % bytes").Arg(bytes.count));
        return;
    }
    dialog(parentWidget(), resultsOwner, bytes, Columns(), ComboItems());
}

void CResultWidget::SetColumns(const CRow& columns)
{
    Columns() = columns;
    // Done after the copy, which would otherwise bring back the caller's hidden setting.
    Columns().GetColumn(CString("flag")).SetHidden(false);
}

const CRow& CResultWidget::GetColumns()
{
    return Columns();
}

void CResultWidget::SetComboItems(const CComboItems& items)
{
    ComboItems() = items;
}

const CComboItems& CResultWidget::GetComboItems()
{
    return ComboItems();
}

CComboItems MakeFlagComboItems()
{
    CComboItems items;
    items.Add(CString("flag"), FlagList());
    return items;
}

CComboItems MakeResultFlagComboItems()
{
    // Added to this copy alone, so MakeFlagComboItems does not offer code 124.
    CStringArray list = FlagList();
    list.Append(CString("%|%").Arg(CVariant("DQ(removable)"), CVariant(124)), 1);
    CComboItems items;
    items.Add(CString("flag"), list);
    return items;
}
