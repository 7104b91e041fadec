#pragma once
// Client side of the LapSnapper timing-server protocol: one TCP link and the
// messages that travel on it, each framed as u16 type, u32 total length (the
// six header bytes included) and a little-endian payload. The client and the
// messages belong to the thread that made them; the link's bytes move on the
// socket client's own thread. Race events share one process-wide map of
// per-transponder clock state, under that map's write lock.

#include "common/base/CArray.h"
#include "common/base/CAvlThreadSafeTree.h"
#include "common/base/CByteArray.h"
#include "common/base/CString.h"

#include <memory>

class CRaceClock;
class CSocketClient;
class CStream;

class CLSClient
{
public:
    static const int kDefaultPort = 9001;
    static const unsigned kHeaderSize = 6;
    // Longest frame taken from the link; a longer or impossible length means
    // the stream has lost its frame boundaries.
    static const unsigned kMaxFrame = 65536;

    enum MessageType
    {
        OldRaceEventType = 5016,
        ServerInformationRequestType = 6000,
        ServerInfoResponseType = 6001,
        TimeEventType = 6110,
        StartSessionType = 6200,
        StopSessionType = 6201,
        DriverDataType = 6200
    };

    // Clock state of one transponder's race events; all 0 when new.
    struct SLapRecord
    {
        unsigned long long baseTicks = 0;
        unsigned long long eventTicks = 0;
        unsigned long long lastMs = 0;
        unsigned long long offsetMs = 0;
    };
    // The one map of the process, from transponder number to its record.
    static CAvlThreadSafeTree<unsigned int, SLapRecord>& LapRecords();

    // The client name that every server information request carries, one for
    // the whole process (set by Open).
    static void SetClientName(const CString& name);
    static CString GetClientName();

    class CProductInfo
    {
    public:
        unsigned int productId = 10000;
        unsigned int value1 = 100000;
        unsigned int version = 100000;
        unsigned int value3 = 100000;
        unsigned int interface = 100000;
    };

    class CBaseMessage
    {
    public:
        explicit CBaseMessage(unsigned int type = 0) : type(type) {}
        virtual ~CBaseMessage() {}

        // Fills payload from the fields; true on success.
        virtual bool Encode() { return false; }
        // Fills the fields from payload; true on success.
        virtual bool Decode() { return false; }

        // Appends the frame: type, payload length + 6, payload.
        bool Write(CStream& stream) const;
        // Reads one whole frame from the read position; false when the stream
        // ends first. A total length below 6 or above kMaxFrame fails at once
        // and sets badLength; totalLength gets the length read.
        bool Read(CStream& stream, bool* badLength = nullptr, unsigned* totalLength = nullptr);

        // The message of a frame of type 6001, 6110 or 5016, decoded; null for
        // any other type and when decoding fails. clock: the PC clock of race
        // events (null: the system clock); not owned.
        static std::unique_ptr<CBaseMessage> Create(const CBaseMessage& frame, const CRaceClock* clock = nullptr);

        unsigned int type;
        CByteArray payload;
    };

    class CServerInformationRequest : public CBaseMessage, public CProductInfo
    {
    public:
        CServerInformationRequest() : CBaseMessage(ServerInformationRequestType) {}
        bool Encode() override;
    };

    class CServerInfoResponse : public CBaseMessage, public CProductInfo
    {
    public:
        CServerInfoResponse() : CBaseMessage(ServerInfoResponseType) {}
        bool Decode() override;

        CString firstText;
        CString secondText;
        unsigned int extraValue = 0;
    };

    class CTimeEvent : public CBaseMessage
    {
    public:
        CTimeEvent() : CBaseMessage(TimeEventType) {}
        bool Decode() override;

        unsigned int productId = 0;
        unsigned int serverVersion = 0;
        unsigned int transponderId = 0;
        unsigned int transponderInstace = 0;
        CByteArray transponderName;
        unsigned int extraValue = 0;
        unsigned long long globalTime = 0;
        // No field of the payload carries them: they stay 0 and hasLap false.
        unsigned int lap = 0;
        unsigned int lapTime = 0;
        bool hasLap = false;
    };

    class COldRaceEvent : public CBaseMessage
    {
    public:
        // clock: the PC clock the passing times are steered to; null for the
        // system clock; not owned.
        explicit COldRaceEvent(const CRaceClock* clock = nullptr) : CBaseMessage(OldRaceEventType), m_clock(clock) {}
        bool Decode() override;

        unsigned int transponder = 0;
        // PC time of the passing in ms; 0: the record carries none.
        unsigned long long passingTime = 0;
        CByteArray driver;

    private:
        bool DecodeFirst(CStream& in);
        bool DecodeSecond(CStream& in);
        long long NowMs() const;

        const CRaceClock* m_clock; // not owned
    };

    class CStartSession : public CBaseMessage, public CProductInfo
    {
    public:
        CStartSession() : CBaseMessage(StartSessionType) {}
        bool Encode() override;
    };

    class CStopSession : public CBaseMessage, public CProductInfo
    {
    public:
        CStopSession() : CBaseMessage(StopSessionType) {}
        bool Encode() override;
        bool Decode() override { return true; }
    };

    class CDriverRecord
    {
    public:
        unsigned int firstValue = 0;
        unsigned int secondValue = 0;
        CString firstText;
        CString secondText;
    };

    class CDriverData : public CBaseMessage, public CProductInfo
    {
    public:
        CDriverData() : CBaseMessage(DriverDataType) {}
        bool Encode() override;

        CArray<CDriverRecord> records;
    };

    // clock: handed to the race events this client decodes; not owned.
    explicit CLSClient(const CRaceClock* clock = nullptr);
    ~CLSClient();

    CLSClient(const CLSClient&) = delete;
    CLSClient& operator=(const CLSClient&) = delete;

    // Creates the socket client once (it reconnects by itself after a loss);
    // a second call does nothing.
    void Open(const CString& host, const CString& clientName, int port = kDefaultPort);
    bool IsAlive();
    // False when encoding fails or the link is down; nothing is written then.
    bool Send(CBaseMessage& message);
    // The next whole frame's message, when the link is up and one has arrived.
    // A frame that is not complete yet stays for the next call; one of another
    // type or that fails to decode is consumed and gives null. A frame length
    // that cannot be is logged and ends the link, dropping what it had sent.
    std::unique_ptr<CBaseMessage> Poll();
    void Disconnect();
    // The socket client's port; -1 without one.
    int GetPort() const;
    // For tests: the link itself; null before Open.
    CSocketClient* GetSocketClient() { return m_socket.get(); }

private:
    const CRaceClock* m_clock; // not owned
    std::unique_ptr<CSocketClient> m_socket;
    // Set by a framing error: bytes of the abandoned link still to drop once it is down.
    bool m_resync = false;
};
