// Row sets beside references: Append (conforming by name) beside AppendCopy, the CSV writer and
// reader beside libcsv on the same text, and toHtml beside a plain std::string build of the
// same table. Arguments: rows, columns.

#include <benchmark/benchmark.h>
#include <csv.h>

#include <string>
#include <vector>

#include "common/base/CByteArray.h"
#include "common/base/CStream.h"
#include "common/database/CRows.h"

namespace {

// Names the columns col_0, col_1 and so on, and makes each third one a number: of 12 columns, 0,
// 3, 6 and 9 are numbers and the other 8 are strings. Source picks its values by the same c % 3
// rule, so the two have to change together.
CRow Header(int columns)
{
    CRow h;
    for (int c = 0; c < columns; ++c)
    {
        const CString name = CString("col_") + CString::fromInt(c);
        h.Append(name, name, c % 3 == 0 ? CVariant::number : CVariant::string, 3);
    }
    return h;
}

// Named rows laid out like the header, or in reverse order when shuffled.
std::vector<CRow> Source(int rows, int columns, bool reversed)
{
    std::vector<CRow> source;
    for (int r = 0; r < rows; ++r)
    {
        CRow row;
        for (int k = 0; k < columns; ++k)
        {
            // Only the order of the cells changes. With 4 columns reversed, k = 0 fills col_3, yet
            // col_3 gets the same value as in the straight order, so the same data reaches Append
            // either way.
            const int c = reversed ? columns - 1 - k : k;
            const CString name = CString("col_") + CString::fromInt(c);
            // Numbers the cells through the whole table: row 2 of 12 columns has 27 in col_3.
            if (c % 3 == 0)
                row[name] = CVariant(r * columns + c);
            else
                row[name] = CVariant(CString("text ") + CString::fromInt(r) + CString(",") +
                                     CString::fromInt(c));
        }
        source.push_back(row);
    }
    return source;
}

// A filled table for the cases that write or convert one. They build it before their loops, so the
// appends here are not in their figures.
CRows Table(int rows, int columns)
{
    CRows set(Header(columns));
    for (const CRow& row : Source(rows, columns, false))
        set.Append(row);
    return set;
}

// An item is one cell, so tables of different shape can be compared: 1000 rows of 48 columns count
// 48,000 per run.
void Counters(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}

// Reads a third argument, which is nonzero for rows in reverse column order, so it has to be
// registered with sizes that supply three.
void BM_AppendByName(benchmark::State& state)
{
    const std::vector<CRow> source = Source(int(state.range(0)), int(state.range(1)), state.range(2) != 0);
    const CRow header = Header(int(state.range(1)));
    for (auto _ : state)
    {
        // Each run starts from an empty set that has only the header, so the growth of the set is
        // measured too.
        CRows rows(header);
        for (const CRow& row : source)
            rows.Append(row);
        benchmark::DoNotOptimize(rows.count);
    }
    Counters(state);
}

// The source is always laid out in header order here, as this is the plain copy to hold against
// the matching by name in BM_AppendByName.
void BM_AppendCopy(benchmark::State& state)
{
    const std::vector<CRow> source = Source(int(state.range(0)), int(state.range(1)), false);
    const CRow header = Header(int(state.range(1)));
    for (auto _ : state)
    {
        CRows rows(header);
        for (const CRow& row : source)
            rows.AppendCopy(row);
        benchmark::DoNotOptimize(rows.count);
    }
    Counters(state);
}

void BM_WriteCsv(benchmark::State& state)
{
    const CRows table = Table(int(state.range(0)), int(state.range(1)));
    for (auto _ : state)
    {
        CByteArray bytes;
        CStream out(&bytes, 0);
        table.WriteCsv(out, CChar(','), CChar('"'));
        benchmark::DoNotOptimize(bytes.count);
    }
    Counters(state);
}

// libcsv quoting each field of the same table's texts (taken once, outside the loop).
void BM_LibcsvWrite(benchmark::State& state)
{
    const CRows table = Table(int(state.range(0)), int(state.range(1)));
    std::vector<std::vector<std::string>> texts;
    for (unsigned r = 0; r < table.count; ++r)
    {
        texts.emplace_back();
        for (unsigned c = 0; c < table.data[r].count; ++c)
            texts.back().push_back(table.data[r].data[c].value.toString().c_str());
    }
    std::vector<char> field(256);
    for (auto _ : state)
    {
        std::string out;
        for (const auto& record : texts)
        {
            for (size_t c = 0; c < record.size(); ++c)
            {
                if (c)
                    out += ',';
                size_t n = csv_write(field.data(), field.size(), record[c].data(), record[c].size());
                // csv_write returns the length the quoted field needs, even when the buffer is too
                // small to take it, so one retry after growing is enough. A field of 300 plain
                // characters needs 302 with its quotes; the buffer of 256 then grows and stays
                // that size for later fields.
                if (n > field.size())
                {
                    field.resize(n);
                    n = csv_write(field.data(), field.size(), record[c].data(), record[c].size());
                }
                out.append(field.data(), n);
            }
            out += '\n';
        }
        benchmark::DoNotOptimize(out.size());
    }
    Counters(state);
}

// The text comes from WriteCsv, so BM_ReadCsv and BM_LibcsvParse parse the same bytes. The length
// is passed along with the pointer, so no closing null is needed.
std::string CsvText(int rows, int columns)
{
    const CRows table = Table(rows, columns);
    CByteArray bytes;
    CStream out(&bytes, 0);
    table.WriteCsv(out, CChar(','), CChar('"'));
    return std::string(reinterpret_cast<const char*>(bytes.data), bytes.count);
}

void BM_ReadCsv(benchmark::State& state)
{
    const std::string text = CsvText(int(state.range(0)), int(state.range(1)));
    const CRow header = Header(int(state.range(1)));
    for (auto _ : state)
    {
        CRows rows(header);
        // Each run makes its own stream, since reading uses one up.
        CStream in(CByteArray(text.data(), unsigned(text.size())), 0);
        rows.ReadCsv(in, CChar(','), CChar('"'));
        benchmark::DoNotOptimize(rows.count);
    }
    Counters(state);
}

// libcsv parsing the same text into one string per field.
void BM_LibcsvParse(benchmark::State& state)
{
    const std::string text = CsvText(int(state.range(0)), int(state.range(1)));
    // libcsv hands its callbacks one void pointer, so the lambdas capture nothing and reach their
    // data through this struct. Fields gather in current until the end of a record moves them into
    // records.
    struct SSink
    {
        std::vector<std::vector<std::string>> records;
        std::vector<std::string> current;
    };
    for (auto _ : state)
    {
        SSink sink;
        csv_parser parser;
        // With CSV_APPEND_NULL libcsv puts a null after each field it passes on. The length n does
        // not count it, so the strings come out without it.
        csv_init(&parser, CSV_APPEND_NULL);
        auto field = [](void* s, size_t n, void* data) {
            static_cast<SSink*>(data)->current.emplace_back(static_cast<const char*>(s), n);
        };
        auto record = [](int, void* data) {
            SSink* sink = static_cast<SSink*>(data);
            sink->records.push_back(std::move(sink->current));
            // A vector that was moved from is valid but its contents are unspecified; clearing it
            // makes sure the next record starts empty.
            sink->current.clear();
        };
        csv_parse(&parser, text.data(), text.size(), field, record, &sink);
        // Delivers a last field and record that no line break has ended, so it needs the same
        // callbacks as the parse.
        csv_fini(&parser, field, record, &sink);
        csv_free(&parser);
        benchmark::DoNotOptimize(sink.records.size());
    }
    Counters(state);
}

void BM_ToHtml(benchmark::State& state)
{
    const CRows table = Table(int(state.range(0)), int(state.range(1)));
    for (auto _ : state)
    {
        const CString html = table.toHtml();
        benchmark::DoNotOptimize(html.Length());
    }
    Counters(state);
}

// The same markup from the same cells' display texts with std::string appends, escaping the
// texts, and the result made a CString as toHtml's is.
void BM_StdStringHtml(benchmark::State& state)
{
    const CRows table = Table(int(state.range(0)), int(state.range(1)));
    // Refers into the table, which is declared outside the loop and stays unchanged through all
    // runs.
    const CRow& h = table.Header();
    for (auto _ : state)
    {
        std::string out = "<table><tr>";
        for (unsigned c = 0; c < h.count; ++c)
            out += "<th " + std::string(h.data[c].GetHtmlAlign().c_str()) + ">" + h.data[c].caption.c_str() + "</th>";
        out += "</tr>";
        for (unsigned r = 0; r < table.count; ++r)
        {
            // Rows count from 0, so the first data row gets the even class.
            out += r % 2 ? "<tr class=odd>" : "<tr class=even>";
            const CRow& row = table.data[r];
            for (unsigned c = 0; c < row.count; ++c)
            {
                out += "<td";
                out += row.data[c].GetHtmlAlign().c_str();
                out += ">";
                // The combo items come from the header and not from the row, since the display
                // text is asked for with the header's list.
                const CByteArray text = row.data[c].GetDisplayText(h.ComboItems()).toByteArray(0);
                for (unsigned i = 0; i < text.count; ++i)
                {
                    const char ch = char(text.data[i]);
                    // Just these two characters are replaced, so "a<b & c" becomes "a&lt;b &amp;
                    // c"; every other byte is copied as it is.
                    if (ch == '<')
                        out += "&lt;";
                    else if (ch == '&')
                        out += "&amp;";
                    else
                        out += ch;
                }
                out += "</td>";
            }
            out += "</tr>";
        }
        out += "</table>";
        const CString html(out.c_str());
        benchmark::DoNotOptimize(html.Length());
    }
    Counters(state);
}

// Rows and columns for the cases that read two arguments: 48,000, 120,000 and 480,000 cells. The
// last two differ only in width, the first and last only in the number of rows.
void Sizes(benchmark::internal::Benchmark* b)
{
    b->Args({1000, 48})->Args({10000, 12})->Args({10000, 48})->Unit(benchmark::kMillisecond);
}

// Adds the third argument: 0 for header order, 1 for reversed. The last two entries have the same
// size, so the difference between them is the cost of columns that arrive out of order.
void SizesShuffled(benchmark::internal::Benchmark* b)
{
    b->Args({1000, 48, 0})->Args({10000, 12, 0})->Args({10000, 48, 0})->Args({10000, 48, 1});
    b->Unit(benchmark::kMillisecond);
}

}  // namespace

// BM_AppendByName is the one case here that reads a third argument, so it alone takes
// SizesShuffled; the others use Sizes.
BENCHMARK(BM_AppendByName)->Apply(SizesShuffled);
BENCHMARK(BM_AppendCopy)->Apply(Sizes);
BENCHMARK(BM_WriteCsv)->Apply(Sizes);
BENCHMARK(BM_LibcsvWrite)->Apply(Sizes);
BENCHMARK(BM_ReadCsv)->Apply(Sizes);
BENCHMARK(BM_LibcsvParse)->Apply(Sizes);
BENCHMARK(BM_ToHtml)->Apply(Sizes);
BENCHMARK(BM_StdStringHtml)->Apply(Sizes);
