// The table editor's printing and CSV import: GetHtml of a 1,000-row result table (the whole
// table, and the same rows selected), and a CSV import of 10,000 rows through the dialogs into
// an unbound editor and into one bound to an SQLite table, beside the row set's own CSV reader
// on the same bytes.

#include "bench/widgets/WidgetsBenchKit.h"
#include "common/base/CByteArray.h"
#include "common/base/CFile.h"
#include "common/base/CStream.h"
#include "common/database/CDataBaseHelper.h"
#include "common/database/CDataBaseSQLite3.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/CWidgetFactory.h"
#include "common/widgets/Dialogs.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QItemSelectionModel>
#include <QTableView>

#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace
{

// The printed table goes to the debug output too; the program's handler logs it, here it goes.
void DropMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

// Answers the import's file dialog and question.
class CAnswers : public CDialogHandler
{
public:
    explicit CAnswers(const QString& file) : path(file) { setDialogHandler(this); }
    ~CAnswers() override { setDialogHandler(nullptr); }
    void warning(QWidget*, const QString&, const QString&) override { ++warnings; }
    QMessageBox::StandardButton question(QWidget*, const QString&, const QString&,
                                         QMessageBox::StandardButtons,
                                         QMessageBox::StandardButton) override
    {
        return QMessageBox::Yes;
    }
    QString openFileName(QWidget*, const QString&, const QString&, const QString&, int) override
    {
        return path;
    }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&, int) override
    {
        return path;
    }
    int exec(QDialog*) override { return 0; }

    QString path;
    int warnings = 0;
};


// range(0): 0 = nothing selected (the whole table), 1 = all 1,000 rows selected.
void BM_GetHtml1000(benchmark::State& state)
{
    BenchApp();
    const QtMessageHandler previous = qInstallMessageHandler(&DropMessages);
    CBenchGap leader, ahead;
    CTableEditor editor;
    editor.setObjectName(QStringLiteral("results"));
    editor.SetWidgetFactory(&leader);
    editor.SetWidgetFactory2(&ahead);
    editor.SetColumns(ResultColumns());
    editor.SetData(ResultRows(1000));
    if (state.range(0) == 1)
        editor.GetTableView()->selectAll();
    size_t bytes = 0;
    for (auto _ : state)
    {
        const QString html = editor.GetHtml(true, true);
        bytes = size_t(html.size());
        benchmark::DoNotOptimize(html.constData());
    }
    qInstallMessageHandler(previous);
    state.counters["chars"] = double(bytes);
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_GetHtml1000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Number, name, club, best lap: what a competitor list exported from another event holds.
CRow ImportColumns()
{
    CRow columns;
    columns.Append(CString("Id"), CString("uid"), CVariant::number);
    columns.GetColumn(0).SetAutoIncrement(true);
    columns.Append(CString("Number"), CString("number"), CVariant::number, 1);
    columns.Append(CString("Name"), CString("name"), CVariant::string);
    columns.Append(CString("Club"), CString("club"), CVariant::string);
    columns.Append(CString("Nat"), CString("nat"), CVariant::nationality);
    columns.Append(CString("Best"), CString("best"), CVariant::number);
    return columns;
}

class CImportFile
{
public:
    CImportFile()
    {
        char pattern[] = "/tmp/lw_bench_XXXXXX";
        if (mkdtemp(pattern))
            dir = pattern;
        csv = dir + "/competitors.csv";
        db = dir + "/event.db";
        CRows rows(ImportColumns());
        for (int i = 0; i < 10000; ++i)
        {
            CRow row;
            row["number"] = CVariant(i + 1);
            row["name"] = CVariant(CString("Driver \"%\" %").Arg(i).Arg(i * 7919 % 1000));
            row["club"] = CVariant(CString("Club %, Kart").Arg(i % 50));
            row["nat"] = CVariant(CString("FI"));
            row["best"] = CVariant(40000 + i % 5000);
            rows.Append(row);
        }
        CStream out(&bytes, 0);
        rows.WriteCsv(out, CChar(','), CChar('"'));
        SaveFile(CString(csv.c_str()), bytes);
    }
    ~CImportFile()
    {
        unlink(csv.c_str());
        unlink(db.c_str());
        unlink((db + "-journal").c_str());
        rmdir(dir.c_str());
    }

    std::string dir, csv, db;
    CByteArray bytes;
};

// range(0): 0 = an unbound editor, 1 = bound to an SQLite table (every row stored, one
// transaction).
void BM_ImportCsv10000(benchmark::State& state)
{
    BenchApp();
    CImportFile file;
    CAnswers answers(QString::fromStdString(file.csv));
    CDataBaseSQLite3 db;
    std::unique_ptr<CDataBaseHelper> table;
    CTableEditor editor;
    editor.setObjectName(QStringLiteral("competitors"));
    if (state.range(0) == 1)
    {
        db.Connect(CString("event"), CString(file.db.c_str()), CString(), CString());
        table.reset(new CDataBaseHelper(&db, CString("competitors"), ImportColumns()));
        editor.Bind(table.get(), false);
    }
    else
    {
        editor.SetColumns(ImportColumns());
    }
    for (auto _ : state)
    {
        editor.GetModel().ImportCsv();
        state.PauseTiming();
        if (editor.GetRowCount() != 10000 || answers.warnings)
            state.SkipWithError("import failed");
        if (table)
            table->execSql(CString("DELETE FROM competitors"));
        editor.ClearRows();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_ImportCsv10000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The reference: the row set's own reader on the same bytes, no file, dialog or model.
void BM_ReadCsv10000(benchmark::State& state)
{
    CImportFile file;
    for (auto _ : state)
    {
        CRows rows(ImportColumns());
        CStream in(&file.bytes, 0);
        if (!rows.ReadCsv(in, CChar(','), CChar('"')) || rows.GetCount() != 10000)
            state.SkipWithError("read failed");
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_ReadCsv10000)->Unit(benchmark::kMillisecond);

} // namespace
