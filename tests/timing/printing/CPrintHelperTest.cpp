// The print helper: titles, file names, the slice arithmetic, the built-in header and footer,
// and what reaches a PDF file, PDF bytes and a CUPS queue, read back by poppler's tools.
#include "common/widgets/CTableEditor.h"
#include "tests/timing/PrintTestKit.h"
#include "timing/printing/PrintJobs.h"

#include <QRegularExpression>
#include <QPageLayout>
#include <QTextDocument>

#include <algorithm>

#include <sys/file.h>
#include <unistd.h>

using namespace printkit;

namespace
{
// One row of the title table: the race fields, the caller's title and first subtitle, and the
// three lines expected from them. The strings must not be null, as they are turned into CString
// and std::string.
struct STitleCase
{
    const char* name;
    const char* runName;
    int kind;
    const char* runTypeName;
    const char* group;
    const char* heat;
    const char* title;
    const char* subTitle1;
    const char* line0, *line1, *line2;
};

// The parts are taken in the order run name, title, first subtitle, run type, group, heat, and
// empty ones are dropped except the title. With parts p0, p1 and so on, two give p1 and p0; three
// add p2 as the last line; four give p1, p0, p2 / p3; five give p1 / p2, p0, p3 / p4; six give p2
// / p3, p0 / p1, p4 / p5. For "final heat" the parts are Results, Final and A-Final, so the lines
// are Final, Results and A-Final.
const STitleCase kTitleCases[] = {
    {"only the title", "", 8, "", "", "", "Results", "", "Results", "", ""},
    {"empty title alone", "", 8, "", "", "", "", "", "", "", ""},
    {"run name and title", "Sunday Cup", 8, "", "", "", "Results", "", "Results", "Sunday Cup", ""},
    {"three parts", "Cup", 8, "", "", "", "Results", "Lap times", "Results", "Cup", "Lap times"},
    {"four parts", "Cup", 0, "", "", "", "Results", "Lap times", "Results", "Cup", "Lap times / Practise"},
    {"five parts", "Cup", 1, "", "Juniors", "", "Results", "Lap times", "Results / Lap times", "Cup",
     "Qualifying practise / Juniors"},
    {"six parts, heat of kind 2", "Cup", 2, "", "Juniors", "B", "Results", "Lap times",
     "Lap times / Qualifying heat", "Cup / Results", "Juniors / Heat B"},
    {"final heat", "", 3, "", "", "A", "Results", "", "Final", "Results", "A-Final"},
    {"other kind's heat is a group", "", 5, "", "", "B", "Results", "", "Qualifying heats", "Results", "Group B"},
    {"run type name wins over the kind", "", 3, "Sprint", "", "", "Grid", "", "Sprint", "Grid", ""},
    {"semifinal", "", 4, "", "", "", "T", "", "Semifinal", "T", ""},
    {"championship", "", 6, "", "", "", "T", "", "Championship", "T", ""},
    {"constructors", "", 7, "", "", "", "T", "", "Constructors", "T", ""},
    {"unknown kind's heat", "", 8, "", "", "C", "T", "", "Group C", "T", ""},
};

// Writes all five race fields that go into the title lines, so no value of an earlier case
// remains. Kind 8 is used in the tables for a kind that has no text of its own.
void SetRace(CRaceState& state, const char* runName, int kind, const char* runTypeName, const char* group,
             const char* heat)
{
    state.name = CString(runName);
    state.runType.type = kind;
    state.runType.name = CString(runTypeName);
    state.group = CString(group);
    state.heat = CString(heat);
}

// Adds nothing to the base fixture; it gives these tests their own suite name.
class CPrintHelperTest : public CPrintTest
{
};

} // namespace

TEST_F(CPrintHelperTest, TitleLinesDistributeTheRaceAndCallerParts)
{
    for (const STitleCase& c : kTitleCases)
    {
        SCOPED_TRACE(c.name);
        CRaceState state;
        SetRace(state, c.runName, c.kind, c.runTypeName, c.group, c.heat);
        // The last text appears in none of the expected lines, so a helper that put the caller's
        // second subtitle into them would fail.
        CPrintHelper helper(nullptr, nullptr, &state, QString(), c.title, c.subTitle1, "never used");
        // Compared as std::string, which gtest prints as readable text when a check fails.
        EXPECT_EQ(std::string(c.line0), helper.titleLine().toStdString());
        EXPECT_EQ(std::string(c.line1), helper.subTitle1Line().toStdString());
        EXPECT_EQ(std::string(c.line2), helper.subTitle2Line().toStdString());
    }
}

TEST_F(CPrintHelperTest, EmptyTitleLineTakesTheRunTitleWhenPrinting)
{
    CRaceState state;
    SetRace(state, "Cup", 8, "", "2", "");
    // The run name, the empty caller title and the group: the title line is the empty title.
    CPrintHelper helper(nullptr, nullptr, &state, QString(), QString(), QString(), QString());
    // Checked before printing because the print changes the line: empty until then, and the run
    // title "Cup / #2" afterwards, where the group "2" is written as "#2".
    ASSERT_EQ(QString(), helper.titleLine());
    CString name;
    CByteArray pdf;
    ASSERT_TRUE(helper.printToPdfData(false, 10, "<p>body</p>", name, pdf));
    EXPECT_EQ(QString("Cup / #2"), helper.titleLine());
}

