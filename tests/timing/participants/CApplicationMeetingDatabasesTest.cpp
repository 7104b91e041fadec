// The databases of a meeting in the whole main window: renaming, copying and deleting the files
// of each list, the new event with each competitor choice, deleting the open event and the event
// properties. The files are checked by listing the user folder and with the sqlite3 CLI. The
// new-event dialog shows whole what it holds: the calendar's weeks, a long database name.

#include "common/base/CFile.h"
#include "common/widgets/CListEditor.h"
#include "common/widgets/CTableEditor.h"
#include "tests/timing/EventPumpTestKit.h"
#include "timing/participants/CAddNewEvent.h"
#include "ui_CAddNewEvent.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QFontMetrics>
#include <QHeaderView>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTableView>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Plays the operator for the dialogs the main window runs. Every dialog counts in execCalls and
// goes to run, so run has to cope with whatever the tested action opens; with no run set, a dialog
// is turned down.
class CMeetingAnswers : public settingswindow::CAnswers
{
public:
    int exec(QDialog* dialog) override
    {
        ++execCalls;
        return run ? run(dialog) : QDialog::Rejected;
    }
    int execCalls = 0;
    std::function<int(QDialog*)> run;
};

// The three ways a new event can get its competitors, one for each choice button of the form.
// AnswerNewEvent turns a value into the button to check.
enum EChoice
{
    CreateNew,
    CopyExisting,
    UseExisting
};

// Takes the place of the program's file removal and reports failure without touching the file,
// which lets a test see what happens after a deletion that did not work.
bool failingRemove(const CString&)
{
    return false;
}

class CMeetingDatabasesTest : public eventpump::CPumpTest
{
protected:
    void TearDown() override
    {
        // The pointer belongs to the class and not to one window, so a replacement would stay in
        // force for the tests that follow. Putting it back here also covers a test that ended
        // early on a failed assertion.
        CApplication::removeDatabaseFile = &RemoveFile;
        CPumpTest::TearDown();
    }

public:
    // The files of a folder below the user folder, sorted.
    std::vector<std::string> Files(const std::string& folder)
    {
        std::vector<std::string> names;
        // Hidden files are listed too, so a leftover with a leading dot would show. The names are
        // sorted again as plain strings, which is the order Sorted gives the expected lists; a
        // folder that does not exist gives an empty list.
        for (const QString& name :
             QDir(QString::fromStdString(UserFile(folder))).entryList(QDir::Files | QDir::Hidden, QDir::Name))
            names.push_back(name.toStdString());
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::vector<std::string> Sorted(std::vector<std::string> names)
    {
        std::sort(names.begin(), names.end());
        return names;
    }
    // Unlike Files, this takes a full path and also lists folders, so that something created
    // outside the lists' own folders is noticed. Its results are compared only with earlier ones
    // of its own, so the order needs no second sorting.
    std::vector<std::string> Entries(const std::string& path)
    {
        std::vector<std::string> names;
        for (const QString& name :
             QDir(QString::fromStdString(path))
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name))
            names.push_back(name.toStdString());
        return names;
    }
    // For these databases the connection string is the path of the file, so comparing it with
    // UserFile shows which file the window works on. Tests that also need the connection to be up
    // ask IsConnected.
    static std::string Open(CDataBase& db) { return db.GetConnectionString().c_str(); }
    bool Exists(const std::string& name) { return FileExists(CString(UserFile(name).c_str())); }
    // Opens the file with the CLI, independent of the program's connection, and gives "ok" for a
    // sound database. A copy that stopped halfway would give another answer.
    std::string Integrity(const std::string& name) { return Cli(UserFile(name), "PRAGMA integrity_check"); }

    // The new-event dialog answered with these values and OK.
    void AnswerNewEvent(const QDate& date, const QString& name, EChoice choice, const QString& competitorDb,
                        bool copySchedule = false)
    {
        // Only prepares the answer: the dialog opens later, when the test presses the button that
        // starts a new event. By then this function has returned, so the values are captured by
        // copy.
        dialogs.run = [=](QDialog* dialog)
        {
            CAddNewEvent* event = dynamic_cast<CAddNewEvent*>(dialog);
            EXPECT_TRUE(event);
            if (!event)
                return int(QDialog::Rejected);
            Ui::CAddNewEvent& form = event->form();
            form.calendarWidget->setSelectedDate(date);
            form.dbName->setText(name);
            // All three buttons are set, not just the chosen one, so the answer does not depend on
            // which of them the dialog had checked when it opened.
            form.createNewCompetitorDatabase->setChecked(choice == CreateNew);
            form.copyExistingCompetitorDatabase->setChecked(choice == CopyExisting);
            form.useExistingCompetitorDatabase->setChecked(choice == UseExisting);
            // A null name leaves the combo box as the dialog filled it, which suits CreateNew. A
            // name that is not listed would make findText give -1 and leave no current entry.
            if (!competitorDb.isNull())
                form.existingCompetitorDatabase->setCurrentIndex(
                    form.existingCompetitorDatabase->findText(competitorDb));
            form.copySchedule->setChecked(copySchedule);
            form.createNewEvent->click();
            return event->result();
        };
    }
    // A second event "<name>" with its own file, left open.
    void MakeEvent(const QString& name)
    {
        // The file is called "2024-06-01, <name>", the date being put in front by the dialog. The
        // event uses Participants, so no competitor file is created along with it.
        AnswerNewEvent(QDate(2024, 6, 1), name, UseExisting, "Participants");
        ui().addNewEventDatabase->click();
    }
    // The log lines that contain ERROR. The tests mostly ask just whether there are any, since a
    // refused file operation has to leave a trace in the log.
    std::vector<std::string> Errors()
    {
        std::vector<std::string> errors;
        for (const std::string& line : settingswindow::LogLines())
            if (line.find("ERROR") != std::string::npos)
                errors.push_back(line);
        return errors;
    }

    CMeetingAnswers dialogs;
};

// ---- Rename, copy and remove in each list ----

