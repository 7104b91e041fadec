// The decoder list of the setup page, the decoders' start and stop, their status once a second,
// the sync warning and the close guard; and the simulator's passings on the whole road into the
// event log. (Named to sort after the form tests: it uses the pump's kit.)

#include "common/decoders/CDeHaardtBeacon.h"
#include "common/decoders/CDeHaardtServer.h"
#include "common/decoders/CDecoderSettings.h"
#include "common/decoders/CSimulator.h"
#include "common/feeds/CDataConnector.h"
#include "common/feeds/CLWdotCom.h"
#include "tests/base/SocketPeers.h"
#include "tests/timing/EventPumpTestKit.h"
#include "tests/widgets/PictureKit.h"

#include <QCloseEvent>
#include <QIcon>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include <string>
#include <vector>

using namespace eventpump;

namespace
{

// What the factory handed the drivers of the test's type.
struct SCreated
{
    unsigned int loopId;
    // Time and number of the last passing to resume from; both are 0 when there is nothing to
    // resume.
    unsigned long long lastTime;
    unsigned int lastNumber;
    std::vector<unsigned long long> transponders;
};
// The creator is a plain function and cannot capture a fixture, so the records sit in a static
// that outlives each test. SetUp empties it, and a test that starts the decoders twice clears it
// in between.
std::vector<SCreated>& Created()
{
    static std::vector<SCreated> created;
    return created;
}

// Stands in for a real driver's creator: it notes the settings and transponders it was given and
// returns a driver that opens no connection. The transponders are copied one by one, so the record
// does not depend on the caller's array.
CDecoder* RecordingCreator(int, CEvents*, const CDecoderSettings& settings,
                           CArray<unsigned long long>& transponders, CRaceState&)
{
    SCreated created{
        static_cast<unsigned int>(settings.loopId), settings.lastPassingTime, settings.lastPassingNumber, {}};
    for (unsigned i = 0; i < transponders.count; ++i)
        created.transponders.push_back(transponders.data[i]);
    Created().push_back(created);
    return new CQuietDecoder;
}

// A constant draw takes chance out of the simulator, so its test does not depend on lucky numbers.
unsigned int HighRandom()
{
    return 60000;
}

class CDecoderListTest : public CPumpTest
{
protected:
    void SetUp() override
    {
        CPumpTest::SetUp();
        Created().clear();
        // The flag is a static of the class and survives the window, so a warning shown in one
        // test would silence the next.
        CApplication::syncWarningShown = false;
    }
    void TearDown() override
    {
        if (window)
        {
            // The button is moved without a click and the flag cleared by hand, so teardown works
            // even when a test failed while the decoders were running, and no warning or question
            // comes up.
            ui().decodersStopped->setChecked(true);
            app().decodersStarted = false;
        }
        // The drivers are deleted while the window and the fixture's other objects still exist.
        DeleteDecoders();
        // Both overrides are global to the test program. Left in place, they would give later
        // tests the recording driver or the constant draw.
        SetDecoderCreator(DecoderP3Network, nullptr);
        SetSimuRandomOverride(nullptr);
        CPumpTest::TearDown();
    }

    // Replaces the whole configuration and refreshes the list. An empty text stands for no
    // decoders at all and is not parsed. A failed ASSERT leaves only this function, so the calling
    // test goes on with the old rows.
    void Configure(const char* text)
    {
        app().decoderConfiguration.Clear();
        if (*text)
            ASSERT_TRUE(app().decoderConfiguration.LoadAscii(CString(text)));
        app().showDecoders();
    }

    std::vector<std::string> Rows()
    {
        // The rows are read from the widget itself, so a test sees what the operator sees, in the
        // order of the sections.
        std::vector<std::string> rows;
        for (int i = 0; i < ui().decoderList->count(); ++i)
            rows.push_back(ui().decoderList->item(i)->text().toStdString());
        return rows;
    }

    // The section's address or password in the tree, or in the stored "decoders" text.
    std::string Value(CConfig& config, int section, const char* key)
    {
        CDecoderSettings settings;
        // A missing section gives a marker of its own, so it cannot be taken for a section whose
        // address is empty.
        if (!settings.Load(CDecoderSettings::SectionName(section), config))
            return "<none>";
        // Any key other than "password" gives the address. The text is copied into the returned
        // string before settings goes out of scope.
        return (std::string(key) == "password" ? settings.password : settings.address).c_str();
    }
    // Parses the saved setting anew on every call, so it shows what a restart would find. All
    // calls share one member: a second call overwrites what an earlier reference shows.
    CConfig& Stored()
    {
        stored.Clear();
        EXPECT_TRUE(stored.LoadAscii(toCString(getSecretSetting(QStringLiteral("decoders")))));
        return stored;
    }

