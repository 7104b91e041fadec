#pragma once
// A small WebSocket server for the tests, built on the socket server and the protocol layer:
// each connection reads one upgrade request, answers it through the server handshake and, once
// switched, echoes every text and binary message with its opcode, answers pings with pongs and
// ends after a close frame (which the reader has answered). A request that is no upgrade gets
// 404; a refused upgrade gets its 400 or 403. The socket is non-blocking with a time-out, as
// the web server's connection runs it.

#include "common/base/CSocket.h"
#include "common/base/CThread.h"
#include "common/web/CHttpProtocol.h"
#include "common/web/CSocketServer.h"
#include "tests/web/SocketLines.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>

class CWsEchoHandler : public CSocketServerHandler, public CThread, public CHttpProtocol
{
public:
    CWsEchoHandler(CSocket* accepted, unsigned idleTimeOut)
        : CSocketServerHandler(accepted, idleTimeOut), CThread(CString("CWsEchoHandler")), CHttpProtocol(true)
    {
        socket->SwitchToNonBlocking();
        socket->SetTimeOut(timeOutMs.load());
        ++running;
        Start(false);
    }

    ~CWsEchoHandler() override
    {
        socket->CloseSocket();
        Stop();
    }

    static void Refuse(CSocket* accepted)
    {
        static const char busy[] = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n";
        accepted->SendBytes(CByteArray(busy, unsigned(sizeof busy - 1)));
    }

    // The socket time-out of new connections, in milliseconds.
    static inline std::atomic<int> timeOutMs{3000};
    // Connections whose thread has not ended yet.
    static inline std::atomic<int> running{0};
    // Messages echoed, over all connections.
    static inline std::atomic<int> echoed{0};

protected:
    void run() override
    {
        Serve();
        socket->CloseSocket();
        --running;
    }

    void Serve()
    {
        CByteArray body;
        if (!HttpReceive(body))
            return;
        Touch();
        if (!IsServerSideWebSocketHandshake())
        {
            sendHeaders.Clear();
            statusCode = CString("404");
            methodOrReason = GetStatusText(404);
        }
        if (!HttpTransmit(CString("HTTP/% % %").Arg(version).Arg(statusCode).Arg(methodOrReason), false, CByteArray()))
            return;
        if (!isWebSocket)
            return;
        while (KeepRunning())
        {
            CByteArray payload;
            if (!ReadWebSocketBytes(payload))
            {
                if (!isAlive())
                    return;
                continue;
            }
            Touch();
            switch (opCode)
            {
            case 1:
            case 2:
                if (!WriteWebSocketBytes(payload, false, unsigned(opCode)))
                    return;
                ++echoed;
                break;
            case 9:
                if (!WriteWebSocketBytes(payload, false, 10))
                    return;
                break;
            case 8:
                return;
            default:
                break;
            }
        }
    }

    // ---- The transport: the socket read through a buffer ----

    bool writeLine(const CString& line) override { return SendLine(socket, line); }

    bool writeBytes(const CByteArray& data) override { return data.count == 0 || socket->SendBytes(data); }

    bool readLine(CString& line, bool acceptEmpty) override
    {
        return ReadBufferedLine(
            rx, rxAt, MaxLineLength(), line, acceptEmpty, [this] { return Fill(); }, [this] { LineTooLong(); },
            [] {});
    }

    // Exactly count bytes, each wait bounded by the socket's time-out.
    bool readBytes(CByteArray& data, int count) override
    {
        data.count = 0;
        if (count <= 0)
            return true;
        data.Grow(unsigned(count));
        const size_t buffered = std::min(rx.size() - rxAt, size_t(count));
        if (buffered)
        {
            std::copy(rx.data() + rxAt, rx.data() + rxAt + buffered, data.data);
            data.count = unsigned(buffered);
            rxAt += buffered;
            if (rxAt == rx.size())
            {
                rx.clear();
                rxAt = 0;
            }
        }
        // One time-out for the whole call, however the bytes trickle in.
        const int timeOut = socket->GetTimeOut();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeOut);
        bool ok = true;
        while (ok && data.count < unsigned(count))
        {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0)
            {
                ok = false;
                break;
            }
            if (left < timeOut)
                socket->SetTimeOut(int(left));
            const int r = socket->ReceiveBytes(reinterpret_cast<char*>(data.data + data.count), count - int(data.count));
            ok = r > 0;
            if (ok)
                data.count += unsigned(r);
        }
        if (socket->GetTimeOut() != timeOut)
            socket->SetTimeOut(timeOut);
        return ok;
    }

    int bytesAvailable() override
    {
        const int waiting = socket->BytesAvailable();
        return int(rx.size() - rxAt) + (waiting > 0 ? waiting : 0);
    }
    bool isAlive() override { return socket->GetStatus(); }
    // What the peer sent and no one read is dropped first, so that closing sends FIN, not a
    // reset that could take the close frame with it.
    void disconnect() override
    {
        socket->DiscardData();
        socket->CloseSocket();
    }
    void clearBuffers() override {}

private:
    bool Fill()
    {
        char buffer[4096];
        int want = socket->BytesAvailable();
        if (want < 0)
            return false;
        want = want < 1 ? 1 : want > int(sizeof buffer) ? int(sizeof buffer) : want;
        const int r = socket->ReceiveBytes(buffer, want);
        if (r <= 0)
            return false;
        rx.append(buffer, size_t(r));
        return true;
    }

    std::string rx;
    size_t rxAt = 0;
};

// The echo server on a free port, with its listener.
struct SWsEchoServer
{
    SWsEchoServer() : listener(new CSocket(0))
    {
        server.reset(new CSocketServer<CWsEchoHandler>(listener.get(), 0));
        port = listener->GetPort();
    }
    ~SWsEchoServer()
    {
        if (server)
            server->RequestStop();
        server.reset();
    }
    std::string Url(const std::string& target = "/") const
    {
        return "ws://127.0.0.1:" + std::to_string(port) + target;
    }

    std::unique_ptr<CSocket> listener;
    std::unique_ptr<CSocketServer<CWsEchoHandler> > server;
    int port = 0;
};
