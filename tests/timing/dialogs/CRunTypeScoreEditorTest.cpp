// The user scoring model editor as the operator meets it: its form (built, and as PyQt5 reads
// the form file), the points tables shown and read back as lists of numbers, the 16-bit
// penalty fields, Cancel, and its texts for the translator.

// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "timing/dialogs/CRunTypeScoreEditor.h"
#include "common/base/CByteArray.h"
#include "common/base/CStream.h"
#include "common/race/CScoringModel.h"
#include "common/widgets/QtConvert.h"
#include "tests/timing/FormDumpKit.h"
#include "tests/widgets/QtApp.h"
#include "tests/widgets/WidgetTestKit.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using formdump::Both;
using formdump::BuiltOnly;
using formdump::FormOnly;

namespace
{

// Checks a dialog that edits one CScoringModel through a pointer. The table kForm states the
// expected form once and serves three comparisons: with the built dialog, with the form file and
// with the texts lupdate finds; its tags mark rows that hold for only one of the first two. The
// tests that drive the dialog start from Model(), build the dialog on it, find fields and buttons
// by object name, type, press a button and read the model back. The model must be filled before
// the dialog is built, because the constructor copies its values into the fields.
const char* const kDefaultFinal =
    "0 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33 34";

// The form, by hand: object (name, class, parent), texts, layout cells, tab order.
const std::vector<formdump::SFact> kForm = {
    {Both, "window QDialog 625x296 User defined points"},
    {Both, "object gridLayout QGridLayout CRunTypeScoreEditor"},
    {Both, "object label QLabel CRunTypeScoreEditor"},
    {Both, "text label Scoring model name"},
    {Both, "object title QLineEdit CRunTypeScoreEditor"},
    {Both, "object label_2 QLabel CRunTypeScoreEditor"},
    {Both, "text label_2 Qualifying points"},
    {Both, "object qualifyingPoints QLineEdit CRunTypeScoreEditor"},
    {Both, "object label_3 QLabel CRunTypeScoreEditor"},
    {Both, "text label_3 Final points"},
    {Both, "object finalPoints QLineEdit CRunTypeScoreEditor"},
    {FormOnly, std::string("text finalPoints ") + kDefaultFinal},
    {Both, "object groupBox QGroupBox CRunTypeScoreEditor"},
    {Both, "title groupBox Extra points for final"},
    {Both, "object gridLayout_2 QGridLayout groupBox"},
    {Both, "object label_4 QLabel groupBox"},
    {Both, "text label_4 Qualigying position (=Grid position for final)"},
    {Both, "object qualifyingPositionExtra QLineEdit groupBox"},
    {Both, "object label_5 QLabel groupBox"},
    {Both, "text label_5 Best lap time in final"},
    {Both, "object finalBestLapTimeExtra QLineEdit groupBox"},
    {Both, "object label_6 QLabel CRunTypeScoreEditor"},
    {Both, "text label_6 Grid penalty for DNS"},
    {Both, "object DNS QLineEdit CRunTypeScoreEditor"},
    {FormOnly, "text DNS 1"},
    {Both, "object label_7 QLabel CRunTypeScoreEditor"},
    {Both, "text label_7 Grid penalty for DQ"},
    {Both, "object DSQ QLineEdit CRunTypeScoreEditor"},
    {FormOnly, "text DSQ 2"},
    {Both, "object line QFrame CRunTypeScoreEditor"},
    {Both, "shape line 4"}, // QFrame::HLine
    {Both, "object widget QWidget CRunTypeScoreEditor"},
    {Both, "object horizontalLayout QHBoxLayout widget"},
    {Both, "cell horizontalLayout 0 hspacer"},
    {Both, "cell horizontalLayout 1 CANCEL"},
    {Both, "cell horizontalLayout 2 OK"},
    {Both, "object CANCEL QPushButton widget"},
    {Both, "text CANCEL Cancel"},
    {Both, "object OK QPushButton widget"},
    {Both, "text OK OK"},
    // The labels before their fields, the extra points in their box, the line, the buttons.
    {Both, "cell gridLayout 0,0,1,1 label"},
    {Both, "cell gridLayout 0,1,1,1 title"},
    {Both, "cell gridLayout 1,0,1,1 label_2"},
    {Both, "cell gridLayout 1,1,1,1 qualifyingPoints"},
    {Both, "cell gridLayout 2,0,1,1 label_3"},
    {Both, "cell gridLayout 2,1,1,1 finalPoints"},
    {Both, "cell gridLayout 3,0,1,1 label_6"},
    {Both, "cell gridLayout 3,1,1,1 DNS"},
    {Both, "cell gridLayout 4,0,1,1 label_7"},
    {Both, "cell gridLayout 4,1,1,1 DSQ"},
    {Both, "cell gridLayout 5,0,1,2 groupBox"},
    {Both, "cell gridLayout 6,0,1,2 line"},
    {Both, "cell gridLayout 7,0,1,2 widget"},
    {Both, "cell gridLayout_2 0,0,1,1 label_4"},
    {Both, "cell gridLayout_2 0,1,1,1 qualifyingPositionExtra"},
    {Both, "cell gridLayout_2 1,0,1,1 label_5"},
    {Both, "cell gridLayout_2 1,1,1,1 finalBestLapTimeExtra"},
    {Both, "tab 0 title"},
    {Both, "tab 1 qualifyingPoints"},
    {Both, "tab 2 finalPoints"},
    {Both, "tab 3 DNS"},
    {Both, "tab 4 DSQ"},
    {Both, "tab 5 qualifyingPositionExtra"},
    {Both, "tab 6 finalBestLapTimeExtra"},
    {Both, "tab 7 OK"},
    {Both, "tab 8 CANCEL"},
    // The constructor's texts from the model below.
    {BuiltOnly, "text title Club cup"},
    {BuiltOnly, "text qualifyingPoints 10 8 6"},
    {BuiltOnly, "text finalPoints 0 2 3 4"},
    {BuiltOnly, "text qualifyingPositionExtra "},
    {BuiltOnly, "text finalBestLapTimeExtra 1"},
    {BuiltOnly, "text DNS 7"},
    {BuiltOnly, "text DSQ 265"},
};

// An empty initializer list gives a list with count 0, which the tests use for a points table that
// has no entries.
CArray<unsigned int> List(std::initializer_list<unsigned int> values)
{
    CArray<unsigned int> list;
    for (unsigned int value : values)
        list.Append(value, 1);
    return list;
}

// Copied into a std::vector so that gtest can compare and print the contents; a count of 0 gives
// an empty vector.
std::vector<unsigned int> Values(const CArray<unsigned int>& list)
{
    return std::vector<unsigned int>(list.data, list.data + list.count);
}

// The BuiltOnly rows at the end of kForm repeat these values, so both must change together. The
// two penalties differ so that swapped fields show, and 265 does not fit in one byte: cut to eight
// bits it would come back as 9.
CScoringModel Model()
{
    CScoringModel model;
    model.name = "Club cup";
    model.qualifyingPoints = List({10, 8, 6});
    model.finalPoints = List({0, 2, 3, 4});
    model.qualifyingPositionExtra = List({});
    model.finalBestLapTimeExtra = List({1});
    model.dnsPenalty = 7;
    model.dsqPenalty = 265;
    return model;
}

// Turns the whole model into one comparable string, so a test can tell that nothing Write puts out
// has changed without naming each member. Hex keeps a failure message readable.
std::string StreamHex(const CScoringModel& model)
{
    CByteArray bytes;
    CStream out(&bytes, 0);
    EXPECT_TRUE(model.Write(out));
    const CByteArray hex = bytes.toHex();
    return std::string(reinterpret_cast<const char*>(hex.data), hex.count);
}

// Matches class and object name together, so a renamed field is reported by name. It uses EXPECT
// because gtest's ASSERT macros work only in functions returning void; after a failure the caller
// gets null.
QLineEdit* Field(QWidget& dialog, const char* name)
{
    QLineEdit* field = dialog.findChild<QLineEdit*>(QString::fromLatin1(name));
    EXPECT_NE(nullptr, field) << name;
    return field;
}

// Works like Field, for the buttons. Tests call click() on the result, which runs the same slots
// as a press by the operator.
QPushButton* Button(QWidget& dialog, const char* name)
{
    QPushButton* button = dialog.findChild<QPushButton*>(QString::fromLatin1(name));
    EXPECT_NE(nullptr, button) << name;
    return button;
}

// As the operator types: the field emptied, then the text key by key (the validator sees each).
void Type(QLineEdit* field, const char* text)
{
    field->selectAll();
    // An empty text ends here: the field is left blank, which differs from leaving it untouched.
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, QString::fromUtf8(text));
}

