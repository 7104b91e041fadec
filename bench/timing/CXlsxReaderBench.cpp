// The .xlsx reader over a full 999 x 99 sheet of shared strings and numbers (openpyxl's read-only
// read of the same file is timed by data/xlsx_bench.py, see bench/README.md), and the competitor
// import of 998 rows of 200 classes (the most that rows 1-999 hold after a heading) through the
// import view, offscreen, in a home folder of its own.

// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "bench/timing/TimingBenchKit.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/CTableHeader.h"
#include "timing/dialogs/CExcelView.h"
#include "timing/participants/CXlsxReader.h"
#include "timing/window/CApplication.h"
#include "ui_CApplication.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableView>
#include <QElapsedTimer>

#include <stdlib.h>

#include <memory>
#include <string>

namespace
{

std::string Script()
{
    return "/usr/bin/python3 '" LW_BENCH_DATA_DIR "/xlsx_bench.py' ";
}

const std::string& SheetFile()
{
    static std::string file;
    if (file.empty())
    {
        char pattern[] = "/tmp/lw_xlsx_bench_XXXXXX";
        file = std::string(mkdtemp(pattern)) + "/sheet.xlsx";
        std::system((Script() + "sheet '" + file + "'").c_str());
    }
    return file;
}

void BM_XlsxReaderFullSheet(benchmark::State& state)
{
    const CString file(SheetFile().c_str());
    unsigned cells = 0;
    for (auto _ : state)
    {
        CXlsxReader reader;
        reader.Open(file);
        cells = 0;
        for (unsigned r = 1; r <= CXlsxReader::kMaxRows; ++r)
            for (unsigned c = 1; c <= CXlsxReader::kMaxColumns; ++c)
                cells += !reader.Cell(r, c).IsEmpty();
    }
    state.counters["cells"] = cells;
}
BENCHMARK(BM_XlsxReaderFullSheet)->Unit(benchmark::kMillisecond)->Repetitions(5);

// Opens the import view's workbook, takes every row but the heading, confirms.
class CImportDialogs : public CQuietDialogs
{
public:
    QMessageBox::StandardButton question(QWidget*, const QString&, const QString&, QMessageBox::StandardButtons,
                                         QMessageBox::StandardButton) override
    {
        return QMessageBox::Yes;
    }
    QString openFileName(QWidget*, const QString&, const QString&, const QString&, int) override { return file; }
    int exec(QDialog* dialog) override
    {
        CExcelView* view = qobject_cast<CExcelView*>(dialog);
        if (!view)
            return 0;
        CTableEditor* editor = view->GetEditor();
        QElapsedTimer waited;
        waited.start();
        while (editor->GetRowCount() == 0 && waited.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        const CRow heading = editor->GetRow(0);
        const CRow columns = columnSet;
        for (unsigned i = 0; i < heading.GetCount(); ++i)
            if (QComboBox* combo = editor->GetHeader()->GetCombo(static_cast<int>(i)))
            {
                const CString name = heading.GetValue(static_cast<int>(i)).toString();
                if (!name.IsEmpty())
                    combo->setCurrentIndex(columns.IndexOf(name));
            }
        QTableView* table = editor->GetTableView();
        table->selectionModel()->select(
            QItemSelection(table->model()->index(1, 0), table->model()->index(int(editor->GetRowCount()) - 1, 0)),
            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        view->findChild<QPushButton*>(QStringLiteral("importCompetitors"))->click();
        return view->result();
    }
    QString file;
    CRow columnSet;
};

void BM_ImportCompetitorExcel998Rows(benchmark::State& state)
{
    BenchApp();
    const std::string home = BenchHome("/tmp/lw_import_bench_XXXXXX");
    CImportDialogs dialogs;
    dialogs.file = QString::fromStdString(home + "/entries.xlsx");
    std::system((Script() + "entries '" + home + "/entries.xlsx'").c_str());
    setDialogHandler(&dialogs);
    {
        auto window = std::make_unique<CApplication>();
        window->startingUp = false;
        window->stopTimers();
        Ui::CApplication& ui = window->form();
        dialogs.columnSet = ui.competitors->GetColumns();
        dialogs.columnSet.Append(CString("Firstname Surname"), CString("FS"), CVariant::string);
        dialogs.columnSet.Append(CString("Surname Firstname"), CString("SF"), CVariant::string);
        for (auto _ : state)
        {
            // The first round inserts; the later ones update every row by its registration id.
            window->importCompetitorExcel();
        }
        state.counters["rows"] = ui.competitors->GetRowCount();
        state.counters["classes"] = ui.classes->GetRowCount();
    }
    setDialogHandler(nullptr);
}
BENCHMARK(BM_ImportCompetitorExcel998Rows)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(1);

} // namespace
