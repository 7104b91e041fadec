/*
 * Checks how decoders are built from the numbered "decoder_N" sections of a config. A test may
 * first swap the creator of a type for CreateFake; Create then parses a text and runs
 * CreateDecoders, and the test looks at the global decoderList, the captured log or the queues.
 * The list, the creator table, g_decoderEvents and the antenna mask outlive a test, so the fixture
 * deletes the decoders and takes out the fakes at its end. Where a test captures the log of
 * running drivers, it must delete them before the capture goes out of scope.
 */
#include "common/base/CAvlThreadSafeTree.h"
#include "common/base/CThread.h"
#include "common/decoders/CDecoder.h"
#include "common/decoders/CDecoderFactory.h"
#include "common/decoders/CDecoderSettings.h"
#include "common/race/CRaceState.h"
#include "common/script/CParser.h"
#include "tests/base/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// A driver for the tests: records what the factory handed it.
class CFakeDriver : public CDecoder, public CThread
{
public:
    // The settings go to the CDecoder base, where GetSettings reads them back; serial tells one
    // built object from another, even at the same list index.
    CFakeDriver(CEvents* owner, const CDecoderSettings& settings, bool ownQueue, int serial)
        : CDecoder(owner, settings, ownQueue), CThread(CString("CFakeDriver")), serial(serial)
    {
        // Starting in the body means that both bases, serial and connected are already set when
        // run() begins on the other thread.
        Start(true);
    }
    ~CFakeDriver() override
    {
        // The stop belongs in this destructor, not in a base: run() is an override of this class,
        // and the CFakeDriver part of the object is gone once the body and its members are done.
        Stop();
        ++deleted;
    }
    bool isConnected() override { return connected; }

    // Both counters run on across tests, so a test that compares them with fixed numbers sets them
    // to 0 first.
    static int created;
    static int deleted;
    const int serial;
    bool connected = true;
    CEvents* GetOwner() const { return owner; }

protected:
    // Does no decoding; it only keeps the thread alive, waiting in slices until a stop is asked
    // for.
    void run() override
    {
        while (KeepRunning())
            WaitForStop(1000);
    }
};
int CFakeDriver::created = 0;
int CFakeDriver::deleted = 0;

// Matches the signature SetDecoderCreator takes. Only type DecoderLapSnapper gets a queue of its
// own, which gives the event test one driver of each kind. The counter is raised before use, so
// the first serial after a reset is 1.
CDecoder* CreateFake(int type, CEvents* owner, const CDecoderSettings& settings, CArray<unsigned long long>&,
                     CRaceState&)
{
    return new CFakeDriver(owner, settings, type == DecoderLapSnapper, ++CFakeDriver::created);
}

class CDecoderFactoryTest : public ::testing::Test
{
protected:
    // The body runs before the members below are destroyed, so the drivers go while the trees, the
    // array and the race state that CreateDecoders was given still exist. The loop starts at 1
    // because type 0 is refused by SetDecoderCreator.
    ~CDecoderFactoryTest() override
    {
        DeleteDecoders();
        for (int type = 1; type < DecoderTypeCount; ++type)
            SetDecoderCreator(type, nullptr);
    }

    // A failed ASSERT leaves only this helper, and the calling test carries on. The config is
    // local: it is gone when the helper returns, while the decoders stay in the list.
    void Create(const std::string& text)
    {
        CConfig config;
        ASSERT_TRUE(config.LoadAscii(CString(text.c_str())));
        CreateDecoders(config, lastNumbers, lastTimes, transponders, raceState);
    }

    CFakeDriver* Fake(int index) { return dynamic_cast<CFakeDriver*>(decoderList.data[index]); }

    // Both trees are keyed by loop id; a test fills them before Create to play earlier passings.
    CAvlThreadSafeTree<unsigned int, unsigned int> lastNumbers;
    CAvlThreadSafeTree<unsigned int, unsigned long long> lastTimes;
    CArray<unsigned long long> transponders;
    CRaceState raceState;
};

std::vector<std::string> FactoryLines()
{
    std::vector<std::string> lines;
    for (const std::string& text : CLogCapture::Texts())
        if (text.find("Decoder type=") == 0)
            lines.push_back(text);
    return lines;
}
} // namespace