// Needs no fixture, as makeFileName is static and depends on its arguments alone.
TEST(CPrintHelperFileName, JoinsTheNonEmptyPartsAndReplacesSlashes)
{
    struct
    {
        const char* stamp, *a, *b, *c, *expected;
    } cases[] = {
        {"2026-05-01_101500", "Results", "Cup", "Heat A", "2026-05-01_101500_Results_Cup_Heat A"},
        {"2026-05-01_101500", "", "Cup", "", "2026-05-01_101500_Cup"},
        {"", "", "", "Heat", "Heat"},
        {"", "", "", "", ""},
        {"s", "a/b", "c\\d", "e:f", "s_a_b_c_d_e:f"},
        {"", "Results", "", "Juniors", "Results_Juniors"},
    };
    // An empty part leaves no doubled underscore: the stamp, "", "Cup" and "" give the stamp, one
    // underscore and "Cup". Both kinds of slash become an underscore, while the colon in "e:f" is
    // kept at this stage.
    for (const auto& c : cases)
        EXPECT_EQ(QString(c.expected), CPrintHelper::makeFileName(c.stamp, c.a, c.b, c.c)) << c.expected;
}

TEST(CPrintHelperSlices, EachPageRepeatsTheLastTwentyPixelsOfTheOneBefore)
{
    // Each slice starts 1000 - 20 = 980 pixels below the one before, and slices go on as long as
    // the start lies above the content's end. Height 980 needs one slice and 981 a second, so
    // content of 981 to 1000 pixels takes two slices although it would fit one body. Height 1960
    // gives two, 1961 three, and 0 none.
    const int body = 1000;
    struct
    {
        int height;
        QVector<int> tops;
    } cases[] = {
        {1, {0}},
        {body - 20, {0}},
        {body - 19, {0, 980}},
        {body, {0, 980}},
        {2 * body - 40, {0, 980}},
        {2 * body - 39, {0, 980, 1960}},
        {3 * body - 60, {0, 980, 1960}},
        {0, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.tops, CPrintHelper::sliceTops(500, c.height, 500, body)) << c.height;
    // With a body of 20 pixels the step would be 0 and the slices would never move on, so the
    // answer is no slices at all.
    EXPECT_TRUE(CPrintHelper::sliceTops(500, 100, 500, 20).isEmpty());
    // A body of 21 pixels moves on one pixel a page.
    EXPECT_EQ(QVector<int>({0, 1, 2, 3, 4}), CPrintHelper::sliceTops(500, 5, 500, 21));
}

TEST_F(CPrintHelperTest, SponsorTablesHoldTheExistingLogosInTheirRows)
{
    // A wide, a square, an unreadable and a tall logo. Number 3 is left out on purpose: a missing
    // file must give no cell, while the unreadable number 4 still gets one.
    Sponsor(1, 200, 100);
    Sponsor(2, 100, 100);
    NotAPicture(4);
    Sponsor(5, 100, 200);
    CRaceState state;
    CPrintHelper helper(nullptr, nullptr, &state, QString(), "T", QString(), QString());
    // The markup of one logo cell. A picture wider than high is limited by its width, any other,
    // the unreadable one included, by its height, so a logo stays within 80 in both directions.
    auto cell = [this](int n, const char* size) {
        return "<td align=center valign=middle bgcolor=white><table bgcolor=white><tr><td align=center>"
               "<img src='" +
               SponsorPath(n) + "' alt='logo' " + size + "></td></tr></table></td>";
    };
    // The range 0 to 5 covers logos 1 to 5: the first bound is excluded and the second included.
    EXPECT_EQ("<table width=100%><tr>" + cell(1, "width='80'") + cell(2, "height='80'") + cell(4, "height='80'") +
                  cell(5, "height='80'") + "</tr></table>",
              helper.sponsorTable(0, 5, 80, false));
    // With none of the logos 6 to 15 present the result is an empty string and not a table without
    // cells.
    EXPECT_EQ(QString(), helper.sponsorTable(5, 15, 80, true));

    struct
    {
        // The footer splits its logos into two rows, and the first row takes the odd one: 7 become
        // 4 and 3.
        int logos;
        std::vector<int> rows;
    } footers[] = {{6, {3, 3}}, {7, {4, 3}}, {10, {5, 5}}};
    for (const auto& f : footers)
    {
        SCOPED_TRACE(f.logos);
        // Clears the whole footer range first, so the number of logos does not depend on the case
        // before.
        for (int n = 6; n <= 15; ++n)
            QFile::remove(SponsorPath(n));
        for (int n = 6; n < 6 + f.logos; ++n)
            Sponsor(n, 120, 60);
        QString expected = "<table border=1 width=100%><tr>";
        int n = 6;
        // The logo number runs on from one row to the next, so the second row continues where the
        // first stopped.
        for (size_t row = 0; row < f.rows.size(); ++row)
        {
            if (row > 0)
                expected += "</tr><tr>";
            for (int i = 0; i < f.rows[row]; ++i)
                expected += cell(n++, "width='80'");
        }
        expected += "</tr></table>";
        EXPECT_EQ(expected, helper.sponsorTable(5, 15, 80, true));
    }
}

TEST_F(CPrintHelperTest, HeaderAndFooterAreTheBuiltInTextsWithEscapedFields)
{
    // The organizer and the track hold characters that mean something in HTML. They must come out
    // as entities, or "<Sons>" would be taken for a tag and vanish from the page.
    setSetting("organizerName", "Smith & <Sons>");
    Sponsor(1, 200, 100);
    Sponsor(6, 100, 100);
    CRaceState state;
    state.track = CString("Ring <North>");
    state.length = CString("1200");
    const QString headerLogo = "<table width=100%><tr><td align=center valign=middle bgcolor=white><table "
                               "bgcolor=white><tr><td align=center><img src='" +
                               SponsorPath(1) + "' alt='logo' width='80'></td></tr></table></td></tr></table>";
    const QString footerLogo = "<table border=1 width=100%><tr><td align=center valign=middle bgcolor=white><table "
                               "bgcolor=white><tr><td align=center><img src='" +
                               SponsorPath(6) + "' alt='logo' height='80'></td></tr></table></td></tr></table>";
    // Each case's parts give the title line "Results" and the two subtitle lines shown.
    struct
    {
        const char* runName;
        const char* title;
        const char* subTitle1;
        const char* runTypeName;
        const char* subtitles;
    } cases[] = {
        {"", "Results", "", "", ""},
        {"Lap times", "Results", "", "", "<font size=+2>Lap times</font><br>"},
        {"Lap times", "Results", "Class <125cc & up", "",
         "<font size=+2>Lap times<br> Class &lt;125cc &amp; up</font><br>"},
        {"", "", "Results", "Juniors", "<font size=+2>Juniors</font><br>"},
    };
    // In the last case the empty title still counts as a part. The parts are "", "Results" and
    // "Juniors", so the title line is "Results", the first subtitle is empty and the second is
    // "Juniors", with no line break before it.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.subtitles);
        state.name = CString(c.runName);
        state.runType.name = CString(c.runTypeName);
        CPrintHelper helper(nullptr, nullptr, &state, QString(), c.title, c.subTitle1, QString());
        ASSERT_EQ(QString("Results"), helper.titleLine());
        QString header = helper.headerHtml();
        // The print time differs from run to run, so it is swapped for a fixed word. The pattern
        // also checks the format: a time in another form would stay and fail the comparison.
        header.replace(QRegularExpression("Printed: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d"), "Printed: NOW");
        EXPECT_EQ("\n<!-- header begin -->\n<table width=100%>\n<tr><td align=center><font size=+2><hr "
                  "style='height:3px'><table><tr><td valign=middle align=center width=100%>Smith &amp; "
                  "&lt;Sons&gt;<br>Results</td><td valign=middle width=10%>" +
                      headerLogo +
                      "</td></tr></table></font></td></tr><tr><td colspan=2><hr "
                      "style='height:3px'></td></tr>\n<tr><td valign='middle' align='center' width=100%><font "
                      "size=+1>" +
                      QString(c.subtitles) +
                      "Printed: NOW</font></td></tr>\n<tr><td colspan=2><hr></td></tr>\n</table>\n<!-- "
                      "header end-->\n",
                  header);
    }
    // Clears what the last case left in the state, so the helper for the footer starts from the
    // plain title.
    state.name = CString();
    state.runType.name = CString();
    CPrintHelper helper(nullptr, nullptr, &state, QString(), "Results", QString(), QString());
    QString footer = helper.footerHtml();
    footer.replace(QRegularExpression("\\d{4}-\\d\\d-\\d\\d"), "TODAY");
    EXPECT_EQ("\n<!-- footer begin -->\n<table border=0 width=100%>\n<tr><td align=center colspan=3><nobr>\n" +
                  footerLogo +
                  "<hr style='height:3px'></nobr></td></tr>\n<tr><td>\nTrack: Ring &lt;North&gt;, length "
                  "1200m<br> </td><td align='center' valign='middle'>TODAY</td></tr>\n</table>\n<!-- footer "
                  "end-->\n",
              footer);
    // The length is shown when it is a number above zero. For zero, text, an empty string or a
    // negative number the footer shows the track name alone.
    for (const char* length : {"0", "abc", "", "-5"})
    {
        // The state changes while the helper lives, so the helper has to read it on each
        // footerHtml call and may not keep a copy from its constructor.
        state.length = CString(length);
        EXPECT_TRUE(helper.footerHtml().contains("Track: Ring &lt;North&gt;<br> </td>")) << length;
    }
    // With no track name the whole track entry goes, and its cell holds a blank.
    state.track = CString();
    EXPECT_TRUE(helper.footerHtml().contains("<tr><td>\n </td>"));
}

