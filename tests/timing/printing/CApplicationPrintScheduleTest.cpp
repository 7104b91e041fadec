// The schedule printed from the whole window: every row of the table, hidden ones too, the shown
// columns, the header of the printout and its font size (the recorder).
#include "common/base/CDateTime.h"
#include "common/feeds/RaceScriptContext.h"
#include "tests/timing/PrintoutTestKit.h"

#include <QPushButton>
#include <QTableView>

using namespace printout;

namespace
{

// Fixture that fills the window's own schedule table and keeps one known run type, "Final", in the
// run type list. A printed row finds its type there by name, so a row naming another type shows
// what a failed search prints.
class CSchedulePrintTest : public CPrintoutTest
{
protected:
    void SetUp() override
    {
        CPrintoutTest::SetUp();
        CArray<CRunType> types;
        CRunType final;
        final.name = CString("Final");
        final.type = CRunType::Final;
        final.durationType = CRunType::Laps;
        // Differs from the 10 laps Fill gives its first row, so the printed "10 Laps" shows that
        // the row's quantity goes before the type's default.
        final.defaultValue = 5;
        types.Append(final, 1);
        RunTypeList().Set(types);
    }
    void TearDown() override
    {
        // Emptied before the base tears down, the reverse of the order in SetUp, so that "Final"
        // is not left in the list.
        RunTypeList().Set(CArray<CRunType>());
        CPrintoutTest::TearDown();
    }
    // The start is given in minutes from midnight. A number or quantity of 0 leaves that cell
    // unset instead of storing a zero.
    void Add(unsigned number, unsigned minutes, int duration, const char* pause, const char* group, const char* type, int quantity)
    {
        CRow row = ui().schedule->GetColumns();
        // The row starts as a copy of the column row; clearing it keeps values of that row out of
        // the cells not assigned below.
        row.ClearValues();
        CDateTime start;
        // 10 * 60 minutes become 36,000,000 ms, which prints as 10:00.
        start.SetMsTime(minutes * 60000ull);
        row["day"] = CVariant(CString("1"));
        if (number > 0)
            row["no"] = CVariant(number);
        row["start"] = CVariant(start);
        row["duration"] = CVariant(duration);
        row["pause"] = CVariant(CString(pause));
        row["racinggroup"] = CVariant(CString(group));
        row["type"] = CVariant(CString(type));
        if (quantity > 0)
            row["quantity"] = CVariant(quantity);
        ASSERT_TRUE(ui().schedule->Insert(row));
    }
    void HideColumn(const char* name)
    {
        CTableEditor* schedule = ui().schedule;
        const int column = schedule->GetColumns().IndexOf(CString(name));
        ASSERT_GE(column, 0) << name;
        // The sections of the view and the columns of the data are numbered separately, so the
        // section to hide is found by asking each one for its data column.
        for (int section = 0; section < schedule->GetTableView()->model()->columnCount(); ++section)
            if (schedule->GetDataColumn(section) == column)
                schedule->GetTableView()->setColumnHidden(section, true);
    }
    void Fill()
    {
        Add(1, 10 * 60, 15, "", "Senior", "Final", 10);
        Add(0, 10 * 60 + 15, 30, "Lunch & <prize giving>", "", "", 0);
        // "Nope" is not in the list: the row prints "Run type not found?" in place of its whole
        // description, and its group does not appear.
        Add(2, 10 * 60 + 45, 10, "", "O\"Brien <b>", "Nope", 0);
    }
};

} // namespace

TEST_F(CSchedulePrintTest, PrintsEveryRowUnderTheScheduleTitleWithTheRunNameAndALargerFont)
{
    ASSERT_TRUE(AddRow(ui().groups, {{"name", "Senior"}}));
    // A group is current in the window, which gives the check for an empty group in the header
    // something to catch.
    ui().soGroup->setCurrentIndex(ui().soGroup->findText("Senior"));
    Fill();
    // A failed ASSERT in Add leaves only Add, so the number of rows is checked again here.
    ASSERT_EQ(3u, ui().schedule->GetRowCount());
    // A row the view hides still prints.
    ui().schedule->SetRowVisible(2, false);
    ui().runName->setText("Club day");
    ui().printerFontSize->setValue(9);

    CHeaderRecorder recorder;
    ui().printSchedule->click();

    ASSERT_EQ(1u, recorder.jobs.size());
    const CPrintJobRecorder::SJob& job = recorder.jobs[0];
    EXPECT_EQ(QString("Schedule"), job.texts.title);
    EXPECT_EQ(QString(), job.texts.subTitle1);
    EXPECT_EQ(QString(), job.texts.subTitle2);
    EXPECT_EQ("Club day", Str(recorder.headers[0].name));
    EXPECT_EQ("", Str(recorder.headers[0].group));
    ASSERT_EQ(1u, job.calls.size());
    const CPrintJobRecorder::SCall& call = job.calls[0];
    EXPECT_FALSE(call.toPdfData);
    EXPECT_FALSE(call.landscape);
    EXPECT_FALSE(call.printDialog);
    EXPECT_FALSE(call.preview);
    EXPECT_FALSE(call.pdf);
    // Two points above the 9 set in the window.
    EXPECT_EQ(11, call.fontSize);
    EXPECT_FALSE(call.html.contains("!!PAGE_BREAK!!"));
    const QString expected =
        "<center><table width='90%'>"
        "<tr><td width='10%' align='center'>1</td><td width='10%' >10:00</td><td width='80%' >"
        "Final, Senior, 10 Laps</td></tr>"
        "<tr><td width='10%' align='center'></td><td width='10%' ><br>10:15<br></td><td width='90%'>"
        "<br>Lunch &amp; &lt;prize giving&gt;<br></td></tr>"
        "<tr><td width='10%' align='center'>2</td><td width='10%' >10:45</td><td width='80%' >"
        "Run type not found?</td></tr>"
        "</table></center>";
    EXPECT_EQ(expected.toStdString(), call.html.toStdString());
}

TEST_F(CSchedulePrintTest, HiddenNumberAndStartColumnsWidenTheDescription)
{
    Fill();
    HideColumn("no");
    HideColumn("start");
    CHeaderRecorder recorder;
    ui().printSchedule->click();
    ASSERT_EQ(1u, recorder.jobs.size());
    ASSERT_EQ(1u, recorder.jobs[0].calls.size());
    // The hidden number leaves its 10% cell in place but empty, while the hidden start loses its
    // cell and the description grows from 80% to 100%. The pause row keeps its 90%.
    EXPECT_EQ("<center><table width='90%'>"
              "<tr><td width='10%' align='center'></td><td width='100%' >Final, Senior, 10 Laps</td></tr>"
              "<tr><td width='10%' align='center'></td><td width='90%'><br>Lunch &amp; &lt;prize giving&gt;<br>"
              "</td></tr>"
              "<tr><td width='10%' align='center'></td><td width='100%' >Run type not found?</td></tr>"
              "</table></center>",
              recorder.jobs[0].calls[0].html.toStdString());
}
