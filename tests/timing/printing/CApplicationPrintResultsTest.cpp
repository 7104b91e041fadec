// Results and lap times of the live and the shown run: the documents each print button makes (the
// recorder), and what the real helper puts into PDF files and PDF bytes, read by poppler.
#include "common/feeds/CGuiCommand.h"
#include "common/feeds/RaceScriptContext.h"
#include "common/race/CLapRecord.h"
#include "common/race/CPenalty.h"
#include "tests/race/RaceTestKit.h"
#include "tests/timing/PrintoutTestKit.h"
#include "tests/timing/ProgressWatchKit.h"
#include "timing/printing/LapTimeList.h"

#include <QAbstractButton>
#include <QApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QToolButton>

using namespace printout;

namespace
{

// The pieces a printed word may be broken into at line ends: a line breaks after a hyphen.
QStringList Pieces(const QString& word)
{
    // The hyphen stays with the piece before it: "Alexander-Constantin" gives "Alexander-" and
    // "Constantin". A hyphen at the very end adds no empty piece, and an empty word gives no
    // pieces at all.
    QStringList pieces;
    int start = 0;
    while (start < word.size())
    {
        const int hyphen = word.indexOf('-', start);
        const int end = hyphen < 0 ? word.size() : hyphen + 1;
        pieces << word.mid(start, end - start);
        start = end;
    }
    return pieces;
}

// Whether the text is one or more consecutive pieces of one of the words.
bool IsPartOf(const QString& text, const QStringList& words)
{
    // From each starting piece, the following ones are joined until the result is at least as long
    // as the text, then compared. For "a-b-c", "b-c" and "a-b-" match, but "b" does not, as its
    // hyphen is missing. An empty text matches as soon as a word has a piece, so callers split
    // with SkipEmptyParts.
    for (const QString& word : words)
    {
        const QStringList pieces = Pieces(word);
        for (int i = 0; i < pieces.size(); ++i)
        {
            QString joined;
            for (int j = i; j < pieces.size() && joined.size() < text.size(); ++j)
                joined += pieces[j];
            if (joined == text)
                return true;
        }
    }
    return false;
}

// The helpers below build a run with the engine, dress up its lap records and load them into
// shownRaceState, so the tests print from the same table and state that the window uses.
class CResultsPrintTest : public CPrintoutTest
{
protected:
    // A run of the race engine with karts 1..n ("Racer Zedk"), laps of about 40 s, a time penalty for
    // kart 2 and a black flag for kart 3; the classes in turn over the karts. Shown as the saved
    // run on show.
    void ShowRun(unsigned karts, unsigned laps, const std::vector<const char*>& classes = {""})
    {
        // A kart passes laps + 1 times, the first passing being the start of its first lap. Kart k
        // gains 10 ms * k per lap: kart 2 passes at 5600 and 45620, a lap of 40020 ms. Lower
        // numbers are therefore faster and stay ahead, and the passings come in time order as long
        // as the field spreads over less than a lap.
        kit::CKit run;
        run.state.name = "Sunday";
        run.Command(1000, CEvent::RunStart);
        for (unsigned lap = 0; lap <= laps; ++lap)
            for (unsigned k = 1; k <= karts; ++k)
                run.Pass(5000 + lap * 40000 + k * (300 + lap * 10), k);
        // The penalties follow the last passing and come before the stop, to keep the events in
        // time order. With 12 karts and 3 laps the last passing is 3960 ms after the lap's base
        // time, the time penalty 5000 ms after it.
        if (karts >= 2)
            run.For(5000 + laps * 40000 + 5000, CEvent::TimePenalty, 2, 5);
        if (karts >= 3)
            run.For(5000 + laps * 40000 + 6000, CEvent::FlagBlack, 3);
        run.Command(5000 + laps * 40000 + 10000, CEvent::RunStop);
        // The engine knows the karts by number alone here, so names and classes are written into a
        // copy of its records before they are shown.
        CArray<CLapRecord> records;
        run.state.GetLapRecords(records);
        for (unsigned i = 0; i < records.count; ++i)
        {
            CLapRecord& record = records.data[i];
            record.competitor.firstname = CString("Racer");
            record.competitor.surname = "Zed" + record.competitor.number;
            // Numbers start at 1, hence the minus one: with classes A, B and "" karts 1 and 4 get
            // A, 2 and 5 get B, 3 and 6 get none. The list must not be empty, because its size is
            // the divisor.
            record.competitor.classname =
                CString(classes[(record.competitor.number.toUInt() - 1) % classes.size()]);
        }
        app().shownRaceState.Clear();
        app().shownRaceState.name = CString("Sunday");
        app().shownRaceState.SetLapRecords(records);
        app().showSelectedRace();
        // Rows are addressed by index in the tests, so a missing or extra row is caught here
        // rather than in a puzzling comparison later.
        ASSERT_EQ(karts, ui().selectedResult->GetRowCount());
    }
    CArray<unsigned int> Indexes(std::initializer_list<unsigned> list)
    {
        CArray<unsigned int> out;
        for (unsigned i : list)
            out.Append(i, 1);
        return out;
    }
    void SelectShown(std::initializer_list<int> rows)
    {
        // The old selection is cleared first because the Select flag adds to what is selected. The
        // Rows flag widens the index in column 0 to the whole row.
        QTableView* view = ui().selectedResult->GetTableView();
        view->clearSelection();
        for (int row : rows)
            view->selectionModel()->select(view->model()->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // A run of karts 1..n over laps of lapMs, each kart a few hundred milliseconds behind the one
    // before, with best sector times over the given number of sectors; long names where asked.
    void ShowTimedRun(unsigned karts, unsigned laps, unsigned long long lapMs, int sectors, bool longNames)
    {
        kit::CKit run;
        run.Command(1000, CEvent::RunStart);
        for (unsigned lap = 0; lap <= laps; ++lap)
            for (unsigned k = 1; k <= karts; ++k)
                run.Pass(5000 + lap * lapMs + k * (300 + lap * 10), k);
        run.Command(5000 + laps * lapMs + 10000, CEvent::RunStop);
        CArray<CLapRecord> records;
        run.state.GetLapRecords(records);
        for (unsigned i = 0; i < records.count; ++i)
        {
            CLapRecord& record = records.data[i];
            const unsigned k = record.competitor.number.toUInt();
            record.competitor.firstname = CString(longNames ? "Maximilian-Alexander-Constantin" : "Racer");
            record.competitor.surname =
                CString(longNames ? "von Hohenzollern-Sigmaringen-Zed" : "Zed") + record.competitor.number;
            // Sector times from the engine are replaced by made-up ones that differ per kart and
            // sector, so that two cells cannot be mistaken for each other. For kart 1 with laps of
            // 40000 ms and three sectors the bests are 13340, 13343 and 13346 ms, the last times 5
            // ms more, and the theoretical best is their sum, 40029 ms. With no sectors the loop,
            // and so the division, is skipped.
            record.sectors.count = 0;
            record.bestsectors.count = 0;
            record.theoreticalbest = 0;
            for (int n = 0; n < sectors; ++n)
            {
                const unsigned long long best = lapMs / unsigned(sectors) + k * 7 + unsigned(n) * 3;
                record.sectors.Append(best + 5, 1);
                record.bestsectors.Append(best, 1);
                record.theoreticalbest += best;
            }
        }
        // The table takes over the columns for this number of sectors before the records are shown
        // in it.
        app().ShowSectorColumns(sectors);
        ui().selectedResult->SetColumns(app().selectedResultColumns);
        app().shownRaceState.Clear();
        app().shownRaceState.name = CString("Sunday");
        app().shownRaceState.SetLapRecords(records);
        app().showSelectedRace();
        ASSERT_EQ(karts, ui().selectedResult->GetRowCount());
    }
    // The words of each cell of the data rows of the first table in the HTML, as Qt's rich text
    // reads it (pictures and line ends dropped).
    static std::vector<std::vector<QStringList>> CellWords(const QString& html, QStringList& captions)
    {
        QTextDocument document;
        document.setHtml(html);
        QTextTable* table = nullptr;
        // The cast gives null for a frame that is no table, so the pointer is still null after the
        // loop when the document has no table at its top level. Tables nested in cells are not
        // among the root frame's children.
        for (QTextFrame* frame : document.rootFrame()->childFrames())
            if ((table = qobject_cast<QTextTable*>(frame)))
                break;
        std::vector<std::vector<QStringList>> rows;
        // Without a table the result is empty and the captions keep what they held; callers check
        // the number of rows before they use either.
        if (!table)
            return rows;
        auto words = [table](int row, int column) {
            const QTextTableCell cell = table->cellAt(row, column);
            // Selecting from the first to the last position of the cell, with the anchor kept,
            // also takes in text inside tables nested in it.
            QTextCursor cursor = cell.firstCursorPosition();
            cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
            QString text = cursor.selectedText();
            // The marks of a nested table's frame (the flag's) are blanks too.
            for (QChar blank : {QChar(QChar::ObjectReplacementCharacter), QChar(QChar::ParagraphSeparator),
                                QChar(QChar::Nbsp), QChar(QChar::LineSeparator), QChar(0xfdd0), QChar(0xfdd1)})
                text.replace(blank, QLatin1Char(' '));
            return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        };
        // Row 0 holds the headings. Their words are joined again by single blanks, so that a
        // heading such as "Best S3" can be looked up whole.
        captions.clear();
        for (int c = 0; c < table->columns(); ++c)
            captions << words(0, c).join(' ');
        // Data rows start at 1, so rows[0] of the result belongs to table row 1.
        for (int r = 1; r < table->rows(); ++r)
        {
            rows.emplace_back();
            for (int c = 0; c < table->columns(); ++c)
                rows.back().push_back(words(r, c));
        }
        return rows;
    }
    bool AllShownRowsVisible()
    {
        // True for an empty table as well, so a caller needs a run on show for this to mean
        // anything.
        for (unsigned i = 0; i < ui().selectedResult->GetRowCount(); ++i)
            if (!ui().selectedResult->IsRowVisible(int(i)))
                return false;
        return true;
    }
};

} // namespace

TEST_F(CResultsPrintTest, ByClassPrintsEachNamedClassAndShowsAllRowsAfterwards)
{
    // Karts 3 and 6 have no class name. They must appear in neither document, and no third
    // document may be made for them.
    ShowRun(6, 3, {"A", "B", ""});
    // The recorder has to exist before the click, since it collects the jobs made while it lives.
    CHeaderRecorder recorder;
    ui().printResultsByClass->click();
    ASSERT_EQ(2u, recorder.jobs.size());
    const char* subtitles[] = {"Class; A", "Class; B"};
    // Karts 1 and 4 are of A, 2 and 5 of B.
    const std::vector<std::vector<int>> in = {{1, 4}, {2, 5}};
    for (int j = 0; j < 2; ++j)
    {
        SCOPED_TRACE(j);
        EXPECT_EQ(QString("Results"), recorder.jobs[j].texts.title);
        EXPECT_EQ(QString(subtitles[j]), recorder.jobs[j].texts.subTitle1);
        EXPECT_EQ(QString(), recorder.jobs[j].texts.subTitle2);
        EXPECT_EQ("Sunday", Str(recorder.headers[j].name));
        ASSERT_EQ(1u, recorder.jobs[j].calls.size());
        // The results table (the penalty list below covers every competitor).
        const QString& whole = recorder.jobs[j].calls[0].html;
        // The cut is at the first end of a centred table. Without it the penalties of karts 2 and
        // 3 would put their names into documents of classes they are not in.
        const QString html = whole.left(whole.indexOf("</table></center>"));
        for (int kart = 1; kart <= 6; ++kart)
        {
            // The search for "Zed1" would also find "Zed10", so this check holds for up to nine
            // karts.
            const bool wanted = std::find(in[j].begin(), in[j].end(), kart) != in[j].end();
            EXPECT_EQ(wanted, html.contains(QString("Zed%1").arg(kart))) << kart << "\n"
                                                                         << html.toStdString();
        }
    }
    // Printing one class at a time must not leave the rows of the other classes hidden in the
    // window.
    EXPECT_TRUE(AllShownRowsVisible());
}

TEST_F(CResultsPrintTest, LapTimesAfterResultsFollowTheSettings)
{
    ShowRun(12, 3);
    // With lap times in one document this setting limits how many competitors get a lap column: 4
    // of the 12. With individual documents it does not limit their number, and all 12 are
    // expected.
    ui().printerLandscapeColumns->setValue(4);
    struct
    {
        const char* name;
        bool after, individually;
        std::vector<std::vector<unsigned>> lapTables; // per document; none without lap times
    } cases[] = {
        {"no lap times", false, false, {{}}},
        {"individually alone is nothing", false, true, {{}}},
        {"the first landscape-columns competitors", true, false, {{0, 1, 2, 3}}},
        {"one document per competitor",
         true,
         true,
         {{0}, {1}, {2}, {3}, {4}, {5}, {6}, {7}, {8}, {9}, {10}, {11}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ui().printLaptimesAfterResults->setChecked(c.after);
        ui().printLaptimesAfterResultsIndividually->setChecked(c.individually);
        CPrintJobRecorder recorder;
        ui().printResults->click();
        // The size must match before the loop indexes the jobs by the position in the expected
        // list.
        ASSERT_EQ(c.lapTables.size(), recorder.jobs.size());
        for (size_t j = 0; j < c.lapTables.size(); ++j)
        {
            ASSERT_EQ(1u, recorder.jobs[j].calls.size());
            const QString& html = recorder.jobs[j].calls[0].html;
            // A rule between two blocks marks where lap times follow the results.
            const bool withLaps = html.contains("<br><hr><center>");
            EXPECT_EQ(c.after, withLaps) << j;
            if (!c.after)
                continue;
            CArray<unsigned int> list;
            for (unsigned i : c.lapTables[j])
                list.Append(i, 1);
            // The part before the first data row holds the headings, which depend on the chosen
            // competitors. Finding it in the document shows that the right ones were taken, in the
            // right order.
            const QString laps = app().generateLapTimesTable(list, app().shownRaceState);
            // The lap table is cut into pages like the results: compare it without the breaks.
            EXPECT_TRUE(html.contains(laps.left(laps.indexOf("<tr class")))) << j;
            // Every document carries the full results, so its data rows are the 12 of the results
            // plus those of the lap table, even when the lap times are of a single competitor. A
            // row lost or doubled at a page break would change the sum.
            const int rows = laps.count("<tr class");
            EXPECT_EQ(rows + ui().selectedResult->GetRowCount(), unsigned(html.count("<tr class"))) << j;
        }
    }
}

TEST_F(CResultsPrintTest, NoLapRecordsPrintNothing)
{
    app().shownRaceState.Clear();
    app().showSelectedRace();
    CPrintJobRecorder recorder;
    ui().printResults->click();
    ui().printResultsByClass->click();
    ui().printLiveResults->click();
    // The name is passed by reference and filled in when something is printed, as the next test
    // shows. A value set beforehand reveals whether a call with nothing to print touches it.
    CString name("kept");
    CByteArray bytes;
    app().printResults(*ui().selectedResult, app().shownRaceState, CString(), true, name, bytes, -1);
    EXPECT_EQ(0u, recorder.jobs.size());
    EXPECT_EQ("kept", Str(name));
}

TEST_F(CResultsPrintTest, PdfBytesAreAReadableDocumentOfEveryCompetitorAndPenalty)
{
    ShowRun(5, 3);
    CString name;
    CByteArray bytes;
    // Called directly rather than by a button, because this way the document comes back in memory
    // as bytes.
    app().printResults(*ui().selectedResult, app().shownRaceState, CString(), true, name, bytes, -1);
    ASSERT_GT(bytes.count, 0u);
    EXPECT_FALSE(name.IsEmpty());
    const QString path = printFolder + "/bytes.pdf";
    {
        // The PDF reader of the test kit takes a path, so the bytes go to a file first. The block
        // closes the file, and so flushes it, before it is read.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(bytes.data), bytes.count);
    }
    ASSERT_GE(PdfPages(path), 1);
    QString text;
    for (int page = 1; page <= PdfPages(path); ++page)
        text += PdfPageText(path, page);
    // Runs of blanks and line ends become single blanks, on the page and in the expected line
    // alike, so a penalty that wraps on paper still matches.
    const QString flat = text.simplified();
    EXPECT_TRUE(flat.contains("Results")) << flat.toStdString();
    CArray<CLapRecord> records;
    app().shownRaceState.GetLapRecords(records);
    const unsigned laps = app().shownRaceState.GetLapCount();
    unsigned penalties = 0;
    for (unsigned i = 0; i < records.count; ++i)
        for (unsigned p = 0; p < records.data[i].penalties.count; ++p, ++penalties)
        {
            const QString line =
                toQString(records.data[i].penalties.data[p].toString(false, laps)).simplified();
            EXPECT_TRUE(flat.contains(line)) << line.toStdString() << "\n" << flat.toStdString();
        }
    // Kart 2 has the time penalty and kart 3 the black flag. Without this check the loop above
    // would pass for records that hold no penalties at all.
    EXPECT_GE(penalties, 2u);
}

TEST_F(CResultsPrintTest, LiveResultsWithPdfWriteAFile)
{
    ShowRun(3, 2);
    // The live button prints from raceState, not from the shown run, so the records are copied
    // over to it.
    CArray<CLapRecord> records;
    app().shownRaceState.GetLapRecords(records);
    app().raceState.SetLapRecords(records);
    ui().printToPdf->setChecked(true);
    ui().printLiveResults->click();
    ASSERT_EQ(1, Pdfs().size());
    EXPECT_GE(PdfPages(Pdfs()[0]), 1);
    EXPECT_TRUE(PdfPageText(Pdfs()[0], 1).contains("Results"));
}

TEST_F(CResultsPrintTest, LapTimesPrintAsATableWhenTheyFitElseAsAList)
{
    // The table needs fewer than 40 laps and fewer selected competitors than landscape columns: 3
    // of 4 is a table, 4 of 4 already a list. 40 laps give a list even with 12 columns to spare.
    struct
    {
        const char* name;
        unsigned laps;
        int landscapeColumns;
        std::vector<unsigned> selected;
        bool table;
    } cases[] = {
        {"40 laps", 40, 12, {0, 2, 3}, false},
        {"39 laps, room for the columns", 39, 4, {0, 2, 3}, true},
        {"39 laps, columns equal to the selection", 39, 4, {0, 1, 2, 3}, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ShowRun(5, c.laps);
        ASSERT_EQ(c.laps, app().shownRaceState.GetLapCount());
        ui().printerLandscapeColumns->setValue(c.landscapeColumns);
        // Zero lines stands for the default of 45 lines per column, which the expected documents
        // below are built with.
        ui().printerLines->setValue(0);
        QTableView* view = ui().selectedResult->GetTableView();
        view->clearSelection();
        // The same rows go into the selection and into the list, since the expected HTML is
        // generated from the list and the printed one from the selection.
        CArray<unsigned int> list;
        for (unsigned row : c.selected)
        {
            view->selectionModel()->select(view->model()->index(int(row), 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
            list.Append(row, 1);
        }
        CPrintJobRecorder recorder;
        ui().printLapTimes->click();
        ASSERT_GE(recorder.jobs.size(), 1u);
        for (const CPrintJobRecorder::SJob& job : recorder.jobs)
        {
            EXPECT_EQ(QString("Lap times"), job.texts.title);
            ASSERT_EQ(1u, job.calls.size());
            // Lap times print in portrait in both forms, although the choice between them uses the
            // landscape setting.
            EXPECT_FALSE(job.calls[0].landscape);
        }
        if (c.table)
        {
            ASSERT_EQ(1u, recorder.jobs.size());
            EXPECT_EQ(ui().selectedResult->GetHtmlStyle() + "<center>" +
                          app().generateLapTimesTable(list, app().shownRaceState) + "</center>",
                      recorder.jobs[0].calls[0].html);
            continue;
        }
        QStringList lines;
        const CStringArray array = app().generateLapTimesArray(list, app().shownRaceState);
        for (unsigned i = 0; i < array.count; ++i)
            lines << toQString(array.data[i]);
        const QStringList documents = lapTimeListDocuments(lines, 45);
        ASSERT_EQ(size_t(documents.size()), recorder.jobs.size());
        for (int d = 0; d < documents.size(); ++d)
            EXPECT_EQ(documents[d], recorder.jobs[d].calls[0].html);
    }
}

// A list of many documents (a long run) shows how many are printed; a short one opens no window.
// The documents are the same either way.
TEST_F(CResultsPrintTest, LongLapTimeListsShowTheirProgressAndPrintTheSameDocuments)
{
    // The same lap times are cut differently: a document has six columns, so it takes 270 lines at
    // 45 per column but just 6 at one per column.
    struct
    {
        int linesPerColumn;
        bool progress;
    } cases[] = {{45, false}, {1, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.linesPerColumn);
        ShowRun(5, 40);
        ui().printerLandscapeColumns->setValue(12);
        ui().printerLines->setValue(c.linesPerColumn);
        SelectShown({0, 1, 2, 3, 4});
        QStringList lines;
        const CStringArray array = app().generateLapTimesArray(Indexes({0, 1, 2, 3, 4}), app().shownRaceState);
        for (unsigned i = 0; i < array.count; ++i)
            lines << toQString(array.data[i]);
        const QStringList documents = lapTimeListDocuments(lines, c.linesPerColumn);
        // Makes sure the data lies on the intended side of the limit of 20 documents. At one line
        // per column that takes more than 120 lines; a shorter run would make the second case
        // meaningless.
        ASSERT_EQ(c.progress, documents.size() > 20);

        CPrintJobRecorder recorder;
        // The watch starts before the click, as the window comes and goes while the click is being
        // handled.
        CProgressWatch watch;
        ui().printLapTimes->click();
        EXPECT_TRUE(watch.Stop());
        ASSERT_EQ(size_t(documents.size()), recorder.jobs.size());
        for (int d = 0; d < documents.size(); ++d)
            EXPECT_EQ(documents[d], recorder.jobs[size_t(d)].calls[0].html);
        if (!c.progress)
        {
            EXPECT_TRUE(watch.seen.empty());
            continue;
        }
        ASSERT_FALSE(watch.seen.empty());
        EXPECT_EQ("Printing lap times ...", watch.seen.back().text.toStdString());
        // The window counts documents: it opens at 0 and its last state has the value at the
        // maximum, so it is not closed short of the end.
        EXPECT_EQ(documents.size(), watch.seen.back().maximum);
        EXPECT_EQ(documents.size(), watch.seen.back().value);
        EXPECT_EQ(0, watch.seen.front().value);
    }
}

TEST_F(CResultsPrintTest, LapTimesWithoutASelectionPrintNothing)
{
    ShowRun(3, 2);
    // Cleared explicitly, so the test does not depend on what showing a run leaves selected.
    ui().selectedResult->GetTableView()->clearSelection();
    CPrintJobRecorder recorder;
    ui().printLapTimes->click();
    EXPECT_EQ(0u, recorder.jobs.size());
}

// A final run and stopped through the window, then the next scheduled run chosen while its rows
// are still on the timer page, as auto-run does after the end of a run.
TEST_F(CResultsPrintTest, TheLiveResultsOfAStoppedRunKeepItsTitleWhileTheNextRunIsChosen)
{
    CArray<CRunType> types;
    for (const auto& kind :
         {std::make_pair("Free practise", CRunType::Practise), std::make_pair("Final", CRunType::Final)})
    {
        CRunType type;
        type.name = kind.first;
        type.type = kind.second;
        type.durationType = CRunType::Laps;
        type.defaultValue = 10;
        types.Append(type, 1);
    }
    RunTypeList().Set(types);
    app().showRunTypes();
    ui().runName->setText("Spring Cup");
    ui().selectedType->setCurrentText("Final");
    ASSERT_EQ("Final", Str(app().raceState.runType.name));
    // This is row 0 of the schedule, the one chosen further down after the final has ended.
    ASSERT_TRUE(AddRow(ui().schedule, {{"type", "Free practise"}, {"quantity", "10"}}));
    for (const char* number : {"7", "12"})
    {
        // The number times 1001 gives the transponder codes 7007 and 12012 used for the passings
        // below.
        const std::string code = std::to_string(std::stoi(number) * 1001);
        const std::string name = std::string("Finalist") + number;
        ASSERT_TRUE(
            AddRow(ui().competitors,
                   {{"number", number}, {"transponder_1", code.c_str()}, {"firstname", name.c_str()}}));
    }

    ui().decodersRunning->setChecked(true);
    Command(CGuiCommand::Start);
    Pump();
    const unsigned long long start = clock.NowMs();
    for (unsigned lap = 0; lap < 3; ++lap)
        for (unsigned long long transponder : {7007ull, 12012ull})
        {
            // The clock is moved to the time of the passing before it is queued, so both agree.
            // Code 7007 passes 700 ms and 12012 1201 ms after the base time, which keeps the
            // passings in order.
            const unsigned long long at = start + 5000 + lap * 40000 + transponder / 10;
            clock.Set(at);
            Queue(Passing(transponder, at));
            Pump();
        }
    // Well after the last passing, which is at start + 86201 ms.
    clock.Set(start + 130000);
    ui().endOfRun->click();
    // The state is polled for at most 10 seconds, pumping on every turn, because the stop need not
    // be complete when the click returns.
    ASSERT_TRUE(QTest::qWaitFor(
        [this]
        {
            Pump();
            return app().raceState.runState == CRaceState::Stopped;
        },
        10000));
    ASSERT_EQ(2u, app().raceState.GetLapRecordCount());

    QLabel* title = ui().timer->findChild<QLabel*>(QStringLiteral("title"));
    ASSERT_NE(nullptr, title);
    // Prints by F7 with the timer page in front and returns the title in the header. As it returns
    // a value it cannot use ASSERT macros, hence the explicit check before the first entry is
    // read.
    const auto printTitle = [this]
    {
        ui().tabWidget->setCurrentWidget(ui().tabTimer);
        CHeaderRecorder recorder;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_F7, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &press);
        EXPECT_EQ(1u, recorder.headers.size());
        if (recorder.headers.empty())
            return std::string();
        // The title alone is not enough: it has to stand above the rows it belongs to.
        EXPECT_TRUE(recorder.jobs[0].calls[0].html.contains("Finalist12")) << "the final's rows";
        return Str(recorder.headers[0].GetRaceTitle(false, true, true));
    };
    app().clockUpdate();
    EXPECT_EQ("Spring Cup / Final", title->text().toStdString());
    EXPECT_EQ("Spring Cup / Final", printTitle());

    // The next run chosen: the live run takes its type, the rows on show are still the final's.
    app().scheduleClicked(0);
    // Both checks prove that the choice reached the live run. If it had not, the unchanged titles
    // below would prove nothing.
    ASSERT_EQ("Free practise", ui().selectedType->currentText().toStdString());
    ASSERT_EQ("Free practise", Str(app().raceState.runType.name));
    app().clockUpdate();
    EXPECT_EQ("Spring Cup / Final", title->text().toStdString());
    EXPECT_EQ("Spring Cup / Final", printTitle());
    EXPECT_EQ("Free practise", Str(app().raceState.runType.name)) << "the live run keeps its choice";

    // Cleared, the table shows the chosen run.
    app().on_clearTimerView_clicked(true, false);
    app().clockUpdate();
    EXPECT_EQ("Spring Cup / Free practise", title->text().toStdString());
}

TEST(LapTimeList, ChunksOfSixColumnsWithHeadingsInBold)
{
    QStringList lines;
    for (int i = 1; i <= 271; ++i)
        lines << QString("  %1 00:40:000").arg(i);
    const QStringList documents = lapTimeListDocuments(lines, 45);
    ASSERT_EQ(2, documents.size());
    // A line ends in one break, so counting breaks counts lines.
    EXPECT_EQ(270, documents[0].count("<br>"));
    EXPECT_EQ(1, documents[1].count("<br>"));
    // The narrow first column and six of lines, one of lines.
    EXPECT_EQ(6, documents[0].count("</td><td style='border-left: 1px solid black;'>"));
    EXPECT_EQ(1, documents[1].count("</td><td style"));
    EXPECT_TRUE(lapTimeListDocuments({}, 45).isEmpty());

    // Five lines at two per column fill columns of 2, 2 and 1. The line starting with "#" is bold
    // and the others, "Kart" included, are plain. Quotes, angle brackets and ampersands in a name
    // must be escaped, or they would be read as markup.
    const QString column = "style='border-left: 1px solid black;'";
    EXPECT_EQ("<center><table width=100%><tr><td width=5%></td><td " + column +
                  "><b>#7 O&quot;Brien &lt;b&gt; &amp; Co</b><br>  1 00:40:000<br></td><td " + column +
                  ">Kart<br>  2 00:41:000<br></td><td " + column +
                  ">  3 00:42:000<br></td></tr></table></center>",
              lapTimeListDocuments(
                  {"#7 O\"Brien <b> & Co", "  1 00:40:000", "Kart", "  2 00:41:000", "  3 00:42:000"}, 2)[0]);
}

// Every value of a printed results row is a word of its own on the row's line of the page, in
// the order of the columns, whatever widths the values take: no two cells touch and no time is
// cut in two. A name may wrap over lines of its own, but each of its words stays whole.
TEST_F(CResultsPrintTest, PrintedResultsKeepEveryValueApartAtEveryWidth)
{
    struct
    {
        const char* name;
        unsigned karts;
        unsigned long long lapMs;
        int sectors;
        bool longNames;
        int landscapeColumns; // the results print in landscape above this many columns
    } cases[] = {
        {"laps under a minute, three sectors", 6, 40000, 3, false, 12},
        {"laps of more than an hour", 4, 3700000, 3, false, 12},
        {"laps of more than an hour, long names, five sectors", 4, 3700000, 5, true, 12},
        {"the same in portrait", 4, 3700000, 5, true, 40},
    };
    // Lap times would add lines of their own to the PDF, so they are switched off.
    ui().printLaptimesAfterResults->setChecked(false);
    ui().printToPdf->setChecked(true);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The file of the case before is removed, because exactly one PDF is expected after the
        // click.
        for (const QString& old : Pdfs())
            QFile::remove(old);
        ShowTimedRun(c.karts, 2, c.lapMs, c.sectors, c.longNames);
        ui().printerLandscapeColumns->setValue(c.landscapeColumns);
        QStringList captions;
        // The expected words come from the table's own HTML, so they follow its columns and
        // formats without being written out here.
        const std::vector<std::vector<QStringList>> rows =
            CellWords(ui().selectedResult->GetHtml(true, true), captions);
        ASSERT_EQ(size_t(c.karts), rows.size());
        const int nameColumn = captions.indexOf("Name");
        ASSERT_GE(nameColumn, 0) << captions.join('|').toStdString();
        ASSERT_TRUE(captions.contains(QString("Best S%1").arg(c.sectors))) << captions.join('|').toStdString();

        ui().printResults->click();
        ASSERT_EQ(1, Pdfs().size());
        QStringList lines;
        for (int page = 1; page <= PdfPages(Pdfs()[0]); ++page)
            lines << PdfPageText(Pdfs()[0], page).split('\n');
        QStringList allWords;
        for (const QString& line : lines)
            allWords << line.split(' ', Qt::SkipEmptyParts);

        for (size_t r = 0; r < rows.size(); ++r)
        {
            SCOPED_TRACE(r);
            QStringList values;
            for (int column = 0; column < int(rows[r].size()); ++column)
                if (column != nameColumn)
                    values << rows[r][size_t(column)];
            const QStringList& name = rows[r][size_t(nameColumn)];
            // Guards against a table reduced to a few cells, for which a matching line would say
            // little.
            ASSERT_GE(values.size(), 10);
            // The row's line: its words less the name's that wrapped onto it are the values.
            bool found = false;
            for (const QString& line : lines)
            {
                // A long name may share the line with the values, so its parts are taken out
                // before comparing. This works because a name's pieces, such as "Zed1", never look
                // like a time or a number. Two cells that touch give one word instead of two, and
                // the lists differ.
                QStringList words;
                for (const QString& word : line.split(' ', Qt::SkipEmptyParts))
                    if (!IsPartOf(word, name))
                        words << word;
                found = found || words == values;
            }
            EXPECT_TRUE(found) << values.join(' ').toStdString() << "\n" << lines.join('\n').toStdString();
            // Each piece of the name is printed, on a line of the name's own or whole with others.
            for (const QString& word : name)
                for (const QString& piece : Pieces(word))
                {
                    // The word on paper must contain the piece and itself be made of whole pieces:
                    // "Alexander-Constantin" counts for "Constantin", while a name cut in the
                    // middle of a piece does not count.
                    bool printed = false;
                    for (const QString& token : allWords)
                        printed = printed || (token.contains(piece) && IsPartOf(token, name));
                    EXPECT_TRUE(printed) << piece.toStdString();
                }
        }
    }
}
