// A master timing program for the link tests: the race web server on port 8080 with the
// control key given, the live race state (its master ring made by the server), and the pump.
// Commands on standard input, one a line: "push HEX" (slave events into the master ring),
// "loopback off" (a client on 127.0.0.1 counts as remote), "quit". Prints "ready" once it
// listens.
#include "common/feeds/CMasterEventRing.h"
#include "common/feeds/CRaceServer.h"
#include "common/feeds/RaceControl.h"
#include "common/race/CRaceState.h"
#include "tests/feeds/hosts/HostKit.h"

#include <iostream>
#include <memory>

int main(int argc, char** argv)
{
    hostkit::CLogToOutput log;
    SetResourceReader(&hostkit::ReadRepositoryResource);
    racecontrol::SetFailureDelayMs(0);
    if (argc > 1)
        CRaceServer::SetControlKey(CString(argv[1]));
    CRaceState raceState(&g_decoderEvents);
    raceState.name = "Master";
    raceState.runNumber = 5;
    raceState.runState = CRaceState::Running;
    std::unique_ptr<CRaceServer> server(new CRaceServer(&raceState, CString(":"), CString(), CString(),
                                                        CString(), CRaceServer::kDefaultPort));
    if (!server->IsRunning())
    {
        hostkit::Print("error port 8080 taken");
        return 1;
    }
    hostkit::CPump pump;
    hostkit::Print("ready");
    std::string line;
    while (std::getline(std::cin, line))
    {
        if (line.compare(0, 5, "push ") == 0)
            for (const CSlaveEvent& event : hostkit::Events(line.substr(5)))
                CMasterEventRing::Of(raceState, true)->Push(event);
        else if (line == "loopback off")
            racecontrol::SetLoopbackRule(false);
        else if (line == "quit")
            break;
        hostkit::Print("ok " + line.substr(0, line.find(' ')));
    }
    server.reset();
    return 0;
}