struct SKind
{
    // One list of the main window, described by pointers to members of CApplication. A test can so
    // run the same steps on each list with (app().*kind.changed)(...) and app().*kind.db.
    const char* folder;
    const char* name; // the file the window made at start
    CDataBaseSQLite3 CApplication::*db;
    void (CApplication::*changed)(int, const QString&, const QString&);
    void (CApplication::*copied)(int, const QString&, const QString&);
    void (CApplication::*removed)(int, const QString&);
};

// The championships have no copy slot, so its pointer is null and a test must check copied before
// calling it. The events go by the name results in the slots.
const SKind kinds[] = {
    {"rental/", "Rental", &CApplication::rentalDatabase, &CApplication::dbRentalChanged,
     &CApplication::dbRentalCopied, &CApplication::dbRentalRemoved},
    {"events/", "Event", &CApplication::eventDatabase, &CApplication::dbResultsChanged,
     &CApplication::dbResultsCopied, &CApplication::dbResultsRemoved},
    {"championships/", "Championship", &CApplication::championshipDatabase,
     &CApplication::dbChampionshipChanged, nullptr, &CApplication::dbChampionshipRemoved},
};

TEST_F(CMeetingDatabasesTest, CopyRenameAndRemoveWorkOnTheFilesOfEachList)
{
    for (const SKind& kind : kinds)
    {
        const std::string folder = kind.folder;
        CDataBaseSQLite3& db = app().*kind.db;
        std::string source = kind.name;
        // Copying through the window also opens the copy, which the comparison of paths below
        // shows. For the list without a copy slot the file is copied directly; both ways leave
        // "Copy" as the file to rename next.
        if (kind.copied)
        {
            (app().*kind.copied)(0, kind.name, "Copy");
            EXPECT_EQ(Sorted({"Copy", kind.name}), Files(folder)) << folder;
            EXPECT_EQ("ok", Integrity(folder + "Copy")) << folder;
            EXPECT_EQ(Cli(UserFile(folder + kind.name), ".tables"),
                      Cli(UserFile(folder + "Copy"), ".tables"));
            EXPECT_EQ(UserFile(folder + "Copy"), Open(db)) << folder;
            source = "Copy";
        }
        else
        {
            ASSERT_TRUE(CopyFileContents(CString(UserFile(folder + kind.name).c_str()),
                                         CString(UserFile(folder + "Copy").c_str())));
            source = "Copy";
        }
        // Noted before the rename, because afterwards there is no file of the old name left to
        // compare with.
        const std::string tables = Cli(UserFile(folder + source), ".tables");
        (app().*kind.changed)(0, QString::fromStdString(source), "Moved");
        EXPECT_EQ(Sorted({"Moved", kind.name}), Files(folder)) << folder;
        EXPECT_EQ(tables, Cli(UserFile(folder + "Moved"), ".tables")) << folder;
        // A renamed database becomes the open one. For the championships this holds although the
        // window never had "Copy" open.
        EXPECT_EQ(UserFile(folder + "Moved"), Open(db)) << folder;

        (app().*kind.removed)(0, "Moved");
        // Removing the open database leaves the list without a connection instead of opening
        // another file by itself. The file made at the start must remain and be sound.
        EXPECT_EQ(std::vector<std::string>({kind.name}), Files(folder)) << folder;
        EXPECT_FALSE(db.IsConnected()) << folder;
        EXPECT_EQ("ok", Integrity(folder + kind.name)) << folder;
    }
}

TEST_F(CMeetingDatabasesTest, NegativeIndexIsIgnoredExceptByTheChampionshipRemoval)
{
    for (const SKind& kind : kinds)
    {
        const std::string folder = kind.folder;
        // A second file gives the slots something to work on, so a call that wrongly ran would be
        // seen: "Moved" or "Copy" would appear, or "Other" would be gone.
        ASSERT_TRUE(CopyFileContents(CString(UserFile(folder + kind.name).c_str()),
                                     CString(UserFile(folder + "Other").c_str())));
        (app().*kind.changed)(-1, "Other", "Moved");
        if (kind.copied)
            (app().*kind.copied)(-1, "Other", "Copy");
        (app().*kind.removed)(-1, "Other");
        // The championship slot removes by the name and pays no heed to the index, so there
        // "Other" goes and only the first file is left. The other two lists must still have both.
        const bool removes = kind.removed == &CApplication::dbChampionshipRemoved;
        EXPECT_EQ(removes ? Sorted({kind.name}) : Sorted({"Other", kind.name}), Files(folder)) << folder;
    }
}

TEST_F(CMeetingDatabasesTest, RenameOrCopyOntoAnExistingNameLeavesBothFiles)
{
    for (const SKind& kind : kinds)
    {
        const std::string folder = kind.folder;
        const std::string taken = UserFile(folder + "Taken");
        // The occupied name holds a real database with a table of its own. Replacing it by the
        // window's file would therefore change its hash.
        ASSERT_EQ("", Cli(taken, "CREATE TABLE mine (a); INSERT INTO mine VALUES (1)"));
        const std::string before = settingswindow::Sha256(taken);
        const std::string ownBefore = settingswindow::Sha256(UserFile(folder + kind.name));
        (app().*kind.changed)(0, kind.name, "Taken");
        if (kind.copied)
            (app().*kind.copied)(0, kind.name, "Taken");
        EXPECT_EQ(before, settingswindow::Sha256(taken)) << folder;
        EXPECT_EQ(ownBefore, settingswindow::Sha256(UserFile(folder + kind.name))) << folder;
        EXPECT_EQ(Sorted({kind.name, "Taken"}), Files(folder)) << folder;
        // The window must not switch to the file that was in the way, although its name was the
        // one asked for.
        EXPECT_NE(UserFile(folder + "Taken"), Open(app().*kind.db)) << folder;
        EXPECT_FALSE(Errors().empty()) << folder;
    }
}

