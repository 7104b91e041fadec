// Recorded openssl messages with their length fields one too high and one too low, and cut at
// every offset: each read fails with decode_error and never reads past its data (ASan, UBSan).

#include "common/tls/CMessage.h"
#include "common/tls/CSecureSocket.h"
#include "common/tls/HandshakeMessages.h"
#include "tests/tls/HandshakeReplay.h"
#include "tests/tls/MessageTestKit.h"
#include "tests/tls/TlsTestKit.h"

#include <memory>
#include <string>
#include <vector>

typedef CSecureSocketMessages M;

namespace
{
// Reads messages from the bytes on the side that receives recorded message `index`, in the state
// the messages of its handshake before it left there, until the data end or a read fails; the
// alert of the failure, or 0.
int ReadAll(const std::vector<SRecordedMessage>& all, size_t index, const CByteArray& bytes)
{
    CHandshakeReplay replay;
    size_t first = index;
    while (first > 0 && all[first - 1].version == all[index].version)
        --first;
    for (size_t k = first; k < index; ++k)
    {
        int alert = 0;
        if (!replay.Read({all[k].fromClient, all[k].bytes}, &alert))
            return -1000 - alert; // a message before it failed
    }
    CStream in(bytes, 0);
    while (!in.AtEnd())
    {
        int alert = 0;
        if (!replay.ReadFrom(all[index].fromClient, in, &alert))
            return alert;
    }
    return 0;
}

// The bytes with the big-endian field of `width` bytes at `at` changed by delta.
CByteArray WithLength(const CByteArray& bytes, unsigned at, unsigned width, int delta)
{
    CByteArray changed = bytes;
    unsigned value = 0;
    for (unsigned k = 0; k < width; ++k)
        value = value << 8 | changed.data[at + k];
    value = unsigned(int(value) + delta);
    for (unsigned k = width; k-- > 0;)
    {
        changed.data[at + k] = (unsigned char)value;
        value >>= 8;
    }
    return changed;
}

// The offsets of every length field of an extension block: the block's, then each entry's.
std::vector<unsigned> ExtensionLengthFields(const CByteArray& block)
{
    std::vector<unsigned> fields = {0};
    unsigned at = 2;
    while (at + 4 <= block.count)
    {
        fields.push_back(at + 2);
        at += 4 + (unsigned(block.data[at + 2]) << 8 | block.data[at + 3]);
    }
    return fields;
}
} // namespace

TEST(TlsMessageBadInputTest, MessagesCutAnywhereAreShortAndLeftUnread)
{
    const std::vector<SRecordedMessage> messages = RecordedMessages();
    ASSERT_GE(messages.size(), 15u);
    for (size_t index = 0; index < messages.size(); ++index)
    {
        const SRecordedMessage& m = messages[index];
        EXPECT_EQ(ReadAll(messages, index, m.bytes), 0) << m.name;
        for (unsigned cut = 0; cut < m.bytes.count; ++cut)
        {
            CSecureSocket socket;
            socket.cipherSpec.version = m.version;
            M::CHandshakeProtocol reader(&socket, M::CHandshakeProtocol::TypeNone);
            CStream in(CByteArray(m.bytes.data, cut), 0);
            EXPECT_FALSE(reader.ReadMessage(in)) << m.name << " cut at " << cut;
            EXPECT_EQ(reader.GetAlert(), M::CMessage::AlertDecodeError);
            EXPECT_EQ(in.GetPosition(), 0u);
            EXPECT_EQ(socket.cipherSpec.handshakeMessages.Count(), 0u);
        }
    }
}

TEST(TlsMessageBadInputTest, HeaderLengthsOneOffFailTheMessageOrTheNext)
{
    const std::vector<SRecordedMessage> messages = RecordedMessages();
    for (size_t index = 0; index < messages.size(); ++index)
    {
        const SRecordedMessage& m = messages[index];
        // One too high: the body is short. One too low: the message's reader finds a field cut
        // short, or (a TLS 1.3 Finished, of any length) the last byte is left and makes no
        // message.
        EXPECT_EQ(ReadAll(messages, index, WithLength(m.bytes, 1, 3, +1)), M::CMessage::AlertDecodeError)
            << m.name;
        EXPECT_EQ(ReadAll(messages, index, WithLength(m.bytes, 1, 3, -1)), M::CMessage::AlertDecodeError)
            << m.name;
    }
}

