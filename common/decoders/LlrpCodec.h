#pragma once
// The LLRP 1.0.1 messages the LLRP reader driver sends and reads, framed and
// parsed here without an outside toolkit. Messages: a 10-byte big-endian
// header (3 reserved bits, 3-bit version, 10-bit type, u32 length with the
// header, u32 message ID) and a body of parameters, each either TLV (6
// reserved bits, 10-bit type, u16 length with its header) or TV (top bit set,
// 7-bit type, a value of fixed length). Pure functions; any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Llrp
{
typedef std::vector<unsigned char> Bytes;

enum MessageType
{
    SET_READER_CONFIG = 3,
    SET_READER_CONFIG_RESPONSE = 13,
    ADD_ROSPEC = 20,
    DELETE_ROSPEC = 21,
    START_ROSPEC = 22,
    ENABLE_ROSPEC = 24,
    ADD_ROSPEC_RESPONSE = 30,
    DELETE_ROSPEC_RESPONSE = 31,
    START_ROSPEC_RESPONSE = 32,
    ENABLE_ROSPEC_RESPONSE = 34,
    RO_ACCESS_REPORT = 61,
    KEEPALIVE = 62,
    READER_EVENT_NOTIFICATION = 63,
    ERROR_MESSAGE = 100,
};

const unsigned kHeaderLength = 10;
const unsigned kVersion = 1;
// The largest message taken; the receive buffer of the connection.
const unsigned kMaxMessageLength = 32768;

// The message's name for the log ("ADD_ROSPEC_RESPONSE"); "MESSAGE_<type>" for others.
std::string MessageName(unsigned type);

struct SMessage
{
    unsigned version = kVersion;
    unsigned type = 0;
    uint32_t id = 0;
    Bytes body;
};

// The whole message, header and body.
Bytes Encode(const SMessage& message);

// Requests of the driver, with their message IDs.
Bytes SetReaderConfigFactoryReset(uint32_t id);
Bytes DeleteRoSpec(uint32_t id, uint32_t roSpecId);
Bytes EnableRoSpec(uint32_t id, uint32_t roSpecId);
Bytes StartRoSpec(uint32_t id, uint32_t roSpecId);
// One ROSpec, disabled, with null triggers, all antennas, one Class 1 Gen 2
// inventory and a report upon every single tag carrying only its EPC.
Bytes AddRoSpec(uint32_t id, uint32_t roSpecId, uint16_t inventoryParameterSpecId);

enum FrameState
{
    FrameIncomplete, // fewer bytes than the header or its length say
    FrameComplete,   // length gives the message's byte count
    FrameBad,        // error says why; the stream cannot be followed further
};
// Looks at the start of a received stream.
FrameState PeekFrame(const unsigned char* data, size_t n, size_t& length, std::string& error);
// One whole message of length bytes (as PeekFrame found it).
SMessage DecodeFrame(const unsigned char* data, size_t length);

// The LLRPStatus of a response or ERROR_MESSAGE.
struct SStatus
{
    bool found = false;
    unsigned code = 0;
    std::string description;
};
// False with error set when the parameters do not frame.
bool ReadStatus(const SMessage& message, SStatus& status, std::string& error);

// The ReaderEventNotificationData of a READER_EVENT_NOTIFICATION.
struct SReaderEvent
{
    bool hasTimestamp = false; // UTCTimestamp or Uptime
    uint64_t timestamp = 0;    // microseconds
    bool hasConnectionAttempt = false;
    unsigned connectionStatus = 0; // 0 Success
};
bool ReadReaderEvent(const SMessage& message, SReaderEvent& event, std::string& error);

enum EpcKind
{
    EpcUnknown,
    Epc96,
    EpcData,
};
const char* EpcKindName(EpcKind kind); // "EPC96", "EPC", "Unknown"

struct STagReport
{
    EpcKind kind = EpcUnknown;
    Bytes epc;
};
// Every TagReportData of an RO_ACCESS_REPORT, in order. On a framing error
// the tags read before it are kept, error says what and the rest is dropped.
bool ReadTagReports(const SMessage& message, std::vector<STagReport>& tags, std::string& error);

// Value bytes of a TV parameter, -1 for a type this codec does not know.
int TvValueLength(unsigned type);

std::string ToHex(const Bytes& bytes); // lower case, no separators
} // namespace Llrp
