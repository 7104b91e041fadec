// The timing program's side of the displays benchmark at hour 23 (bench/display/endurance_displays.py):
// the 24-hour race of bench/race/EnduranceRun.h in a race state fed by the race engine, and the
// race web server on it, as Lapwright runs them. Commands on standard input, one a line, each
// answered on standard output:
//   grow EVENTS     feed the engine as fast as it takes them until EVENTS passings are handled (no
//                   display should be linked: it would be sent every change); "grown EVENTS LAP MS"
//   forms           the whole state's stream form (what a display's first frame carries) and the
//                   board's JSON of all records: "forms BYTES WRITE_MS JSON_BYTES JSON_MS"
//   board PAGE      a WebSocket client on the page (web/monitor.script, the scoreboard) asks as a
//                   board that has nothing: "board BYTES MS" for the first answer
//   link            a WebSocket client asks for the race state as the display client does and
//                   reads the frame into a new state merged into another, as the display does:
//                   "link BYTES FRAME_MS READ_MS MERGE_MS DEFLATE" (FRAME_MS from the request to the
//                   whole frame read: the server's writing, per-message deflate and the transfer)
//   live SECONDS    the race goes on in real time: every 100 ms (the program's event pump) the
//                   passings then due go into the engine; each start/finish passing is written as
//                   "line DUE_NS NUMBER LAPTIME_MS LAP" (CLOCK_MONOTONIC of its due time); "lived N"
//   quit
// Usage: bench_endurance_server RESOURCES_FOLDER [PORT]

#include "common/base/CFile.h"
#include "common/base/CStream.h"
#include "common/feeds/CRaceServer.h"
#include "common/race/CEvents.h"
#include "common/race/CRaceClock.h"
#include "common/race/CRaceState.h"
#include "common/web/CHttpClient.h"

#include "bench/race/EnduranceRun.h"

