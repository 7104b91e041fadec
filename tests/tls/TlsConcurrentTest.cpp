// One thread writes through a secure socket while another reads and, reading, takes a
// KeyUpdate that asks for ours and a warning alert: every byte arrives each way, in order.

#include "tests/tls/SocketPairKit.h"
#include "tests/tls/TlsTestKit.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

TEST(ConcurrentTlsSocketTest, WriterWhileTheReaderTakesKeyUpdateAndAWarning)
{
    SSocketPair pair;
    ASSERT_TRUE(pair.Keyed(5));
    pair.socket->SetTimeOut(5000);
    // The peer's records, all sent before the threads start: data, a KeyUpdate asking for
    // ours, its own keys moving on, a warning, more data.
    std::string sent;
    for (int k = 0; k < 10; ++k)
    {
        const std::string piece(1000, char('a' + k));
        ASSERT_TRUE(pair.Send(pair.Record(23, CByteArray(piece.data(), unsigned(piece.size())), true)));
        sent += piece;
        if (k == 4)
        {
            ASSERT_TRUE(pair.Send(pair.Record(22, Hex("1800000101"), true)));
            ASSERT_TRUE(pair.peerSpec.UpdateApplicationTrafficSecret(false));
            ASSERT_TRUE(pair.peerSpec.WriterCipherSet(false));
            ASSERT_TRUE(pair.Send(pair.Record(21, Hex("015a"), true)));
        }
    }

    // The peer reads what our writer and our reader's answer send, following our KeyUpdate.
    std::string written;
    for (int k = 0; k < 200; ++k)
        written += std::string(997, char('A' + k % 26));
    std::string arrived;
    int updates = 0;
    std::thread peer(
        [&]
        {
            while (arrived.size() < written.size() || updates == 0)
            {
                int type = 0;
                CByteArray content;
                if (!pair.TakeRecord(type, content, true, 10000))
                    return;
                if (type == 22 && ToHex(content) == "1800000100")
                {
                    ++updates;
                    if (!pair.peerSpec.UpdateApplicationTrafficSecret(true) ||
                        !pair.peerSpec.ReaderCipherSet(false))
                        return;
                }
                else if (type == 23)
                    arrived.append(reinterpret_cast<const char*>(content.data), content.count);
            }
        });
    std::thread writer(
        [&]
        {
            for (size_t at = 0; at < written.size(); at += 997)
                if (pair.socket->SendBytes(written.data() + at, 997) != 997)
                    return;
        });
    std::string received;
    char buffer[4096];
    while (received.size() < sent.size())
    {
        const int r = pair.socket->ReceiveBytes(buffer, sizeof buffer);
        if (r <= 0)
            break;
        received.append(buffer, size_t(r));
    }
    writer.join();
    peer.join();
    EXPECT_TRUE(received == sent) << received.size();
    EXPECT_TRUE(arrived == written) << arrived.size();
    EXPECT_EQ(1, updates);
}