TEST(TlsMessageBadInputTest, ExtensionLengthsOneOffFailTheBlock)
{
    int blocks = 0;
    for (const SRecordedMessage& m : RecordedMessages())
    {
        const unsigned type = m.bytes.data[0];
        if (type != 1 && type != 2 && type != 8)
            continue;
        const CByteArray body(m.bytes.data + 4, m.bytes.count - 4);
        const unsigned at = ExtensionOffset(type, body);
        const CByteArray block(body.data + at, body.count - at);
        ++blocks;
        for (unsigned field : ExtensionLengthFields(block))
        {
            for (int delta : {+1, -1})
            {
                const CByteArray changed = WithLength(block, field, 2, delta);
                M::CExtensions list(nullptr);
                CStream in(changed, 0);
                EXPECT_FALSE(list.Read(in)) << m.name << " field " << field << " " << delta;
            }
        }

        // The values with a length prefix inside: one more than they hold fails the unwrap,
        // one less leaves bytes over for the caller to refuse.
        M::CExtensions list(nullptr);
        CStream in(block, 0);
        ASSERT_TRUE(list.Read(in));
        for (unsigned e = 0; e < list.entries.count; ++e)
        {
            const M::CExtensions::Extension& entry = list.entries.data[e];
            const unsigned width =
                entry.type == 10 || entry.type == 13                                               ? 2
                : entry.type == 11 || entry.type == 43 || entry.type == 45 || entry.type == 0xFF01 ? 1
                                                                                                   : 0;
            if (!width || entry.data.count < width || (entry.type == 43 && type != 1))
                continue;
            M::CExtensions changed(nullptr);
            changed.Set(entry.type, WithLength(entry.data, 0, width, +1), false);
            CByteArray value;
            EXPECT_FALSE(changed.Get(entry.type, value, true)) << m.name << " extension " << entry.type;
            if (entry.data.count == width)
                continue;
            changed.Set(entry.type, WithLength(entry.data, 0, width, -1), false);
            ASSERT_TRUE(changed.Get(entry.type, value, true));
            EXPECT_EQ(value.count + width + 1, entry.data.count);
            if (entry.type == 13)
            {
                M::CSignatureSchemes schemes;
                CStream oddIn(WithLength(entry.data, 0, 2, -1), 0);
                EXPECT_FALSE(schemes.Read(oddIn)) << "an odd length";
                CStream longIn(WithLength(entry.data, 0, 2, +2), 0);
                EXPECT_FALSE(schemes.Read(longIn)) << "past the value";
            }
        }
    }
    EXPECT_GE(blocks, 5);
}

TEST(TlsMessageBadInputTest, VectorsOneOffFail)
{
    // A vector of each prefix width read from its own wire form, with the prefix one off.
    const CByteArray payload = Bytes(40, 9);
    for (int delta : {+1, -1})
    {
        M::Array<unsigned char, 255> one(payload);
        M::Array<unsigned char, 65535> two(payload);
        M::Array<unsigned char, 16777215> three(payload);
        CByteArray a, b, c;
        CStream outA(&a, 0), outB(&b, 0), outC(&c, 0);
        ASSERT_TRUE(one.Write(outA) && two.Write(outB) && three.Write(outC));
        // Each read must take exactly its vector: one too high is short, one too low leaves a
        // byte behind.
        {
            CStream in(WithLength(a, 0, 1, delta), 0);
            M::Array<unsigned char, 255> v;
            EXPECT_FALSE(v.Read(in) && in.AtEnd()) << delta;
        }
        {
            CStream in(WithLength(b, 0, 2, delta), 0);
            M::Array<unsigned char, 65535> v;
            EXPECT_FALSE(v.Read(in) && in.AtEnd()) << delta;
        }
        {
            CStream in(WithLength(c, 0, 3, delta), 0);
            M::Array<unsigned char, 16777215> v;
            EXPECT_FALSE(v.Read(in) && in.AtEnd()) << delta;
        }
    }
}