TEST_F(CMeetingDatabasesTest, RemovalAndRenameTakeTheJournalAlong)
{
    const std::string folder = "rental/";
    for (const char* name : {"J", "K"})
    {
        ASSERT_EQ("", Cli(UserFile(folder + name), "CREATE TABLE mine (a)"));
        // SQLite finds a rollback journal by its name, the database's name with "-journal" added.
        // One left behind would be taken for the journal of a later database of the same name, so
        // removing J and renaming K have to deal with the pair.
        ASSERT_EQ("", RunCommand("touch '" + UserFile(folder + name) + "-journal'"));
    }
    app().dbRentalRemoved(0, "J");
    app().dbRentalChanged(0, "K", "L");
    // The renamed journal is the database's again; SQLite may drop an empty one on opening.
    std::vector<std::string> files = Files(folder);
    files.erase(std::remove(files.begin(), files.end(), "L-journal"), files.end());
    // Neither J-journal nor K-journal may be left. L-journal was taken out of the list just
    // before, as its presence says nothing either way.
    EXPECT_EQ(Sorted({"L", "Rental"}), files);
    EXPECT_NE(std::string::npos, Cli(UserFile(folder + "L"), ".tables").find("mine"));
}

// A folder the program may not write: root ignores permissions, so the folder is made immutable.
class CReadOnlyFolder
{
public:
    explicit CReadOnlyFolder(const std::string& path) : path(path)
    {
        locked = RunCommand("chattr +i '" + path + "' 2>&1 && touch '" + path + "/probe' 2>&1").find(
                     "not permitted") != std::string::npos;
    }
    // Without this the folder could not be changed or removed afterwards, not even by the test's
    // own cleanup. It also runs when the test is skipped or an assertion ends it, as both leave
    // the block.
    ~CReadOnlyFolder() { RunCommand("chattr -i '" + path + "' 2>&1"); }
    bool locked = false;

private:
    std::string path;
};

TEST_F(CMeetingDatabasesTest, ReadOnlyFoldersLoseNothingAndKeepTheOpenEvent)
{
    // Two schedule rows and no groups. A new event that copies the schedule has to generate groups
    // first, so half-done work would show as rows in the wrong event or as lost ones.
    ASSERT_TRUE(AddRow(ui().schedule, {{"racinggroup", "A"}}));
    ASSERT_TRUE(AddRow(ui().schedule, {{"racinggroup", "B"}}));
    const std::string event = UserFile("events/Event");
    const std::string rentalSha = settingswindow::Sha256(UserFile("rental/Rental"));
    {
        // The block bounds the time the folders are locked. The checks behind it read the files
        // after both have been opened again.
        CReadOnlyFolder events(UserFile("events"));
        CReadOnlyFolder rental(UserFile("rental"));
        if (!events.locked || !rental.locked)
            GTEST_SKIP() << "this file system cannot make a folder read-only for root";

        AnswerNewEvent(QDate(2024, 6, 1), "Next", UseExisting, "Participants", true);
        ui().addNewEventDatabase->click();
        // The new file could not be created, so the old event has to stay open with its two
        // schedule rows, and the groups prepared for the new one must not end up in it.
        EXPECT_EQ(std::vector<std::string>({"Event"}), Files("events/"));
        EXPECT_EQ(event, Open(app().eventDatabase));
        EXPECT_EQ(2u, ui().schedule->GetRowCount());
        EXPECT_EQ(0u, ui().groups->GetRowCount());
        EXPECT_FALSE(dialogs.asked.empty());

        // Emptied between the two halves, so the rental part starts with a fresh record.
        dialogs.asked.clear();
        app().dbRentalCopied(0, "Rental", "Copy");
        app().dbRentalChanged(0, "Rental", "Moved");
        app().dbRentalRemoved(0, "Rental");
        EXPECT_EQ(std::vector<std::string>({"Rental"}), Files("rental/"));
        EXPECT_FALSE(Errors().empty());
    }
    // The same numbers as above, read from the file this time: the window's tables and what is
    // stored have to agree.
    EXPECT_EQ("2", Cli(event, "SELECT count(*) FROM schedule"));
    EXPECT_EQ("0", Cli(event, "SELECT count(*) FROM groups"));
    EXPECT_EQ("ok", Integrity("events/Event"));
    EXPECT_EQ(rentalSha, settingswindow::Sha256(UserFile("rental/Rental")));
}

TEST_F(CMeetingDatabasesTest, NamesLeadingOutOfTheFolderTouchNothing)
{
    const std::string lapwright = UserFile("");
    // Pictures of the home folder and the user folder, taken before the bad names are tried. At
    // the end both must be the same, so a file that landed one or two levels up would be found.
    const std::vector<std::string> homeBefore = Entries(home), userBefore = Entries(lapwright);
    std::vector<std::vector<std::string>> kindsBefore;
    for (const SKind& kind : kinds)
        kindsBefore.push_back(Files(kind.folder));
    const std::string eventOpen = Open(app().eventDatabase);
    // A step up, a step up hidden behind a folder, an absolute path, the same trick with
    // backslashes, a drive letter, and the empty name. Each has to be refused by name, as not all
    // of them lead somewhere on every platform.
    const char* const names[] = {"../x", "a/../../x", "/abs/x", "a\\..\\..\\x", "C:x", ""};
    for (const char* name : names)
    {
        // The name is tried as the target of a rename and of a copy, then as the source of a
        // rename, and last as the file to remove. The files are checked only after the whole loop,
        // against the lists taken before it.
        for (const SKind& kind : kinds)
        {
            (app().*kind.changed)(0, kind.name, name);
            if (kind.copied)
                (app().*kind.copied)(0, kind.name, name);
            (app().*kind.changed)(0, name, "Fine");
            (app().*kind.removed)(0, name);
        }
        // The combo box offers only files of the folder: the bad name comes in as its text.
        dialogs.run = [name](QDialog* dialog)
        {
            Ui::CAddNewEvent& form = dynamic_cast<CAddNewEvent*>(dialog)->form();
            form.existingCompetitorDatabase->addItem(name);
            form.existingCompetitorDatabase->setCurrentIndex(form.existingCompetitorDatabase->count() - 1);
            form.dbName->setText("Cup");
            // Copying makes the bad name the source. The event Cup must not come into being
            // either, which the unchanged list of event files shows at the end.
            form.copyExistingCompetitorDatabase->setChecked(true);
            form.createNewEvent->click();
            return dialog->result();
        };
        if (*name)
            ui().addNewEventDatabase->click();
        // Typed as the event's name: "2024-06-01, a/../../x".
        if (name[0] == 'a')
        {
            AnswerNewEvent(QDate(2024, 6, 1), name, CreateNew, QString());
            ui().addNewEventDatabase->click();
        }
        app().dbCompetitorsSelected(name);
    }
    EXPECT_EQ(homeBefore, Entries(home));
    EXPECT_EQ(userBefore, Entries(lapwright));
    EXPECT_FALSE(QFile::exists("/abs"));
    int i = 0;
    for (const SKind& kind : kinds)
        EXPECT_EQ(kindsBefore[i++], Files(kind.folder)) << kind.folder;
    EXPECT_EQ(std::vector<std::string>({"Participants"}), Files("competitors/"));
    // No refused call may have closed or changed the open event.
    EXPECT_EQ(eventOpen, Open(app().eventDatabase));
    EXPECT_FALSE(Errors().empty());
}

