// The print script: its two built-ins through the print-job recorder and the dialog seam, the
// names it does not know, the file reader, and the judgement-form template run in it and read
// back by Python's html.parser.
#include "timing/printing/CPrintScript.h"
#include "common/base/CStream.h"
#include "common/base/CStringArray.h"
#include "common/database/CRows.h"
#include "common/feeds/CRaceScript.h"
#include "common/web/CWebSession.h"
#include "tests/timing/JudgementFormKit.h"
#include "timing/printing/PrintJobs.h"

#include <QWidget>

#include <string>
#include <vector>

using namespace printkit;

namespace
{

// The print dialogs' answers, also keeping every information box.
class CInformed : public CPrintAnswers
{
public:
    // Each box is appended to a list, so a test can check how many boxes came up as well as what
    // they said.
    void information(QWidget* parent, const QString& title, const QString& text) override
    {
        boxes.push_back({parent, title, text});
    }
    struct SBox
    {
        // Kept only to be compared with an expected address; nothing here dereferences it.
        QWidget* parent;
        QString title;
        QString text;
    };
    std::vector<SBox> boxes;
};

// The outcome of one load and run. When the text does not load, ran stays false and output stays
// empty, and only errors tells what happened.
struct SRun
{
    bool loaded = false;
    bool ran = false;
    std::string output;
    std::vector<std::string> errors;
    // Looks for the part inside each message, so a test need not know the wording around it. With
    // no errors it gives false.
    bool HasError(const std::string& part) const
    {
        for (const std::string& error : errors)
            if (error.find(part) != std::string::npos)
                return true;
        return false;
    }
};

// Puts one message on each line for the failure output of an assertion; no messages give an empty
// string.
std::string Joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& line : lines)
        out += line + "\n";
    return out;
}

// The keys are the column names a script asks for, as in column('rows', 0, 'name_fs'). The number
// is held as text, so a row can also have an empty one.
CRow Competitor(const char* number, const char* name, const char* className)
{
    CRow row;
    row["number"] = CVariant(CString(number));
    row["name_fs"] = CVariant(CString(name));
    row["class"] = CVariant(CString(className));
    return row;
}

// GoogleTest builds a new fixture for each test, so jobs and boxes start out empty. A test that
// loops over cases has to clear them itself before it counts.
class CPrintScriptTest : public CPrintTest
{
protected:
    // The text loaded and run once in the script, with the rows as the session's dataset "rows".
    SRun Run(CScriptHtml& script, const CString& text, const CRows& rows = CRows())
    {
        SRun run;
        run.loaded = script.Load(text);
        // A text that fails to load is not run, but its errors are still gathered below.
        if (run.loaded)
        {
            // The session lives only inside this block, while the script may outlive it. The rows
            // must be in the session before Run, because the script reads them from there.
            CWebSession session{CString()};
            script.SetSession(&session);
            session.datasets[CString("rows")] = rows;
            CStream out;
            run.ran = script.Run(out);
            run.output = out.toString().c_str();
            // The session is destroyed at the closing brace. Without this call the script would be
            // left pointing at a dead object.
            script.SetSession(nullptr);
        }
        CStringArray errors;
        script.GetErrors(errors);
        for (unsigned i = 0; i < errors.count; ++i)
            run.errors.push_back(errors.data[i].c_str());
        return run;
    }
    // Uses the fixture's own script, so several calls in one test run in the same script object.
    SRun Run(const char* text, const CRows& rows = CRows()) { return Run(script, CString(text), rows); }

    // The template from the program's resources.
    CString Template()
    {
        CByteArray bytes;
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and does not
        // compile in a function that returns a CString.
        EXPECT_TRUE(readFileBytes(bytes, CString(":/templates/penalty.script")));
        return CString(bytes);
    }

    // race and noServer must stay declared above script: members are built in this order and
    // destroyed in reverse, and script takes the addresses of both.
    CRaceState race;
    const CString noServer;
    CPrintScript script{&race, &noServer, &noServer};
    // Neither the recorder nor the answers is handed to a script. Jobs and boxes are expected to
    // reach them all the same, also from scripts that a test builds for itself.
    CPrintJobRecorder recorder;
    CInformed answers;
};

} // namespace

