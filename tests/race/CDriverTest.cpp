/*
 * Checks how a competitor record is written, read, cleared, copied, compared and turned into names
 * and keys. Many tests start from one filled record, change a few fields and compare the outcome
 * with literal values. The stream tests hold writer and reader separately against the same golden
 * bytes, so an error made alike in both still shows. The list tests go through the 31 texts in
 * fixed order that also carry the record when copies are compared. Tests share no changing state
 * and can run in any order.
 */
#include <gtest/gtest.h>

#include "common/base/CStream.h"
#include "common/base/CStringArray.h"
#include "common/race/CDriver.h"
#include "tests/race/GoldenBytes.h"

namespace {

// Gives gtest a type it compares by content and prints when a check fails. The copy ends at the
// first null character.
std::string Str(const CString& text)
{
    return std::string(text.c_str());
}

// The ö sends this record through the stream form on assignment, where plain ASCII texts are taken
// as they are. Fields not set here, such as club, stay as the constructor leaves them.
CDriver FullDriver()
{
    CDriver driver;
    driver.datasource = 1;
    driver.uid = "345";
    driver.transponder_1 = "4711";
    driver.number = "12";
    driver.firstname = "Jörg";
    driver.surname = "Smith";
    driver.classname = "KZ2";
    return driver;
}

}  // namespace

TEST(CDriverTest, WritesTheHandBuiltStreamForm)
{
    CStream stream;
    EXPECT_TRUE(FullDriver().Write(stream));
    EXPECT_EQ(LoadGolden("driver_full.bytes"), StreamBytes(stream));
}

// Besides the fields, the end of the stream is checked: a reader that stopped early would leave
// bytes behind for whatever is read next.
TEST(CDriverTest, ReadsTheHandBuiltStreamForm)
{
    CStream stream;
    WriteInto(stream, LoadGolden("driver_full.bytes"));
    CDriver driver;
    ASSERT_TRUE(driver.Read(stream));
    EXPECT_EQ(1u, driver.datasource);
    EXPECT_EQ("345", Str(driver.uid));
    EXPECT_EQ("4711", Str(driver.transponder_1));
    EXPECT_EQ("12", Str(driver.number));
    EXPECT_EQ("Jörg", Str(driver.firstname));
    EXPECT_EQ("Smith", Str(driver.surname));
    EXPECT_EQ("KZ2", Str(driver.classname));
    EXPECT_TRUE(driver.club.IsEmpty());
    EXPECT_TRUE(stream.AtEnd());
}

// Without a name, number, transponder, regid or idcard the record shrinks to a single zero byte,
// so uid and club do not survive the stream.
TEST(CDriverTest, CompetitorWithoutIdentifyingDataWritesOneZeroByte)
{
    CDriver driver;
    driver.uid = "99";
    driver.club = "Kart Club";
    CStream stream;
    driver.Write(stream);
    EXPECT_EQ(Bytes{0}, StreamBytes(stream));

    // The target starts out filled, which shows that reading the zero byte clears the old fields
    // instead of leaving them.
    CDriver read = FullDriver();
    EXPECT_TRUE(read.Read(stream));
    EXPECT_TRUE(read.uid.IsEmpty());
    EXPECT_TRUE(read.club.IsEmpty());
    EXPECT_TRUE(read.IsEmpty());
}

TEST(CDriverTest, ClearLeavesNoEarlierIdentifiers)
{
    CDriver driver = FullDriver();
    driver.comp_license = "C-1";
    driver.entrant_license = "E-1";
    driver.Clear();
    EXPECT_EQ(0u, driver.datasource);
    EXPECT_TRUE(driver.uid.IsEmpty());
    EXPECT_TRUE(driver.comp_license.IsEmpty());
    EXPECT_TRUE(driver.entrant_license.IsEmpty());
    EXPECT_TRUE(driver.firstname.IsEmpty());
}

TEST(CDriverTest, AssigningAnEmptyCompetitorRemovesTheOldUid)
{
    CDriver driver = FullDriver();
    driver = CDriver();
    EXPECT_TRUE(driver.uid.IsEmpty());
    EXPECT_EQ(0u, driver.datasource);
}

// The uid and both licences survive, but datasource still drops to 0. A uid kept this way
// therefore no longer names its source.
TEST(CDriverTest, ClearKeepingIdentityKeepsUidAndLicences)
{
    CDriver driver = FullDriver();
    driver.comp_license = "C-1";
    driver.entrant_license = "E-1";
    driver.ClearKeepingIdentity();
    EXPECT_EQ("345", Str(driver.uid));
    EXPECT_EQ("C-1", Str(driver.comp_license));
    EXPECT_EQ("E-1", Str(driver.entrant_license));
    EXPECT_EQ(0u, driver.datasource);
    EXPECT_TRUE(driver.surname.IsEmpty());
    EXPECT_TRUE(driver.transponder_1.IsEmpty());
}