// ---- The new event ----

TEST_F(CMeetingDatabasesTest, NewEventOpensItsFileWithTheChosenCompetitorDatabase)
{
    // One competitor in Participants tells the three choices apart: a new database has 0 rows,
    // while the used and the copied one have 1.
    AddRow(ui().competitors, {{"name", "Ann"}, {"racinggroup", "A"}});
    struct SCase
    {
        EChoice choice;
        const char* name;
        const char* competitorDb; // opened afterwards
        const char* competitorRows;
    };
    const SCase cases[] = {
        {CreateNew, " Summer ", "2024-06-01, Summer", "0"},
        {UseExisting, "Used", "Participants", "1"},
        {CopyExisting, "Copied", "2024-06-01, Copied", "1"},
    };
    for (const SCase& c : cases)
    {
        // Each round begins with Participants open, because the one before may have left the
        // event's own competitor database open.
        app().dbCompetitorsSelected("Participants");
        // The blanks around " Summer " are dropped from the file's name, giving "2024-06-01,
        // Summer". The run name checked below keeps them as typed.
        const std::string event = std::string("2024-06-01, ") + QString(c.name).trimmed().toStdString();
        AnswerNewEvent(QDate(2024, 6, 1), c.name, c.choice, "Participants");
        ui().addNewEventDatabase->click();
        EXPECT_TRUE(Exists("events/" + event)) << event;
        EXPECT_EQ(UserFile("events/" + event), Open(app().eventDatabase)) << event;
        EXPECT_EQ(UserFile(std::string("competitors/") + c.competitorDb), Open(app().competitorDatabase))
            << event;
        EXPECT_EQ(c.competitorRows, Cli(UserFile(std::string("competitors/") + c.competitorDb),
                                        "SELECT count(*) FROM competitors"))
            << event;
        EXPECT_EQ(QString::fromStdString(event), ui().listResults->GetSelectedText());
        EXPECT_EQ(QString(c.name), ui().runName->text()) << event;
        EXPECT_EQ("ok", Integrity("events/" + event));
    }
    // Creating and copying each made a competitor file with the event's full name. Using an
    // existing one made none, so "2024-06-01, Used" is not in the list.
    EXPECT_EQ(std::vector<std::string>({"2024-06-01, Copied", "2024-06-01, Summer", "Participants"}),
              Files("competitors/"));
    EXPECT_TRUE(dialogs.asked.empty());
}

TEST_F(CMeetingDatabasesTest, NewEventCopiesTheScheduleAndGeneratesGroupsInFirstOccurrenceOrder)
{
    // The groups are gathered from the competitors first: B, then A, with the second B and the
    // empty one left out. The schedule then adds only C, since A is known and an empty one does
    // not count. That gives B, A, C, and not the alphabet's order.
    AddRow(ui().competitors, {{"name", "Ann"}, {"racinggroup", "B"}});
    AddRow(ui().competitors, {{"name", "Bob"}, {"racinggroup", "A"}});
    AddRow(ui().competitors, {{"name", "Cid"}, {"racinggroup", "B"}});
    AddRow(ui().competitors, {{"name", "Dan"}, {"racinggroup", ""}});
    ASSERT_TRUE(AddRow(ui().schedule, {{"racinggroup", "C"}}));
    ASSERT_TRUE(AddRow(ui().schedule, {{"racinggroup", "A"}}));
    ASSERT_TRUE(AddRow(ui().schedule, {{"racinggroup", ""}}));
    // A precondition: groups are generated only if the old event has none. With groups present
    // they are copied instead, which is the next test.
    ASSERT_EQ(0u, ui().groups->GetRowCount());
    AnswerNewEvent(QDate(2024, 6, 1), "Next", UseExisting, "Participants", true);
    ui().addNewEventDatabase->click();
    const std::string event = UserFile("events/2024-06-01, Next");
    ASSERT_EQ(event, Open(app().eventDatabase));
    EXPECT_EQ("C\nA\n", Cli(event, "SELECT racinggroup FROM schedule ORDER BY rowid") + "\n");
    EXPECT_EQ("B\nA\nC", Cli(event, "SELECT name FROM groups ORDER BY rowid"));
    // The old event keeps its three schedule rows, as copying must not move them.
    EXPECT_EQ("3", Cli(UserFile("events/Event"), "SELECT count(*) FROM schedule"));
}

TEST_F(CMeetingDatabasesTest, NewEventCopiesTheGroupsTheOldEventHad)
{
    // One group is enough to stop the generating: B, which a competitor has, must not be added to
    // Z.
    ASSERT_TRUE(AddRow(ui().groups, {{"name", "Z"}}));
    AddRow(ui().competitors, {{"name", "Ann"}, {"racinggroup", "B"}});
    AnswerNewEvent(QDate(2024, 6, 1), "Next", UseExisting, "Participants", true);
    ui().addNewEventDatabase->click();
    EXPECT_EQ("Z", Cli(UserFile("events/2024-06-01, Next"), "SELECT name FROM groups"));
}

