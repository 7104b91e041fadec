// A slave timing program for the link tests: the slave client following the master at the
// address given (argv[1]), with the control key argv[2], and the pump. Commands on standard
// input, one a line: "transmit HEX" (slave events handed to Transmit), "state", "quit".
// Answers "state connected=0|1 dropped=N outgoing=N" to both.
#include "common/feeds/CSlaveClient.h"
#include "tests/feeds/hosts/HostKit.h"

#include <iostream>

int main(int argc, char** argv)
{
    hostkit::CLogToOutput log;
    hostkit::CPump pump;
    CSlaveClient client;
    client.Start(CString(argc > 1 ? argv[1] : "127.0.0.1"), CString(argc > 2 ? argv[2] : ""));
    hostkit::Print("ready");
    std::string line;
    while (std::getline(std::cin, line))
    {
        if (line.compare(0, 9, "transmit ") == 0)
            for (const CSlaveEvent& event : hostkit::Events(line.substr(9)))
                client.Transmit(event);
        else if (line == "quit")
            break;
        hostkit::Print("state connected=" + std::to_string(client.IsConnected() ? 1 : 0) +
                       " dropped=" + std::to_string(client.GetDroppedCount()) +
                       " outgoing=" + std::to_string(client.GetOutgoingCount()));
    }
    client.Stop();
    return 0;
}