#include <time.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace
{
std::string g_resources;

bool ReadRepositoryResource(const CString& path, CByteArray& out)
{
    CString name(path);
    const std::string text = name.c_str(0);
    if (text.compare(0, 2, ":/") != 0 || text.find("..") != std::string::npos)
        return false;
    return ReadDiskFile(CString((g_resources + text.substr(1)).c_str()), out);
}

long long MonotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

double MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: " << argv[0] << " RESOURCES_FOLDER [PORT]\n";
        return 2;
    }
    g_resources = argv[1];
    const int port = argc > 2 ? atoi(argv[2]) : CRaceServer::kDefaultPort;
    SetResourceReader(&ReadRepositoryResource);

    CManualRaceClock clock(race_run::T0);
    CEvents queue(16);
    CRaceState state(&queue);
    endurance_run::Prepare(state, clock);
    state.name = "24 hours";
    state.handleEvent(CEvent(CEvent::RunStart, race_run::T0, 0));
    endurance_run::CGenerator generator;
    CEvent pending = generator.Next();
    unsigned long long handled = 0;

    std::unique_ptr<CRaceServer> server(new CRaceServer(&state, CString(":"), CString(), CString(), CString(), port));
    if (!server->IsRunning())
    {
        std::cout << "error the web server did not start on port " << port << std::endl;
        return 1;
    }
    std::cout << "ready " << server->GetPort() << std::endl;

    std::string line;
    while (std::getline(std::cin, line))
    {
        std::istringstream in(line);
        std::string command;
        in >> command;
        if (command == "grow")
        {
            unsigned long long until = 0;
            in >> until;
            const auto start = std::chrono::steady_clock::now();
            for (; handled < until; ++handled)
            {
                clock.Set(pending.time);
                state.handleEvent(pending);
                pending = generator.Next();
            }
            std::cout << "grown " << handled << ' ' << generator.Lap() << ' ' << MsSince(start) << std::endl;
        }
        else if (command == "forms")
        {
            auto start = std::chrono::steady_clock::now();
            const CByteArray form = state.toByteArray(0, false);
            const double writeMs = MsSince(start);
            start = std::chrono::steady_clock::now();
            const CByteArray json = state.toJson(0, true, false, 0);
            const double jsonMs = MsSince(start);
            std::cout << "forms " << form.count << ' ' << writeMs << ' ' << json.count << ' ' << jsonMs << std::endl;
        }
        else if (command == "board")
        {
            std::string page = "web/monitor.script";
            in >> page;
            const std::string url = "ws://127.0.0.1:" + std::to_string(server->GetPort()) + "/" + page;
            CHttpClient client;
            client.SetTimeOut(1000);
            const auto start = std::chrono::steady_clock::now();
            client.Open(CUrl(CString(url.c_str())), nullptr, 0, 0, false, 100, false, 5);
            const char request[] = "{\"since\":\"\",\"number\":\"\",\"status\":\"\"}";
            client.WriteWebSocketBytes(CByteArray(request, sizeof request - 1), true, 1);
            unsigned bytes = 0;
            while (MsSince(start) < 30000)
            {
                CByteArray payload;
                if (client.ReadWebSocketBytes(payload) && client.GetWsOpCode() == 1)
                {
                    bytes = payload.count;
                    break;
                }
            }
            std::cout << "board " << bytes << ' ' << MsSince(start) << std::endl;
            client.Close();
        }
        else if (command == "link")
        {
            const std::string url = "ws://127.0.0.1:" + std::to_string(server->GetPort()) + "/web/websocket.script";
            CHttpClient client;
            client.SetTimeOut(1000);
            client.Open(CUrl(CString(url.c_str())), nullptr, 0, 0, false, 100, false, 5);
            const char request[] = "{ 'mode': 'raceState' }";
            auto start = std::chrono::steady_clock::now();
            client.WriteWebSocketBytes(CByteArray(request, sizeof request - 1), true, 2);
            CByteArray payload;
            while (MsSince(start) < 30000)
                if (client.ReadWebSocketBytes(payload) && client.GetWsOpCode() == 2)
                    break;
            const double frameMs = MsSince(start);
            start = std::chrono::steady_clock::now();
            CRaceState received;
            CStream stream(payload, 0);
            const bool read = received.Read(stream);
            const double readMs = MsSince(start);
            start = std::chrono::steady_clock::now();
            CRaceState shown;
            shown.UpdateDeltaState(received);
            const double mergeMs = MsSince(start);
            std::cout << "link " << payload.count << ' ' << frameMs << ' ' << readMs << ' ' << mergeMs << ' '
                      << client.IsDeflateActive() << (read ? "" : " unread") << std::endl;
            client.Close();
        }
        else if (command == "live")
        {
            double seconds = 0;
            in >> seconds;
            const unsigned long long raceStart = pending.time;
            const long long startNs = MonotonicNs();
            const auto start = std::chrono::steady_clock::now();
            unsigned long long lived = 0;
            while (MsSince(start) < seconds * 1000)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                const unsigned long long raceNow = raceStart + static_cast<unsigned long long>(MsSince(start));
                clock.Set(raceNow);
                while (pending.time <= raceNow)
                {
                    const long long dueNs = startNs + static_cast<long long>(pending.time - raceStart) * 1000000LL;
                    const bool line = pending.decoderInfo.timeline == 0;
                    const CLapRecord record = state.handleEvent(pending);
                    if (line)
                        std::cout << "line " << dueNs << ' ' << record.competitor.number.c_str(0) << ' ' << record.laptime
                                  << ' ' << record.lap << '\n';
                    ++handled;
                    ++lived;
                    pending = generator.Next();
                }
                std::cout.flush();
            }
            std::cout << "lived " << lived << std::endl;
        }
        else if (command == "quit")
            break;
        else
            std::cout << "error unknown command " << command << std::endl;
    }
    server.reset();
    SetResourceReader(nullptr);
    return 0;
}
