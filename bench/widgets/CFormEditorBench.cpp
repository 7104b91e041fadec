// The row form of 60 columns: building it (fields, labels, the snapshot each field reads as),
// reading it back, and the whole row editor dialog of a table editor answered at once with OK.
// The columns mix texts, numbers, doubles, dates, date-times, durations, choices and, in the
// second set, four nationality boxes of 248 items each.

#include "bench/widgets/WidgetsBenchKit.h"
#include "common/base/CDateTime.h"
#include "common/widgets/CFormEditor.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/Dialogs.h"

#include <benchmark/benchmark.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

#include <string>

namespace
{

// Builds one row of mixed column types and sends it down three paths: into a new form, back out of
// a filled form, and through the whole row editor dialog. FormRow makes the row, and FormItems the
// choices for one of its columns, matched by column name. The form benchmarks work on CFormEditor
// directly, while the dialog benchmark needs a live COkAnswer, the installed dialog handler that
// presses OK in place of a user. BenchApp comes before the first widget in each benchmark.
CRow FormRow(int n, bool nationalities)
{
    const CVariant::VariantType types[] = {CVariant::string,  CVariant::number,   CVariant::double_,
                                           CVariant::date,    CVariant::datetime, CVariant::time,
                                           CVariant::boolean, CVariant::string};
    CRow row;
    for (int i = 0; i < n; ++i)
    {
        // The eight types repeat, so column 10 takes types[2], a double. With nationalities on,
        // columns 14, 29, 44 and 59 of the 60 give up their own type, which makes the four
        // nationality boxes.
        CVariant::VariantType type = types[i % 8];
        if (nationalities && i % 15 == 14)
            type = CVariant::nationality;
        const std::string name = "c" + std::to_string(i);
        row.Append(CString(name.c_str()), CString(name.c_str()), type);
        CVariant value;
        switch (type)
        {
        case CVariant::number:
            value = CVariant(7654321 + i);
            break;
        case CVariant::double_:
            value = CVariant(12.5 * i);
            break;
        case CVariant::date:
            value = CVariant(CString("2024-3-7"));
            break;
        case CVariant::datetime:
            value = CVariant(CDateTime(2024, 3, 7, 9, 5, i % 60, true));
            break;
        case CVariant::time:
            value = CVariant(90061001ULL + i);
            break;
        case CVariant::boolean:
            value = CVariant(i % 2);
            break;
        case CVariant::nationality:
            value = CVariant(CString("FI"));
            break;
        default:
            value = CVariant(CString(("Competitor " + std::to_string(i)).c_str()));
            break;
        }
        // Some values start as another type, such as the date and the nationality as text and the
        // boolean as an int, so each is converted to its column's type before it is stored.
        value.Convert(type);
        row.GetValue(i) = value;
    }
    return row;
}

CComboItems FormItems()
{
    CComboItems items;
    // The key must equal a name FormRow gives. c7 is a string column in both sets, as 7 % 8 is 7
    // and 7 % 15 is not 14.
    CStringArray& list = items[CString("c7")];
    list.Append(CString("Junior|J"), 1);
    list.Append(CString("Senior|S"), 1);
    list.Append(CString("Rental|R"), 1);
    return items;
}

void BM_FillRowForm(benchmark::State& state)
{
    BenchApp();
    const CRow row = FormRow(60, state.range(0) != 0);
    const CComboItems items = FormItems();
    for (auto _ : state)
    {
        // The form lives for one pass, so its construction and destruction are timed along with
        // SetRow.
        CFormEditor form(nullptr);
        QWidget* first = nullptr;
        benchmark::DoNotOptimize(form.SetRow(row, items, first));
    }
}
BENCHMARK(BM_FillRowForm)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ReadRowForm(benchmark::State& state)
{
    BenchApp();
    CFormEditor form(nullptr);
    QWidget* first = nullptr;
    form.SetRow(FormRow(60, true), FormItems(), first);
    for (auto _ : state)
    {
        CRow back = form.GetRow();
        benchmark::DoNotOptimize(back.GetCount());
    }
}
BENCHMARK(BM_ReadRowForm)->Unit(benchmark::kMicrosecond);

// Presses OK at once.
class COkAnswer : public CDialogHandler
{
public:
    // The object is the handler for exactly its own lifetime, so it must exist before a dialog is
    // run and outlive it.
    COkAnswer() { setDialogHandler(this); }
    ~COkAnswer() override { setDialogHandler(nullptr); }
    void warning(QWidget*, const QString&, const QString&) override {}
    QMessageBox::StandardButton question(QWidget*, const QString&, const QString&,
                                         QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        return QMessageBox::Yes;
    }
    QString openFileName(QWidget*, const QString&, const QString&, const QString&, int) override
    {
        return QString();
    }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&, int) override
    {
        return QString();
    }
    int exec(QDialog* dialog) override
    {
        // click() runs directly connected slots before it returns, so result() is read after the
        // dialog has taken the answer and no event loop is needed.
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        return dialog->result();
    }
};

void BM_RowEditorDialog(benchmark::State& state)
{
    BenchApp();
    COkAnswer answer;
    CTableEditor editor;
    editor.resize(800, 600);
    const CRow row = FormRow(60, true);
    for (auto _ : state)
    {
        CRow result;
        benchmark::DoNotOptimize(editor.ExecRowEditor(row, result, true));
    }
}
BENCHMARK(BM_RowEditorDialog)->Unit(benchmark::kMillisecond);

} // namespace