    // The dialogs asked so far, in order. The list is not emptied between steps, so a later
    // expectation counts the earlier dialogs too.
    const std::vector<std::string>& Asked() { return answers.asked; }

    ::testing::AssertionResult StatusPicture(const char* file)
    {
        // The icon is compared by its pixels, as a label does not keep the name of the file its
        // picture came from.
        return picture::SamePicture(QImage(QString::fromLatin1(file)),
                                    ui().decodersIcon->pixmap(Qt::ReturnByValue).toImage())
               << " (" << file << ")";
    }

    // A member rather than a local, because Stored() returns a reference to it.
    CConfig stored;
};

TEST_F(CDecoderListTest, TheLinesSayWhereEachDecoderSitsAndWhatItIs)
{
    // Location 7 gives SF at timeline 0 and S2 at timeline 2; 4, 5 and 6 give the pit and
    // registration names; 1 and 9 give no prefix. Zero transponders read as Automatic. Types 14
    // and 21 show their loop, so the address of decoder_3 stays out of its line.
    Configure("decoder_0 { type = 1; location = 7; timeline = 0; simuMinLaptime = 30; simuTimelines = 3; "
              "simuTransponders = 0; }"
              "decoder_1 { type = 1; location = 7; timeline = 2; simuMinLaptime = 25; simuTimelines = 2; "
              "simuTransponders = 12; }"
              "decoder_2 { type = 3; location = 4; username = \"op\"; address = \"10.0.0.5\"; }"
              "decoder_3 { type = 14; location = 5; loopId = 12; address = \"ignored\"; }"
              "decoder_4 { type = 21; location = 6; loopId = 3; }"
              "decoder_5 { type = 9; location = 1; address = \"/dev/ttyS0\"; }"
              "decoder_6 { type = 6; location = 9; }");
    EXPECT_EQ(Rows(), (std::vector<std::string>{
                          "SF: Simulator, Best laptime=30 sec, Timelines=3, Transponders=Automatic",
                          "S2: Simulator, Best laptime=25 sec, Timelines=2, Transponders=12",
                          "Pit-IN: MyLaps P3 (network), Username='op', Address='10.0.0.5'",
                          "Pit-OUT: MyLaps X2 Decoder, LoopID='12'",
                          "Registration: deHaardt Xtra.SectorBeacon, LoopID='3'",
                          "AMB-P98, Address='/dev/ttyS0'",
                          "AMB-20, AMB-130",
                      }));
    // The sections run from 0 to 6, so decoder_7 is the first number without one, and the log
    // names it.
    EXPECT_GE(LinesHolding("Label = decoder_7"), 1);
}

// The port shows where the operator sets one; a serial type's or a fixed one stays out of the line.
TEST_F(CDecoderListTest, TheLineOfANetworkDecoderShowsItsPort)
{
    // Each of the first four sections sets a port, but only types 3 and 25 show it; type 4 is
    // serial, and type 12 leaves it out. The last section sets none, so its line ends with the
    // address.
    Configure("decoder_0 { type = 3; address = \"127.0.0.1\"; port = 5999; }"
              "decoder_1 { type = 25; address = \"10.0.0.7\"; port = 50000; }"
              "decoder_2 { type = 4; address = \"/dev/ttyS0\"; port = 5403; }"
              "decoder_3 { type = 12; address = \"10.0.0.8\"; port = 7; }"
              "decoder_4 { type = 3; address = \"10.0.0.9\"; }");
    EXPECT_EQ(Rows(), (std::vector<std::string>{
                          "MyLaps P3 (network), Address='127.0.0.1', Port='5999'",
                          "RMonitor stream reader, Address='10.0.0.7', Port='50000'",
                          "MyLaps P3 (serial), Address='/dev/ttyS0'",
                          "LapSnapper, Address='10.0.0.8'",
                          "MyLaps P3 (network), Address='10.0.0.9'",
                      }));
}

TEST_F(CDecoderListTest, RemovingTheSecondOfThreeRenumbersTheRestAndStoresIt)
{
    Configure("decoder_0 { type = 3; address = \"first\"; } decoder_1 { type = 3; address = \"second\"; "
              "loopId = 4; } decoder_2 { type = 3; address = \"third\"; }");
    ui().decoderList->setCurrentRow(1);
    // Answering No must leave all three rows. The question is still recorded, which is why two are
    // expected further down.
    answers.answer = QMessageBox::No;
    ui().removeSelectedDecoder->click();
    EXPECT_EQ(3u, Rows().size());
    answers.answer = QMessageBox::Yes;
    ui().removeSelectedDecoder->click();
    EXPECT_EQ(Asked(), (std::vector<std::string>{"question : Remove selected decoder?",
                                                 "question : Remove selected decoder?"}));
    EXPECT_EQ(Rows(), (std::vector<std::string>{"MyLaps P3 (network), Address='first'",
                                                "MyLaps P3 (network), Address='third'"}));
    // The list in memory and the saved text must agree. Section 1 is gone, so the old section 2
    // moves down to 1 and no section 2 is left; a gap in the numbers would end the list early.
    for (CConfig* config : {&app().decoderConfiguration, &Stored()})
    {
        EXPECT_EQ("first", Value(*config, 0, "address"));
        EXPECT_EQ("third", Value(*config, 1, "address"));
        EXPECT_EQ("<none>", Value(*config, 2, "address"));
    }
    // Nothing selected: no question.
    ui().decoderList->setCurrentRow(-1);
    // With no current row the click must end before the question, so the count stays at the two
    // asked above.
    ui().removeSelectedDecoder->click();
    EXPECT_EQ(2u, Asked().size());
}

TEST_F(CDecoderListTest, ANewDecoderAfterTwoRowsIsTheThirdSection)
{
    Configure("decoder_0 { type = 3; address = \"a\"; } decoder_1 { type = 3; address = \"b\"; }");
    CDecoderSettings added;
    added.type = 9;
    // Location 7 with timeline 1 is what puts "S1" in front of the new line.
    added.location = 7;
    added.timeline = 1;
    added.address = CString("/dev/ttyUSB0");
    added.password = CString("never-in-the-log");
    // Index -1 appends: with sections 0 and 1 taken, the new one becomes decoder_2. The last
    // argument says whether running drivers are told of the change.
    app().storeDecoder(-1, added, false);
    EXPECT_EQ(3u, Rows().size());
    EXPECT_EQ("S1: AMB-P98, Address='/dev/ttyUSB0'", Rows()[2]);
    EXPECT_EQ("/dev/ttyUSB0", Value(Stored(), 2, "address"));
    // The password comes back in full through the secret setting, so it is protected in the store
    // and not dropped.
    EXPECT_EQ("never-in-the-log", Value(Stored(), 2, "password"));
    // Protected in the store, blank in the log.
    EXPECT_EQ(-1, getSetting(QStringLiteral("decoders")).toString().indexOf("never-in-the-log"));
    EXPECT_EQ(0, LinesHolding("never-in-the-log"));
    EXPECT_GE(LinesHolding("Decoders: "), 1);

    // Type 0 (none chosen) stores nothing; an edit replaces its row.
    CDecoderSettings none;
    app().storeDecoder(-1, none, false);
    EXPECT_EQ(3u, Rows().size());
    added.address = CString("/dev/ttyUSB1");
    // Index 0 names an existing section: it is overwritten in place, the row count stays at 3 and
    // its row becomes the current one.
    app().storeDecoder(0, added, false);
    EXPECT_EQ("/dev/ttyUSB1", Value(Stored(), 0, "address"));
    EXPECT_EQ(0, ui().decoderList->currentRow());
    app().storeDecoder(7, added, false); // no such section
    EXPECT_EQ(3u, Rows().size());
}

TEST_F(CDecoderListTest, ChangedLoopsReachTheRunningDriversWhenAsked)
{
    Configure("decoder_0 { type = 14; location = 7; loopId = 3; }");
    // The driver is put into the list by hand, without a start, so its queue holds nothing but
    // what storing and removing sections sends it.
    CQuietDecoder* running = new CQuietDecoder;
    decoderList.Append(running, 1);
    // Takes everything out of the driver's queue, so each call returns only the events sent since
    // the one before.
    auto loops = [&]
    {
        std::vector<std::pair<unsigned, unsigned>> seen; // location, loop id
        CEvent event;
        while (running->GetOwnQueue().Pop(event))
        {
            EXPECT_EQ(CEvent::Loop, event.type);
            seen.emplace_back(event.decoderInfo.location, event.decoderInfo.loopId);
        }
        return seen;
    };
    CDecoderSettings loop;
    loop.type = 14;
    loop.location = 4;
    loop.loopId = 8;
    // With the last argument false the section is stored, but the driver hears nothing and the box
    // stays unchecked.
    app().storeDecoder(-1, loop, false);
    EXPECT_TRUE(loops().empty());
    EXPECT_FALSE(ui().updateLoopData->isChecked());
    app().storeDecoder(-1, loop, true);
    // The box takes over the choice made in the call, and it stays checked for the removal below.
    EXPECT_TRUE(ui().updateLoopData->isChecked());
    // The loop is taken out first, then put in at its location.
    EXPECT_EQ(loops(), (std::vector<std::pair<unsigned, unsigned>>{{0, 8}, {4, 8}}));
    ui().decoderList->setCurrentRow(0);
    ui().removeSelectedDecoder->click();
    // A loop is taken out by sending location 0. Row 0 held loop 3, so {0, 3} is the whole
    // message; no second event puts it in again.
    EXPECT_EQ(loops(), (std::vector<std::pair<unsigned, unsigned>>{{0, 3}}));
    // One section at the start, two added and one removed leave two.
    EXPECT_EQ(2u, Rows().size());
}

TEST_F(CDecoderListTest, StartingWithoutSectionsWarnsAndShowsTheSetupPage)
{
    Configure("");
    // The test begins on another tab, so the change to the setup page can be seen.
    ui().tabWidget->setCurrentIndex(0);
    // click() is needed here: setChecked would move the button without running the start.
    ui().decodersRunning->click();
    EXPECT_EQ(Asked(), (std::vector<std::string>{"warning : Please define decoder(s) first!"}));
    // The click had already checked Running, so the refused start has to move the choice back to
    // Stopped.
    EXPECT_TRUE(ui().decodersStopped->isChecked());
    EXPECT_FALSE(app().decodersStarted);
    EXPECT_EQ(QStringLiteral("tabSetupWiget"), ui().tabWidget->currentWidget()->objectName());
    EXPECT_EQ(0, ui().tabSetup->currentIndex());
}

TEST_F(CDecoderListTest, StartingWithoutTheDatabasesWarnsAndStartsNothing)
{
    // The recording creator is installed although no driver is expected: an empty record proves
    // that the factory was not reached.
    SetDecoderCreator(DecoderP3Network, &RecordingCreator);
    Configure("decoder_0 { type = 3; }");
    // One closed database is enough to refuse the start; the result database is left as it was.
    app().competitorDatabase.Disconnect();
    ui().decodersRunning->click();
    EXPECT_EQ(Asked(),
              (std::vector<std::string>{"warning : Please open competitor and result databases first!"}));
    EXPECT_TRUE(ui().decodersStopped->isChecked());
    EXPECT_TRUE(Created().empty());
    EXPECT_FALSE(app().decodersStarted);
}

TEST_F(CDecoderListTest, StartAndStopCreateAndDeleteTheDriversWithTheKnownTransponders)
{
    SetDecoderCreator(DecoderP3Network, &RecordingCreator);
    Configure("decoder_0 { type = 3; loopId = 2; } decoder_1 { type = 3; loopId = 5; }");
    ASSERT_TRUE(
        AddRow(ui().competitors, {{"firstname", "A"}, {"transponder_1", "11"}, {"transponder_2", "12"}}));
    ASSERT_TRUE(
        AddRow(ui().competitors, {{"firstname", "B"}, {"transponder_1", "12"}, {"transponder_2", "0"}}));
    ASSERT_TRUE(AddRow(ui().fixed, {{"firstname", "C"}, {"transponder_1", "13"}, {"transponder_2", "11"}}));
    ui().decodersRunning->click();
    ASSERT_EQ(2u, Created().size());
    // A brings 11 and 12, B 12 and 0, C 13 and 11. Each number is handed over once and the 0 of an
    // unused field is left out, which gives 11, 12, 13.
    EXPECT_EQ(Created()[0].transponders, (std::vector<unsigned long long>{11, 12, 13}));
    EXPECT_TRUE(app().decodersStarted);
    // Rows cannot be removed while the drivers run, since the drivers were made from these
    // sections.
    EXPECT_FALSE(ui().removeSelectedDecoder->isEnabled());
    EXPECT_EQ(2, GetDecoderCount());
    EXPECT_EQ(QStringLiteral("tabSetupWiget"), ui().tabWidget->currentWidget()->objectName());

    // Running, the quiet drivers never connect: each row shows it.
    app().updateDecoderStatus();
    // One entry per section; 0 is the state of a driver that is not connected.
    EXPECT_EQ(app().decoderStates, (std::vector<unsigned char>{0, 0}));
    EXPECT_FALSE(ui().decoderList->item(0)->icon().isNull());
    EXPECT_TRUE(StatusPicture(":/pictures/thumb.png"));

    // A second start only shows the setup page.
    ui().decodersRunning->click();
    // No further record means that the running drivers were not made a second time.
    EXPECT_EQ(2u, Created().size());

    ui().decodersStopped->click();
    EXPECT_EQ(0, GetDecoderCount());
    EXPECT_FALSE(app().decodersStarted);
    EXPECT_TRUE(ui().removeSelectedDecoder->isEnabled());
    // Stopping empties the states and takes the icons off the rows, so no old status stays on the
    // page.
    EXPECT_TRUE(app().decoderStates.empty());
    EXPECT_TRUE(ui().decoderList->item(0)->icon().isNull());

    // Rental participants left out when their table is switched off.
    ui().disableFixedDb->setChecked(true);
    Created().clear();
    ui().decodersRunning->click();
    ASSERT_EQ(2u, Created().size());
    // Without the fixed table C's 13 is gone, but 11 remains because A holds it as well.
    EXPECT_EQ(Created()[0].transponders, (std::vector<unsigned long long>{11, 12}));
}

// A decoder that cannot connect says why on its row; connected, the row says so.
TEST_F(CDecoderListTest, ARowThatCannotConnectSaysWhyInItsToolTip)
{
    // A refused connection gives a definite reason at once, so the tool tip can be compared word
    // for word.
    const int closed = peers::HeldClosedPort();
    ASSERT_GT(closed, 0);
    Configure(("decoder_0 { type = 3; address = \"127.0.0.1\"; port = " + std::to_string(closed) + "; }").c_str());
    ui().decodersRunning->click();
    ASSERT_EQ(1, GetDecoderCount());
    const QString refused = QStringLiteral("Not connected: connection refused");
    // The status is refreshed by hand in the loop, so the test does not wait for the timer;
    // processEvents lets pending Qt work run between tries.
    EXPECT_TRUE(peers::WaitFor(
        [&]
        {
            QCoreApplication::processEvents();
            app().updateDecoderStatus();
            return ui().decoderList->item(0)->toolTip() == refused;
        },
        60))
        << ui().decoderList->item(0)->toolTip().toStdString();
    EXPECT_TRUE(StatusPicture(":/pictures/thumb.png"));
    ui().decodersStopped->click();
    EXPECT_TRUE(ui().decoderList->item(0)->toolTip().isEmpty());

    // The peer merely sends back what it receives, which is enough for the row to read Connected.
    // It goes out of scope before TearDown deletes the driver, so the driver outlives its peer.
    peers::Server server(&peers::Echo);
    Configure(("decoder_0 { type = 3; address = \"127.0.0.1\"; port = " + std::to_string(server.Port()) + "; }")
                  .c_str());
    ui().decodersRunning->click();
    EXPECT_TRUE(peers::WaitFor(
        [&]
        {
            QCoreApplication::processEvents();
            app().updateDecoderStatus();
            return ui().decoderList->item(0)->toolTip() == QStringLiteral("Connected");
        },
        60))
        << ui().decoderList->item(0)->toolTip().toStdString();
}

TEST_F(CDecoderListTest, TheWebAndDeHaardtTypesAndTheDataConnectorGetTheirDrivers)
{
    // No address here needs to answer: a driver is made for each section whether or not it can
    // connect.
    Configure("decoder_0 { type = 17; address = \"127.0.0.1\"; }"
              "decoder_1 { type = 19; address = \"127.0.0.1\"; }"
              "decoder_2 { type = 20; address = \"/nonexistent/tty\"; }"
              "decoder_3 { type = 21; loopId = 3; }"
              "decoder_4 { type = 24; address = \"http://127.0.0.1:1\"; }");
    ui().decodersRunning->click();
    ASSERT_EQ(5, GetDecoderCount());
    // The casts tell the classes apart by their real type. Types 19 and 20 share one class, the
    // first with a network address and the second with a device path.
    EXPECT_NE(dynamic_cast<CLWdotCom*>(decoderList.data[0]), nullptr);
    EXPECT_NE(dynamic_cast<CDeHaardtServer*>(decoderList.data[1]), nullptr);
    EXPECT_NE(dynamic_cast<CDeHaardtServer*>(decoderList.data[2]), nullptr);
    EXPECT_NE(dynamic_cast<CDeHaardtBeacon*>(decoderList.data[3]), nullptr);
    EXPECT_NE(dynamic_cast<CDataConnector*>(decoderList.data[4]), nullptr);
    ui().decodersStopped->click();
    EXPECT_EQ(0, GetDecoderCount());
}

TEST_F(CDecoderListTest, AResumedRunTakesTheLastHundredTimingLineRowsPerLoop)
{
    SetDecoderCreator(DecoderP3Network, &RecordingCreator);
    Configure("decoder_0 { type = 3; loopId = 2; } decoder_1 { type = 3; loopId = 5; } "
              "decoder_2 { type = 3; loopId = 9; }");
    // 110 rows in time order: the first ten, at loop 2, carry the highest numbers but are too old;
    // the pit lane's, the latest, do not count.
    auto passing = [&](unsigned location, unsigned loop, unsigned number, unsigned long long time)
    {
        // The transponder is derived from the number, so every row of the log differs.
        CEvent event = Passing(100 + number, time, location);
        event.decoderInfo.loopId = loop;
        event.decoderInfo.passingNumber = number;
        Queue(event);
    };
    for (unsigned i = 0; i < 10; ++i)
        passing(7, 2, 9000 + i, kNow - 50000 + i);
    for (unsigned i = 0; i < 100; ++i)
    {
        // Every tenth row, i = 3, 13 up to 93, is a pit passing at loop 5 with a number from 8003
        // to 8093 and a later time than any timing-line row. Of the others, odd i go to loop 5 and
        // even i to loop 2.
        if (i % 10 == 3)
            passing(4, 5, 8000 + i, kNow + 200000 + i);
        else
            passing(7, i % 2 ? 5 : 2, 100 + i, kNow + 1000 * i);
    }
    Pump();
    // All the rows must be in the log before the start, because the start looks for the last
    // passings there.
    ASSERT_EQ(110u, ui().log->GetRowCount());

    app().resumedRun = true;
    ui().decodersRunning->click();
    // The start uses the flag up, so a later start does not resume again.
    EXPECT_FALSE(app().resumedRun);
    ASSERT_EQ(3u, Created().size());
    // The last even i is 98, so loop 2 resumes at number 198 and time kNow + 98000. For loop 5 the
    // last is i = 99, number 199; the pit row at i = 93 with number 8093 must not win.
    EXPECT_EQ(Created()[0].lastNumber, 100u + 98);
    EXPECT_EQ(Created()[0].lastTime, kNow + 1000 * 98);
    EXPECT_EQ(Created()[1].lastNumber, 100u + 99);
    EXPECT_EQ(Created()[1].lastTime, kNow + 1000 * 99);
    // No row carries loop 9, so its driver begins with zeros.
    EXPECT_EQ(Created()[2].lastNumber, 0u);
    EXPECT_EQ(Created()[2].lastTime, 0u);

    // Without a reloaded run nothing is resumed.
    ui().decodersStopped->click();
    Created().clear();
    ui().decodersRunning->click();
    ASSERT_EQ(3u, Created().size());
    EXPECT_EQ(Created()[0].lastNumber, 0u);
    EXPECT_EQ(Created()[1].lastTime, 0u);
}

TEST_F(CDecoderListTest, StoppedDecodersShowAsManySectorColumnsAsTimelines)
{
    // A name that is not among the columns fails the test and is not used as an index.
    auto hidden = [&](CRow& row, const char* name)
    {
        const int index = row.IndexOf(CString(name));
        EXPECT_GE(index, 0) << name;
        return index >= 0 && row.GetColumn(index).IsHidden();
    };
    Configure("decoder_0 { type = 3; location = 7; timeline = 0; }");
    // A single timing line has no sectors, so all sector columns and the theoretical best stay
    // hidden.
    app().updateDecoderStatus();
    for (const char* name : {"sector_1", "sector_2", "sector_3", "sector_4", "sector_5"})
        EXPECT_TRUE(hidden(app().timerColumns, name)) << name;
    for (const char* name : {"bsector_1", "bsector_2", "bsector_5", "theoreticalbest"})
        EXPECT_TRUE(hidden(app().selectedResultColumns, name)) << name;

    Configure(
        "decoder_0 { type = 3; location = 7; timeline = 0; } decoder_1 { type = 1; simuTimelines = 3; }");
    // The simulator brings three timelines and the decoder at timeline 0 adds none beyond them, so
    // columns 1 to 3 appear and 4 and 5 stay hidden.
    app().updateDecoderStatus();
    for (const char* name : {"sector_1", "sector_2", "sector_3"})
        EXPECT_FALSE(hidden(app().timerColumns, name)) << name;
    for (const char* name : {"sector_4", "sector_5"})
        EXPECT_TRUE(hidden(app().timerColumns, name)) << name;
    for (const char* name : {"bsector_1", "bsector_3", "theoreticalbest"})
        EXPECT_FALSE(hidden(app().selectedResultColumns, name)) << name;
    EXPECT_TRUE(hidden(app().selectedResultColumns, "bsector_4"));
    // Thumb-down stands for stopped decoders, thumb.png for running ones that are not all
    // connected, and thumb-up for all connected.
    EXPECT_TRUE(StatusPicture(":/pictures/thumb-down.png"));
}

TEST_F(CDecoderListTest, RunningWithoutDriversShowsAllConnected)
{
    // setChecked does not run the start, so the choice is Running while the list of drivers is
    // empty. With no driver left unconnected, the status is good.
    ui().decodersRunning->setChecked(true);
    app().updateDecoderStatus();
    EXPECT_TRUE(StatusPicture(":/pictures/thumb-up.png"));
    // A slave without its master link warns.
    ui().slaveInstance->setChecked(true);
    // The missing master link outranks the good state of the decoders, which alone would still
    // show thumb-up.
    app().updateDecoderStatus();
    EXPECT_TRUE(StatusPicture(":/pictures/Warning.png"));
}

TEST_F(CDecoderListTest, TheSyncWarningComesOncePerRun)
{
    ASSERT_TRUE(ui().decodersStopped->isChecked());
    // The return value stays true on each call while the decoders are stopped; only the first call
    // shows the dialog.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(app().decoderSyncWarning());
    EXPECT_EQ(Asked(), (std::vector<std::string>{
                           "warning Warning: Decoders are not running; Modifications are not syncronized!"}));
    ui().decodersRunning->setChecked(true);
    // With the decoders running there is nothing to warn about: the answer is false and no second
    // dialog appears.
    EXPECT_FALSE(app().decoderSyncWarning());
    EXPECT_EQ(1u, Asked().size());
}

TEST_F(CDecoderListTest, ClosingIsRefusedWhileTheDecodersRun)
{
    ui().decodersRunning->setChecked(true);
    // A QCloseEvent starts out accepted, so a refusal shows that the window called ignore().
    // sendEvent delivers it at once, and the result can be read on the next line.
    QCloseEvent refused;
    QCoreApplication::sendEvent(window.get(), &refused);
    EXPECT_FALSE(refused.isAccepted());
    EXPECT_EQ(Asked(),
              (std::vector<std::string>{"warning Warning: Stop decoders before closing application!"}));
    ui().decodersStopped->setChecked(true);
    QCloseEvent accepted;
    QCoreApplication::sendEvent(window.get(), &accepted);
    EXPECT_TRUE(accepted.isAccepted());
    // The second close asked nothing more.
    EXPECT_EQ(1u, Asked().size());
}

TEST_F(CDecoderListTest, TheSimulatorsPassingsBecomeLogRows)
{
    SetSimuRandomOverride(&HighRandom);
    // A minimum lap time of 0 lets the passings come quickly, and two transponders are the karts
    // expected at the end.
    Configure("decoder_0 { type = 1; location = 7; timeline = 0; simuMinLaptime = 0; simuTimelines = 3; "
              "simuTransponders = 2; }");
    Queue(Control(CEvent::RunPrepared, kNow));
    Pump();
    // The test goes on only if the control event has reached the race state; otherwise the later
    // failures would point at the simulator.
    ASSERT_EQ(static_cast<unsigned>(CRaceState::Prepared), app().raceState.runState);
    ui().decodersRunning->click();
    ASSERT_EQ(1, GetDecoderCount());
    auto simulated = [&]
    {
        int n = 0;
        for (const CEvent& event : Logged())
            n += event.decoderInfo.decoderType == 1;
        return n;
    };
    // The simulator goes on producing while the test pumps, so more than six may have arrived when
    // the condition is checked.
    EXPECT_TRUE(QTest::qWaitFor(
        [&]
        {
            Pump();
            return simulated() >= 6;
        },
        30000));
    // The clock lets the decoders stop only while the run is stopped.
    Queue(Control(CEvent::RunStop, clock.NowMs()));
    Pump();
    app().clockUpdate();
    ui().decodersStopped->click();
    EXPECT_EQ(0, GetDecoderCount());
    // Passings queued before the drivers were deleted are still brought into the log.
    Pump();
    std::vector<unsigned long long> karts;
    for (const CEvent& event : Logged())
    {
        if (event.decoderInfo.decoderType != 1)
            continue;
        EXPECT_EQ(CEvent::Passing, event.type);
        // Each transponder is kept once. They are sorted below because the order in which the
        // karts first pass does not matter here.
        if (std::find(karts.begin(), karts.end(), event.passing.transponder) == karts.end())
            karts.push_back(event.passing.transponder);
    }
    std::sort(karts.begin(), karts.end());
    EXPECT_EQ(karts, (std::vector<unsigned long long>{1000, 1001}));
}

// What scripts/run puts into the start folder, read by Python's Qt, and a first start from it.
TEST_F(CDecoderListTest, AFirstStartFromTheGeneratedStartFileListsOneSimulator)
{
    // The window of the set-up made the user's folder (its settings, the event's copy of them):
    // a first start finds none.
    window.reset();
    // The window is gone before its folder is removed, so nothing of it is left to write there.
    RemoveTree(home + "/lapwright");
    const std::string file = root + "/start/settings/translator.bin";
    int status = -1;
    // 2>&1 joins the error output to the text, so a failing script explains itself in the
    // assertion below.
    const std::string output = RunCommand(std::string("'") + LW_START_SETTINGS + "' '" + LW_SOURCE_DIR +
                                              "/resources/config/decoders.conf' '" + file + "' 2>&1",
                                          &status);
    ASSERT_EQ(0, status) << output;
    const QJsonObject stored = Dump("file", file);
    EXPECT_EQ(QStringList({"decoders", "locale"}), stored.keys());
    // Each dumped value is an array, and its element 1 holds the text.
    EXPECT_EQ("en", stored.value("locale").toArray()[1].toString().toStdString());
    CConfig generated;
    ASSERT_TRUE(generated.LoadAscii(toCString(stored.value("decoders").toArray()[1].toString())));
    CDecoderSettings simulator;
    ASSERT_TRUE(simulator.Load(CString("decoder_0"), generated));
    EXPECT_EQ(1, simulator.type);
    EXPECT_EQ(7, simulator.location);
    EXPECT_EQ(0, simulator.timeline);
    EXPECT_EQ(30, simulator.simuMinLaptime);
    EXPECT_EQ(3, simulator.simuTimelines);
    EXPECT_EQ(10u, simulator.simuTransponders);
    // The loader would take a second section as a second decoder, so its absence is checked too.
    EXPECT_FALSE(CDecoderSettings::FindSection(CString("decoder_1"), generated));

    // No file of the user's: the start folder's copy is read.
    settingsStore().clear();
    ASSERT_TRUE(loadSettingsFile(QStringLiteral("settings/translator.bin")));
    window = std::make_unique<CApplication>();
    app().startingUp = false;
    app().cancelFinalizeDisplay();
    // The rows are there without a call to showDecoders by the test: the new window has filled the
    // list itself from the loaded settings.
    EXPECT_EQ(Rows(),
              (std::vector<std::string>{"SF: Simulator, Best laptime=30 sec, Timelines=3, Transponders=10"}));
}

} // namespace
