#include "common/decoders/LlrpConnection.h"

#include "common/base/CLogger.h"
#include "common/base/CSocket.h"

#include <chrono>

namespace
{
unsigned long long NowMs()
{
    return static_cast<unsigned long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now().time_since_epoch())
                                               .count());
}
} // namespace

CLlrpConnection::CLlrpConnection(size_t bufferSize) : m_bufferSize(bufferSize), m_shutdown(false) {}

CLlrpConnection::~CLlrpConnection()
{
    Close();
}

bool CLlrpConnection::Open(const CString& host, int port)
{
    Close();
    m_error.clear();
    m_buffer.clear();
    m_pending.clear();
    m_shutdown = false;
    std::unique_ptr<CSocket> socket(new CSocket());
    if (!socket->Connect(host, port))
    {
        m_error = std::string("cannot connect to ") + host.c_str() + ":" + std::to_string(port);
        return false;
    }
    socket->SetNoDelay(true);
    std::lock_guard<std::mutex> hold(m_lock);
    m_socket = std::move(socket);
    return true;
}

void CLlrpConnection::Close()
{
    std::unique_ptr<CSocket> socket;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        socket = std::move(m_socket);
    }
    if (socket)
        socket->CloseSocket();
}

void CLlrpConnection::Shutdown()
{
    m_shutdown = true;
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_socket)
        m_socket->CloseSocket();
}

bool CLlrpConnection::IsOpen() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_socket != nullptr;
}

CLlrpConnection::Result CLlrpConnection::Fail(const std::string& error)
{
    m_error = error;
    return Failed;
}

bool CLlrpConnection::Send(const Llrp::Bytes& message)
{
    if (!m_socket || m_shutdown)
    {
        m_error = m_shutdown ? "connection shut down" : "not connected";
        return false;
    }
    const int n = static_cast<int>(message.size());
    if (m_socket->SendBytes(reinterpret_cast<const char*>(message.data()), n) != n)
    {
        m_error = "send failed";
        return false;
    }
    return true;
}

CLlrpConnection::Result CLlrpConnection::ReadMessage(unsigned long long deadline, Llrp::SMessage& message)
{
    if (!m_socket)
        return Fail("not connected");
    std::vector<char> chunk(m_bufferSize);
    for (;;)
    {
        size_t length = 0;
        std::string error;
        const Llrp::FrameState state = Llrp::PeekFrame(m_buffer.data(), m_buffer.size(), length, error);
        if (state == Llrp::FrameBad)
            return Fail("framing error: " + error);
        if (state == Llrp::FrameComplete)
        {
            message = Llrp::DecodeFrame(m_buffer.data(), length);
            m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<long>(length));
            if (message.version == Llrp::kVersion)
                return Received;
            if (IsGlobalLogOn())
                LogGlobalLine(CString("LLRP message of version % skipped (% bytes)")
                                  .Arg(message.version)
                                  .Arg(static_cast<unsigned>(length)));
            continue;
        }
        if (m_shutdown)
            return Fail("connection shut down");
        const unsigned long long now = NowMs();
        if (now >= deadline)
            return TimedOut;
        // Never more than the buffer holds: the rest of this message at most.
        const size_t room = m_bufferSize > m_buffer.size() ? m_bufferSize - m_buffer.size() : 0;
        if (room == 0)
            return Fail("framing error: message exceeds the receive buffer");
        m_socket->SetTimeOut(static_cast<int>(deadline - now));
        const int n = m_socket->ReceiveAvailable(chunk.data(), static_cast<int>(room));
        if (n < 0)
            return Fail(m_shutdown ? "connection shut down" : "connection closed by the reader");
        m_buffer.insert(m_buffer.end(), chunk.begin(), chunk.begin() + n);
    }
}

CLlrpConnection::Result CLlrpConnection::Receive(unsigned ms, Llrp::SMessage& message)
{
    if (!m_pending.empty())
    {
        message = std::move(m_pending.front());
        m_pending.pop_front();
        return Received;
    }
    return ReadMessage(NowMs() + ms, message);
}

CLlrpConnection::Result CLlrpConnection::Transact(const Llrp::Bytes& request, unsigned ms,
                                                  Llrp::SMessage& response)
{
    if (request.size() < Llrp::kHeaderLength)
        return Fail("request shorter than a header");
    const Llrp::SMessage sent = Llrp::DecodeFrame(request.data(), Llrp::kHeaderLength);
    if (!Send(request))
        return Failed;
    const unsigned long long deadline = NowMs() + ms;
    for (;;)
    {
        Llrp::SMessage message;
        const Result result = ReadMessage(deadline, message);
        if (result == TimedOut)
        {
            m_error = "no response within " + std::to_string(ms) + " ms";
            return TimedOut;
        }
        if (result != Received)
            return result;
        if (message.id == sent.id && (message.type == sent.type + 10 || message.type == Llrp::ERROR_MESSAGE))
        {
            response = std::move(message);
            return Received;
        }
        m_pending.push_back(std::move(message));
    }
}
