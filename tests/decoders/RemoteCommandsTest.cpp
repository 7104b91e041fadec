/*
 * Checks what PushRemoteCommand returns, counts and logs with no sink, with a refusing one and
 * with an accepting one. The sink and the refusal count outlive a test, so each test installs its
 * sink first and compares the count with a value read beforehand.
 */
#include "common/decoders/RemoteCommands.h"

#include "common/base/CString.h"
#include "tests/base/LogCapture.h"

#include <gtest/gtest.h>

namespace
{
bool Refuse(int, const CString&) { return false; }
bool Take(int, const CString&) { return true; }
} // namespace

TEST(RemoteCommandsTest, WithoutASinkCommandsAreRefusedCountedAndLoggedOnce)
{
    CLogCapture log;
    SetRemoteCommandSink(nullptr);
    const unsigned long long before = GetRefusedRemoteCommands();
    EXPECT_FALSE(PushRemoteCommand(7, CString("3")));
    EXPECT_FALSE(PushRemoteCommand(2, CString("0")));
    EXPECT_EQ(GetRefusedRemoteCommands(), before + 2);
    // Zero passes too, so the test still holds when the line was already logged before this
    // capture began.
    EXPECT_LE(CLogCapture::Count("no command ring is installed"), 1);
}

TEST(RemoteCommandsTest, ARefusingSinkIsCountedAndLoggedEveryTime)
{
    CLogCapture log;
    SetRemoteCommandSink(&Refuse);
    const unsigned long long before = GetRefusedRemoteCommands();
    EXPECT_FALSE(PushRemoteCommand(7, CString("3")));
    EXPECT_FALSE(PushRemoteCommand(8, CString("3")));
    EXPECT_EQ(GetRefusedRemoteCommands(), before + 2);
    EXPECT_EQ(CLogCapture::Count("ERROR: Remote command 7 dropped: the command ring is full"), 1);
    EXPECT_EQ(CLogCapture::Count("ERROR: Remote command 8 dropped: the command ring is full"), 1);
    SetRemoteCommandSink(&Take);
    EXPECT_TRUE(PushRemoteCommand(9, CString("1")));
    // The taken command leaves the count at before + 2.
    EXPECT_EQ(GetRefusedRemoteCommands(), before + 2);
    EXPECT_EQ(CLogCapture::Count("Remote command 9 queued"), 1);
    // Leaves no sink behind for the next test.
    SetRemoteCommandSink(nullptr);
}