TEST_F(CDecoderFactoryTest, NoFirstSectionCreatesAndLogsNothing)
{
    CLogCapture log;
    // The search begins at decoder_0; without it decoder_1 is never reached, whatever its type.
    Create("decoder_1 { type = 3; }");
    EXPECT_EQ(GetDecoderCount(), 0);
    EXPECT_TRUE(FactoryLines().empty());
}

TEST_F(CDecoderFactoryTest, ASectionOfTypeZeroLogsAnEmptyName)
{
    CLogCapture log;
    // Two sections give two log lines but one decoder: type 0 is logged and skipped, and does not
    // end the start as a missing section would.
    Create("decoder_0 { type = 3; location = 7; } decoder_1 { type = 0; location = 4; }");
    EXPECT_EQ(GetDecoderCount(), 1);
    EXPECT_EQ(FactoryLines(), (std::vector<std::string>{"Decoder type=MyLaps P3 (network), location=7",
                                                        "Decoder type=, location=4"}));
    // The driver's thread logs; it must end before the capture's logger does.
    DeleteDecoders();
}

TEST_F(CDecoderFactoryTest, UnknownTypesCreateNothing)
{
    CLogCapture log;
    // 26 is one past the last type and -1 lies below the first. Neither stops the loop, so
    // decoder_2 is still built, at list index 0. The missing location keys are logged as 0.
    Create("decoder_0 { type = 26; } decoder_1 { type = -1; } decoder_2 { type = 9; location = 7; }");
    EXPECT_EQ(GetDecoderCount(), 1);
    EXPECT_EQ(FactoryLines(), (std::vector<std::string>{"Decoder type=, location=0", "Decoder type=, location=0",
                                                        "Decoder type=AMB-P98, location=7"}));
    DeleteDecoders();
}

TEST_F(CDecoderFactoryTest, AGapInTheNumberingEndsTheStart)
{
    Create("decoder_0 { type = 3; } decoder_2 { type = 4; }");
    EXPECT_EQ(GetDecoderCount(), 1);
}

TEST(CDecoderTypeNameTest, NamesOfTheTypes)
{
    struct Case
    {
        // Unsigned, so the table can also pass 4000000000, which no int can hold. For unknown
        // types the two functions differ: one gives "Unknown?", the other an empty text.
        unsigned int type;
        const char* name;
        const char* logName;
    };
    const Case cases[] = {
        {0, "", ""},
        {1, "Simulator", "Simulator"},
        {2, "Lapwright V2", "Lapwright-V2 Decoder"},
        {5, "WEER CRS-100", "WEER"},
        {6, "AMB-20, AMB-130", "AMB20"},
        {11, "UHF-CRC16 RFID (serial)", "RFID-69XX-Serial"},
        {17, "Lap-Wright Online (network)", "Lap-Wright Online Decoder"},
        {18, "UHF-LLRP", "UHF-LLRP"},
        {22, "UHF-CRC8-V2 (network)", "UHF8-TCP"},
        {24, "DataSync Connector", "Data Connector"},
        {25, "RMonitor stream reader", "RMonitor stream reader"},
        {26, "Unknown?", ""},
        {4000000000u, "Unknown?", ""},
    };
    for (const Case& c : cases)
    {
        EXPECT_STREQ(DecoderTypeName(c.type).c_str(), c.name) << c.type;
        EXPECT_STREQ(DecoderLogName(c.type).c_str(), c.logName) << c.type;
    }
}

TEST_F(CDecoderFactoryTest, AnEmptyListIsConnected)
{
    EXPECT_EQ(GetDecoderCount(), 0);
    // Index -1 asks whether all decoders are connected, and with an empty list there is none to
    // say no.
    EXPECT_TRUE(IsDecoderConnected(-1));
    EXPECT_FALSE(IsDecoderConnected(0)); // past the list
}

// The simulator; MyLaps P3 and TranX-2, network and serial; AMB-20 and AMB-P98; the UHF-CRC16
// readers, network and serial; the X2 server and loop decoder; LapSnapper; the Lapwright V2
// and the WEER; the UHF8 and UHF8V2 readers, network and serial; the LLRP reader; the deHaardt
// host, network and serial, and its sector beacon; the RMonitor stream reader.
const int kBuiltInTypes = 23;