class CRunTypeScoreEditorTest : public ::testing::Test
{
protected:
    void SetUp() override { TestApp(); }
};

} // namespace

TEST_F(CRunTypeScoreEditorTest, BuiltFormAndFormFileMatchTheTable)
{
    CScoringModel model = Model();
    CRunTypeScoreEditor dialog(nullptr, &model);
    // Here the values from the model apply, such as 7 for DNS, where the form file itself holds 1.
    formdump::ExpectFacts(kForm, BuiltOnly, formdump::DumpBuilt(dialog));
    const std::vector<std::string> file =
        formdump::DumpFormFile(formdump::SourceFile("timing/dialogs/CRunTypeScoreEditor.ui"));
    // Stops here when nothing was read, so the failure names the cause instead of reporting each
    // row as missing.
    ASSERT_FALSE(file.empty()) << "PyQt5's uic did not read the form";
    formdump::ExpectFacts(kForm, FormOnly, file);
}

TEST_F(CRunTypeScoreEditorTest, ListsShowTheirStartAndStoreWhatTheFieldSays)
{
    struct SCase
    {
        const char* field;
        std::vector<unsigned int> list; // the model's list before
        // The shown text ends before the first zero, unless that zero is the first entry: 25 18 0
        // 12 shows "25 18", 0 2 3 4 is shown whole, and 0 0 5 shows just "0".
        const char* shown;
        const char* typed; // null: OK on the shown text
        // The text is cut at every single space, and a part that is not a plain unsigned 32-bit
        // number counts as 0. So "5  3" gives 5 0 3 because of the empty part between the spaces,
        // "7x", "-3" and "+4" each give 0, and 4294967296 is one too large and gives 0 as well. An
        // empty field is one empty part and stores a single 0, never an empty list.
        std::vector<unsigned int> stored;
    } cases[] = {
        {"finalPoints", {0, 2, 3, 4}, "0 2 3 4", nullptr, {0, 2, 3, 4}},
        {"finalPoints", {25, 18, 0, 12}, "25 18", nullptr, {25, 18}},
        {"finalPoints", {0, 0, 5}, "0", nullptr, {0}},
        {"qualifyingPoints", {}, "", nullptr, {0}},
        {"qualifyingPoints", {5, 4}, "5 4", "", {0}},
        {"qualifyingPositionExtra", {1}, "1", "5  3", {5, 0, 3}},
        {"qualifyingPositionExtra", {1}, "1", " 5", {0, 5}},
        {"finalBestLapTimeExtra", {2, 1}, "2 1", "x", {0}},
        {"finalBestLapTimeExtra", {2, 1}, "2 1", "5 7x -3 +4", {5, 0, 0, 0}},
        {"finalBestLapTimeExtra", {}, "", "4294967295 4294967296", {4294967295u, 0}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.field) + " \"" + (c.typed ? c.typed : c.shown) + "\"");
        CScoringModel model = Model();
        // Maps field names to the lists of this round's model; the pointers are valid only within
        // the round.
        std::vector<std::pair<const char*, CArray<unsigned int>*>> lists = {
            {"qualifyingPoints", &model.qualifyingPoints},
            {"finalPoints", &model.finalPoints},
            {"qualifyingPositionExtra", &model.qualifyingPositionExtra},
            {"finalBestLapTimeExtra", &model.finalBestLapTimeExtra},
        };
        CArray<unsigned int>* list = nullptr;
        for (auto& entry : lists)
            if (std::string(entry.first) == c.field)
                list = entry.second;
        ASSERT_NE(nullptr, list);
        // Drops the entries from Model(), since Append adds behind what is there.
        list->count = 0;
        for (unsigned int value : c.list)
            list->Append(value, 1);

        CRunTypeScoreEditor dialog(nullptr, &model);
        // Shown first, so that the later check for a hidden window proves that OK closed it.
        dialog.show();
        QLineEdit* field = Field(dialog, c.field);
        ASSERT_TRUE(field);
        EXPECT_EQ(c.shown, field->text().toStdString());
        EXPECT_EQ(0, field->cursorPosition());
        // Null leaves the shown text alone, while "" empties the field: 5 4 then becomes a single
        // 0.
        if (c.typed)
            Type(field, c.typed);
        Button(dialog, "OK")->click();
        EXPECT_EQ(QDialog::Accepted, dialog.result());
        EXPECT_FALSE(dialog.isVisible());
        // With no typing this still compares what was shown, not what was there before: 25 18 0 12
        // comes back as 25 18.
        EXPECT_EQ(c.stored, Values(*list));
    }
}

