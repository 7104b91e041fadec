// The judgement form of the whole window: the competitors selected in the shown results, one
// printout each from the template, through the recorder and into real PDF files read by poppler.
#include "common/race/CLapRecord.h"
#include "tests/race/RaceTestKit.h"
#include "tests/timing/JudgementFormKit.h"
#include "tests/timing/PrintoutTestKit.h"

#include <QItemSelectionModel>
#include <QTableView>

#include <map>

using namespace printout;

namespace
{

// The members are plain pointers to UTF-8 text, so they must point at something that outlives the
// struct, as string literals do.
struct SCompetitor
{
    const char* number;
    const char* firstname;
    const char* surname;
    const char* className;
    // The name of the form: first name and surname.
    QString Name() const { return QString::fromUtf8(firstname) + " " + QString::fromUtf8(surname); }
};

// Answers the dialogs and keeps every information box's text.
class CInformed : public printkit::CPrintAnswers
{
public:
    // Records the box as title, bar, text instead of showing it, so a test can check the wording
    // and also how many boxes came. A box without a title starts with the bar.
    void information(QWidget*, const QString& title, const QString& text) override
    {
        boxes << title + "|" + text;
    }
    QStringList boxes;
};

class CJudgementFormTest : public CPrintoutTest
{
protected:
    void SetUp() override
    {
        CPrintoutTest::SetUp();
        SetLoggingEnabled(true);
        // Differs from the "Shown Sunday" of the run on show, so the name in a header tells which
        // of the two runs it came from.
        app().raceState.name = CString("Live Cup");
    }