TEST_F(CPrintHelperTest, PdfPagesCarryHeaderFooterAndBodyOnEveryPage)
{
    setSetting("printFolder", printFolder);
    setSetting("organizerName", "Smith & <Sons>");
    Sponsor(1, 200, 100, Qt::blue);
    Sponsor(2, 100, 100, Qt::green);
    Sponsor(6, 100, 100, Qt::red);
    CRaceState state;
    state.track = CString("Ring");
    state.length = CString("1200");
    struct
    {
        const char* name;
        bool landscape;
        QString html;
        // A page break marker ends a section even when nothing follows it. "BODYTEXT" with a
        // trailing marker makes two pages, and two adjacent markers make an empty page between the
        // two bodies. Such a page still carries header and footer.
        std::vector<bool> bodies; // per page: the body marker is there
    } cases[] = {
        {"one section", false, "<p>BODYTEXT</p>", {true}},
        {"trailing marker", false, "<p>BODYTEXT</p>!!PAGE_BREAK!!", {true, false}},
        {"two adjacent markers", true, "<p>BODYTEXT</p>!!PAGE_BREAK!!!!PAGE_BREAK!!<p>BODYTEXT</p>",
         {true, false, true}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Removes the PDF of the case before, so the count of one below speaks for this case
        // alone.
        for (const QString& old : Pdfs())
            QFile::remove(old);
        CPrintHelper helper(nullptr, nullptr, &state, QString(), "Results", "Lap times", QString());
        CPrintAnswers answers;
        EXPECT_TRUE(helper.printDocument(c.landscape, false, false, true, 10, c.html));
        ASSERT_EQ(1, Pdfs().size());
        const QString pdf = Pdfs()[0];
        EXPECT_EQ(int(c.bodies.size()), PdfPages(pdf));
        // The title in the PDF's document information is a fixed text and not the helper's title
        // "Results".
        EXPECT_EQ("Lapwright", PdfInfo(pdf, "Title"));
        const std::string size = PdfInfo(pdf, "Page size");
        // The size text has to start with the expected numbers: A4 in points, with the sides
        // swapped for landscape. Whatever the tool writes after them is ignored.
        EXPECT_EQ(0u, size.find(c.landscape ? "842 x 595 pts" : "595 x 842 pts")) << size;
        for (size_t page = 0; page < c.bodies.size(); ++page)
        {
            const QString text = PdfPageText(pdf, int(page) + 1);
            EXPECT_TRUE(text.contains("Smith & <Sons>")) << text.toStdString();
            EXPECT_TRUE(text.contains("Results")) << page;
            EXPECT_TRUE(text.contains("Lap times")) << page;
            EXPECT_TRUE(text.contains(QRegularExpression("Printed: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d"))) << page;
            EXPECT_TRUE(text.contains("Track: Ring, length 1200m")) << page;
            EXPECT_EQ(c.bodies[page], text.contains("BODYTEXT")) << page;
        }
        // The logos on every page, the wide one at twice the resolution of the square one.
        const QString list = QString::fromStdString(RunTool("pdfimages", {"-list", pdf}));
        // The first two lines of the listing are the column names and a rule, so the images start
        // at the third.
        QStringList rows = list.split('\n', Qt::SkipEmptyParts).mid(2);
        // Two header logos and one footer logo on each page, empty pages included.
        EXPECT_EQ(int(c.bodies.size()) * 3, rows.size()) << list.toStdString();
        // Columns: page num type width height color comp bpc enc interp object ID x-ppi y-ppi ...
        std::vector<int> widePpi, squarePpi;
        // One element more than there are pages, so the page numbers, which start at 1, can be
        // used as indexes. The two assertions in the loop keep a number outside the range from
        // writing past the end.
        std::vector<int> perPage(c.bodies.size() + 1, 0);
        for (const QString& row : rows)
        {
            const QStringList f = row.simplified().split(' ');
            ASSERT_GE(f.size(), 14);
            const int page = f[0].toInt();
            ASSERT_GE(page, 1);
            ASSERT_LE(page, int(c.bodies.size()));
            ++perPage[size_t(page)];
            (f[3] == "200" ? widePpi : squarePpi).push_back(f[12].toInt());
        }
        for (size_t page = 1; page <= c.bodies.size(); ++page)
            EXPECT_EQ(3, perPage[page]) << page;
        ASSERT_FALSE(widePpi.empty());
        ASSERT_FALSE(squarePpi.empty());
        // The 200 by 100 logo is drawn 80 wide and the square one 80 high, so also 80 wide. That
        // is 200 / 80 = 2.5 pixels a unit against 100 / 80 = 1.25, a ratio of 2.
        for (int wide : widePpi)
            for (int square : squarePpi)
                EXPECT_NEAR(2.0, double(wide) / square, 0.05) << wide << " " << square;
    }
}

TEST_F(CPrintHelperTest, LongSectionsLoseNoLineAcrossPageBreaks)
{
    setSetting("printFolder", printFolder);
    CRaceState state;
    QString html;
    // The "-end" makes each line unique: without it "line-4" would also be found in "line-40". It
    // also shows that the line came out whole.
    for (int i = 1; i <= 400; ++i)
        html += QString("<p>line-%1-end</p>").arg(i);
    CPrintHelper helper(nullptr, nullptr, &state, QString(), "Results", QString(), QString());
    ASSERT_TRUE(helper.printDocument(false, false, false, true, 10, html));
    ASSERT_EQ(1, Pdfs().size());
    const int pages = PdfPages(Pdfs()[0]);
    // Makes sure that the text does cross several page breaks; on a single page the test would
    // prove nothing.
    EXPECT_GT(pages, 3);
    QString all;
    // The pages are joined before the search, so a line may stand on any page, or on two.
    for (int page = 1; page <= pages; ++page)
        all += PdfPageText(Pdfs()[0], page);
    for (int i = 1; i <= 400; ++i)
        EXPECT_TRUE(all.contains(QString("line-%1-end").arg(i))) << i;
}

TEST_F(CPrintHelperTest, FolderTableChoosesTheFolderOrAsks)
{
    const QString configured = root.path() + "/configured";
    const QString remembered = root.path() + "/remembered";
    const QString picked = root.path() + "/picked";
    for (const QString& folder : {configured, remembered, picked})
        QDir().mkpath(folder);
    // Without the print dialog a configured folder wins over a remembered one, and the folder
    // dialog opens when neither is set. With the print dialog the folder is asked for each time,
    // and the remembered folder is then the first choice for the dialog's start, the configured
    // one the second.
    struct
    {
        const char* name;
        bool configuredSet;
        bool rememberedSet;
        bool printDialog;
        const char* asked; // the folder dialog's start, or null for no dialog
        QString used;
    } cases[] = {
        {"nothing set", false, false, false, "", picked},
        {"nothing set, print dialog", false, false, true, "", picked},
        {"remembered", false, true, false, nullptr, remembered},
        {"remembered, print dialog", false, true, true, "remembered", picked},
        {"configured", true, false, false, nullptr, configured},
        {"configured, remembered", true, true, false, nullptr, configured},
        {"configured, print dialog", true, false, true, "configured", picked},
        {"configured and remembered, print dialog", true, true, true, "remembered", picked},
    };
    CRaceState state;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        setSetting("printFolder", c.configuredSet ? configured : QString());
        // The remembered folder belongs to the class and not to a helper, so the pick of one case
        // would reach the next if it were not set here.
        CPrintHelper::setRememberedPdfFolder(c.rememberedSet ? remembered : QString());
        CPrintAnswers answers;
        answers.pickedFolder = picked;
        CPrintHelper helper(nullptr, nullptr, &state, QString(), "Results", QString(), QString());
        EXPECT_TRUE(helper.printDocument(false, c.printDialog, false, true, 10, "<p>x</p>"));
        // The questions are compared with their order: the print dialog comes before the folder
        // dialog.
        std::vector<std::string> expected;
        if (c.printDialog)
            expected.push_back("print dialog");
        if (c.asked)
            expected.push_back("folder Select .PDF folder from '" +
                               (std::string(c.asked).empty() ? std::string()
                                                             : (root.path() + "/" + c.asked).toStdString()) +
                               "'");
        EXPECT_EQ(expected, answers.asked);
        // One PDF in the folder that the case names, so a print that asked correctly but wrote
        // elsewhere fails.
        EXPECT_EQ(1, QDir(c.used).entryList({"*.pdf"}, QDir::Files).size());
        // All three folders are emptied, so a file written to the wrong one cannot be counted in a
        // later case.
        for (const QString& folder : {configured, remembered, picked})
            for (const QString& name : QDir(folder).entryList({"*.pdf"}, QDir::Files))
                QFile::remove(folder + "/" + name);
    }
}