TEST_F(CRunTypeScoreEditorTest, LongListsShowTheirBeginning)
{
    CScoringModel model = Model();
    model.finalPoints.count = 0;
    // The values run from 1000 down to 801 and never reach 0, because a zero would end the shown
    // text early.
    for (unsigned int i = 0; i < 200; ++i)
        model.finalPoints.Append(1000 - i, 1);
    CRunTypeScoreEditor dialog(nullptr, &model);
    dialog.show();
    for (const char* name :
         {"qualifyingPoints", "finalPoints", "qualifyingPositionExtra", "finalBestLapTimeExtra"})
        EXPECT_EQ(0, Field(dialog, name)->cursorPosition()) << name;
    // Twelve characters cover exactly the first three numbers with their two spaces.
    EXPECT_EQ("1000 999 998", Field(dialog, "finalPoints")->text().left(12).toStdString());
}

TEST_F(CRunTypeScoreEditorTest, PenaltyFieldsTakeOnlyWhatSixteenBitsHold)
{
    // Each key is checked against the text it would produce, and a refused key leaves the field as
    // it was. For 70000 the keys build 7, 70, 700 and 7000; the last 0 would pass 65535 and is
    // dropped. Letters, spaces and the minus sign are dropped the same way, so "1a2 3" ends as
    // 123. Leading zeros stay visible but do not change the number, and an empty field stores 0.
    struct SCase
    {
        const char* typed;
        const char* shown; // what the field holds after the keys
        unsigned short stored;
    } cases[] = {
        {"65535", "65535", 65535},
        {"70000", "7000", 7000},
        {"65536", "6553", 6553},
        {"0", "0", 0},
        {"", "", 0},
        {"-12", "12", 12},
        {"1a2 3", "123", 123},
        {"00042", "00042", 42},
    };
    for (const char* name : {"DNS", "DSQ"})
        for (const SCase& c : cases)
        {
            SCOPED_TRACE(std::string(name) + " \"" + c.typed + "\"");
            CScoringModel model = Model();
            CRunTypeScoreEditor dialog(nullptr, &model);
            dialog.show();
            QLineEdit* field = Field(dialog, name);
            ASSERT_TRUE(field);
            Type(field, c.typed);
            EXPECT_EQ(c.shown, field->text().toStdString());
            Button(dialog, "OK")->click();
            const bool dns = std::string(name) == "DNS";
            EXPECT_EQ(c.stored, dns ? model.dnsPenalty : model.dsqPenalty);
            // Model() sets 7 and 265, so a value stored into the wrong penalty shows up here.
            EXPECT_EQ(dns ? 265 : 7, dns ? model.dsqPenalty : model.dnsPenalty) << "the other penalty kept";
        }
    // Nor does a paste bring in what the field cannot hold.
    CScoringModel model = Model();
    CRunTypeScoreEditor dialog(nullptr, &model);
    QLineEdit* field = Field(dialog, "DNS");
    field->selectAll();
    // Inserted text is checked as a whole, unlike single keys: 70000 is refused altogether, and
    // the selected 7 it would have replaced comes back instead of being cut to 7000.
    field->insert(QStringLiteral("70000"));
    EXPECT_EQ("7", field->text().toStdString());
}