TEST_F(CPrintScriptTest, RaceAndDatabaseFunctionsAreNotDefinedInAPrintScript)
{
    const char* names[] = {"getRaceState", "getRunName", "database", "databaseQuery"};
    for (const char* name : names)
    {
        SCOPED_TRACE(name);
        const std::string call = std::string(name) + "('competitors', 'found');";
        const std::string undefined = std::string("Function '") + name + "' not defined";
        // A new script for each name, so an error reported for one name cannot be taken for the
        // next one's.
        CPrintScript print(&race, &noServer, &noServer);
        const SRun printed = Run(print, CString(call.c_str()));
        EXPECT_TRUE(printed.HasError(undefined)) << Joined(printed.errors);
        // A race script over the same run knows every one of them.
        CRaceScript plain(nullptr, &race, &noServer, &noServer);
        const SRun known = Run(plain, CString(call.c_str()));
        // Only the "not defined" message is ruled out. The arguments are the same for all four
        // names and need not suit them, so a call may still fail in some other way.
        EXPECT_FALSE(known.HasError(undefined)) << Joined(known.errors);
    }
}

TEST_F(CPrintScriptTest, PageFunctionsStillWorkInAPrintScript)
{
    CRows rows;
    rows.Append(Competitor("7", "Aino", "Rok"));
    // Values standing side by side are written one after another: the row count 1, the name from
    // row 0 and the encoded tag, with colons between them.
    const SRun run = Run("rowcount('rows') ':' column('rows', 0, 'name_fs') ':' htmlEncode('<b>')", rows);
    EXPECT_TRUE(run.errors.empty()) << Joined(run.errors);
    EXPECT_EQ("1:Aino:&lt;b&gt;", run.output);
}

TEST_F(CPrintScriptTest, PrinterTakesTitleSubtitleAndThirdTextByTheirCount)
{
    // Missing texts come out empty, a fifth argument is dropped without an error, and a call with
    // no arguments still makes one job, with an empty document.
    struct
    {
        const char* call;
        const char* html;
        const char* title;
        const char* subTitle1;
        const char* subTitle2;
    } cases[] = {
        {"printer('<p>doc</p>');", "<p>doc</p>", "", "", ""},
        {"printer('doc', 'Title');", "doc", "Title", "", ""},
        {"printer('doc', 'Title', 'Sub');", "doc", "Title", "Sub", ""},
        {"printer('doc', 'Title', 'Sub', 'Third');", "doc", "Title", "Sub", "Third"},
        {"printer('doc', 'Title', 'Sub', 'Third', 'Fifth');", "doc", "Title", "Sub", "Third"},
        {"printer();", "", "", "", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.call);
        // The recorder keeps collecting across the loop; without this the second case would find
        // two jobs.
        recorder.jobs.clear();
        const SRun run = Run(c.call);
        EXPECT_TRUE(run.errors.empty()) << Joined(run.errors);
        // Fatal, because the next line indexes the first job.
        ASSERT_EQ(1u, recorder.jobs.size());
        const CPrintJobRecorder::SJob& job = recorder.jobs[0];
        EXPECT_EQ(QString(c.title), job.texts.title);
        EXPECT_EQ(QString(c.subTitle1), job.texts.subTitle1);
        EXPECT_EQ(QString(c.subTitle2), job.texts.subTitle2);
        ASSERT_EQ(1u, job.calls.size());
        EXPECT_EQ(QString(c.html), job.calls[0].html);
    }
}

TEST_F(CPrintScriptTest, PrinterPrintsPortraitWithTheScriptsContextAndSwitches)
{
    QWidget window;
    // Each switch is on alone once, so two that were swapped would show, and then all three are on
    // together. The font size differs in every case, so a fixed size would fail, and it also names
    // the case in the trace.
    struct
    {
        bool showOptions, preview, pdf;
        int fontSize;
    } cases[] = {{false, false, false, 9}, {true, false, false, 11}, {false, true, false, 8}, {false, false, true, 14},
                 {true, true, true, 10}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.fontSize);
        recorder.jobs.clear();
        CPrintScript print(&race, &noServer, &noServer);
        print.parentWindow = &window;
        print.owner = &window;
        print.printerName = "office";
        print.showOptions = c.showOptions;
        print.preview = c.preview;
        print.pdf = c.pdf;
        print.fontSize = c.fontSize;
        Run(print, CString("printer('doc', 'T');"));
        ASSERT_EQ(1u, recorder.jobs.size());
        const CPrintJobRecorder::SJob& job = recorder.jobs[0];
        EXPECT_EQ(&window, job.texts.parent);
        EXPECT_EQ(&window, job.texts.owner);
        EXPECT_EQ(&race, job.texts.raceState);
        EXPECT_EQ(QString("office"), job.texts.printerName);
        ASSERT_EQ(1u, job.calls.size());
        const CPrintJobRecorder::SCall& call = job.calls[0];
        // Stays false even in the cases with pdf on: that switch arrives as call.pdf and does not
        // turn the job into one that returns PDF data.
        EXPECT_FALSE(call.toPdfData);
        EXPECT_FALSE(call.landscape);
        EXPECT_EQ(c.showOptions, call.printDialog);
        EXPECT_EQ(c.preview, call.preview);
        EXPECT_EQ(c.pdf, call.pdf);
        EXPECT_EQ(c.fontSize, call.fontSize);
    }
}