TEST_F(CPrintHelperTest, CancelledFolderGivesFalseAndThePickOutlivesTheHelper)
{
    CRaceState state;
    CPrintAnswers answers;
    {
        answers.pickedFolder = printFolder;
        CPrintHelper helper(nullptr, nullptr, &state, QString(), "Results", QString(), QString());
        EXPECT_TRUE(helper.printDocument(false, false, false, true, 10, "<p>x</p>"));
    }
    // The first helper is gone by now, so the folder must have been kept outside it.
    EXPECT_EQ(printFolder, CPrintHelper::rememberedPdfFolder());
    {
        CPrintHelper helper(nullptr, nullptr, &state, QString(), "Again", QString(), QString());
        EXPECT_TRUE(helper.printDocument(false, false, false, true, 10, "<p>x</p>"));
    }
    EXPECT_EQ(2, Pdfs().size());
    // Two prints but one question: the second print found the folder remembered from the first.
    EXPECT_EQ(1u, answers.asked.size());
    // Paper accepted and printed on the helper's printer (a PDF here), then the folder cancelled.
    answers.pickedFolder = QString();
    answers.acceptPrintDialog = true;
    CPrintHelper helper(nullptr, nullptr, &state, QString(), "Cancelled", QString(), QString());
    // The helper's own printer is turned to a file, so the paper part of the print can be checked
    // without a printer.
    helper.ownPrinter().setOutputFormat(QPrinter::PdfFormat);
    helper.ownPrinter().setOutputFileName(root.path() + "/paper.pdf");
    // Paper and PDF are both asked for. The paper part has run when the folder is cancelled, so
    // false here does not mean that nothing was printed.
    EXPECT_FALSE(helper.printDocument(false, true, false, true, 10, "<p>x</p>"));
    EXPECT_EQ(1, PdfPages(root.path() + "/paper.pdf"));
    // The two PDFs from the start of the test; the cancelled one added none.
    EXPECT_EQ(2, Pdfs().size());
}

