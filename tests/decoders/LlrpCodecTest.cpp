/*
 * Checks the LLRP codec against bytes and readings that come from outside it: fixed hex, the
 * llrpjs library run through node, and a Python calculation of tag numbers. Requests go from the
 * codec's builders to hex and on to llrpjs, which must read the same fields. In the other
 * direction llrpjs encodes JSON, Decode checks and unpacks the frame, and the readers for events,
 * statuses and tag reports work on the resulting message. Malformed input is written by hand as
 * hex, since an encoder would not produce it.
 */
#include "common/decoders/LlrpCodec.h"
#include "common/base/CByteArray.h"
#include "common/decoders/UhfTagNumber.h"
#include "tests/decoders/LlrpPeers.h"

#include <gtest/gtest.h>

namespace
{
using Llrp::Bytes;

// Takes two digits per byte and drops a last odd digit; the hex may be joined from several
// literals, as the longer cases below do.
Bytes FromHex(const std::string& hex)
{
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// PeekFrame takes the length from the header, and it must equal the size of the buffer, so the
// input has to be exactly one whole frame. The expectations do not stop the test, so DecodeFrame
// runs even after one has failed.
Llrp::SMessage Decode(const Bytes& bytes)
{
    size_t length = 0;
    std::string error;
    EXPECT_EQ(Llrp::PeekFrame(bytes.data(), bytes.size(), length, error), Llrp::FrameComplete) << error;
    EXPECT_EQ(length, bytes.size());
    return Llrp::DecodeFrame(bytes.data(), bytes.size());
}

// llrpjs builds each message from its JSON; the hex it gives.
std::vector<Bytes> Build(const std::vector<std::string>& json)
{
    std::vector<std::string> lines;
    // One request per line and one answer per line, so a JSON text must not contain a line break,
    // and the answers can be matched to the requests by position.
    for (const std::string& one : json)
        lines.push_back("encode " + one);
    const std::vector<std::string> hex = LlrpPeers::Llrpjs(lines);
    // A mismatch here is reported without ending the test, which is why the callers assert the
    // size themselves before they index their cases.
    EXPECT_EQ(hex.size(), json.size()) << "llrpjs did not answer every line (node, tests/node_modules)";
    std::vector<Bytes> out;
    for (const std::string& line : hex)
    {
        EXPECT_NE(line.compare(0, 5, "ERROR"), 0) << line;
        out.push_back(FromHex(line));
    }
    return out;
}

struct SGolden
{
    const char* name;
    Bytes bytes;
    const char* hex;
    const char* llrpjs; // what llrpjs reads in it
};

std::vector<SGolden> Golden()
{
    // The header is two bytes of version and type, four of total length and four of message id:
    // 0415 is version 1, type 21; 0000000e is 14 bytes, the 10 of the header plus a 4-byte
    // ROSpecID; 00000066 is id 102. In ADD_ROSPEC the lengths nest: 4b (75) is the header plus a
    // ROSpec of 41 (65), which is 10 bytes of its own fields plus parts of 18, 24 and 13 bytes. A
    // field added inside must raise the length of each parameter around it.
    return {
        {"SET_READER_CONFIG", Llrp::SetReaderConfigFactoryReset(101), "04030000000b0000006580",
         R"({"type":"SET_READER_CONFIG","id":101,"data":{"ResetToFactoryDefault":1}})"},
        {"DELETE_ROSPEC", Llrp::DeleteRoSpec(102, 0), "04150000000e0000006600000000",
         R"({"type":"DELETE_ROSPEC","id":102,"data":{"ROSpecID":0}})"},
        {"ENABLE_ROSPEC", Llrp::EnableRoSpec(202, 123), "04180000000e000000ca0000007b",
         R"({"type":"ENABLE_ROSPEC","id":202,"data":{"ROSpecID":123}})"},
        {"START_ROSPEC", Llrp::StartRoSpec(202, 123), "04160000000e000000ca0000007b",
         R"({"type":"START_ROSPEC","id":202,"data":{"ROSpecID":123}})"},
        {"ADD_ROSPEC", Llrp::AddRoSpec(201, 123, 1234),
         "04140000004b000000c900b10041000000"
         "7b000000b2001200b300050000b60009000000000000b7001800010000"
         "00b80009000000000000ba000704d20100ed000d02000100ee00060000",
         R"({"type":"ADD_ROSPEC","id":201,"data":{"ROSpec":{"ROSpecID":123,"Priority":0,"CurrentState":"Disabled",)"
         R"("ROBoundarySpec":{"ROSpecStartTrigger":{"ROSpecStartTriggerType":"Null"},"ROSpecStopTrigger":)"
         R"({"ROSpecStopTriggerType":"Null","DurationTriggerValue":0}},"AISpec":{"AntennaIDs":[0],)"
         R"("AISpecStopTrigger":{"AISpecStopTriggerType":"Null","DurationTrigger":0},"InventoryParameterSpec":)"
         R"({"InventoryParameterSpecID":1234,"ProtocolID":"EPCGlobalClass1Gen2"}},"ROReportSpec":)"
         R"({"ROReportTrigger":"Upon_N_Tags_Or_End_Of_ROSpec","N":1,"TagReportContentSelector":)"
         R"({"EnableROSpecID":0,"EnableSpecIndex":0,"EnableInventoryParameterSpecID":0,"EnableAntennaID":0,)"
         R"("EnableChannelIndex":0,"EnablePeakRSSI":0,"EnableFirstSeenTimestamp":0,"EnableLastSeenTimestamp":0,)"
         R"("EnableTagSeenCount":0,"EnableAccessSpecID":0}}}}})"},
    };
}
} // namespace

TEST(LlrpCodecTest, TheFiveRequestsAreTheStandardsBytes)
{
    // Compares the full bytes, so a wrong length, id or field order shows up here even where a
    // tolerant decoder would accept it.
    for (const SGolden& golden : Golden())
        EXPECT_EQ(Llrp::ToHex(golden.bytes), golden.hex) << golden.name;
}

TEST(LlrpCodecTest, LlrpjsReadsTheFiveRequestsFieldByField)
{
    std::vector<std::string> lines;
    for (const SGolden& golden : Golden())
        lines.push_back("decode " + Llrp::ToHex(golden.bytes));
    const std::vector<std::string> json = LlrpPeers::Llrpjs(lines);
    // The loop indexes both lists with the same i, so a missing answer has to end the test here.
    ASSERT_EQ(json.size(), Golden().size());
    // The JSON is compared as text, so key order and spacing count as well as the values. Golden()
    // builds its list anew on each call, in the same order.
    for (size_t i = 0; i < json.size(); ++i)
        EXPECT_EQ(json[i], Golden()[i].llrpjs) << Golden()[i].name;
}

TEST(LlrpCodecTest, EveryMessageTypeHasItsName)
{
    // In this table a response has the type of its request plus 10, as with 20 and 30. A type
    // without a name falls back to MESSAGE_ and its number, shown by 999.
    const std::vector<std::pair<unsigned, const char*>> names = {{3, "SET_READER_CONFIG"},
                                                                 {13, "SET_READER_CONFIG_RESPONSE"},
                                                                 {20, "ADD_ROSPEC"},
                                                                 {30, "ADD_ROSPEC_RESPONSE"},
                                                                 {21, "DELETE_ROSPEC"},
                                                                 {31, "DELETE_ROSPEC_RESPONSE"},
                                                                 {22, "START_ROSPEC"},
                                                                 {32, "START_ROSPEC_RESPONSE"},
                                                                 {24, "ENABLE_ROSPEC"},
                                                                 {34, "ENABLE_ROSPEC_RESPONSE"},
                                                                 {61, "RO_ACCESS_REPORT"},
                                                                 {62, "KEEPALIVE"},
                                                                 {63, "READER_EVENT_NOTIFICATION"},
                                                                 {100, "ERROR_MESSAGE"},
                                                                 {999, "MESSAGE_999"}};
    for (const auto& name : names)
        EXPECT_EQ(Llrp::MessageName(name.first), name.second);
}

TEST(LlrpCodecTest, AConnectionNotificationGivesItsTimestampAndStatus)
{
    const std::vector<Bytes> built = Build({
        R"({"type":"READER_EVENT_NOTIFICATION","id":0,"data":{"ReaderEventNotificationData":{"UTCTimestamp":)"
        R"({"Microseconds":"2023-11-14T22:13:20.000001Z"},"ConnectionAttemptEvent":{"Status":"Success"}}}})",
        R"({"type":"READER_EVENT_NOTIFICATION","id":0,"data":{"ReaderEventNotificationData":{"UTCTimestamp":)"
        R"({"Microseconds":"2023-11-14T22:13:20.000000Z"},"ConnectionAttemptEvent":)"
        R"({"Status":"Failed_A_Client_Initiated_Connection_Already_Exists"}}}})",
        R"({"type":"READER_EVENT_NOTIFICATION","id":0,"data":{"ReaderEventNotificationData":{"Uptime":)"
        R"({"Microseconds":"5"}}}})",
    });
    ASSERT_EQ(built.size(), 3u);
    struct SCase
    {
        bool attempt;
        unsigned status;
        uint64_t timestamp;
    } cases[] = {{true, 0, 1700000000000001ull}, {true, 2, 1700000000000000ull}, {false, 0, 5}};
    // The first two times are 1700000000 seconds after the Unix epoch, given in microseconds, and
    // the final 1 in the first shows that single microseconds survive. An Uptime also counts as a
    // timestamp, so the third case gives 5, which is no calendar time.
    for (size_t i = 0; i < built.size(); ++i)
    {
        const Llrp::SMessage message = Decode(built[i]);
        EXPECT_EQ(message.type, unsigned(Llrp::READER_EVENT_NOTIFICATION));
        Llrp::SReaderEvent event;
        std::string error;
        ASSERT_TRUE(Llrp::ReadReaderEvent(message, event, error)) << error;
        EXPECT_TRUE(event.hasTimestamp) << i;
        EXPECT_EQ(event.timestamp, cases[i].timestamp) << i;
        EXPECT_EQ(event.hasConnectionAttempt, cases[i].attempt) << i;
        // The status is 0 both for a successful attempt and for an event without one. Code that
        // wants to know whether the connection was accepted must therefore look at
        // hasConnectionAttempt first.
        EXPECT_EQ(event.connectionStatus, cases[i].status) << i;
    }
}

TEST(LlrpCodecTest, StatusesOfResponsesAndErrorMessagesAreRead)
{
    const std::vector<Bytes> built = Build({
        R"({"type":"ADD_ROSPEC_RESPONSE","id":201,"data":{"LLRPStatus":{"StatusCode":"M_Success","ErrorDescription":""}}})",
        R"({"type":"ERROR_MESSAGE","id":201,"data":{"LLRPStatus":{"StatusCode":"M_UnsupportedMessage","ErrorDescription":"not now"}}})",
        R"({"type":"DELETE_ROSPEC_RESPONSE","id":102,"data":{"LLRPStatus":{"StatusCode":"M_FieldError",)"
        R"("ErrorDescription":"bad field","FieldError":{"FieldNum":1,"ErrorCode":"M_FieldError"}}}})",
        R"({"type":"START_ROSPEC_RESPONSE","id":202,"data":{"LLRPStatus":{"StatusCode":"M_ParameterError",)"
        R"("ErrorDescription":"","ParameterError":{"ParameterType":177,"ErrorCode":"M_ParameterError",)"
        R"("FieldError":{"FieldNum":0,"ErrorCode":"M_FieldError"}}}}})",
    });
    struct SCase
    {
        unsigned type;
        uint32_t id;
        unsigned code;
        const char* description;
    } cases[] = {{Llrp::ADD_ROSPEC_RESPONSE, 201, 0, ""},
                 {Llrp::ERROR_MESSAGE, 201, 109, "not now"},
                 {Llrp::DELETE_ROSPEC_RESPONSE, 102, 101, "bad field"},
                 {Llrp::START_ROSPEC_RESPONSE, 202, 100, ""}};
    ASSERT_EQ(built.size(), 4u);
    // The last two messages carry nested FieldError or ParameterError details. The code and
    // description must still be those of the outer LLRPStatus: 101 with "bad field", and 100 with
    // an empty text.
    for (size_t i = 0; i < built.size(); ++i)
    {
        const Llrp::SMessage message = Decode(built[i]);
        EXPECT_EQ(message.type, cases[i].type) << i;
        EXPECT_EQ(message.id, cases[i].id) << i;
        Llrp::SStatus status;
        std::string error;
        ASSERT_TRUE(Llrp::ReadStatus(message, status, error)) << i << ": " << error;
        EXPECT_TRUE(status.found) << i;
        EXPECT_EQ(status.code, cases[i].code) << i;
        EXPECT_EQ(status.description, cases[i].description) << i;
    }
    Llrp::SStatus none;
    std::string error;
    // A KEEPALIVE of just the 10 header bytes has no status, and that is not an error: ReadStatus
    // returns true and leaves found false. A true result alone therefore does not say that the
    // reader reported success.
    EXPECT_TRUE(Llrp::ReadStatus(Decode(FromHex("043e0000000a00000001")), none, error));
    EXPECT_FALSE(none.found);
}

TEST(LlrpCodecTest, TagReportsGiveEveryEpcInOrder)
{
    // 24 digits are the 12 bytes that an EPC_96 holds; the 32 digits of the other need an EPCData,
    // which carries its own bit count.
    const std::string epc96 = "300833b2ddd9014000000001";
    const std::string epc128 = "e2801160600002054e2b0a1a0b0c0d0e";
    const std::vector<Bytes> built = Build({
        // EPC_96 and a 96-bit EPCData of the same bytes.
        R"({"type":"RO_ACCESS_REPORT","id":1,"data":{"TagReportData":[{"EPC_96":{"EPC":")" + epc96 +
            R"("}},{"EPCData":{"EPC":")" + epc96 + R"("}}]}})",
        // A 128-bit EPCData with every field a report may add after it.
        R"({"type":"RO_ACCESS_REPORT","id":2,"data":{"TagReportData":{"EPCData":{"EPC":")" + epc128 +
            R"("},"ROSpecID":{"ROSpecID":123},"SpecIndex":{"SpecIndex":1},"InventoryParameterSpecID":)"
            R"({"InventoryParameterSpecID":1234},"AntennaID":{"AntennaID":2},"PeakRSSI":{"PeakRSSI":-60},)"
            R"("ChannelIndex":{"ChannelIndex":3},"FirstSeenTimestampUTC":{"Microseconds":"2023-11-14T22:13:20.000000Z"},)"
            R"("LastSeenTimestampUTC":{"Microseconds":"2023-11-14T22:13:20.000000Z"},"TagSeenCount":{"TagCount":7},)"
            R"("AccessSpecID":{"AccessSpecID":9}}}})",
        // Three tags in one report.
        R"({"type":"RO_ACCESS_REPORT","id":3,"data":{"TagReportData":[{"EPC_96":{"EPC":"000000000000000000000001"}},)"
        R"({"EPC_96":{"EPC":"000000000000000000000002"}},{"EPC_96":{"EPC":"000000000000000000000003"}}]}})",
    });
    ASSERT_EQ(built.size(), 3u);
    struct SCase
    {
        std::vector<std::pair<Llrp::EpcKind, std::string>> tags;
    } cases[] = {
        {{{Llrp::Epc96, epc96}, {Llrp::EpcData, epc96}}},
        {{{Llrp::EpcData, epc128}}},
        {{{Llrp::Epc96, "000000000000000000000001"},
          {Llrp::Epc96, "000000000000000000000002"},
          {Llrp::Epc96, "000000000000000000000003"}}},
    };
    for (size_t i = 0; i < built.size(); ++i)
    {
        std::vector<Llrp::STagReport> tags;
        std::string error;
        EXPECT_TRUE(Llrp::ReadTagReports(Decode(built[i]), tags, error)) << i << ": " << error;
        // The size is asserted before the inner loop, which indexes the expected tags by the
        // number of tags read.
        ASSERT_EQ(tags.size(), cases[i].tags.size()) << i;
        for (size_t t = 0; t < tags.size(); ++t)
        {
            // The kind tells which parameter held the EPC, so the first report gives the same 12
            // bytes twice, once as Epc96 and once as EpcData.
            EXPECT_EQ(tags[t].kind, cases[i].tags[t].first) << i << "/" << t;
            EXPECT_EQ(Llrp::ToHex(tags[t].epc), cases[i].tags[t].second) << i << "/" << t;
        }
    }
}