// The comparison runs over the string lists, so a field missing from a copy shows up as a
// differing entry without being named here.
TEST(CDriverTest, CopiesAreEqualFieldForField)
{
    CDriver driver = FullDriver();
    driver.idengines = "E7";
    driver.birdthday = "2001-02-03";
    CDriver copy(driver);
    CDriver assigned;
    assigned = driver;
    for (const CDriver* d : {&copy, &assigned}) {
        CStringArray a(0), b(0);
        driver.toStringArray(a);
        d->toStringArray(b);
        EXPECT_TRUE(a == b);
    }
}

TEST(CDriverTest, StringListHasThirtyOneEntriesInFieldOrder)
{
    CStringArray list(0);
    FullDriver().toStringArray(list);
    // Fatal, because the checks below index up to entry 24.
    ASSERT_EQ(31u, list.count);
    EXPECT_EQ("1", Str(list[0]));
    EXPECT_EQ("345", Str(list[1]));
    EXPECT_EQ("4711", Str(list[3]));
    EXPECT_EQ("12", Str(list[8]));
    EXPECT_EQ("Jörg", Str(list[9]));
    EXPECT_EQ("Smith", Str(list[10]));
    EXPECT_EQ("KZ2", Str(list[24]));
}

// One entry more than 31 is refused, and the target is emptied rather than left with its former
// competitor. A caller that ignores the result gets an empty record.
TEST(CDriverTest, RefusesAStringListOfAnyOtherLength)
{
    CStringArray list(0);
    FullDriver().toStringArray(list);
    list.Append(CString("extra"), 1);
    CDriver driver = FullDriver();
    EXPECT_FALSE(driver.fromStringArray(list));
    EXPECT_TRUE(driver.IsEmpty());
    EXPECT_TRUE(driver.uid.IsEmpty());
}

TEST(CDriverTest, DatasourceFromTheListKeepsThirtyTwoBits)
{
    CStringArray list(0);
    FullDriver().toStringArray(list);
    // 4294967298 is 2^32 + 2, so its low 32 bits are 2.
    list[0] = "4294967298";
    CDriver driver;
    EXPECT_TRUE(driver.fromStringArray(list));
    EXPECT_EQ(2u, driver.datasource);
}

TEST(CDriverTest, ReadFailsOnADamagedStringList)
{
    CStream stream;
    // The leading 01 says that data follows, 0x1f announces 31 texts, and the bytes end right
    // after that. Read has to report this and leave no half-filled record.
    WriteInto(stream, HexToBytes("01" "0000001f" "0001"));
    CDriver driver;
    EXPECT_FALSE(driver.Read(stream));
    EXPECT_TRUE(driver.IsEmpty());
}

TEST(CDriverTest, HasDataCountsOnlyTheIdentifyingFields)
{
    // Pointers to members let one loop set a single field at a time, which proves that any one of
    // the seven is enough.
    CString CDriver::* const counting[] = {&CDriver::regid,  &CDriver::transponder_1,
                                           &CDriver::transponder_2, &CDriver::idcard,
                                           &CDriver::number, &CDriver::firstname, &CDriver::surname};
    for (auto field : counting) {
        CDriver driver;
        driver.*field = "x";
        EXPECT_TRUE(driver.HasData());
    }
    CDriver other;
    other.uid = "1";
    other.team = "t";
    other.email = "e";
    EXPECT_FALSE(other.HasData());
}

// With datasource 1 the uid decides alone: a different first name is still the same competitor, a
// different uid is not. With datasource 0 the uid is ignored and the other fields decide,
// racinggroup among them.
TEST(CDriverTest, EqualityByUidWithinAKnownSourceElseByNamesAndNumbers)
{
    CDriver a = FullDriver();
    CDriver b = FullDriver();
    b.firstname = "Other";
    EXPECT_TRUE(a == b);
    b.uid = "346";
    EXPECT_FALSE(a == b);

    CDriver c = FullDriver();
    CDriver d = FullDriver();
    c.datasource = d.datasource = 0;
    d.uid = "999";
    EXPECT_TRUE(c == d);
    d.racinggroup = "B";
    EXPECT_TRUE(c != d);
}

// The id is datasource * 100000 + uid, here 2 * 100000 + 345 = 200345. A uid that is not a number
// counts as 0, which gives 200000.
TEST(CDriverTest, IdFromSourceAndUidOrFromTransponder)
{
    CDriver driver;
    driver.datasource = 2;
    driver.uid = "345";
    driver.transponder_1 = "4711";
    EXPECT_EQ(200345, driver.GetId());
    driver.uid = "12a";
    EXPECT_EQ(200000, driver.GetId());
    driver.datasource = 0;
    EXPECT_EQ(4711, driver.GetId());
    // Source 5 takes its id from the transponder just as source 0 does, while the key still joins
    // source and uid.
    driver.datasource = 5;
    EXPECT_EQ(4711, driver.GetId());
    EXPECT_EQ("5|12a", Str(driver.GetKey()));
}