TEST_F(CPrintHelperTest, RejectedPrintDialogStillWritesThePdf)
{
    setSetting("printFolder", printFolder);
    CRaceState state;
    CPrintAnswers answers;
    answers.pickedFolder = printFolder;
    CPrintHelper helper(nullptr, nullptr, &state, QString(), "Results", QString(), QString());
    // The second flag asks for the print dialog and the fourth for the PDF. Rejecting the dialog
    // drops the paper alone, and the result is that of the PDF.
    EXPECT_TRUE(helper.printDocument(false, true, false, true, 10, "<p>BODYTEXT</p>"));
    ASSERT_EQ(1, Pdfs().size());
    EXPECT_TRUE(PdfPageText(Pdfs()[0], 1).contains("BODYTEXT"));
    // Without the pdf flag a rejected dialog prints nothing.
    CPrintHelper other(nullptr, nullptr, &state, QString(), "Results", QString(), QString());
    EXPECT_FALSE(other.printDocument(false, true, false, false, 10, "<p>BODYTEXT</p>"));
}

// A list printed as many documents of one title within a second: each keeps its own file.
TEST_F(CPrintHelperTest, DocumentsOfOneTitleWithinASecondEachKeepTheirPdf)
{
    setSetting("printFolder", printFolder);
    CRaceState state;
    QStringList bodies;
    for (int i = 1; i <= 3; ++i)
    {
        // A new helper for each document, as a list would do it, so nothing kept in a helper can
        // be what keeps the file names apart.
        CPrintHelper helper(nullptr, nullptr, &state, QString(), "Lap times", QString(), QString());
        bodies << QString("BODY%1").arg(i);
        EXPECT_TRUE(helper.printDocument(false, false, false, true, 10, "<p>" + bodies.last() + "</p>"));
    }
    // The files are identified by their body text, as the order of the folder listing need not be
    // that of printing. An overwritten file would leave fewer than three lines.
    QStringList found;
    for (const QString& pdf : Pdfs())
        found << PdfPageText(pdf, 1).trimmed().split('\n').filter("BODY");
    found.sort();
    for (QString& line : found)
        line = line.trimmed();
    EXPECT_EQ(bodies, found);
}

TEST_F(CPrintHelperTest, PreviewReturnsFalseAndEachRepaintCallsTheSlot)
{
    CRaceState state;
    // Zero repaints must lay out nothing: the pages are made when the preview asks for them and
    // not beforehand.
    for (int repaints : {0, 1, 3})
    {
        SCOPED_TRACE(repaints);
        CPrintAnswers answers;
        answers.previewRepaints = repaints;
        CPrintHelper helper(nullptr, nullptr, &state, "some printer", "Results", QString(), QString());
        // The preview comes first even with the print dialog asked for.
        EXPECT_FALSE(helper.printDocument(false, true, true, false, 10, "<p>a</p>!!PAGE_BREAK!!<p>b</p>"));
        EXPECT_EQ(std::vector<std::string>({"preview"}), answers.asked);
        // One entry for each repaint, each with 2 pages for the two sections.
        EXPECT_EQ(std::vector<int>(size_t(repaints), 2), answers.previewPages);
        // A repaint lays out three documents, and they stay with the helper until it is destroyed,
        // so 3 repaints leave 9.
        EXPECT_EQ(3 * repaints, helper.findChildren<QTextDocument*>().size());
    }
}