TEST_F(CMeetingDatabasesTest, NewEventThatExistsAlreadyChangesNothing)
{
    const std::string taken = UserFile("events/2024-06-01, Cup");
    ASSERT_EQ("", Cli(taken, "CREATE TABLE mine (a)"));
    const std::string sha = settingswindow::Sha256(taken);
    const std::string open = Open(app().eventDatabase);
    // The choice to create a competitor database shows the order of the steps: the event's name
    // has to be checked first, or a file "2024-06-01, Cup" would be left among the competitors.
    AnswerNewEvent(QDate(2024, 6, 1), "Cup", CreateNew, QString());
    ui().addNewEventDatabase->click();
    EXPECT_EQ(sha, settingswindow::Sha256(taken));
    EXPECT_EQ(open, Open(app().eventDatabase));
    EXPECT_EQ(std::vector<std::string>({"Participants"}), Files("competitors/"));
    // This case passes without any message box; the old event simply stays open.
    EXPECT_TRUE(dialogs.asked.empty());
}

TEST_F(CMeetingDatabasesTest, CopyOfTheCompetitorDatabaseKeepsAFileOfTheEventsName)
{
    const std::string target = UserFile("competitors/2024-06-01, Cup");
    ASSERT_EQ("", Cli(target, "CREATE TABLE mine (a)"));
    const std::string sha = settingswindow::Sha256(target);
    // The name is free among the events but taken among the competitors, so the copy is refused.
    // The event must then not be created either, since it would have no competitor database of its
    // own.
    AnswerNewEvent(QDate(2024, 6, 1), "Cup", CopyExisting, "Participants");
    ui().addNewEventDatabase->click();
    EXPECT_EQ(sha, settingswindow::Sha256(target));
    EXPECT_FALSE(Exists("events/2024-06-01, Cup"));
    EXPECT_EQ(std::vector<std::string>({"warning Error: Error while copying competitor database"}),
              dialogs.asked);
    // The message box gives no file name, so the log has to: one of its error lines must contain
    // the full path of the file that was in the way.
    bool named = false;
    for (const std::string& line : Errors())
        named = named || line.find(target) != std::string::npos;
    EXPECT_TRUE(named);
}

TEST_F(CMeetingDatabasesTest, CancelledNewEventCreatesNothing)
{
    dialogs.run = [](QDialog* dialog)
    {
        dynamic_cast<CAddNewEvent*>(dialog)->form().cancel->click();
        return dialog->result();
    };
    ui().addNewEventDatabase->click();
    EXPECT_EQ(std::vector<std::string>({"Event"}), Files("events/"));
    EXPECT_EQ(1, dialogs.execCalls);
}

// ---- Deleting the open event ----

TEST_F(CMeetingDatabasesTest, DeletingTheLastEventOnlySaysSo)
{
    // With a single event the window warns and does not even ask. The event stays open, so there
    // is no moment without one.
    ui().deleteEventDatabase->click();
    EXPECT_EQ(std::vector<std::string>({"warning Information: Can't delete last database"}), dialogs.asked);
    EXPECT_EQ(std::vector<std::string>({"Event"}), Files("events/"));
    EXPECT_TRUE(app().eventDatabase.IsConnected());
}

TEST_F(CMeetingDatabasesTest, DeletingTheOpenEventLeavesAnEventOpen)
{
    struct SCase
    {
        QMessageBox::StandardButton competitorAnswer;
        std::vector<std::string> competitorsAfter;
    };
    const SCase cases[] = {
        {QMessageBox::No, {"2024-06-01, Gone", "Participants"}},
        {QMessageBox::Yes, {"Participants"}},
    };
    for (const SCase& c : cases)
    {
        // Created anew in each round, with a competitor database of the same name, because it is
        // that file the second question is about.
        AnswerNewEvent(QDate(2024, 6, 1), "Gone", CreateNew, QString());
        ui().addNewEventDatabase->click();
        ASSERT_EQ(UserFile("events/2024-06-01, Gone"), Open(app().eventDatabase));
        ASSERT_EQ(UserFile("competitors/2024-06-01, Gone"), Open(app().competitorDatabase));
        // Yes for the event, then the case's answer for its competitor database.
        class CTwo : public settingswindow::CAnswers
        {
        public:
            // Lets the base class record the question and then answers by the count: the first
            // gets Yes, as asked holds one entry by then, and the later ones get second. The base
            // class's own answer is not used.
            QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton defaultButton) override
            {
                CAnswers::question(parent, title, text, buttons, defaultButton);
                return asked.size() == 1 ? QMessageBox::Yes : second;
            }
            QMessageBox::StandardButton second = QMessageBox::No;
        };
        // Copied out of the block because two, which recorded the questions, ends with it.
        std::vector<std::string> asked;
        {
            CTwo two;
            two.second = c.competitorAnswer;
            ui().deleteEventDatabase->click();
            asked = two.asked;
        }
        // The handler has to be a living object when the next dialog opens. As two is gone, the
        // fixture's answers are put in again before the next round.
        setDialogHandler(&dialogs);
        EXPECT_EQ(std::vector<std::string>(
                      {"question Question: Delete result database '2024-06-01, Gone' ?",
                       "question Question: Delete related competitor database as well '2024-06-01, Gone' ?"}),
                  asked);
        EXPECT_EQ(std::vector<std::string>({"Event"}), Files("events/"));
        EXPECT_EQ(c.competitorsAfter, Files("competitors/"));
        // The window goes over to the remaining event and to Participants, also when the
        // competitor file of the deleted event was kept.
        EXPECT_EQ(UserFile("events/Event"), Open(app().eventDatabase));
        EXPECT_TRUE(app().eventDatabase.IsConnected());
        EXPECT_EQ(UserFile("competitors/Participants"), Open(app().competitorDatabase));
        // After the answer No the file is still there and would be in the way of the next round's
        // new database. After Yes there is nothing left to remove, and the result is not looked
        // at.
        RemoveFile(CString(UserFile("competitors/2024-06-01, Gone").c_str()));
    }
}

