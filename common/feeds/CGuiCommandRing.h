#pragma once

// The ring through which GUI commands reach the main window: pages on web-connection threads,
// the slave and relay links and the scoreboard readers push, the main window's 100 ms pump (or
// the display client) pops. 512 slots hold at most 511 commands; a push into a full ring is
// refused. One lock guards every push, pop and emptiness test. Owns its commands.

#include "common/base/CCriticalSection.h"
#include "common/base/CFifo.h"
#include "common/feeds/CGuiCommand.h"

class CGuiCommandRing
{
public:
    static const unsigned Slots = 512;

    CGuiCommandRing();
    CGuiCommandRing(const CGuiCommandRing&) = delete;
    CGuiCommandRing& operator=(const CGuiCommandRing&) = delete;

    // False when the ring is full; the command is then dropped.
    bool Push(const CGuiCommand& command);
    // False when the ring is empty; out is then unchanged.
    bool Pop(CGuiCommand& out);
    bool IsEmpty() const;
    unsigned Count() const;

private:
    mutable CCriticalSection m_lock;
    CFifo<CGuiCommand> m_ring;
};

// Each program's one ring, from start to exit.
extern CGuiCommandRing g_guiCommands;

// Points the decoders' remote commands (PushRemoteCommand) at g_guiCommands.
void RegisterRemoteCommandSink();
