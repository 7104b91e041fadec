// The table model on the passing road and under a full view: a burst of event-log rows through
// InsertRows into a bound SQLite table (one transaction, and the same rows one commit each as
// the reference), the cells of one screen with two widget columns, and sort and Refresh of
// 10,000 rows.

#include "bench/widgets/WidgetsBenchKit.h"
#include "common/base/CByteArray.h"
#include "common/base/CDateTime.h"
#include "common/base/CStream.h"
#include "common/database/CDataBaseHelper.h"
#include "common/database/CDataBaseSQLite3.h"
#include "common/race/CEvent.h"
#include "common/widgets/CTableEditorHost.h"
#include "bench/widgets/WidgetsBenchKit.h"
#include "common/widgets/CTableEditorModel.h"
#include "common/widgets/CTableHeader.h"
#include "common/widgets/CWidgetFactory.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTableView>

#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace
{

// Times the table model without a whole editor around it: SRig joins a CHost, a view, a header and
// the model, and the benchmarks call the model directly. For the log benchmarks, SLog binds such a
// rig to an SQLite table in a CTempDb, and EventRows supplies rows that fit LogColumns. The screen
// and sort benchmarks give the model its rows through SetData, and the refresh benchmark reads
// them from a filled table. Setup and resetting between passes are kept out of the timed part.
class CHost : public CTableEditorHost
{
public:
    QTableView* GetTableView() const override { return view; }
    CWidgetFactory* GetWidgetFactory1() const override { return factory1; }
    CWidgetFactory* GetWidgetFactory2() const override { return factory2; }
    int GetFontPixelSize() const override { return 12; }
    void SortingDone() override {}
    void columnIndexChanged(QComboBox*, int) override {}
    void addColumnAfter(int) override {}

    // None of these is owned here: SRig owns the view, and the factories stay null unless a
    // benchmark sets them, in which case they belong to it.
    QTableView* view = nullptr;
    CWidgetFactory* factory1 = nullptr;
    CWidgetFactory* factory2 = nullptr;
};

// A model as its editor holds it: a view with the header.
struct SRig
{
    // The application must exist before the first widget, so the view is made in the body, after
    // BenchApp. The header needs the view and the host, and the model knows its header before the
    // view starts to ask it for data.
    SRig()
    {
        BenchApp();
        view.reset(new QTableView());
        host.view = view.get();
        header = new CTableHeader(view.get(), &host);
        view->setHorizontalHeader(header);
        model.reset(new CTableEditorModel(nullptr, &host));
        model->SetHeader(header);
        view->setModel(model.get());
    }
    ~SRig()
    {
        // The view lets go of the model first; the model is then destroyed while the view, the
        // header it owns and the host still exist.
        view->setModel(nullptr);
        model.reset();
    }

    CHost host;
    std::unique_ptr<QTableView> view;
    CTableHeader* header; // owned by the view
    std::unique_ptr<CTableEditorModel> model;
};

class CTempDb
{
public:
    CTempDb()
    {
        char pattern[] = "/tmp/lw_bench_XXXXXX";
        if (mkdtemp(pattern))
            m_dir = pattern;
        m_path = m_dir + "/event.db";
    }
    ~CTempDb()
    {
        // rmdir removes only an empty folder, so the database and a journal left beside it go
        // first.
        unlink(m_path.c_str());
        unlink((m_path + "-journal").c_str());
        rmdir(m_dir.c_str());
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_dir, m_path;
};

CRow LogColumns()
{
    CRow columns;
    columns.Append(CString("Id"), CString("uid"), CVariant::number);
    columns.GetColumn(0).SetAutoIncrement(true);
    columns.Append(CString("Time"), CString("datetime"), CVariant::datetime);
    columns.Append(CString("Event"), CString("event"), CVariant::bytearray);
    return columns;
}

// Makes one passing every 250 ms and puts the same time into the serialized event and the datetime
// column: row 199 gets 1700000000000 + 199 * 250 = 1700000049750. uid is left unset, as LogColumns
// marks it auto-increment.
CRows EventRows(int n)
{
    CRows rows;
    for (int i = 0; i < n; ++i)
    {
        CEvent event(CEvent::Passing, 1700000000000ULL + unsigned(i) * 250, 4711);
        CByteArray bytes;
        CStream stream(&bytes, 0);
        event.Write(stream);
        CRow row;
        CDateTime when;
        when.SetEpochMs(1700000000000ULL + unsigned(i) * 250, false);
        row["datetime"] = CVariant(when);
        row["event"] = CVariant(bytes);
        rows.AppendCopy(row);
    }
    return rows;
}

struct SLog
{
    SLog()
    {
        db.Connect(CString("event"), CString(file.Path().c_str()), CString(), CString());
        table.reset(new CDataBaseHelper(&db, CString("log"), LogColumns()));
        rig.model->Bind(table.get(), false);
        rig.model->SetLogTable(true);
    }
    // Members are destroyed from last to first, and this order relies on it: the model goes before
    // the table it is bound to, the table before its database, and the file is deleted last.
    CTempDb file;
    CDataBaseSQLite3 db;
    std::unique_ptr<CDataBaseHelper> table;
    SRig rig;
};

// range(0): 0 = InsertRows' own transaction (its commit syncs the disk), 1 = nested in the
// pump's batch transaction (no sync until the batch commits).
void BM_InsertRows200(benchmark::State& state)
{
    SLog log;
    const CRows burst = EventRows(200);
    const CRows none(LogColumns());
    for (auto _ : state)
    {
        CRows rows(burst);
        // Opened ahead of InsertRows so that it encloses that call's own transaction. Its commit
        // comes after PauseTiming, which keeps the disk sync out of the second case.
        std::unique_ptr<CDataBaseTransaction> batch;
        if (state.range(0) == 1)
            batch.reset(new CDataBaseTransaction(&log.db));
        if (!log.rig.model->InsertRows(rows))
            state.SkipWithError("InsertRows failed");
        state.PauseTiming();
        if (batch)
            batch->Commit();
        log.rig.model->SetData(none);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 200);
}
// Waiting for the disk uses no CPU time, so passes are measured by the wall clock.
BENCHMARK(BM_InsertRows200)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The reference: the same rows one Insert (one commit) each, as without the transaction.
void BM_Insert200OneCommitEach(benchmark::State& state)
{
    SLog log;
    const CRows burst = EventRows(200);
    const CRows none(LogColumns());
    for (auto _ : state)
    {
        for (unsigned i = 0; i < burst.count; ++i)
            if (!log.rig.model->Insert(burst.data[i]))
                state.SkipWithError("Insert failed");
        state.PauseTiming();
        log.rig.model->SetData(none);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 200);
}
// The number of passes is fixed, as 3 * 200 already makes 600 separate commits.
BENCHMARK(BM_Insert200OneCommitEach)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime()->UseRealTime();


// Every cell of a screen as the view asks for it, row by row: text, alignment, colours.
void BM_DataScreen40x20(benchmark::State& state)
{
    SRig rig;
    CBenchGap leader(true), ahead(true);
    rig.host.factory1 = &leader;
    rig.host.factory2 = &ahead;
    rig.model->SetColumns(ResultColumns());
    rig.model->SetData(ResultRows(40));
    const int roles[] = {Qt::DisplayRole, Qt::TextAlignmentRole, Qt::BackgroundRole, Qt::ForegroundRole,
                         Qt::DecorationRole};
    for (auto _ : state)
    {
        for (int r = 0; r < 40; ++r)
            for (int c = 0; c < 20; ++c)
            {
                const QModelIndex index = rig.model->index(r, c);
                // Five roles for 800 cells make 4,000 calls of data() a pass, while the item count
                // below is in cells.
                for (int role : roles)
                    benchmark::DoNotOptimize(rig.model->data(index, role));
            }
    }
    state.SetItemsProcessed(state.iterations() * 40 * 20);
}
BENCHMARK(BM_DataScreen40x20)->Unit(benchmark::kMicrosecond);

void BM_Sort10000(benchmark::State& state)
{
    SRig rig;
    rig.model->SetColumns(ResultColumns());
    const CRows rows = ResultRows(10000);
    for (auto _ : state)
    {
        // Sorting leaves the rows in order, so the unsorted ones are put back with the clock
        // stopped; without this, later passes would time a table that is already sorted.
        state.PauseTiming();
        rig.model->SetData(rows);
        state.ResumeTiming();
        rig.model->sort(int(state.range(0)), Qt::DescendingOrder);
    }
}
// A number column, then a text column.
BENCHMARK(BM_Sort10000)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_Refresh10000(benchmark::State& state)
{
    CTempDb file;
    CDataBaseSQLite3 db;
    db.Connect(CString("results"), CString(file.Path().c_str()), CString(), CString());
    CRow columns = ResultColumns();
    CDataBaseHelper table(&db, CString("results"), columns);
    {
        // One transaction spares a commit for each of the 10,000 inserts, and it is committed
        // before the model is bound and reads the table.
        CDataBaseTransaction fill(&db);
        const CRows rows = ResultRows(10000);
        for (unsigned i = 0; i < rows.count; ++i)
        {
            CRow row(rows.data[i]);
            table.Insert(row);
        }
        fill.Commit();
    }
    SRig rig;
    rig.model->Bind(&table, true);
    // Missing rows would make Refresh look faster than it is, so the full count is checked first.
    if (rig.model->rowCount() != 10000)
        state.SkipWithError("rows missing");
    for (auto _ : state)
        rig.model->Refresh();
}
BENCHMARK(BM_Refresh10000)->Unit(benchmark::kMillisecond);

} // namespace