// With a null race state the name itself is unknown to the script, so the call ends in an error
// and no job is started.
TEST_F(CPrintScriptTest, PrinterWithoutARaceStateIsNotDefined)
{
    CPrintScript print(nullptr, &noServer, &noServer);
    const SRun run = Run(print, CString("printer('doc', 'T');"));
    EXPECT_TRUE(run.HasError("Function 'printer' not defined")) << Joined(run.errors);
    EXPECT_TRUE(recorder.jobs.empty());
    // The message box needs no race.
    Run(print, CString("messagebox('hello');"));
    EXPECT_EQ(1u, answers.boxes.size());
}

TEST_F(CPrintScriptTest, NamesAreMatchedExactly)
{
    // Two names differ in case, one is longer than a built-in and one is only the beginning of
    // one, so neither case folding nor prefix matching would pass.
    const char* names[] = {"Printer", "MessageBox", "printers", "message"};
    for (const char* name : names)
    {
        SCOPED_TRACE(name);
        const SRun run = Run((std::string(name) + "('doc');").c_str());
        EXPECT_TRUE(run.HasError(std::string("Function '") + name + "' not defined")) << Joined(run.errors);
    }
    EXPECT_TRUE(recorder.jobs.empty());
    EXPECT_TRUE(answers.boxes.empty());
}

TEST_F(CPrintScriptTest, MessageboxShowsTheTextUnchangedInAnInformationBoxWithoutTitle)
{
    // The texts hold UTF-8 characters of two, three and four bytes; the emoji becomes a surrogate
    // pair in a QString.
    const char* texts[] = {"Valitse vähintään yksi rivi", "Ωmega € 😀", "plain"};
    for (const char* text : texts)
    {
        SCOPED_TRACE(text);
        answers.boxes.clear();
        const SRun run = Run((std::string("messagebox('") + text + "');").c_str());
        EXPECT_TRUE(run.errors.empty()) << Joined(run.errors);
        ASSERT_EQ(1u, answers.boxes.size());
        // No parentWindow was set on the fixture's script, so the box is expected to have no
        // parent.
        EXPECT_EQ(nullptr, answers.boxes[0].parent);
        // Qt compares a null and an empty string as equal, so either passes as no title.
        EXPECT_EQ(QString(), answers.boxes[0].title);
        EXPECT_EQ(QString::fromUtf8(text), answers.boxes[0].text);
    }
}

TEST_F(CPrintScriptTest, NeitherBuiltInWritesToTheOutput)
{
    // The two marks enclose both calls, so a return value written to the output would show up
    // between them.
    const SRun run = Run("'<' messagebox('m') printer('doc', 'T') '>'");
    EXPECT_TRUE(run.ran);
    EXPECT_TRUE(run.errors.empty()) << Joined(run.errors);
    EXPECT_EQ("<>", run.output);
    EXPECT_EQ(1u, recorder.jobs.size());
    EXPECT_EQ(1u, answers.boxes.size());
}

TEST_F(CPrintScriptTest, ATabInTheTextsPrintsAsTextNotAsBase64)
{
    // base64decode gives "a\tb<i>" and "Ann\tLee": bytes holding a control character.
    const SRun run = Run("$doc = base64decode('YQliPGk+'); $name = base64decode('QW5uCUxlZQ==');"
                         "printer($doc, $name, $name, $name); messagebox($name);");
    EXPECT_TRUE(run.errors.empty()) << Joined(run.errors);
    ASSERT_EQ(1u, recorder.jobs.size());
    EXPECT_EQ(QString("a\tb<i>"), recorder.jobs[0].calls.at(0).html);
    // The tab has to arrive as a tab. If the bytes were turned into text as base64, the title
    // would read QW5uCUxlZQ== instead.
    EXPECT_EQ(QString("Ann\tLee"), recorder.jobs[0].texts.title);
    EXPECT_EQ(QString("Ann\tLee"), recorder.jobs[0].texts.subTitle1);
    EXPECT_EQ(QString("Ann\tLee"), recorder.jobs[0].texts.subTitle2);
    ASSERT_EQ(1u, answers.boxes.size());
    EXPECT_EQ(QString("Ann\tLee"), answers.boxes[0].text);
}