TEST_F(CMeetingDatabasesTest, FailedDeletionReopensTheEvent)
{
    MakeEvent("Kept");
    const std::string event = UserFile("events/2024-06-01, Kept");
    ASSERT_EQ(event, Open(app().eventDatabase));
    CApplication::removeDatabaseFile = &failingRemove;
    dialogs.answer = QMessageBox::Yes;
    ui().deleteEventDatabase->click();
    // The warning comes third and last, after the deletion had been confirmed. Both event files
    // are still there, and the event that was to go is connected again, although it had to be
    // closed for the attempt.
    ASSERT_EQ(3u, dialogs.asked.size());
    EXPECT_EQ("warning Error: Error while deleting result database!", dialogs.asked[2]);
    EXPECT_EQ(std::vector<std::string>({"2024-06-01, Kept", "Event"}), Files("events/"));
    EXPECT_EQ(event, Open(app().eventDatabase));
    EXPECT_TRUE(app().eventDatabase.IsConnected());
    EXPECT_EQ(std::vector<std::string>({"Participants"}), Files("competitors/"));
}

TEST_F(CMeetingDatabasesTest, AnswerNoKeepsTheEvent)
{
    MakeEvent("Kept");
    dialogs.answer = QMessageBox::No;
    ui().deleteEventDatabase->click();
    // One entry only: whoever declines to delete the event is not asked about its competitor
    // database.
    EXPECT_EQ(1u, dialogs.asked.size());
    EXPECT_EQ(std::vector<std::string>({"2024-06-01, Kept", "Event"}), Files("events/"));
    EXPECT_TRUE(app().eventDatabase.IsConnected());
}

// ---- Event properties ----

TEST_F(CMeetingDatabasesTest, EventPropertiesRenameTheEventAndKeepAnExistingName)
{
    MakeEvent("Old");
    const std::string taken = UserFile("events/2024-06-01, Taken");
    ASSERT_EQ("", Cli(taken, "CREATE TABLE mine (a)"));
    // The file Taken was made by the CLI behind the window's back, so the list is read again
    // before the row of the open event is looked up and selected.
    ui().listResults->Refresh();
    ui().listResults->SelectRow(ui().listResults->FindText("2024-06-01, Old"), true);
    const std::string takenSha = settingswindow::Sha256(taken);
    struct SCase
    {
        const char* name;
        const char* openAfter;
    };
    // The order matters. Taken is refused, so the event is still called Old when the second round
    // starts, and both rounds can expect Old in the dialog. Only then is it renamed to New.
    const SCase cases[] = {{"Taken", "2024-06-01, Old"}, {"New", "2024-06-01, New"}};
    for (const SCase& c : cases)
    {
        dialogs.run = [&](QDialog* dialog)
        {
            CAddNewEvent* event = dynamic_cast<CAddNewEvent*>(dialog);
            EXPECT_EQ(QString("Event properties"), event->windowTitle());
            EXPECT_EQ(QString("Old"), event->form().dbName->text());
            EXPECT_EQ(QString("Participants"), event->form().existingCompetitorDatabase->currentText());
            event->form().dbName->setText(c.name);
            event->form().createNewEvent->click();
            return event->result();
        };
        bool allowEdit = true;
        app().dbEditExistingEvent(0, allowEdit);
        // The slot changes the flag it was handed from true to false. The cancelled dialog in the
        // next test has to do the same.
        EXPECT_FALSE(allowEdit);
        EXPECT_EQ(UserFile(std::string("events/") + c.openAfter), Open(app().eventDatabase)) << c.name;
        EXPECT_TRUE(app().eventDatabase.IsConnected());
        EXPECT_EQ(takenSha, settingswindow::Sha256(taken)) << c.name;
        // The run name follows what was typed even when the file could not be renamed: after the
        // first round it reads Taken while the open file is still Old.
        EXPECT_EQ(QString(c.name), ui().runName->text());
        if (std::string(c.name) == "Taken")
        {
            EXPECT_EQ("ok", Integrity("events/2024-06-01, Old"));
            EXPECT_EQ(std::vector<std::string>({"2024-06-01, Old", "2024-06-01, Taken", "Event"}),
                      Files("events/"));
        }
        else
            EXPECT_EQ(std::vector<std::string>({"2024-06-01, New", "2024-06-01, Taken", "Event"}),
                      Files("events/"));
    }
}

TEST_F(CMeetingDatabasesTest, CancelledEventPropertiesChangeNothing)
{
    dialogs.run = [](QDialog* dialog)
    {
        dynamic_cast<CAddNewEvent*>(dialog)->form().cancel->click();
        return dialog->result();
    };
    // Noted before the dialog, since the event has to be the same one afterwards and not merely
    // some open event.
    const std::string open = Open(app().eventDatabase);
    bool allowEdit = true;
    app().dbEditExistingEvent(0, allowEdit);
    EXPECT_FALSE(allowEdit);
    EXPECT_EQ(open, Open(app().eventDatabase));
    EXPECT_EQ(std::vector<std::string>({"Event"}), Files("events/"));
}

// ---- The open database copied while another thread writes through its connection ----

