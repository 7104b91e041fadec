// Random streams and single-bit flips of valid records into every parser:
// nothing crashes and no passing comes out that was not sent.

#include "common/base/Checksum.h"
#include "common/decoders/CAMB20Decoder.h"
#include "common/decoders/CAMB_P98.h"
#include "common/decoders/CMyLapsP3Decoder.h"
#include "common/decoders/CP3Record.h"
#include "common/race/CEvent.h"
#include "common/race/CEvents.h"
#include "tests/base/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{
typedef std::set<std::pair<unsigned long long, unsigned long long>> SentSet;

CByteArray P3Passing(unsigned int number, unsigned long long transponder, unsigned int hits)
{
    CP3Record record(CP3Record::TOR_PASSING, 2);
    record.AddField(1, number, 4);
    record.AddField(3, transponder, 4);
    record.AddField(4, 0x8E8F8D00ull + number, 8);
    record.AddField(6, hits, 2);
    record.AddField(8, 0, 2);
    return record.ToBytes();
}

// Feeds the bytes through the receiver; checks every record that parses.
int FeedP3(CP3Receiver& receiver, const CByteArray& bytes, const SentSet& sent)
{
    int passings = 0;
    for (unsigned i = 0; i < bytes.count; ++i)
    {
        if (!receiver.Add(bytes.data[i]))
            continue;
        CP3Record parsed(receiver.Record());
        if (parsed.status != 0 || parsed.tor != CP3Record::TOR_PASSING)
            continue;
        ++passings;
        EXPECT_TRUE(sent.count({parsed.GetValue(1), parsed.GetValue(3)})) << "invented " << parsed.GetValue(1);
    }
    return passings;
}

CByteArray RandomBytes(std::mt19937& random, unsigned n, const std::vector<unsigned char>& often)
{
    CByteArray bytes;
    for (unsigned i = 0; i < n; ++i)
    {
        unsigned char b = static_cast<unsigned char>(random());
        if (random() % 8 == 0)
            b = often[random() % often.size()];
        bytes.Append(b, 1);
    }
    return bytes;
}

std::string P98Frame(const std::vector<std::string>& items)
{
    std::string body;
    for (const std::string& item : items)
        body += item + "\t";
    CByteArray bytes(body.data(), static_cast<unsigned>(body.size()));
    char crc[8];
    snprintf(crc, sizeof crc, "x%04X", CalcCrc16Ccitt(bytes));
    return "\x01" + body + crc + "\r";
}

CDecoderSettings NoPort(int type)
{
    CDecoderSettings settings;
    settings.type = type;
    // The drivers' threads only retry opening it.
    settings.address = CString("/nonexistent/tty");
    return settings;
}
} // namespace

TEST(CDecoderBadInputTest, P3RandomStreamsAndBitFlips)
{
    std::mt19937 random(30);
    SentSet sent;
    std::vector<CByteArray> records;
    for (unsigned int n = 1; n <= 40; ++n)
    {
        const unsigned long long transponder = (n % 3 == 0) ? 0x8E8F8D00u + n : 1000u + n;
        sent.insert({n, transponder});
        records.push_back(P3Passing(n, transponder, n % 7));
    }
    CP3Receiver receiver;
    for (int round = 0; round < 10000; ++round)
        FeedP3(receiver, RandomBytes(random, random() % 300, {0x8D, 0x8E, 0x8F}), sent);

    int flips = 0;
    int good = 0;
    for (const CByteArray& record : records)
    {
        for (unsigned i = 0; i < record.count; ++i)
        {
            for (int bit = 0; bit < 8; ++bit)
            {
                CByteArray flipped = record;
                flipped.data[i] ^= static_cast<unsigned char>(1 << bit);
                FeedP3(receiver, flipped, sent);
                ++flips;
                // A valid record after the damage is read as ever.
                good += FeedP3(receiver, records[0], sent);
            }
        }
    }
    EXPECT_GE(flips, 10000);
    EXPECT_EQ(good, flips);
}

TEST(CDecoderBadInputTest, P3StreamWithoutEndMarkerIsDroppedAtTheCap)
{
    CLogCapture log;
    CP3Receiver receiver;
    SentSet sent = {{7, 1007}};
    CByteArray endless;
    endless.Append(0x8E, 1);
    endless.Append(0x41, 1 << 20);
    EXPECT_EQ(FeedP3(receiver, endless, sent), 0);
    EXPECT_EQ(CLogCapture::Count("ERROR: Receive buffer full; 131070 bytes without an end marker dropped"),
              static_cast<int>((1u << 20) / CP3Receiver::kMaxBuffer));
    EXPECT_EQ(FeedP3(receiver, P3Passing(7, 1007, 1), sent), 1);
}