TEST_F(CRunTypeScoreEditorTest, OkStoresEveryFieldIntoTheModel)
{
    CScoringModel model = Model();
    CRunTypeScoreEditor dialog(nullptr, &model);
    dialog.show();
    // Every value typed in this test differs from the one in Model(), so a field that OK does not
    // store is noticed.
    Type(Field(dialog, "title"), "Kart Cup ");
    // Goes in at the cursor, which stands at the end after typing. The two bytes are one character
    // in UTF-8, and the name must come back with the same two bytes.
    Field(dialog, "title")->insert(QString::fromUtf8("\xc3\xa4"));
    Type(Field(dialog, "qualifyingPoints"), "3 1");
    Type(Field(dialog, "finalPoints"), "25");
    Type(Field(dialog, "qualifyingPositionExtra"), "");
    Type(Field(dialog, "finalBestLapTimeExtra"), "2");
    Type(Field(dialog, "DNS"), "9");
    // Above 255, so a penalty stored in a single byte would come back as 44.
    Type(Field(dialog, "DSQ"), "300");
    Button(dialog, "OK")->click();
    EXPECT_EQ("Kart Cup \xc3\xa4", std::string(model.name.c_str(0)));
    EXPECT_EQ((std::vector<unsigned int>{3, 1}), Values(model.qualifyingPoints));
    EXPECT_EQ((std::vector<unsigned int>{25}), Values(model.finalPoints));
    EXPECT_EQ((std::vector<unsigned int>{0}), Values(model.qualifyingPositionExtra));
    EXPECT_EQ((std::vector<unsigned int>{2}), Values(model.finalBestLapTimeExtra));
    EXPECT_EQ(9, model.dnsPenalty);
    EXPECT_EQ(300, model.dsqPenalty);
}

