#pragma once
// A TCP connection to an LLRP reader, framing the codec's messages on the
// system's CSocket. One thread (the driver's) opens, uses and closes it;
// Shutdown alone may come from another thread, and only makes a pending
// exchange fail at once. Messages that arrive while a request waits for its
// response are kept, in order, for the next Receive.

#include "common/base/CString.h"
#include "common/decoders/LlrpCodec.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

class CSocket;

class CLlrpConnection
{
public:
    static const int kDefaultPort = 5084;
    static const unsigned kDefaultTransactMs = 5000;

    explicit CLlrpConnection(size_t bufferSize = Llrp::kMaxMessageLength);
    ~CLlrpConnection();

    CLlrpConnection(const CLlrpConnection&) = delete;
    CLlrpConnection& operator=(const CLlrpConnection&) = delete;

    // False with LastError set when the reader cannot be reached.
    bool Open(const CString& host, int port = kDefaultPort);
    void Close();
    // Any thread: shuts the socket down; closing stays with Close.
    void Shutdown();
    bool IsOpen() const;

    bool Send(const Llrp::Bytes& message);

    enum Result
    {
        Received,
        TimedOut,
        Failed, // LastError says why; the connection is of no further use
    };
    // The next message, the kept ones first, waiting up to ms.
    Result Receive(unsigned ms, Llrp::SMessage& message);
    // Sends the request and waits up to ms for the message that answers it:
    // its response type or an ERROR_MESSAGE with the request's ID.
    Result Transact(const Llrp::Bytes& request, unsigned ms, Llrp::SMessage& response);

    // Empty when nothing failed yet.
    const std::string& LastError() const { return m_error; }
    size_t PendingCount() const { return m_pending.size(); }

private:
    // A message straight from the socket, up to the deadline (epoch ms).
    Result ReadMessage(unsigned long long deadline, Llrp::SMessage& message);
    Result Fail(const std::string& error);

    const size_t m_bufferSize;
    mutable std::mutex m_lock; // the socket pointer against Shutdown
    std::unique_ptr<CSocket> m_socket;
    std::atomic<bool> m_shutdown;
    Llrp::Bytes m_buffer; // received, not yet framed
    std::deque<Llrp::SMessage> m_pending;
    std::string m_error;
};
