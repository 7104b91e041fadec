// The decoders' remote commands as the programs route them: into the GUI-command ring.

#include "common/decoders/RemoteCommands.h"
#include "common/feeds/CGuiCommandRing.h"
#include "tests/base/LogCapture.h"

#include <gtest/gtest.h>


namespace
{
void DrainRing()
{
    CGuiCommand command;
    while (g_guiCommands.Pop(command))
    {
    }
}
} // namespace

TEST(RemoteCommandSink, PushesTheCommandWithItsTextIntoTheRing)
{
    DrainRing();
    RegisterRemoteCommandSink();
    EXPECT_TRUE(PushRemoteCommand(7, CString("3")));
    CGuiCommand command;
    ASSERT_TRUE(g_guiCommands.Pop(command));
    EXPECT_EQ(command.command, 7);
    EXPECT_STREQ(command.info.toString().c_str(), "3");
    EXPECT_EQ(command.flaggingPoint, 0);
    SetRemoteCommandSink(nullptr);
}

TEST(RemoteCommandSink, AFullRingIsCountedAndLogged)
{
    CLogCapture log;
    DrainRing();
    RegisterRemoteCommandSink();
    for (unsigned i = 0; i + 1 < CGuiCommandRing::Slots; ++i)
        ASSERT_TRUE(PushRemoteCommand(2, CString("0")));
    const unsigned long long before = GetRefusedRemoteCommands();
    EXPECT_FALSE(PushRemoteCommand(11, CString("0")));
    EXPECT_EQ(GetRefusedRemoteCommands(), before + 1);
    EXPECT_EQ(CLogCapture::Count("ERROR: Remote command 11 dropped: the command ring is full"), 1);
    DrainRing();
    SetRemoteCommandSink(nullptr);
}