TEST_F(CMeetingDatabasesTest, CopyOfTheOpenDatabaseHoldsWholeTransactions)
{
    CDataBaseSQLite3& db = app().rentalDatabase;
    CRows none;
    ASSERT_TRUE(db.Exec(CString("CREATE TABLE written (a INTEGER)"), none));
    const int perTransaction = 20;
    // Both are shared by the two threads, so they are atomic: stop goes from the test to the
    // writer, done counts the finished transactions the other way.
    std::atomic<bool> stop{false};
    std::atomic<int> done{0};
    std::thread writer(
        [&]
        {
            while (!stop)
            {
                // The lock is held from BEGIN to COMMIT. Anyone else who locks this connection
                // gets in only between two transactions, and that is what makes the count of rows
                // in the copy a whole multiple.
                CDataBaseLock hold(&db, "writer");
                CRows rows;
                db.Exec(CString("BEGIN"), rows);
                for (int i = 0; i < perTransaction; ++i)
                    db.Exec(CString("INSERT INTO written VALUES (1)"), rows);
                db.Exec(CString("COMMIT"), rows);
                ++done;
            }
        });
    // Waits until the writer is at work, so the copy really falls into its writing. The limit of
    // ten thousand short sleeps keeps a stuck writer from hanging the test.
    for (int wait = 0; done < 3 && wait < 10000; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    app().dbRentalCopied(0, "Rental", "Snapshot");
    stop = true;
    // Joined before anything is asserted: an assertion that left the test with the thread still
    // joinable would end the whole program through std::terminate.
    writer.join();
    ASSERT_GE(done.load(), 3);
    // The copy is open now: read it after the window let go of it.
    db.Disconnect();
    EXPECT_EQ("ok", Integrity("rental/Snapshot"));
    const int rows = std::stoi(Cli(UserFile("rental/Snapshot"), "SELECT count(*) FROM written"));
    EXPECT_GT(rows, 0);
    // Each transaction adds 20 rows, so 60 or 80 are fine, while 47 would mean that 7 came from an
    // unfinished one. Rows the writer still added after the window had switched to the copy came
    // in whole transactions too and do not disturb this.
    EXPECT_EQ(0, rows % perTransaction) << rows;
}

// ---- The dialog ----

class CAddNewEventTest : public ::testing::Test
{
protected:
    void SetUp() override { TestApp(); }

    // Hands the dialog pointers to the fixture's fields, through which it reads the name and the
    // database to start with and writes its results back. The fields are set before the dialog is
    // built, and a test reads them after pressing OK or Cancel. They belong to the fixture, so
    // they outlive the dialog a test holds.
    std::unique_ptr<CAddNewEvent> Make(bool editMode, const QString& full, const CStringArray& names,
                                       const CString& current = CString())
    {
        fullName = full;
        competitorDb = current;
        return std::make_unique<CAddNewEvent>(nullptr, editMode, false, names, &fullName, &plainName,
                                              &copyExisting, &useExisting, &competitorDb, &copySchedule);
    }
    static CStringArray Names(std::initializer_list<const char*> names)
    {
        CStringArray out;
        for (const char* name : names)
            out.Append(CString(name), 1);
        return out;
    }

    QString fullName, plainName;
    bool copyExisting = false, useExisting = false, copySchedule = false;
    CString competitorDb;
    settingswindow::CAnswers answers;
};

TEST_F(CAddNewEventTest, FormHasItsSizeTitleAndTexts)
{
    auto dialog = Make(false, QString(), Names({}));
    // The form's size, or more when what it holds needs more.
    EXPECT_EQ(QSize(346, 557).expandedTo(dialog->sizeHint()), dialog->size());
    EXPECT_EQ(QString("Create new event"), dialog->windowTitle());
    EXPECT_TRUE(dialog->isModal());
    Ui::CAddNewEvent& form = dialog->form();
    // A new database is the preset, and the list of existing files is locked as long as that
    // choice stands.
    EXPECT_TRUE(form.createNewCompetitorDatabase->isChecked());
    EXPECT_FALSE(form.existingCompetitorDatabase->isEnabled());
    EXPECT_FALSE(form.copySchedule->isChecked());
    EXPECT_TRUE(form.label_3->wordWrap());
    EXPECT_TRUE(form.label_3->text().startsWith("A single result database can contain"));
    EXPECT_TRUE(form.label_3->text().endsWith("but use the same competitor database."));
    EXPECT_EQ(QString("OK"), form.createNewEvent->text());
    EXPECT_EQ(QString("Cancel"), form.cancel->text());
    // Checks the tab order: from the box for the schedule the focus moves on to the first of the
    // competitor choices.
    EXPECT_EQ(form.createNewCompetitorDatabase, form.copySchedule->nextInFocusChain());
}

TEST_F(CAddNewEventTest, FullNameIsSplitAtTheEleventhCharacter)
{
    struct SCase
    {
        const char* full;
        const char* name;
        QDate date; // invalid: today
    };
    // A date of ten characters with a comma as the eleventh is cut off, and the rest is the name.
    // "2023-05-20 Spring Cup" has a blank in that place, so the whole text is the name and the
    // calendar shows today, as for a name without a date. The blank after the comma is not needed,
    // and nothing after it gives an empty name.
    const SCase cases[] = {
        {"2023-05-20, Spring Cup", "Spring Cup", QDate(2023, 5, 20)},
        {"Spring Cup", "Spring Cup", QDate()},
        {"2023-05-20 Spring Cup", "2023-05-20 Spring Cup", QDate()},
        {"2023-05-20,", "", QDate(2023, 5, 20)},
        {"2023-05-20,x", "x", QDate(2023, 5, 20)},
    };
    for (const SCase& c : cases)
    {
        auto dialog = Make(false, c.full, Names({}));
        EXPECT_EQ(QString(c.name), dialog->form().dbName->text()) << c.full;
        EXPECT_EQ(c.date.isValid() ? c.date : QDate::currentDate(),
                  dialog->form().calendarWidget->selectedDate())
            << c.full;
    }
}

TEST_F(CAddNewEventTest, OkWritesTheTrimmedFullNameAndThePlainNameAsTyped)
{
    auto dialog = Make(false, QString(), Names({"A", "B"}), CString("B"));
    dialog->form().calendarWidget->setSelectedDate(QDate(2024, 6, 1));
    dialog->form().dbName->setText(" Summer ");
    // Clicked like the operator would, and the list of existing databases must become usable
    // through it. B, given as the current database, is preselected and comes back unchanged.
    dialog->form().copyExistingCompetitorDatabase->click();
    dialog->form().copySchedule->setChecked(true);
    EXPECT_TRUE(dialog->form().existingCompetitorDatabase->isEnabled());
    dialog->form().createNewEvent->click();
    EXPECT_EQ(QDialog::Accepted, dialog->result());
    // The date goes in front and the blanks are dropped in the full name, which becomes the file's
    // name. The plain name keeps the text as it was typed.
    EXPECT_EQ(QString("2024-06-01, Summer"), fullName);
    EXPECT_EQ(QString(" Summer "), plainName);
    EXPECT_TRUE(copyExisting);
    EXPECT_FALSE(useExisting);
    EXPECT_TRUE(copySchedule);
    EXPECT_EQ(CString("B"), competitorDb);
}

TEST_F(CAddNewEventTest, BlankNameIsRefused)
{
    // A name of nothing but blanks counts as empty, because the name is trimmed before it is
    // checked. The dialog is not accepted, and the full name handed in stays untouched.
    for (const char* name : {"", "   "})
    {
        answers.asked.clear();
        auto dialog = Make(false, QString(), Names({}));
        dialog->form().dbName->setText(name);
        dialog->form().createNewEvent->click();
        EXPECT_EQ(std::vector<std::string>({"warning Warning: Database name can't be empty"}), answers.asked);
        EXPECT_NE(QDialog::Accepted, dialog->result());
        EXPECT_TRUE(fullName.isEmpty());
    }
}

TEST_F(CAddNewEventTest, EditModeShowsOnlyTheExistingChoiceWithTheOpenDatabase)
{
    // B and b are both in the list, so the open database has to be found with regard to letter
    // case; otherwise B, which comes first, would be shown.
    auto dialog = Make(true, "2023-05-20, Cup", Names({"A", "B", "b"}), CString("b"));
    // Needed for the checks of visibility: before the dialog is shown none of its widgets is
    // visible, and the checks for hidden ones would pass without meaning.
    dialog->show();
    Ui::CAddNewEvent& form = dialog->form();
    EXPECT_EQ(QString("Event properties"), dialog->windowTitle());
    EXPECT_FALSE(form.copySchedule->isVisible());
    EXPECT_FALSE(form.createNewCompetitorDatabase->isVisible());
    EXPECT_FALSE(form.copyExistingCompetitorDatabase->isVisible());
    EXPECT_TRUE(form.useExistingCompetitorDatabase->isVisible());
    EXPECT_TRUE(form.useExistingCompetitorDatabase->isChecked());
    EXPECT_TRUE(form.existingCompetitorDatabase->isEnabled());
    EXPECT_EQ(QString("b"), form.existingCompetitorDatabase->currentText());
}

TEST_F(CAddNewEventTest, NoFilesGiveAnEmptyCurrentText)
{
    // Gone is not among the files, and there are none to choose from. OK must then write an empty
    // name and not hand the old one back as if it had been chosen.
    auto dialog = Make(false, QString(), Names({}), CString("Gone"));
    dialog->form().dbName->setText("x");
    dialog->form().createNewEvent->click();
    EXPECT_EQ(CString(), competitorDb);
}

TEST_F(CAddNewEventTest, CancelEmptiesBothNames)
{
    auto dialog = Make(true, "2023-05-20, Cup", Names({}));
    // Set after the dialog was built, so that there is something to empty. The full name already
    // has its text from Make.
    plainName = "typed";
    dialog->form().cancel->click();
    EXPECT_EQ(QDialog::Rejected, dialog->result());
    EXPECT_TRUE(fullName.isEmpty());
    EXPECT_TRUE(plainName.isEmpty());
}

} // namespace