TEST_F(CDecoderFactoryTest, EveryTypeWithoutItsDriverGetsAStandInThatNeverConnects)
{
    CLogCapture log;
    std::string text;
    // Type n goes into section n - 1, because the types start at 1 and the sections at 0.
    for (int type = 1; type <= 25; ++type)
        text += "decoder_" + std::to_string(type - 1) + " { type = " + std::to_string(type) + "; }";
    Create(text);
    ASSERT_EQ(GetDecoderCount(), 25);
    for (int i = 0; i < 25; ++i)
        EXPECT_FALSE(IsDecoderConnected(i));
    EXPECT_FALSE(IsDecoderConnected(-1));
    // The types whose drivers live in this library get them; the rest a stand-in.
    EXPECT_EQ(CLogCapture::Count("is not available yet"), 25 - kBuiltInTypes);
    EXPECT_EQ(CLogCapture::Count("Decoder type 12 (LapSnapper) is not available yet"), 0);
    EXPECT_EQ(CLogCapture::Count("(MyLaps X2"), 0);
    EXPECT_EQ(FactoryLines().size(), 25u);
    DeleteDecoders();
    EXPECT_EQ(GetDecoderCount(), 0);
}

TEST_F(CDecoderFactoryTest, ConnectionStatusLinesUpWithTheSections)
{
    // Only type 3 is replaced; type 9 keeps what the library supplies and so reports no
    // connection.
    SetDecoderCreator(DecoderP3Network, &CreateFake);
    Create("decoder_0 { type = 3; } decoder_1 { type = 9; } decoder_2 { type = 3; }");
    ASSERT_EQ(GetDecoderCount(), 3);
    EXPECT_TRUE(IsDecoderConnected(0));
    EXPECT_FALSE(IsDecoderConnected(1)); // the stand-in
    EXPECT_TRUE(IsDecoderConnected(2));
    EXPECT_FALSE(IsDecoderConnected(-1));
    DeleteDecoders();
    Create("decoder_0 { type = 3; } decoder_1 { type = 3; }");
    EXPECT_TRUE(IsDecoderConnected(-1));
    // Changes just the fake's answer, not its thread: one unconnected decoder is enough to turn
    // the answer for -1 to false, while index 0 is unaffected.
    Fake(1)->connected = false;
    EXPECT_FALSE(IsDecoderConnected(-1));
    EXPECT_TRUE(IsDecoderConnected(0));
}

TEST_F(CDecoderFactoryTest, EachStartBuildsNewDriversAndStopDeletesThemAll)
{
    SetDecoderCreator(DecoderP3Network, &CreateFake);
    CFakeDriver::created = 0;
    CFakeDriver::deleted = 0;
    Create("decoder_0 { type = 3; } decoder_1 { type = 3; }");
    ASSERT_EQ(GetDecoderCount(), 2);
    EXPECT_EQ(Fake(0)->serial, 1);
    EXPECT_EQ(Fake(1)->serial, 2);
    EXPECT_TRUE(Fake(0)->IsRunning());
    EXPECT_EQ(Fake(0)->GetOwner(), &g_decoderEvents);
    DeleteDecoders();
    EXPECT_EQ(CFakeDriver::deleted, 2);
    EXPECT_EQ(GetDecoderCount(), 0);
    Create("decoder_0 { type = 3; }");
    ASSERT_EQ(GetDecoderCount(), 1);
    // The count goes on from 2 to 3, which shows a newly built driver and not one kept from the
    // first start.
    EXPECT_EQ(Fake(0)->serial, 3);
}