TEST_F(CPrintScriptTest, ReadFileBytesReadsFilesAndResourcesAndLeavesOutAloneOnFailure)
{
    const QString path = root.path() + "/form.script";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The length is given because of the zero byte: two bytes for ä, the zero and the b make 4,
    // and a write up to the terminator would stop after ä.
    file.write("ä\0b", 4);
    file.close();

    CByteArray out;
    // Filled beforehand, so the comparison below shows that reading replaces the old content and
    // does not append to it.
    out = "kept";
    EXPECT_TRUE(readFileBytes(out, toCString(path)));
    EXPECT_EQ(CByteArray("\xc3\xa4\0b", 4), out);

    // A file that does not exist, a resource that does not exist, and a directory, which exists
    // but cannot be read as a file.
    const QString missing[] = {root.path() + "/nothing.script", ":/templates/nothing.script", root.path()};
    for (const QString& name : missing)
    {
        SCOPED_TRACE(name.toStdString());
        CByteArray untouched;
        untouched = "kept";
        EXPECT_FALSE(readFileBytes(untouched, toCString(name)));
        EXPECT_EQ(CByteArray("kept", 4), untouched);
    }

    CByteArray resource;
    ASSERT_TRUE(readFileBytes(resource, CString(":/templates/penalty.script")));
    EXPECT_TRUE(CString(resource).Contains(CString(judgement::kTitle)));
}

TEST_F(CPrintScriptTest, TemplateWithoutRowsShowsItsMessageOnceAndPrintsNothing)
{
    // No rows are passed, so the dataset "rows" is there but empty.
    const SRun run = Run(script, Template());
    ASSERT_TRUE(run.loaded);
    EXPECT_TRUE(run.errors.empty()) << Joined(run.errors);
    EXPECT_TRUE(recorder.jobs.empty());
    ASSERT_EQ(1u, answers.boxes.size());
    EXPECT_EQ(QString::fromUtf8(judgement::kNoRowMessage), answers.boxes[0].text);
    EXPECT_EQ(QString(), answers.boxes[0].title);
}

TEST_F(CPrintScriptTest, TemplatePrintsOneFormPerRowAsTheTableHasIt)
{
    // The second row has an empty number and non-ASCII letters; the third has a quote, a tag and
    // an ampersand, which would break the markup if the template put them in unencoded.
    CRows rows;
    rows.Append(Competitor("12", "Aino Virtanen", "Rok Junior"));
    rows.Append(Competitor("", "Pekka Mäkelä", "KZ2"));
    rows.Append(Competitor("3", "O\"Brien <b>", "A&B"));
    const SRun run = Run(script, Template(), rows);
    ASSERT_TRUE(run.loaded);
    EXPECT_TRUE(run.errors.empty()) << Joined(run.errors);
    EXPECT_TRUE(answers.boxes.empty());
    // Fatal, because the loop below indexes three jobs; they must come in the order of the rows.
    ASSERT_EQ(3u, recorder.jobs.size());
    const char* expected[][3] = {{"12", "Aino Virtanen", "Rok Junior"},
                                 {"", "Pekka Mäkelä", "KZ2"},
                                 {"3", "O\"Brien <b>", "A&B"}};
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        const CPrintJobRecorder::SJob& job = recorder.jobs[i];
        EXPECT_EQ(QString::fromUtf8(judgement::kTitle), job.texts.title);
        // The subtitle is the plain name, not the encoded one: the third job has O"Brien <b> here,
        // just as the row holds it.
        EXPECT_EQ(QString::fromUtf8(expected[i][1]), job.texts.subTitle1);
        EXPECT_EQ(QString(), job.texts.subTitle2);
        ASSERT_EQ(1u, job.calls.size());
        const QString& html = job.calls[0].html;
        EXPECT_TRUE(html.startsWith("<!DOCTYPE html>\n<html><head>")) << html.toStdString();
        // Compares the text lines parsed back out of the page, not the markup, so an encoded
        // A&amp;B has to come back as A&B.
        EXPECT_EQ(judgement::Text(judgement::ExpectedLines(QString::fromUtf8(expected[i][0]), QString::fromUtf8(expected[i][1]),
                                           QString::fromUtf8(expected[i][2]))),
              judgement::Text(judgement::ParsedLines(html)));
    }
}