    // A stored run of the competitors shown as the run on show, every row selected.
    void ShowAndSelect(const std::vector<SCompetitor>& competitors)
    {
        kit::CKit run;
        run.state.name = "Shown Sunday";
        run.Command(1000, CEvent::RunStart);
        // Three passings for each competitor, 40 s apart, with the competitors 300 ms apart:
        // number 1 passes at 5300, 45300 and 85300. All of them must fall between the start at
        // 1000 and the stop at 100000.
        for (unsigned lap = 0; lap <= 2; ++lap)
            for (unsigned k = 1; k <= competitors.size(); ++k)
                run.Pass(5000 + lap * 40000 + k * 300, k);
        run.Command(100000, CEvent::RunStop);
        CArray<CLapRecord> records;
        run.state.GetLapRecords(records);
        ASSERT_EQ(competitors.size(), records.count);
        for (unsigned i = 0; i < records.count; ++i)
        {
            // The records need not come in the order of the list. The number is still the k of the
            // passing here, so record "2" takes competitors[1]; this lookup has to come before the
            // number is overwritten below.
            const SCompetitor& c = competitors[records.data[i].competitor.number.toUInt() - 1];
            CDriver& driver = records.data[i].competitor;
            driver.number = CString(c.number);
            driver.firstname = CString(c.firstname);
            driver.surname = CString(c.surname);
            driver.classname = CString(c.className);
        }
        app().shownRaceState.Clear();
        app().shownRaceState.name = CString("Shown Sunday");
        app().shownRaceState.SetLapRecords(records);
        app().showSelectedRace();
        ASSERT_EQ(competitors.size(), ui().selectedResult->GetRowCount());
        QTableView* view = ui().selectedResult->GetTableView();
        // Starts from nothing, so that the selection is exactly the rows added by the loop.
        view->clearSelection();
        for (int row = 0; row < int(competitors.size()); ++row)
            view->selectionModel()->select(view->model()->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // Both words must stand in the same log line, so errors about other things do not count.
    bool LoggedTemplateError()
    {
        for (const std::string& line : settingswindow::LogLines())
            if (line.find("ERROR") != std::string::npos && line.find("penalty.script") != std::string::npos)
                return true;
        return false;
    }

    // A member, so that it lives through the whole test and keeps the boxes in the order they
    // came.
    CInformed answers;
};

// The numbers are not in sorted order and two of the names have letters outside ASCII, so both a
// mix-up between rows and a wrong text encoding would show.
const std::vector<SCompetitor> kThree = {
    {"12", "Aino", "Virtanen", "Rok Junior"},
    {"7", "Pekka", "Mäkelä", "KZ2"},
    {"31", "Öljy", "Ärjä", "X30"},
};

} // namespace

TEST_F(CJudgementFormTest, ThreeSelectedRowsGiveThreeFormsWithTheLiveRunsHeader)
{
    ShowAndSelect(kThree);
    // Has to exist before the print call, whose jobs it collects.
    CHeaderRecorder recorder;
    app().printJudgementForm();
    ASSERT_EQ(3u, recorder.jobs.size());
    // The jobs are found by the name in their subtitle, because their order follows the result
    // rows and not kThree. With three jobs in all, finding each of the three names also proves
    // that none was printed twice.
    std::map<QString, size_t> bySubtitle;
    for (size_t j = 0; j < recorder.jobs.size(); ++j)
    {
        const CPrintJobRecorder::SJob& job = recorder.jobs[j];
        EXPECT_EQ(QString::fromUtf8(judgement::kTitle), job.texts.title);
        EXPECT_EQ(QString(), job.texts.subTitle2);
        // Compares addresses: the job must point at the live run itself, not at the run on show or
        // a copy.
        EXPECT_EQ(&app().raceState, job.texts.raceState);
        // headers and jobs run in parallel, so the same index belongs to the same printout.
        EXPECT_EQ("Live Cup", Str(recorder.headers[j].name));
        EXPECT_EQ(static_cast<QObject*>(&app()), job.texts.parent);
        EXPECT_EQ(static_cast<QWidget*>(&app()), job.texts.owner);
        ASSERT_EQ(1u, job.calls.size());
        EXPECT_FALSE(job.calls[0].landscape);
        EXPECT_EQ(9, job.calls[0].fontSize);
        bySubtitle[job.texts.subTitle1] = j;
    }
    for (const SCompetitor& c : kThree)
    {
        SCOPED_TRACE(c.Name().toStdString());
        ASSERT_EQ(1u, bySubtitle.count(c.Name()));
        const QString& html = recorder.jobs[bySubtitle[c.Name()]].calls[0].html;
        EXPECT_EQ(judgement::Text(judgement::ExpectedLines(c.number, c.Name(), QString::fromUtf8(c.className))),
              judgement::Text(judgement::ParsedLines(html)));
    }
    EXPECT_TRUE(answers.boxes.isEmpty());
    EXPECT_FALSE(LoggedTemplateError());
}

TEST_F(CJudgementFormTest, TheFormFollowsThePrintSettings)
{
    ShowAndSelect({kThree[0]});
    // Not the 9 that the test above finds without touching the setting, so the value can only come
    // from this control.
    ui().printerFontSize->setValue(13);
    ui().printShowOptions->setChecked(true);
    ui().printPreview->setChecked(true);
    CHeaderRecorder recorder;
    app().printJudgementForm();
    ASSERT_EQ(1u, recorder.jobs.size());
    ASSERT_EQ(1u, recorder.jobs[0].calls.size());
    const CPrintJobRecorder::SCall& call = recorder.jobs[0].calls[0];
    EXPECT_EQ(13, call.fontSize);
    EXPECT_TRUE(call.printDialog);
    EXPECT_TRUE(call.preview);
    // printToPdf is left alone here, so the other options must not switch it on.
    EXPECT_FALSE(call.pdf);
    EXPECT_EQ(app().printerName(), recorder.jobs[0].texts.printerName);
}

TEST_F(CJudgementFormTest, ACompetitorWithoutNumberKeepsTheHashAndTheComma)
{
    // An empty number must not take its punctuation with it: the line stays "#, Ville Numeroton".
    ShowAndSelect({{"", "Ville", "Numeroton", "Rok"}});
    CHeaderRecorder recorder;
    app().printJudgementForm();
    ASSERT_EQ(1u, recorder.jobs.size());
    const QStringList lines = judgement::ParsedLines(recorder.jobs[0].calls.at(0).html);
    EXPECT_TRUE(lines.contains("text|Kilpailija: #, Ville Numeroton")) << lines.join('\n').toStdString();
}

TEST_F(CJudgementFormTest, NoSelectedRowShowsTheMessageOnceAndPrintsNothing)
{
    ShowAndSelect(kThree);
    // The rows stay on show and only the selection goes, so the message must depend on the
    // selection and not on an empty result list.
    ui().selectedResult->GetTableView()->clearSelection();
    CHeaderRecorder recorder;
    app().printJudgementForm();
    EXPECT_TRUE(recorder.jobs.empty());
    // The whole list is compared, so a second box would fail too. Nothing stands before the bar
    // because the box has no title.
    EXPECT_EQ(QStringList{"|" + QString::fromUtf8(judgement::kNoRowMessage)}, answers.boxes);
    EXPECT_FALSE(LoggedTemplateError());
}

TEST_F(CJudgementFormTest, NamesWithATabOrMarkupPrintAsText)
{
    // The surname "<b>" is the sharp case: put into the HTML unescaped it would be read as a tag
    // and vanish from the parsed text. The tab must come through inside the first name.
    ShowAndSelect({{"5", "Ann\tMarie", "Lee", "Rok"}, {"6", "O\"Brien", "<b>", "A&B <i>"}});
    CHeaderRecorder recorder;
    app().printJudgementForm();
    ASSERT_EQ(2u, recorder.jobs.size());
    std::map<QString, QString> htmlBySubtitle;
    for (const CPrintJobRecorder::SJob& job : recorder.jobs)
        htmlBySubtitle[job.texts.subTitle1] = job.calls.at(0).html;
    // The subtitle is plain text, so it holds the name as typed, without HTML escapes.
    ASSERT_EQ(1u, htmlBySubtitle.count("Ann\tMarie Lee"));
    ASSERT_EQ(1u, htmlBySubtitle.count("O\"Brien <b>"));
    EXPECT_EQ(judgement::Text(judgement::ExpectedLines("5", "Ann\tMarie Lee", "Rok")),
              judgement::Text(judgement::ParsedLines(htmlBySubtitle["Ann\tMarie Lee"])));
    EXPECT_EQ(judgement::Text(judgement::ExpectedLines("6", "O\"Brien <b>", "A&B <i>")),
              judgement::Text(judgement::ParsedLines(htmlBySubtitle["O\"Brien <b>"])));
    EXPECT_FALSE(LoggedTemplateError());
}

TEST_F(CJudgementFormTest, PdfFormsHoldEveryHeadingAndItemWithTheirLetters)
{
    ShowAndSelect(kThree);
    // No recorder in this test, so that the print goes all the way to files.
    ui().printToPdf->setChecked(true);
    app().printJudgementForm();
    const QStringList pdfs = Pdfs();
    ASSERT_EQ(3, pdfs.size());
    // Filled only from PDFs whose text has a competitor's own line, so the order of the files does
    // not matter.
    std::map<QString, QString> textByName;
    for (const QString& pdf : pdfs)
    {
        SCOPED_TRACE(pdf.toStdString());
        // The form runs over two A4 pages at the usual font sizes, under the page header.
        ASSERT_GE(PdfPages(pdf), 1);
        // All pages in drawing order, so that a cell's wrapped lines stay together; no-break
        // spaces and line ends read as one space.
        QString text = QString::fromStdString(printkit::RunTool("pdftotext", {"-raw", "-enc", "UTF-8", pdf, "-"}));
        text.replace(QChar(0xa0), ' ');
        text = text.simplified();
        EXPECT_TRUE(text.contains(QString::fromUtf8(judgement::kTitle))) << text.toStdString();
        EXPECT_TRUE(text.contains("Live Cup")) << text.toStdString();
        EXPECT_TRUE(text.contains("Kilpailijan tiedot"));
        for (const judgement::SSection& section : judgement::Sections())
        {
            EXPECT_TRUE(text.contains(QString::fromUtf8(section.heading))) << section.heading;
            for (const auto& items : section.lines)
                for (const char* item : items)
                    EXPECT_TRUE(text.contains("(___) " + QString::fromUtf8(item))) << item << "\n"
                                                                                    << text.toStdString();
        }
        for (const SCompetitor& c : kThree)
            if (text.contains("Kilpailija: #" + QString(c.number) + ", " + c.Name()))
                textByName[c.Name()] = text;
    }
    for (const SCompetitor& c : kThree)
    {
        SCOPED_TRACE(c.Name().toStdString());
        // Stops before the lookup below, as operator[] would quietly add an empty text for a name
        // that no PDF held.
        ASSERT_EQ(1u, textByName.count(c.Name()));
        EXPECT_TRUE(textByName[c.Name()].contains("Luokka: " + QString::fromUtf8(c.className)));
    }
}
