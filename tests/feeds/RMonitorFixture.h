#pragma once
// An RMonitor server on a free port of 127.0.0.1 over a race state on a manual clock, with its
// cycles run by the test, and a plain POSIX client that reads what it sends. A cycle is read
// up to a heartbeat the fixture sends after it, so every cycle comes back whole.

#include "common/feeds/CRMonitorServer.h"
#include "common/race/CRaceState.h"
#include "tests/race/RaceTestKit.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace rmon
{
inline bool WaitFor(const std::function<bool()>& condition, int ms = 30000)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

inline bool StartsWith(const std::string& text, const std::string& head)
{
    return text.compare(0, head.size(), head) == 0;
}

// Connects at once; reads on demand.
class CRawClient
{
public:
    explicit CRawClient(int port, int receiveBuffer = 0)
    {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        if (receiveBuffer > 0)
            setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<unsigned short>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~CRawClient()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    CRawClient(const CRawClient&) = delete;
    CRawClient& operator=(const CRawClient&) = delete;

    // Reads what came within ms; false when the peer closed or nothing came.
    bool Fill(int ms)
    {
        pollfd p = {m_fd, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0)
            return false;
        char buffer[65536];
        const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
        if (n <= 0)
        {
            closedByPeer = true;
            return false;
        }
        data.append(buffer, size_t(n));
        return true;
    }

    // The next whole line, with its line end; empty after the time-out.
    std::string NextLine(int ms = 5000)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;)
        {
            const size_t lf = data.find('\n');
            if (lf != std::string::npos)
            {
                std::string line = data.substr(0, lf + 1);
                data.erase(0, lf + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0 || closedByPeer)
                return std::string();
            Fill(static_cast<int>(left.count()));
        }
    }

    // The records of one cycle, without their CR LF: from a "$F" up to the next "$F", which is
    // consumed too. A line without CR LF is returned as it is, so a comparison shows it.
    std::vector<std::string> ReadCycle()
    {
        std::vector<std::string> lines;
        std::string line = NextLine();
        if (!StartsWith(line, "$F"))
        {
            lines.push_back("not a heartbeat: " + line);
            return lines;
        }
        while (!line.empty())
        {
            if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0)
                line.resize(line.size() - 2);
            lines.push_back(line);
            line = NextLine();
            if (StartsWith(line, "$F"))
                return lines;
        }
        lines.push_back("cycle not closed");
        return lines;
    }

    bool connected = false;
    bool closedByPeer = false;
    std::string data;

private:
    int m_fd = -1;
};

inline std::vector<std::string> Tags(const std::vector<std::string>& lines)
{
    std::vector<std::string> tags;
    for (const std::string& line : lines)
        tags.push_back(line.substr(0, line.find(',')));
    return tags;
}

inline CDriver Competitor(const char* regid, const char* number, unsigned long long transponder,
                          const char* first, const char* last, const char* className)
{
    CDriver driver;
    driver.datasource = 1;
    driver.uid = number;
    driver.regid = regid;
    driver.number = number;
    driver.transponder_1 = CString::fromUInt64(transponder);
    driver.firstname = first;
    driver.surname = last;
    driver.nationality = "FIN";
    driver.classname = className;
    return driver;
}

class CRMonitorFixture : public ::testing::Test, public kit::CKit
{
protected:
    void TearDown() override
    {
        clients.clear();
        server.reset();
        CRMonitorServer::transmitLicense = false;
        CRMonitorServer::transmitRaceInfo = false;
    }

    // The feed thread only waits: the test runs the cycles.
    void StartServer()
    {
        server.reset(new CRMonitorServer(&state, 0, 0));
        ASSERT_TRUE(server->IsListening());
        port = server->GetPort();
        feed = server->StartFeed();
    }

    CRawClient& Connect()
    {
        const unsigned before = server->Count();
        clients.emplace_back(new CRawClient(port));
        EXPECT_TRUE(clients.back()->connected);
        EXPECT_TRUE(WaitFor([&] { return server->Count() == before + 1; }));
        return *clients.back();
    }

    // One feed cycle and a closing heartbeat; the cycle as the first client read it.
    std::vector<std::string> Cycle()
    {
        server->RunCycle(feed);
        server->SendHeartbeat();
        return clients.front()->ReadCycle();
    }

    // A passing on the line of a competitor with the given data.
    void PassAs(long long at, const CDriver& driver, unsigned long long transponder)
    {
        CEvent event(CEvent::Passing, kit::T0 + at, 0);
        event.passing.transponder = transponder;
        event.competitor = driver;
        event.decoderInfo.location = 7;
        Handle(event);
    }

    // A prepared and started lap run of the given laps.
    void StartLapRun(long long at, unsigned laps)
    {
        state.runType.name = "Final";
        state.runType.type = CRunType::Final;
        state.runType.sorting = CRunType::TotalTime;
        state.runType.durationType = CRunType::Laps;
        state.runType.defaultValue = laps;
        Command(at, CEvent::RunPrepared);
        Command(at + 1000, CEvent::RunStart);
    }

    std::unique_ptr<CRMonitorServer> server;
    std::vector<std::unique_ptr<CRawClient>> clients;
    CRMonitorServer::SFeedState feed;
    int port = 0;
};
} // namespace rmon
