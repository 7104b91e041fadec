/*
 * Runs one thread per connection that loops over receiving a request, building an answer and
 * sending it. The protocol base class does the HTTP part and reaches the network through the
 * transport methods overridden here. Input passes through one buffer that the line and the byte
 * reader share, so bytes read too far are not lost between header, body and next request. Receives
 * time out quickly, which lets the thread notice a stop request. The static counters let a test
 * watch handlers and requests from outside.
 */
#pragma once
// A small web server for the tests, built on the socket server and the HTTP message layer: each
// connection answers every request with what it parsed, until the peer closes or a request is
// refused. Routes: "/body" echoes the body, "/part?name=N" the body of form part N, "/cookie"
// sets the cookies named in its query; anything else gets a text of method, target, headers,
// cookies and form parts.

#include "common/base/CSocket.h"
#include "common/base/CThread.h"
#include "common/web/CHttpProtocol.h"
#include "common/web/CMimeElement.h"
#include "common/web/CSocketServer.h"
#include "tests/web/SocketLines.h"

#include <atomic>
#include <chrono>
#include <string>

class CEchoHandler : public CSocketServerHandler, public CThread, public CHttpProtocol
{
public:
    // The thread starts last, when the members are initialised and the time-out is set, because
    // run uses them at once. A class derived from this one would not be complete yet at that
    // point.
    CEchoHandler(CSocket* accepted, unsigned idleTimeOut)
        : CSocketServerHandler(accepted, idleTimeOut), CThread(CString("CEchoHandler")), CHttpProtocol(true)
    {
        ++live;
        socket->SetTimeOut(100);
        Start(false);
    }

    // Stop comes before anything is destroyed, as run works on the buffer and the socket. The
    // count drops after it.
    ~CEchoHandler() override
    {
        Stop();
        --live;
    }

    // Static, since a refused connection gets no handler and so does not show in live. The size of
    // the text is taken without its terminating zero.
    static void Refuse(CSocket* accepted)
    {
        ++refused;
        accepted->SendBytes(CByteArray(kBusy, unsigned(sizeof kBusy - 1)));
    }

