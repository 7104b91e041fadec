// The V2 serial decoder on the whole road: started from the decoder list on a pseudo-terminal,
// its passing becomes a row of the event log and its remote command reaches the event pump.
// (Named to sort after the form tests: it uses the pump's kit.)

#include "common/decoders/CDecoder.h"
#include "common/decoders/CDecoderFactory.h"
#include "tests/decoders/PtyEnd.h"
#include "tests/timing/EventPumpTestKit.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <string>

using namespace eventpump;

namespace
{
// This is only the front of the command line. Each use appends a mode and its fields, such as "
// event 0", before handing it to FakeBytes.
const std::string kFake =
    std::string("/usr/bin/python3 ") + LW_TEST_DATA_DIR "/../../decoders/data/fake_serial_decoders.py";

class CSerialDecoderTest : public CPumpTest
{
protected:
    void TearDown() override
    {
        // setChecked does not emit clicked, so a stop handler bound to the click does not run, and
        // the started flag is reset by hand.
        if (window)
        {
            ui().decodersStopped->setChecked(true);
            app().decodersStarted = false;
        }
        // The drivers go before the base teardown because they hold a pointer to the fixture's
        // clock.
        DeleteDecoders();
        CPumpTest::TearDown();
    }
};
} // namespace

TEST_F(CSerialDecoderTest, AV2PassingBecomesALogRowAndItsCommandReachesThePump)
{
    CPtyPair pty;
    ASSERT_TRUE(pty.Ready());
    // The test plays the decoder on side a, while the driver opens side b, whose path is the
    // section's address.
    CPtyEnd end(pty.a);
    app().decoderConfiguration.Clear();
    ASSERT_TRUE(app().decoderConfiguration.LoadAscii(
        CString(("decoder_0 { type = 2; location = 7; timeline = 0; address = \"" + pty.b + "\"; }").c_str())));
    app().showDecoders();
    Queue(Control(CEvent::RunPrepared, kNow));
    Pump();
    ui().decodersRunning->click();
    ASSERT_EQ(1, GetDecoderCount());
    // The driver exists only after the click on Running, so the test clock cannot be set earlier.
    decoderList.data[0]->SetClock(&clock);
    ASSERT_TRUE(end.ReadUntil("ARRRRRR"));
    const std::string hello = FakeBytes(kFake + " event 0");
    // The hello is written again on every try, so the connection does not depend on one write
    // arriving at the right moment.
    ASSERT_TRUE(WaitFor([&] {
        end.Write(hello);
        return WaitFor([] { return IsDecoderConnected(0); }, 1);
    }));

    ASSERT_TRUE(end.Write(FakeBytes(kFake + " passing A1B2C3 05 001F4A0 001F7A0")));
    auto passings = [&] {
        int n = 0;
        for (const CEvent& event : Logged())
            n += event.type == CEvent::Passing && event.decoderInfo.decoderType == DecoderLapwrightV2;
        return n;
    };
    // Pumping belongs in the condition: the passing reaches the log only when the pump takes it
    // from the queue.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            Pump();
            return passings() == 1;
        },
        30000));

    ASSERT_TRUE(end.Write(FakeBytes(kFake + " event 500 0 2 0")));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            Pump();
            return LinesHolding("Remote command 2 (1 bytes)") == 1;
        },
        30000));
    EXPECT_EQ(LinesHolding("Remote command 2 queued"), 1);

    // The run must be stopped and the clock updated first, or the decoders may not be stopped.
    Queue(Control(CEvent::RunStop, clock.NowMs()));
    Pump();
    app().clockUpdate();
    ui().decodersStopped->click();
    EXPECT_EQ(0, GetDecoderCount());

    const std::string out = RunCommand("/usr/bin/python3 '" + std::string(LW_TEST_DATA_DIR) +
                                       "/decoder_rows.py' '" + EventDatabase() + "'");
    const QJsonArray rows = QJsonDocument::fromJson(QByteArray::fromStdString(out)).array();
    int found = 0;
    for (const QJsonValue& value : rows)
    {
        const QJsonObject row = value.toObject();
        // The log also holds the run's control events, which are not the decoder's.
        if (row["decoder"].toInt() != DecoderLapwrightV2)
            continue;
        ++found;
        EXPECT_EQ(row["type"].toInt(), 11);
        EXPECT_EQ(row["location"].toInt(), 7);
        EXPECT_EQ(row["timeline"].toInt(), 0);
        // Transponder and time are 64-bit values, so they go through QVariant instead of toInt.
        // The number is the A1B2C3 given to the script, read as hex.
        EXPECT_EQ(row["transponder"].toVariant().toULongLong(), 0xA1B2C3ull);
        // The first clock sample maps the passing's middle to the test's now.
        EXPECT_EQ(row["time"].toVariant().toULongLong(), kNow);
    }
    EXPECT_EQ(found, 1) << out;
}