TEST_F(CDecoderFactoryTest, EventsReachOnlyDecodersWithTheirOwnQueue)
{
    // The shared queue may already hold events from other tests, so the test compares with this
    // count and not with 0.
    const unsigned int before = g_decoderEvents.Count();
    Create("decoder_0 { type = 3; } decoder_1 { type = 7; }");
    PushEventToDecoders(CEvent(CEvent::RunStop, 1000, 0));
    for (int i = 0; i < GetDecoderCount(); ++i)
        EXPECT_EQ(decoderList.data[i]->GetOwnQueue().Count(), 0u);
    EXPECT_EQ(g_decoderEvents.Count(), before);
    DeleteDecoders();

    SetDecoderCreator(DecoderP3Network, &CreateFake);
    SetDecoderCreator(DecoderLapSnapper, &CreateFake);
    // CreateFake gives type 12 its own queue and type 3 none, so one push must land in exactly one
    // of the two.
    Create("decoder_0 { type = 3; } decoder_1 { type = 12; }");
    PushEventToDecoders(CEvent(CEvent::RunStop, 1000, 0));
    EXPECT_EQ(decoderList.data[0]->GetOwnQueue().Count(), 0u);
    ASSERT_EQ(decoderList.data[1]->GetOwnQueue().Count(), 1u);
    CEvent popped;
    ASSERT_TRUE(decoderList.data[1]->GetOwnQueue().Pop(popped));
    EXPECT_EQ(popped.type, CEvent::RunStop);
}

TEST_F(CDecoderFactoryTest, DriversGetTheLatestPassingOfTheirLoop)
{
    SetDecoderCreator(DecoderP3Network, &CreateFake);
    lastNumbers[4] = 812;
    lastTimes[4] = 1765929600123ULL;
    // Loop 4 has entries, loop 5 has none and reads as 0. That lookup also inserts key 5, which
    // takes each tree from one entry to two.
    Create("decoder_0 { type = 3; loopId = 4; } decoder_1 { type = 3; loopId = 5; }");
    ASSERT_EQ(GetDecoderCount(), 2);
    EXPECT_EQ(Fake(0)->GetSettings().lastPassingNumber, 812u);
    EXPECT_EQ(Fake(0)->GetSettings().lastPassingTime, 1765929600123ULL);
    EXPECT_EQ(Fake(1)->GetSettings().lastPassingNumber, 0u);
    EXPECT_EQ(Fake(1)->GetSettings().lastPassingTime, 0u);
    EXPECT_EQ(Fake(1)->GetSettings().loopId, 5);
    EXPECT_EQ(lastNumbers.GetCount(), 2u); // looked up with find-or-insert
    EXPECT_EQ(lastTimes.GetCount(), 2u);
}

TEST_F(CDecoderFactoryTest, EveryStartClearsTheAntennaMask)
{
    // Starts from a nonzero mask so that the 0 read afterwards can only come from the start.
    rfidAntennaMask.store(0xF);
    Create("decoder_0 { type = 6; }");
    EXPECT_EQ(rfidAntennaMask.load(), 0u);
}

TEST_F(CDecoderFactoryTest, AnUnknownCreatorTypeIsRefused)
{
    CLogCapture log;
    // Types 1 to 25 are accepted; 0 and 26 lie just outside at either end, and each logs one line.
    SetDecoderCreator(0, &CreateFake);
    SetDecoderCreator(26, &CreateFake);
    EXPECT_EQ(CLogCapture::Count("SetDecoderCreator: unknown decoder type"), 2);
    Create("decoder_0 { type = 0; }");
    EXPECT_EQ(GetDecoderCount(), 0);
}

TEST_F(CDecoderFactoryTest, NoLineCarriesADecoderPassword)
{
    CLogCapture log;
    Create("decoder_0 { type = 13; username = \"admin\"; password = \"s3cret-pw\"; address = \"10.0.0.9\"; }"
           "decoder_1 { type = 24; password = \"s3cret-pw\"; }");
    DeleteDecoders();
    CConfig config;
    ASSERT_TRUE(config.LoadAscii(CString("decoder_0 { type = 3; } decoder_1 { type = 13; password = \"s3cret-pw\"; }")));
    // Deleting the last section first means that no section has to be renumbered in between.
    CDecoderSettings::Delete(1, config);
    CDecoderSettings::Delete(0, config);
    // Makes sure the capture holds lines at all; with an empty log the count of 0 below would
    // prove nothing.
    EXPECT_GT(CLogCapture::Lines().size(), 4u);
    EXPECT_EQ(CLogCapture::Count("s3cret"), 0);
}
