// The championship run picker on its own, over a results table editor without database: which
// saved runs it offers, which it preselects, and what it hands back on Select and on Cancel.

#include "timing/dialogs/CSelectChampionshipEvents.h"

#include "tests/widgets/QtApp.h"
#include "common/race/CRaceState.h"
#include "common/race/CRunType.h"
#include "common/widgets/CTableEditor.h"

#include <QComboBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// Each test starts with an empty results editor and the choices 77 and 88. No test uses these two
// as a uid and neither is -1, so an assertion can tell a choice the dialog wrote from one it left
// alone.
class CChampionshipRunPickerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Qt widgets need an application object, so it comes before the editor.
        TestApp();
        results = std::make_unique<CTableEditor>();
        CRow columns;
        columns.Append(CString("uid"), CString("uid"), CVariant::number);
        columns.Append(CString("runtype"), CString("runtype"), CVariant::number);
        columns.Append(CString("data"), CString("data"), CVariant::bytearray);
        results->SetColumns(columns);
    }

public:
    // The type goes into the row's own column and into the serialized run, from the same argument,
    // so the two agree. A failed insert ends only this helper, not the calling test.
    void Add(unsigned uid, int type, const char* name, bool readable = true)
    {
        CRaceState run;
        run.runType.type = type;
        run.name = CString(name);
        run.group = CString("G");
        CRow row = results->GetColumns();
        row["uid"] = CVariant(uid);
        row["runtype"] = CVariant(type);
        CByteArray bytes = run.toByteArray(0, false);
        // The row and its type stay valid; only the stored run is cut to its first five bytes, too
        // few to be read back.
        if (!readable)
            bytes.count = 5;
        row["data"] = CVariant(bytes);
        ASSERT_TRUE(results->Insert(row));
    }
    static QComboBox* Box(QDialog& dialog, const char* name)
    {
        return dialog.findChild<QComboBox*>(QString::fromLatin1(name));
    }
    // "uid:text" of every entry, the current one marked with "*".
    static std::vector<std::string> Items(QComboBox* box)
    {
        std::vector<std::string> items;
        // The text is cut at its first space, so "Please select ..." becomes "Please" and a
        // preselected run 4 reads "*4:Second-A".
        for (int i = 0; i < box->count(); ++i)
            items.push_back((i == box->currentIndex() ? "*" : "") + std::to_string(box->itemData(i).toInt()) + ":" +
                            box->itemText(i).section(QLatin1Char(' '), 0, 0).toStdString());
        return items;
    }

    std::unique_ptr<CTableEditor> results;
    int qualify = 77;
    int final = 88;
};
} // namespace

TEST_F(CChampionshipRunPickerTest, WithoutResultsBothListsOfferOnlyPleaseSelectAndSelectGivesMinusOne)
{
    // A null results editor is allowed and leaves only the prompt entry, whose item data is -1.
    CSelectChampionshipEvents dialog(nullptr, nullptr, CString("A"), &qualify, &final);
    EXPECT_EQ((std::vector<std::string>{"*-1:Please"}), Items(Box(dialog, "qualify")));
    EXPECT_EQ((std::vector<std::string>{"*-1:Please"}), Items(Box(dialog, "finals")));
    EXPECT_EQ(QStringLiteral("Please select ..."), Box(dialog, "finals")->itemText(0));
    dialog.findChild<QPushButton*>(QStringLiteral("selectRuns"))->click();
    EXPECT_EQ(QDialog::Accepted, dialog.result());
    EXPECT_EQ(-1, qualify);
    EXPECT_EQ(-1, final);
}

// Qualifies and finals only, unreadable runs left out; the last run whose title holds the class
// is preselected.
TEST_F(CChampionshipRunPickerTest, OffersReadableQualifiesAndFinalsAndPreselectsTheLastOfTheClass)
{
    // Runs 2, 7 and 8 are readable but of another type, and run 6 has the right type but does not
    // read. Runs 1 and 4 both hold the class, and the later one wins.
    Add(1, CRunType::Qualify, "Qualify-A");
    Add(2, CRunType::Heat, "Heat-A");
    Add(3, CRunType::Qualify, "Qualify-B");
    Add(4, CRunType::Qualify, "Second-A");
    Add(5, CRunType::Final, "Final-A");
    Add(6, CRunType::Final, "Broken-A", false);
    Add(7, CRunType::Practise, "Practise-A");
    Add(8, CRunType::SemiFinal, "Semi-A");
    Add(9, CRunType::Final, "Final-B");
    // With the dash the class text cannot match the letter a inside "Final-B" or "Qualify-B".
    CSelectChampionshipEvents dialog(nullptr, results.get(), CString("-A"), &qualify, &final);
    EXPECT_EQ((std::vector<std::string>{"-1:Please", "1:Qualify-A", "3:Qualify-B", "*4:Second-A"}),
              Items(Box(dialog, "qualify")));
    EXPECT_EQ((std::vector<std::string>{"-1:Please", "*5:Final-A", "9:Final-B"}), Items(Box(dialog, "finals")));
    // Index 2 is run 9. Only this list is changed, so Select must return the new choice here and
    // the preselected run 4 for the qualify.
    Box(dialog, "finals")->setCurrentIndex(2);
    dialog.on_selectRuns_clicked();
    EXPECT_EQ(4, qualify);
    EXPECT_EQ(9, final);
}

TEST_F(CChampionshipRunPickerTest, CancelLeavesBothChoicesAsTheCallerSetThem)
{
    // Both runs match the class and would be preselected, so 77 and 88 afterwards show that a
    // preselection alone is never handed back.
    Add(1, CRunType::Qualify, "Qualify-A");
    Add(5, CRunType::Final, "Final-A");
    CSelectChampionshipEvents dialog(nullptr, results.get(), CString("-A"), &qualify, &final);
    dialog.findChild<QPushButton*>(QStringLiteral("cancel"))->click();
    EXPECT_EQ(QDialog::Rejected, dialog.result());
    EXPECT_EQ(77, qualify);
    EXPECT_EQ(88, final);
    // Rejecting a dialog that is already closed must not write either.
    dialog.reject();
    EXPECT_EQ(77, qualify);
}