    static constexpr char kBusy[] = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    static inline std::atomic<int> live{0};    // handlers in existence
    static inline std::atomic<int> refused{0}; // connections over the cap
    // Requests received whole; a refused one is not counted.
    static inline std::atomic<int> requests{0};

protected:
    void run() override
    {
        while (KeepRunning())
        {
            CByteArray body;
            if (!HttpReceive(body))
            {
                // A status other than 0 means that the request itself was refused and the peer is
                // owed an answer. With 0 there is nothing to answer and the connection just ends.
                if (const unsigned status = GetRefusalStatus())
                {
                    sendHeaders.Clear();
                    sendCookies.RemoveAll();
                    sendHeaders[CString("Connection")] = CString("close");
                    HttpTransmit(CString("HTTP/1.1 % %").Arg(status).Arg(GetStatusText(status)), false, CByteArray());
                    // Closing with unread input would reset the connection and could take the
                    // answer with it: read on until the peer has finished sending.
                    const auto start = std::chrono::steady_clock::now();
                    // The buffer is emptied after each round so that discarded input does not pile
                    // up. Fill may also return true without any bytes, so the two seconds are what
                    // ends the loop for a peer that stays connected.
                    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(2) && Fill())
                        rx.clear(), rxAt = 0;
                }
                break;
            }
            ++requests;
            Touch();
            // Headers and cookies belong to the handler and outlive a request: without clearing,
            // those of the previous answer on this connection would go out again.
            sendHeaders.Clear();
            sendCookies.RemoveAll();
            sendHeaders[CString("Content-Type")] = CString("text/plain");
            const CByteArray answer = Answer(body);
            if (!HttpTransmit(CString("HTTP/1.1 200 OK"), false, answer))
                break;
            Touch();
            // Without this header the connection stays open for the next request. The value is
            // compared in lower case, so "Close" ends it too.
            const CString* connection = receivedHeaders.Find(CString("connection"));
            if (connection && connection->toLower() == CString("close"))
                break;
        }
        socket->CloseSession();
        socket->CloseSocket();
    }

    CByteArray Answer(const CByteArray& body)
    {
        if (url.file == CString("body"))
            return body;
        CString text;
        // Adds the cookies and then goes on to the text answer, which this route gets as well.
        if (url.file == CString("cookie"))
        {
            for (unsigned i = 0; i < url.query.Count(); ++i)
            {
                CHttpCookie cookie;
                cookie.name = url.query.GetName(i);
                cookie.value = url.query.GetValue(i);
                sendCookies.AddCookie(cookie);
            }
        }
        const CString type = receivedHeaders[CString("content-type")];
        if (type.Find("multipart/form-data") == 0)
        {
            CString boundary = type.After(CString("boundary="));
            // The boundary may come in quotes: of "abc" with its quotes, 5 characters, Mid(1, 3)
            // leaves abc.
            if (boundary.GetAt(0) == CChar('"'))
                boundary = boundary.Mid(1, boundary.Count() - 2);
            CMimeElement::ParseMultipart(mimeParts, body, boundary);
            if (url.file == CString("part"))
                return CMimeElement::FindPart(mimeParts, CString("Content-Disposition"), CString(), CString("name"),
                                              url.query.GetValue(CString("name")))
                    .body;
            for (unsigned i = 0; i < mimeParts.count; ++i)
            {
                const CMimeElement& part = mimeParts.data[i];
                text += CString("part: % % bytes\n")
                            .Arg(part.headers.count ? part.headers.data[0].parameters.GetValue(CString("name")) : CString())
                            .Arg(part.body.count);
            }
        }
        text += CString("method: %\ntarget: %\n").Arg(methodOrReason).Arg(url.GetRequestTarget());
        CArray<CString> names;
        receivedHeaders.GetKeys(names);
        for (unsigned i = 0; i < names.count; ++i)
            text += CString("header: %=%\n").Arg(names.data[i]).Arg(receivedHeaders[names.data[i]]);
        for (unsigned i = 0; i < receivedCookies.GetCount(); ++i)
            text += CString("cookie: %=%\n").Arg(receivedCookies[i].name).Arg(receivedCookies[i].value);
        text += CString("body: % bytes\n").Arg(body.count);
        return text.toByteArray(0);
    }

    // ---- The transport: a socket read through a buffer ----

    bool writeLine(const CString& line) override { return SendLine(socket, line); }

    bool writeBytes(const CByteArray& data) override { return data.count == 0 || socket->SendBytes(data); }

    // Works on rx and rxAt in place, so what was received beyond the line stays there for the next
    // line or for readBytes.
    bool readLine(CString& line, bool acceptEmpty) override
    {
        return ReadBufferedLine(
            rx, rxAt, MaxLineLength(), line, acceptEmpty, [this] { return Fill(); }, [this] { LineTooLong(); },
            [this] { Compact(); });
    }

    // Takes what is buffered first and the rest straight from the socket. With 1000 bytes wanted
    // and 300 buffered, at most 700 are asked for, so nothing of a following request is taken. On
    // false, data may be partly filled.
    bool readBytes(CByteArray& data, int count) override
    {
        // Room for the whole count is made up front because the socket writes directly behind
        // data.count.
        data.Grow(unsigned(count));
        data.count = 0;
        const size_t buffered = std::min(rx.size() - rxAt, size_t(count));
        data.Append(CByteArray(rx.data() + rxAt, unsigned(buffered)), 0);
        rxAt += buffered;
        Compact();
        while (data.count < unsigned(count))
        {
            const int r = socket->ReceiveBytes(reinterpret_cast<char*>(data.data + data.count), count - int(data.count));
            if (r < 0)
                return false;
            if (r == 0 && !Waiting())
                return false;
            data.count += unsigned(r);
        }
        return true;
    }

    int bytesAvailable() override { return int(rx.size() - rxAt); }
    bool isAlive() override { return socket->GetStatus(); }
    void disconnect() override { socket->CloseSocket(); }
    // Keeps the buffer on purpose of the protocol: it may already hold the start of the next
    // request.
    void clearBuffers() override {}

private:
    // More bytes into the buffer; false when the peer has gone, a stop is asked for, or nothing
    // came for ten seconds.
    bool Fill()
    {
        char buffer[4096];
        int want = socket->BytesAvailable();
        if (want < 0)
            return false;
        // Keeps the size between 1 and the buffer: 0 becomes 1, so that the receive waits for a
        // first byte, 300 stays 300 and 10000 becomes 4096.
        want = want < 1 ? 1 : want > int(sizeof buffer) ? int(sizeof buffer) : want;
        const int r = socket->ReceiveBytes(buffer, want);
        if (r < 0)
            return false;
        // Nothing came within the time-out. True here means that waiting may go on, not that there
        // are new bytes, so callers have to look at the buffer again.
        if (r == 0)
            return Waiting();
        idleSince = std::chrono::steady_clock::now();
        rx.append(buffer, size_t(r));
        return true;
    }

    bool Waiting()
    {
        if (!KeepRunning())
            return false;
        return std::chrono::steady_clock::now() - idleSince < std::chrono::seconds(10);
    }

    void Compact()
    {
        // Erasing moves the unread rest, so it is done only when more than 64 KB and over half of
        // the buffer are used up. With rxAt at 70000, a buffer of 100000 is cut to 30000 while one
        // of 200000 is left alone.
        if (rxAt > 65536 && rxAt * 2 > rx.size())
        {
            rx.erase(0, rxAt);
            rxAt = 0;
        }
    }

    std::string rx;
    // Start of the unread part of rx; it must not pass rx.size(), as the differences are unsigned.
    // Whoever clears rx has to set it back to 0.
    size_t rxAt = 0;
    std::chrono::steady_clock::time_point idleSince = std::chrono::steady_clock::now();
};