TEST(LlrpCodecTest, AnEpc96AndAnEpcDataOfTheSameBytesGiveTheNumberPythonComputes)
{
    const std::vector<std::string> epcs = {"300833b2ddd9014000000001", "e2801160600002054e2b0a1a0b0c0d0e"};
    const std::vector<unsigned long long> python = LlrpPeers::PythonTagNumbers(epcs);
    ASSERT_EQ(python.size(), epcs.size());
    for (size_t i = 0; i < epcs.size(); ++i)
    {
        const Bytes bytes = FromHex(epcs[i]);
        // UhfTagNumber is given the EPC bytes and nothing else, so whether they came from an
        // EPC_96 or an EPCData cannot change the number. The two inputs cover lengths of 12 and 16
        // bytes.
        EXPECT_EQ(UhfTagNumber(CByteArray(bytes.data(), static_cast<unsigned>(bytes.size()))), python[i])
            << epcs[i];
    }
}

TEST(LlrpCodecTest, FramingLimitsAndBrokenParametersAreErrors)
{
    // With five bytes the length field, which ends at the sixth, is not complete, so the answer is
    // to wait for more. A length is judged as soon as it can be read: 9 is less than the 10-byte
    // header, and 8001 is 32769, one above the limit, so both are bad at once. 8000 is exactly
    // 32768 and still allowed, so that frame is merely incomplete.
    struct SCase
    {
        const char* name;
        std::string hex;
        Llrp::FrameState frame;
    } frames[] = {
        {"five bytes", "043d000000", Llrp::FrameIncomplete},
        {"header only of a longer message", "043d0000002000000001", Llrp::FrameIncomplete},
        {"length below the header", "043d0000000900000001", Llrp::FrameBad},
        {"length above 32768", "043d0000800100000001", Llrp::FrameBad},
        {"length 32768", "043d0000800000000001", Llrp::FrameIncomplete},
        {"empty message", "043e0000000a00000001", Llrp::FrameComplete},
    };
    for (const SCase& frame : frames)
    {
        const Bytes bytes = FromHex(frame.hex);
        size_t length = 0;
        std::string error;
        EXPECT_EQ(Llrp::PeekFrame(bytes.data(), bytes.size(), length, error), frame.frame) << frame.name;
        // The error text is filled for a bad frame alone; an incomplete one leaves it empty, so a
        // caller can tell waiting from failure.
        EXPECT_EQ(error.empty(), frame.frame != Llrp::FrameBad) << frame.name << ": " << error;
    }

    // In these bodies 00f0 opens a TagReportData and the next two bytes give its length with the
    // 4-byte header included: 0011 is 17, made of 4, the 8d type byte and 12 EPC bytes. A length
    // that points past its container, or is below 4, makes the whole read fail, but tags found
    // before that point stay in the list. An unknown type byte such as c5 has no length, so the
    // rest of its TagReportData cannot be read, yet the outer length still shows where the next
    // one starts.
    struct SReport
    {
        const char* name;
        std::string body;
        size_t tags; // read before the fault
        bool whole;
    } reports[] = {
        {"a TagReportData running past the report",
         "00f000118d"
         "000000000000000000000001"
         "00f00020",
         1, false},
        {"an EPCData running past its TagReportData", "00f0000a00f1000c0060aabb", 0, false},
        {"EPCData bits past the parameter", "00f0000a00f100060060", 0, false},
        {"a TLV shorter than its header",
         "00f000118d000000000000000000000001"
         "00f00003",
         1, false},
        {"an unknown TV ends its TagReportData only",
         "00f000148d000000000000000000000001"
         "c5aabb"
         "00f000118d000000000000000000000002",
         2, true},
        {"a TagReportData with no EPC", "00f000078100ff", 1, true},
        {"another parameter in the report is passed over",
         "03ff0005aa"
         "00f000118d000000000000000000000003",
         1, true},
    };
    for (const SReport& report : reports)
    {
        // Built by hand instead of through Decode, since the cases are about the body and need no
        // header around it.
        Llrp::SMessage message;
        message.type = Llrp::RO_ACCESS_REPORT;
        message.body = FromHex(report.body);
        std::vector<Llrp::STagReport> tags;
        std::string error;
        EXPECT_EQ(Llrp::ReadTagReports(message, tags, error), report.whole) << report.name;
        // A TagReportData without an EPC still adds an entry, so the number of tags is not the
        // number of EPCs. Code that uses the list has to allow for an entry without one.
        EXPECT_EQ(tags.size(), report.tags) << report.name;
        EXPECT_EQ(error.empty(), report.whole) << report.name << ": " << error;
    }
}