TEST_F(CRunTypeScoreEditorTest, CancelAfterEditingLeavesTheModel)
{
    CScoringModel model = Model();
    // Taken before the dialog exists, so a change made by the constructor would be caught as well
    // as one made by typing or by Cancel.
    const std::string before = StreamHex(model);
    CRunTypeScoreEditor dialog(nullptr, &model);
    dialog.show();
    // One text serves all seven fields: the lists would read it as 12 and 3, while the penalty
    // fields drop the space and hold 123. Either way it differs from the model, so a stray store
    // cannot go unseen.
    for (const char* name : {"title", "qualifyingPoints", "finalPoints", "qualifyingPositionExtra",
                             "finalBestLapTimeExtra", "DNS", "DSQ"})
        Type(Field(dialog, name), "12 3");
    Button(dialog, "CANCEL")->click();
    EXPECT_EQ(QDialog::Rejected, dialog.result());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(before, StreamHex(model));
}

TEST_F(CRunTypeScoreEditorTest, TextsGoThroughTheTranslatorUnderTheDialogsName)
{
    CFixedTranslator translator;
    // Qt looks a translation up by context and source text together. The context must be the
    // dialog's class name; under another one the lookup fails and the English text stays.
    translator.Add("CRunTypeScoreEditor", "User defined points", QStringLiteral("Omat pisteet"));
    translator.Add("CRunTypeScoreEditor", "Grid penalty for DQ", QStringLiteral("Hylkayksen rangaistus"));
    translator.Add("CRunTypeScoreEditor", "Cancel", QStringLiteral("Peru"));
    QCoreApplication::installTranslator(&translator);
    CScoringModel model = Model();
    CRunTypeScoreEditor dialog(nullptr, &model);
    // Removed before the checks: the texts were fetched during construction and must stay in place
    // afterwards.
    QCoreApplication::removeTranslator(&translator);
    EXPECT_EQ("Omat pisteet", dialog.windowTitle().toStdString());
    EXPECT_EQ("Hylkayksen rangaistus",
              dialog.findChild<QLabel*>(QStringLiteral("label_7"))->text().toStdString());
    EXPECT_EQ("Peru", Button(dialog, "CANCEL")->text().toStdString());
    // Names entered by the operator are data and must not pass through the translator, unlike the
    // captions around them.
    EXPECT_EQ("Club cup", Field(dialog, "title")->text().toStdString())
        << "the model's texts stay as they are";
}

// lupdate is Qt's tool for collecting translatable texts. A text it files under another context,
// or misses, could never be found by the dialog at run time. The expected texts come from kForm,
// so a changed caption needs its row there changed too.
TEST_F(CRunTypeScoreEditorTest, LupdatePutsEveryTextOfTheFormInTheDialogsContext)
{
    formdump::ExpectTranslatable(
        kForm,
        formdump::Lupdate({"timing/dialogs/CRunTypeScoreEditor.ui", "timing/dialogs/CRunTypeScoreEditor.h",
                           "timing/dialogs/CRunTypeScoreEditor.cpp"}),
        "CRunTypeScoreEditor");
}