TEST_F(CPrintHelperTest, NoPrinterNameOrAnUnknownOnePrintsNothing)
{
    CRaceState state;
    CPrintHelper none(nullptr, nullptr, &state, QString(), "Results", QString(), QString());
    // With neither preview nor PDF asked for, the printer name decides. An empty name and an
    // unknown name both give false, with different log lines.
    EXPECT_FALSE(none.printDocument(false, false, false, false, 10, "<p>x</p>"));
    EXPECT_TRUE(Logged("No printer selected"));
    CPrintHelper unknown(nullptr, nullptr, &state, "no-such-printer", "Results", QString(), QString());
    EXPECT_FALSE(unknown.printDocument(false, false, false, false, 10, "<p>x</p>"));
    EXPECT_TRUE(Logged("ERROR: Unknown printer 'no-such-printer'"));
}

TEST_F(CPrintHelperTest, PrinterQueueReceivesTheJob)
{
    const char* queue = getenv("LW_TEST_PRINTER");
    const char* output = getenv("LW_TEST_PRINTER_OUTPUT");
    // The test needs a print queue that writes to a file. Where the environment does not name one
    // it is skipped, not failed.
    if (!queue || !output || !getenv("CUPS_SERVER"))
        GTEST_SKIP() << "no private CUPS scheduler (scripts/cups start DIR, then export its lines)";
    // One job at a time on the shared queue.
    const std::string lockPath = std::string(output) + ".lock";
    const int lock = open(lockPath.c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(lock, 0);
    // Waits until any other test process has released the lock file beside the output. Without it
    // two jobs could overwrite each other's file.
    ASSERT_EQ(0, flock(lock, LOCK_EX));
    // Removed under the lock, so a file left by an earlier run cannot pass for this job's output.
    QFile::remove(output);
    CRaceState state;
    state.track = CString("Ring");
    {
        CPrintHelper helper(nullptr, nullptr, &state, queue, "Queued", QString(), QString());
        EXPECT_TRUE(helper.printDocument(false, false, false, false, 10, "<p>QUEUEBODY</p>"));
    }
    // The scheduler writes the file when the job has run.
    QString text;
    // Looks every tenth of a second, at most 600 times, so it gives up after about a minute. A
    // file that is still being written does not yet show the body text, and the loop goes on.
    for (int i = 0; i < 600 && !text.contains("QUEUEBODY"); ++i)
    {
        usleep(100000);
        if (QFile::exists(output))
            text = PdfPageText(output, 1);
    }
    EXPECT_TRUE(text.contains("QUEUEBODY")) << text.toStdString();
    EXPECT_TRUE(text.contains("Track: Ring"));
    EXPECT_EQ(1, PdfPages(output));
    EXPECT_EQ("Lapwright", PdfInfo(output, "Title"));
    flock(lock, LOCK_UN);
    close(lock);
}

TEST_F(CPrintHelperTest, PdfDataIsReadablePdfWithTheProposedName)
{
    // An empty temporary folder of the test's own, so a file left behind by the print can be seen
    // further down.
    const QString temporary = root.path() + "/tmp";
    QDir().mkpath(temporary);
    // Kept as bytes, since a null array tells an unset variable from an empty one when the value
    // is put back at the end.
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", temporary.toUtf8());
    CRaceState state;
    // Two parts: the title line "Cup", the first subtitle line "Results: A/B".
    CPrintHelper helper(nullptr, nullptr, &state, QString(), "Results: A/B", "Cup", QString());
    CString name;
    CByteArray pdf;
    ASSERT_TRUE(helper.printToPdfData(true, 10, "<p>DATABODY</p>", name, pdf));
    const QByteArray bytes = toQByteArray(pdf);
    EXPECT_TRUE(bytes.startsWith("%PDF-"));
    // The name is the stamp, the title line and the first subtitle line, joined by underscores. In
    // the proposed name the colon is replaced as well as the slash: "Results: A/B" becomes
    // "Results_ A_B".
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d_\\d{6}_Cup_Results_ A_B\\.pdf$")
                    .match(toQString(name))
                    .hasMatch())
        << name.c_str();
    // The PDF may pass through a temporary file, but none may remain after the call.
    EXPECT_TRUE(QDir(temporary).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    QFile copy(root.path() + "/copy.pdf");
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write(bytes);
    copy.close();
    EXPECT_EQ(1, PdfPages(copy.fileName()));
    EXPECT_TRUE(PdfPageText(copy.fileName(), 1).contains("DATABODY"));

    // From here on the temporary folder does not exist, so the same call has to fail.
    qputenv("TMPDIR", (root.path() + "/missing").toUtf8());
    // Both outputs are filled beforehand to show that a failed call leaves them as they were; a
    // caller cannot tell failure by an empty name.
    CString keptName("kept.pdf");
    CByteArray keptBytes;
    keptBytes = "kept";
    EXPECT_FALSE(helper.printToPdfData(false, 10, "<p>x</p>", keptName, keptBytes));
    EXPECT_EQ(std::string("kept.pdf"), keptName.c_str());
    EXPECT_EQ(std::string("kept"), toQByteArray(keptBytes).toStdString());
    EXPECT_TRUE(Logged("ERROR: No temporary folder '" + root.path().toStdString() + "/missing'"));
    if (oldTmp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", oldTmp);
}

TEST_F(CPrintHelperTest, HeaderAsTallAsThePageGivesFalseAndNoPdf)
{
    CRaceState state;
    CPrintHelper helper(nullptr, nullptr, &state, QString(), "Results", QString(), QString());
    // The resolution is fixed first, so the page area measured in pixels below is the one that the
    // print works with.
    helper.ownPrinter().setResolution(300);
    helper.ownPrinter().setOutputFormat(QPrinter::PdfFormat);
    const QString path = root.path() + "/tall.pdf";
    helper.ownPrinter().setOutputFileName(path);
    const QRect page = helper.ownPrinter().pageLayout().paintRectPixels(300);
    // The header takes the full height of the page area and the footer 10 pixels more, so nothing
    // is left for the body.
    QPixmap header(page.width(), page.height());
    header.fill(Qt::white);
    QPixmap footer(page.width(), 10);
    footer.fill(Qt::white);
    EXPECT_FALSE(helper.printWithImages(header, "<p>x</p>", footer));
    // The check for room comes before the output is opened, so no empty PDF is left.
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(Logged(QString("Header (%1) and footer (10) leave no room").arg(page.height()).toStdString()));
    // With room for the body the same call prints.
    QPixmap small(page.width(), 100);
    small.fill(Qt::white);
    // Same helper, same output file: the refused call must leave the printer usable.
    EXPECT_TRUE(helper.printWithImages(small, "<p>x</p>", footer));
    EXPECT_EQ(1, PdfPages(path));
}

TEST_F(CPrintHelperTest, MissingPdfFolderGivesFalseAndTheLine)
{
    setSetting("printFolder", root.path() + "/missing");
    CRaceState state;
    CPrintHelper helper(nullptr, nullptr, &state, QString(), "Results", QString(), QString());
    EXPECT_FALSE(helper.printDocument(false, false, false, true, 10, "<p>x</p>"));
    // The line goes on with the file name, which holds the time, so it is checked up to the
    // folder. A missing folder is reported and not created.
    EXPECT_TRUE(Logged("ERROR: Cannot start printing on PDF file '" + root.path().toStdString() + "/missing/"));
}

TEST_F(CPrintHelperTest, RecorderKeepsEachJobInPlaceOfTheHelper)
{
    CRaceState state;
    {
        // While this object lives, createPrintJob hands out recording jobs. The block ends its
        // life, so that the last part of the test gets the real helper.
        CPrintJobRecorder recorder;
        recorder.pdfBytes = "%PDF-recorded";
        {
            std::unique_ptr<CPrintJob> job = createPrintJob(nullptr, nullptr, &state, "queue", "T", "S1", "S2");
            // The recording job gives true although a preview is asked for, where the real helper
            // gives false.
            EXPECT_TRUE(job->printDocument(true, false, true, true, 12, "<p>one</p>"));
            CString name;
            CByteArray pdf;
            EXPECT_TRUE(job->printToPdfData(false, 9, "<p>two</p>", name, pdf));
            EXPECT_EQ(std::string("recorded.pdf"), name.c_str());
            EXPECT_EQ(std::string("%PDF-recorded"), toQByteArray(pdf).toStdString());
        }
        // Read after the job itself is destroyed: the record belongs to the recorder. Both calls
        // went to one job, so there is one entry with two calls in it.
        ASSERT_EQ(1u, recorder.jobs.size());
        const CPrintJobRecorder::SJob& job = recorder.jobs[0];
        EXPECT_EQ(&state, job.texts.raceState);
        EXPECT_EQ(QString("queue"), job.texts.printerName);
        EXPECT_EQ(QString("T"), job.texts.title);
        EXPECT_EQ(QString("S1"), job.texts.subTitle1);
        EXPECT_EQ(QString("S2"), job.texts.subTitle2);
        ASSERT_EQ(2u, job.calls.size());
        EXPECT_FALSE(job.calls[0].toPdfData);
        EXPECT_TRUE(job.calls[0].landscape);
        EXPECT_TRUE(job.calls[0].preview);
        EXPECT_TRUE(job.calls[0].pdf);
        EXPECT_EQ(12, job.calls[0].fontSize);
        EXPECT_EQ(QString("<p>one</p>"), job.calls[0].html);
        EXPECT_TRUE(job.calls[1].toPdfData);
        EXPECT_EQ(9, job.calls[1].fontSize);
    }
    // Without a recorder the job is the real helper.
    setSetting("printFolder", printFolder);
    std::unique_ptr<CPrintJob> job = createPrintJob(nullptr, nullptr, &state, QString(), "Real", QString(), QString());
    EXPECT_TRUE(job->printDocument(false, false, false, true, 10, "<p>x</p>"));
    EXPECT_EQ(1, Pdfs().size());
}

TEST_F(CPrintHelperTest, RenderedHtmlIsAWhitePageWideImageWithBlackText)
{
    CRaceState state;
    CPrintHelper helper(nullptr, nullptr, &state, QString(), "Results", QString(), QString());
    CString name;
    CByteArray pdf;
    // The print sets the resolution of the helper's printer, so it has to come before the page
    // area and the image are measured; otherwise the widths would not agree.
    ASSERT_TRUE(helper.printToPdfData(false, 10, "<p>x</p>", name, pdf)); // 300 dpi from here on
    const QRect page = helper.ownPrinter().pageLayout().paintRectPixels(300);
    const QImage image = helper.renderHtml(helper.footerHtml()).toImage();
    EXPECT_EQ(page.width(), image.width());
    EXPECT_GT(image.height(), 0);
    EXPECT_LT(image.height(), page.height());
    EXPECT_EQ(QColor(Qt::white), image.pixelColor(0, 0));
    int dark = 0;
    // Reads each row but just every fourth column, which is enough to meet some text. Dark means a
    // lightness below 64 of 255.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); x += 4)
            dark += image.pixelColor(x, y).lightness() < 64;
    EXPECT_GT(dark, 0);
}

// The painter's origin is the page area's corner: the header starts below the top margin and
// the footer's last line ends above the bottom one (an origin moved by the margin twice would
// push the footer off the page area).
TEST_F(CPrintHelperTest, HeaderAndFooterSitInsideThePageArea)
{
    setSetting("printFolder", printFolder);
    setSetting("organizerName", "ORGANIZERWORD");
    CRaceState state;
    CPrintHelper helper(nullptr, nullptr, &state, QString(), "Results", QString(), QString());
    ASSERT_TRUE(helper.printDocument(false, false, false, true, 10, "<p>BODYTEXT</p>"));
    ASSERT_EQ(1, Pdfs().size());
    // Taken in points because pdftotext gives its word boxes in points too, measured from the top
    // of the page.
    const QMarginsF margins = helper.ownPrinter().pageLayout().margins(QPageLayout::Point);
    const QString page = QString::fromStdString(RunTool("pdftotext", {"-bbox", "-f", "1", "-l", "1", Pdfs()[0], "-"}));
    const QRegularExpression word("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>");
    // Starts beyond any real position, so the first word replaces it; -1 for the organizer means
    // that the word was not found.
    double top = 1e9;
    double bottom = 0;
    double organizerTop = -1;
    for (auto match = word.globalMatch(page); match.hasNext();)
    {
        const QRegularExpressionMatch m = match.next();
        top = std::min(top, m.captured(2).toDouble());
        bottom = std::max(bottom, m.captured(4).toDouble());
        if (m.captured(5) == "ORGANIZERWORD")
            organizerTop = m.captured(2).toDouble();
    }
    ASSERT_GE(organizerTop, 0) << page.toStdString();
    // No word may begin above the top margin, and the organizer has to stand within 40 points
    // below it, so a header that slid down the page fails as well.
    EXPECT_GE(top, margins.top());
    EXPECT_LT(organizerTop, margins.top() + 40);
    // 841.89 is the height of A4 in points. The lowest word must end above the bottom margin, with
    // half a point for rounding, and within 40 points of it.
    EXPECT_LE(bottom, 841.89 - margins.bottom() + 0.5);
    EXPECT_GT(bottom, 841.89 - margins.bottom() - 40);
}

TEST_F(CPrintHelperTest, PrintedTableEmbedsEachCountrysFlagAndNoneForAnUnknownCode)
{
    setSetting("printFolder", printFolder);
    CRow columns;
    columns.Append(CString("Name"), CString("name"), CVariant::string);
    columns.Append(CString("Nat"), CString("nat"), CVariant::nationality);
    CRows rows(columns);
    // Three known country codes and "XX", which has no flag.
    const char* codes[] = {"DE", "PL", "XX", "GR"};
    for (const char* code : codes)
    {
        CRow row;
        row["name"] = CVariant(CString("Kart"));
        row["nat"] = CVariant(CString(code));
        rows.Append(row);
    }
    CTableEditor table;
    table.SetColumns(columns);
    table.SetData(rows);
    CRaceState state;
    CPrintHelper helper(nullptr, nullptr, &state, QString(), "Results", QString(), QString());
    CPrintAnswers answers;
    ASSERT_TRUE(helper.printDocument(false, false, false, true, 10, table.GetHtml(true, true)));
    ASSERT_EQ(1, Pdfs().size());
    const QString pdf = Pdfs()[0];

    // pdfimages -list: num type width height ...; each flag is an image with its soft mask.
    const QString list = QString::fromStdString(RunTool("pdfimages", {"-list", pdf}));
    QStringList numbers;
    // Skips the two heading lines of the listing.
    for (const QString& row : list.split('\n', Qt::SkipEmptyParts).mid(2))
    {
        const QStringList f = row.simplified().split(' ');
        ASSERT_GE(f.size(), 5) << list.toStdString();
        // The soft masks are listed as rows of their own with another type, so they are left out.
        // The number in column 1 is kept because the tool names the extracted files by it.
        if (f[2] == "image")
        {
            EXPECT_EQ("320", f[3]) << list.toStdString();
            EXPECT_EQ("240", f[4]) << list.toStdString();
            numbers << f[1];
        }
    }
    // Four rows but three images: the unknown code must not bring an empty or broken picture.
    ASSERT_EQ(3, numbers.size()) << list.toStdString();

    // Each embedded picture is one of the three flags: Qt stores them as JPEG, so each is the
    // flag its opaque pixels come nearest to, and near it.
    RunTool("pdfimages", {"-png", pdf, root.path() + "/flag"});
    std::vector<std::string> found;
    for (const QString& number : numbers)
    {
        // The file number has at least three digits, so image 4 is read from "flag-004.png".
        const QImage embedded =
            QImage(root.path() + QString("/flag-%1.png").arg(number.toInt(), 3, 10, QChar('0')))
                .convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(embedded.isNull()) << number.toStdString();
        std::string nearest;
        double least = 1e9;
        for (const char* code : {"DE", "PL", "GR"})
        {
            const QImage flag = QImage(QString("/usr/share/iso-flags-png-320x240/%1.png").arg(QString(code).toLower()))
                                    .convertToFormat(QImage::Format_ARGB32);
            // The pixels are compared at equal coordinates, so the sizes must match before the
            // loops start.
            ASSERT_EQ(flag.size(), embedded.size());
            double sum = 0;
            long count = 0;
            for (int y = 0; y < flag.height(); ++y)
                for (int x = 0; x < flag.width(); ++x)
                {
                    const QRgb want = flag.pixel(x, y), got = embedded.pixel(x, y);
                    // Transparent pixels are passed over: the transparency lies in the separate
                    // mask, so the colour stored there need not match.
                    if (qAlpha(want) != 255)
                        continue;
                    sum += std::abs(qRed(want) - qRed(got)) + std::abs(qGreen(want) - qGreen(got)) +
                           std::abs(qBlue(want) - qBlue(got));
                    ++count;
                }
            ASSERT_GT(count, 0);
            // The mean difference per colour channel on the scale of 0 to 255, hence the 3 for
            // red, green and blue. Below 6 counts as the same flag after the lossy JPEG step.
            const double mean = sum / (3.0 * double(count));
            if (mean < least)
            {
                least = mean;
                nearest = code;
            }
        }
        EXPECT_LT(least, 6.0) << nearest;
        found.push_back(nearest);
    }
    // The order in which the flags were embedded does not matter, but each must be there once.
    std::sort(found.begin(), found.end());
    EXPECT_EQ((std::vector<std::string>{"DE", "GR", "PL"}), found);
    // The codes stay as text, the unknown one too.
    const QString text = PdfPageText(pdf, 1);
    // The code is printed beside the flag, so a reader can still tell the country where no flag
    // exists.
    for (const char* code : codes)
        EXPECT_TRUE(text.contains(code)) << code << "\n" << text.toStdString();
}