TEST(LlrpCodecTest, AnUnknownTvAfterTheEpcKeepsTheEpc)
{
    Llrp::SMessage message;
    message.type = Llrp::RO_ACCESS_REPORT;
    // The outer length 0014 is 20: 4 for the header, 13 for the EPC_96, and 3 for the unknown c5
    // aabb. The table above checks the count for this shape, while here the kind and bytes of the
    // EPC read before the unknown part are checked too.
    message.body = FromHex("00f000148d300833b2ddd9014000000001c5aabb");
    std::vector<Llrp::STagReport> tags;
    std::string error;
    EXPECT_TRUE(Llrp::ReadTagReports(message, tags, error)) << error;
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].kind, Llrp::Epc96);
    EXPECT_EQ(Llrp::ToHex(tags[0].epc), "300833b2ddd9014000000001");
}

TEST(LlrpCodecTest, AnotherVersionIsDecodedWithItsVersionSoTheReaderCanSkipIt)
{
    // The version sits in the three bits above the ten type bits: 083e is version 2 with type 62,
    // where 043e would be version 1. The length 0e is 14, which leaves the 4 body bytes checked
    // below.
    const Bytes bytes = FromHex("083e0000000e0000000100000000");
    const Llrp::SMessage message = Decode(bytes);
    // Neither PeekFrame nor DecodeFrame turns the other version down, so whoever receives the
    // message has to compare the version before using the body.
    EXPECT_EQ(message.version, 2u);
    EXPECT_EQ(message.type, unsigned(Llrp::KEEPALIVE));
    EXPECT_EQ(message.body.size(), 4u);
}