namespace
{
// The width the combo box gives its current text.
int TextRoom(QComboBox* combo)
{
    // Built by hand because the combo box's own way of filling the option is protected. With the
    // widget's size and state in it, the style can tell how much of the width is left for the text
    // beside the frame and the arrow.
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.currentText = combo->currentText();
    return combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo).width();
}
} // namespace

TEST_F(CAddNewEventTest, EveryFormShowsWholeWhatItHolds)
{
    // Much longer than a usual file name, and used as the current database, so the dialog has to
    // widen to show it.
    const char* const longName = "2026-06-14, Nordic Championship round 3 of 5, Kart Club of the Lakes";
    struct SCase
    {
        const char* what;
        bool editMode;
        bool preferExisting;
    };
    const SCase cases[] = {
        {"new event", false, false},
        {"new event, existing database preferred", false, true},
        {"event properties", true, true},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        fullName = QStringLiteral("2026-06-14, Summer cup");
        competitorDb = CString(longName);
        CAddNewEvent dialog(nullptr, c.editMode, c.preferExisting, Names({"Participants", longName}), &fullName,
                            &plainName, &copyExisting, &useExisting, &competitorDb, &copySchedule);
        dialog.show();
        // Lets the pending layout and show events run, as sizes measured before them would not be
        // the ones on the screen.
        QApplication::processEvents();
        Ui::CAddNewEvent& form = dialog.form();

        // The larger of the two hints in each direction is what the contents ask for; a dialog
        // below it would squeeze or cut something.
        const QSize hint = dialog.sizeHint().expandedTo(dialog.minimumSizeHint());
        EXPECT_GE(dialog.width(), hint.width());
        EXPECT_GE(dialog.height(), hint.height());

        QCalendarWidget* calendar = form.calendarWidget;
        EXPECT_GE(calendar->width(), calendar->sizeHint().width());
        EXPECT_GE(calendar->height(), calendar->sizeHint().height());
        // The day names and six weeks, every row as high as its text and all within the view.
        QTableView* days = calendar->findChild<QTableView*>();
        ASSERT_NE(nullptr, days);
        ASSERT_EQ(7, days->model()->rowCount());
        const int textHeight = QFontMetrics(days->font()).height();
        for (int row = 0; row < 7; ++row)
            EXPECT_GE(days->rowHeight(row), textHeight) << "row " << row;
        // The length is the height of all seven rows together. Rows high enough for their text
        // could still reach out of the view, and the last week would be cut off.
        EXPECT_LE(days->verticalHeader()->length(), days->viewport()->height());

        QComboBox* combo = form.existingCompetitorDatabase;
        // Makes sure the long name is the one being measured; with Participants as the current
        // text the width check below would prove nothing.
        ASSERT_EQ(QString(longName), combo->currentText());
        EXPECT_GE(combo->width(), combo->sizeHint().width());
        EXPECT_GE(combo->height(), combo->sizeHint().height());
        EXPECT_GE(TextRoom(combo), QFontMetrics(combo->font()).horizontalAdvance(combo->currentText()));
    }
}