TEST(CDecoderBadInputTest, Amb20RandomStreamsAndBitFlips)
{
    std::mt19937 random(20);
    CEvents queue(100000);
    std::unique_ptr<CAMB20Decoder> driver(new CAMB20Decoder(&queue, NoPort(6), CAMB20Decoder::Serial));
    for (int round = 0; round < 10000; ++round)
    {
        const CByteArray bytes = RandomBytes(random, random() % 300, {'\r', '\n', '$', '@', '#', '0', 'F'});
        for (unsigned i = 0; i < bytes.count; ++i)
            driver->HandleByte(bytes.data[i]);
    }
    const std::string lines[] = {"@071203001505\r\n", "$12340000FF0000EA60035678\r\n", "@12345600\r\n"};
    int flips = 0;
    for (const std::string& line : lines)
    {
        for (size_t i = 0; i < line.size(); ++i)
        {
            for (int bit = 0; bit < 8; ++bit, ++flips)
            {
                std::string flipped = line;
                flipped[i] = static_cast<char>(flipped[i] ^ (1 << bit));
                for (unsigned char c : flipped + "\r")
                    driver->HandleByte(c);
            }
        }
    }
    driver->HandleByte(-1);
    EXPECT_GE(flips, 400);
    // Lines carry no check: a flipped digit is another valid number. Every
    // passing still has a transponder and a time.
    CEvent event;
    while (queue.Pop(event))
        EXPECT_NE(event.passing.transponder, 0u);
}

TEST(CDecoderBadInputTest, Amb20OverlongLinesAreDropped)
{
    CLogCapture log;
    CEvents queue(10);
    std::unique_ptr<CAMB20Decoder> driver(new CAMB20Decoder(&queue, NoPort(6), CAMB20Decoder::Serial));
    for (unsigned i = 0; i < (1u << 20); ++i)
        driver->HandleByte('7');
    EXPECT_EQ(CLogCapture::Count("ERROR: Received data ignored"), static_cast<int>((1u << 20) / 201));
    std::string tail;
    for (unsigned char c : std::string("\r@071203001505\r"))
        driver->HandleByte(c);
    CEvent event;
    ASSERT_TRUE(queue.Pop(event));
    EXPECT_EQ(event.passing.transponder, 7u);
    EXPECT_FALSE(queue.Pop(event));
}

TEST(CDecoderBadInputTest, P98RandomStreamsAndBitFlips)
{
    std::mt19937 random(98);
    CEvents queue(100000);
    std::unique_ptr<CAMB_P98> driver(new CAMB_P98(&queue, NoPort(9)));
    auto feed = [&](const std::string& bytes) {
        for (unsigned char c : bytes)
            driver->HandleByte(c);
    };
    // A record whose CRC matches: from now on damaged records are refused.
    feed(P98Frame({"#", "1"}));
    SentSet sent;
    std::vector<std::string> frames;
    for (unsigned int n = 1; n <= 12; ++n)
    {
        sent.insert({1000 + n, n});
        frames.push_back(P98Frame({"@", "1", "2", std::to_string(1000 + n), std::to_string(40 + n) + ".5",
                                   std::to_string(n), "6"}));
    }
    for (int round = 0; round < 10000; ++round)
    {
        const CByteArray bytes = RandomBytes(random, random() % 300, {0x00, 0x01, '\r', '\t', '@'});
        feed(std::string(reinterpret_cast<const char*>(bytes.data), bytes.count));
    }
    int flips = 0;
    for (const std::string& frame : frames)
    {
        for (size_t i = 0; i < frame.size(); ++i)
        {
            for (int bit = 0; bit < 8; ++bit, ++flips)
            {
                std::string flipped = frame;
                flipped[i] = static_cast<char>(flipped[i] ^ (1 << bit));
                feed(flipped);
                feed("\r");
            }
        }
    }
    EXPECT_GE(flips, 2000);
    CEvent event;
    while (queue.Pop(event))
        EXPECT_TRUE(sent.count({event.passing.transponder, event.passing.hitCount}))
            << "invented " << event.passing.transponder << " " << event.passing.hitCount;

    // A record without an end is dropped at the cap; the next one is read.
    CLogCapture log;
    feed("\x01");
    feed(std::string(1u << 20, 'A'));
    EXPECT_GE(CLogCapture::Count("ERROR: Record longer than 1024 bytes dropped"), 1);
    feed(frames[0]);
    ASSERT_TRUE(queue.Pop(event));
    EXPECT_EQ(event.passing.transponder, 1001u);
}