// The short name is the first three letters in capitals, taken from the surname, else the first
// name, else the team. The team does not stand in for a missing display name, which stays empty in
// the last row.
TEST(CDriverTest, DisplayAndShortNames)
{
    struct Case {
        const char *number, *surname, *firstname, *team, *display, *shortName;
    } cases[] = {
        {"12", "Smith", "John", "", "#12, Smith John", "SMI"},
        {"12", "", "John", "", "#12, John", "JOH"},
        {"", "Smith", "John", "", "Smith John", "SMI"},
        {"7", "Doe", "Jane", "", "#7, Doe Jane", "DOE"},
        {"", "", "Jane", "", "Jane", "JAN"},
        {"", "li", "", "", "li", "LI"},
        {"", "", "", "Speedy", "", "SPE"},
    };
    for (const Case& c : cases) {
        CDriver driver;
        driver.number = c.number;
        driver.surname = c.surname;
        driver.firstname = c.firstname;
        driver.team = c.team;
        EXPECT_EQ(c.display, Str(driver.GetDisplayName()));
        EXPECT_EQ(c.shortName, Str(driver.GetShortName()));
    }
}

// Blanks around a part are trimmed before joining, so " John " and "Smith" give "John Smith".
TEST(CDriverTest, NameInEitherOrderFallsBackToTeam)
{
    CDriver driver;
    driver.firstname = " John ";
    driver.surname = "Smith";
    EXPECT_EQ("John Smith", Str(driver.GetName(true)));
    EXPECT_EQ("Smith John", Str(driver.GetName(false)));
    driver.firstname.Clear();
    driver.surname.Clear();
    driver.team = "Speedy";
    EXPECT_EQ("Speedy", Str(driver.GetName(true)));
}

// The first word goes to the field named first and the rest to the other, with runs of blanks
// reduced to one: "  John   van  Dyke " gives "John" and "van Dyke". A single word fills the first
// field only.
TEST(CDriverTest, SetNameSplitsAtBlanks)
{
    struct Case {
        const char* full;
        bool firstNameFirst;
        const char *firstname, *surname;
    } cases[] = {
        {"John Smith", true, "John", "Smith"},
        {"Smith John", false, "John", "Smith"},
        {"  John   van  Dyke ", true, "John", "van Dyke"},
        {"Cher", true, "Cher", ""},
        {"Cher", false, "", "Cher"},
        {"", true, "", ""},
    };
    for (const Case& c : cases) {
        CDriver driver;
        // Old values in both fields show that the part missing from the new name is emptied, as
        // for "Cher".
        driver.firstname = "old";
        driver.surname = "old";
        driver.SetName(c.full, c.firstNameFirst);
        EXPECT_EQ(c.firstname, Str(driver.firstname)) << c.full;
        EXPECT_EQ(c.surname, Str(driver.surname)) << c.full;
    }
}

TEST(CDriverTest, ConstructorByKind)
{
    CDriver driver;
    driver.chassis = "C";
    driver.engine = "E";
    driver.team = "T";
    EXPECT_EQ("C", Str(driver.GetConstructor(0)));
    EXPECT_EQ("E", Str(driver.GetConstructor(1)));
    EXPECT_EQ("T", Str(driver.GetConstructor(2)));
    EXPECT_EQ("", Str(driver.GetConstructor(3)));
}

// Assignment takes a competitor as its stream form gives it back, whether the texts are plain
// ASCII (taken as they are) or not (through the stream form).
TEST(CDriverTest, AssignmentGivesWhatTheStreamFormGivesBack)
{
    // At 300 characters the text is longer than one byte could count.
    CString longText;
    for (int i = 0; i < 300; ++i)
        longText += "x";
    struct SCase {
        const char* name;
        CString text;
    };
    const SCase cases[] = {
        {"ascii", "Smith"},     {"non-ascii", "Jörg"}, {"long", longText},
        {"control", "a\tb\x01"}, {"empty", ""},
    };
    for (const SCase& c : cases) {
        CDriver source = FullDriver();
        // Above 2^31, so a detour through a signed 32-bit number would change it.
        source.datasource = 4000000000u;
        source.team = c.text;
        CStream stream;
        source.Write(stream);
        // Writing leaves the position behind the data, and the reader has to start at the front.
        stream.Seek(0);
        CDriver expected;
        ASSERT_TRUE(expected.Read(stream)) << c.name;

        CDriver assigned;
        // The source has no club, so the old one must be gone after the assignment.
        assigned.club = "old club";
        assigned = source;
        EXPECT_EQ(expected.datasource, assigned.datasource) << c.name;
        for (CString CDriver::*text : CDriver::s_texts)
            EXPECT_EQ(Str(expected.*text), Str(assigned.*text)) << c.name;
    }
}
