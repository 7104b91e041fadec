/*
 * Builds LLRP requests as byte vectors and parses what a reader sends back, keeping no state
 * between calls. Outgoing messages are put together from nested parameters and pass through
 * Encode, which adds the header. Incoming bytes go through PeekFrame first, then DecodeFrame, and
 * the resulting message goes to the Read function that suits it. Those functions walk the body
 * with NextParam, which checks each length against the enclosing parameter, and they report damage
 * by returning false with a text in error.
 */
#include "common/decoders/LlrpCodec.h"

namespace Llrp
{
namespace
{
// TvEpc96 is a TV type of 7 bits, the others are TLV types of 10 bits. The two number ranges
// overlap, so a parameter is identified by its tv flag and its type together.
enum ParamType
{
    UTCTimestamp = 128,
    Uptime = 129,
    ROSpec = 177,
    ROBoundarySpec = 178,
    ROSpecStartTrigger = 179,
    ROSpecStopTrigger = 182,
    AISpec = 183,
    AISpecStopTrigger = 184,
    InventoryParameterSpec = 186,
    ROReportSpec = 237,
    TagReportContentSelector = 238,
    TagReportData = 240,
    EPCDataParam = 241,
    ReaderEventNotificationData = 246,
    ConnectionAttemptEvent = 256,
    LLRPStatus = 287,
    TvEpc96 = 13,
};

// High byte first. The casts drop everything above bit 15, so a larger value is cut without
// notice.
void Put16(Bytes& out, unsigned value)
{
    out.push_back(static_cast<unsigned char>(value >> 8));
    out.push_back(static_cast<unsigned char>(value));
}

void Put32(Bytes& out, uint32_t value)
{
    Put16(out, value >> 16);
    Put16(out, value & 0xFFFF);
}

// The Get functions check no bounds: the caller must have made sure that the bytes are there.
unsigned Get16(const unsigned char* p)
{
    return (unsigned(p[0]) << 8) | p[1];
}
uint32_t Get32(const unsigned char* p)
{
    return (uint32_t(Get16(p)) << 16) | Get16(p + 2);
}
uint64_t Get64(const unsigned char* p)
{
    // Widened before the shift, as shifting a 32-bit value by 32 is undefined.
    return (uint64_t(Get32(p)) << 32) | Get32(p + 4);
}

// A TLV parameter around its value bytes.
Bytes Tlv(unsigned type, const Bytes& value)
{
    Bytes out;
    Put16(out, type & 0x3FF);
    // The length field counts its own four header bytes: a value of 5 bytes gives 9. It has 16
    // bits, so a value may hold at most 65531 bytes.
    Put16(out, static_cast<unsigned>(value.size() + 4));
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

void Append(Bytes& out, const Bytes& more)
{
    out.insert(out.end(), more.begin(), more.end());
}

Bytes Message(unsigned type, uint32_t id, const Bytes& body)
{
    SMessage message;
    message.type = type;
    message.id = id;
    message.body = body;
    return Encode(message);
}

Bytes RoSpecIdMessage(unsigned type, uint32_t id, uint32_t roSpecId)
{
    Bytes body;
    Put32(body, roSpecId);
    return Message(type, id, body);
}

// A view of one parameter. value points into the buffer being parsed and owns nothing, so it is
// valid only as long as that buffer.
struct SParam
{
    bool tv = false;
    unsigned type = 0;
    const unsigned char* value = nullptr;
    size_t length = 0; // value bytes
};

// ParamUnknownTv is kept apart from ParamBad because NextParam sets no error text for it: the
// caller either words one or takes it as the end of the list.
enum ParamState
{
    ParamRead,
    ParamsEnd,
    ParamUnknownTv,
    ParamBad,
};

// The next parameter at pos in [data, data + n), pos moved past it.
ParamState NextParam(const unsigned char* data, size_t n, size_t& pos, SParam& param, std::string& error)
{
    if (pos >= n)
        return ParamsEnd;
    const unsigned char* p = data + pos;
    const size_t left = n - pos;
    // The top bit marks a TV parameter, which has a one-byte header and no length field. 0x8D is
    // type 13 with 12 value bytes, so pos moves on by 13.
    if (p[0] & 0x80)
    {
        param.tv = true;
        param.type = p[0] & 0x7F;
        const int length = TvValueLength(param.type);
        // Without a known length there is no way to find the next parameter. pos stays put, and
        // param.type is already set so that the caller can name it.
        if (length < 0)
            return ParamUnknownTv;
        if (left < 1 + static_cast<size_t>(length))
        {
            error = "TV parameter " + std::to_string(param.type) + " runs past its parent";
            return ParamBad;
        }
        param.value = p + 1;
        param.length = static_cast<size_t>(length);
        pos += 1 + param.length;
        return ParamRead;
    }
    if (left < 4)
    {
        error = "parameter header runs past its parent";
        return ParamBad;
    }
    param.tv = false;
    param.type = Get16(p) & 0x3FF;
    const unsigned length = Get16(p + 2);
    // A length under 4 would wrap the subtraction below, and a length of 0 would leave pos in
    // place and the callers looping forever.
    if (length < 4 || length > left)
    {
        error = "parameter " + std::to_string(param.type) + " of length " + std::to_string(length) +
                (length < 4 ? " is shorter than its header" : " runs past its parent");
        return ParamBad;
    }
    param.value = p + 4;
    param.length = length - 4;
    pos += length;
    return ParamRead;
}

// Reads the LLRPStatus value: StatusCode, ErrorDescription; FieldError and
// ParameterError after it are skipped by their length.
bool ReadStatusValue(const SParam& param, SStatus& status, std::string& error)
{
    // The status code and the byte count of the description take two bytes each.
    if (param.length < 4)
    {
        error = "LLRPStatus too short";
        return false;
    }
    const unsigned count = Get16(param.value + 2);
    if (4 + count > param.length)
    {
        error = "ErrorDescription runs past LLRPStatus";
        return false;
    }
    // Filled in before the rest is checked, so status may hold the code and description even when
    // false is returned.
    status.found = true;
    status.code = Get16(param.value);
    status.description.assign(reinterpret_cast<const char*>(param.value + 4), count);
    // The walk over what follows the description keeps nothing; it only proves that the lengths
    // add up.
    size_t pos = 4 + count;
    SParam inner;
    for (;;)
    {
        const ParamState state = NextParam(param.value, param.length, pos, inner, error);
        if (state == ParamsEnd)
            return true;
        if (state != ParamRead)
        {
            if (state == ParamUnknownTv)
                error = "unknown TV parameter in LLRPStatus";
            return false;
        }
    }
}

// One TagReportData: the EPC parameter, then TVs skipped by their fixed
// lengths and TLVs by their length; an unknown TV ends it.
bool ReadTagReportData(const SParam& param, STagReport& tag, std::string& error)
{
    size_t pos = 0;
    SParam inner;
    for (;;)
    {
        const ParamState state = NextParam(param.value, param.length, pos, inner, error);
        // An unknown TV is no failure here: the EPC found so far is kept, and the caller can still
        // go on to the next report because the outer length is known. With no EPC before it, the
        // kind stays EpcUnknown.
        if (state == ParamsEnd || state == ParamUnknownTv)
            return true;
        if (state == ParamBad)
            return false;
        // The first EPC wins. Later parameters are still stepped through, so a damaged one after
        // the EPC fails the report.
        if (tag.kind != EpcUnknown)
            continue;
        if (inner.tv && inner.type == TvEpc96)
        {
            tag.kind = Epc96;
            tag.epc.assign(inner.value, inner.value + inner.length);
        }
        else if (!inner.tv && inner.type == EPCDataParam)
        {
            if (inner.length < 2)
            {
                error = "EPCData too short";
                return false;
            }
            // The field counts bits, rounded up to whole bytes: 96 bits give 12 bytes, 97 give 13.
            const size_t bytes = (Get16(inner.value) + 7u) / 8u;
            if (2 + bytes > inner.length)
            {
                error = "EPCData bits run past the parameter";
                return false;
            }
            tag.kind = EpcData;
            tag.epc.assign(inner.value + 2, inner.value + 2 + bytes);
        }
    }
}
} // namespace

std::string MessageName(unsigned type)
{
    switch (type)
    {
    case SET_READER_CONFIG:
        return "SET_READER_CONFIG";
    case SET_READER_CONFIG_RESPONSE:
        return "SET_READER_CONFIG_RESPONSE";
    case ADD_ROSPEC:
        return "ADD_ROSPEC";
    case DELETE_ROSPEC:
        return "DELETE_ROSPEC";
    case START_ROSPEC:
        return "START_ROSPEC";
    case ENABLE_ROSPEC:
        return "ENABLE_ROSPEC";
    case ADD_ROSPEC_RESPONSE:
        return "ADD_ROSPEC_RESPONSE";
    case DELETE_ROSPEC_RESPONSE:
        return "DELETE_ROSPEC_RESPONSE";
    case START_ROSPEC_RESPONSE:
        return "START_ROSPEC_RESPONSE";
    case ENABLE_ROSPEC_RESPONSE:
        return "ENABLE_ROSPEC_RESPONSE";
    case RO_ACCESS_REPORT:
        return "RO_ACCESS_REPORT";
    case KEEPALIVE:
        return "KEEPALIVE";
    case READER_EVENT_NOTIFICATION:
        return "READER_EVENT_NOTIFICATION";
    case ERROR_MESSAGE:
        return "ERROR_MESSAGE";
    default:
        return "MESSAGE_" + std::to_string(type);
    }
}

// The inverse of DecodeFrame: type word, total length, id, body.
Bytes Encode(const SMessage& message)
{
    Bytes out;
    // The version sits in bits 10 to 12 above the 10-bit type: version 1 and type 61 give 0x043D.
    Put16(out, ((message.version & 7u) << 10) | (message.type & 0x3FFu));
    // The total includes the header, as PeekFrame expects.
    Put32(out, static_cast<uint32_t>(message.body.size() + kHeaderLength));
    Put32(out, message.id);
    Append(out, message.body);
    return out;
}

Bytes SetReaderConfigFactoryReset(uint32_t id)
{
    // ResetToFactoryDefault in the top bit, 7 reserved bits.
    return Message(SET_READER_CONFIG, id, Bytes{0x80});
}

Bytes DeleteRoSpec(uint32_t id, uint32_t roSpecId)
{
    return RoSpecIdMessage(DELETE_ROSPEC, id, roSpecId);
}
Bytes EnableRoSpec(uint32_t id, uint32_t roSpecId)
{
    return RoSpecIdMessage(ENABLE_ROSPEC, id, roSpecId);
}
Bytes StartRoSpec(uint32_t id, uint32_t roSpecId)
{
    return RoSpecIdMessage(START_ROSPEC, id, roSpecId);
}

// Built from the inside out, since Tlv needs the finished value to write its length. The boundary
// holds triggers of 5 and 9 bytes and so becomes a parameter of 18; with 24 for the antenna part,
// 13 for the report part and 6 bytes of fixed fields, the ROSpec value is 61 bytes and the whole
// parameter 65.
Bytes AddRoSpec(uint32_t id, uint32_t roSpecId, uint16_t inventoryParameterSpecId)
{
    // Triggers: type Null; the stop triggers carry a duration of 0.
    const Bytes startTrigger = Tlv(ROSpecStartTrigger, Bytes{0});
    const Bytes stopTrigger = Tlv(ROSpecStopTrigger, Bytes{0, 0, 0, 0, 0});
    Bytes boundary = startTrigger;
    Append(boundary, stopTrigger);

    Bytes ai;
    Put16(ai, 1); // one antenna ID: 0, every antenna
    Put16(ai, 0);
    Append(ai, Tlv(AISpecStopTrigger, Bytes{0, 0, 0, 0, 0}));
    Bytes inventory;
    Put16(inventory, inventoryParameterSpecId);
    inventory.push_back(1); // EPCGlobalClass1Gen2
    Append(ai, Tlv(InventoryParameterSpec, inventory));

    Bytes report;
    // With N at 1 the reader reports after each tag instead of collecting them. The empty selector
    // asks for none of the optional report fields.
    report.push_back(2); // Upon_N_Tags_Or_End_Of_ROSpec
    Put16(report, 1);    // N
    Append(report, Tlv(TagReportContentSelector, Bytes{0, 0}));

    Bytes roSpec;
    Put32(roSpec, roSpecId);
    roSpec.push_back(0); // priority
    // Being disabled and without a start trigger, the ROSpec does nothing until EnableRoSpec and
    // then StartRoSpec are sent with the same roSpecId.
    roSpec.push_back(0); // current state Disabled
    Append(roSpec, Tlv(ROBoundarySpec, boundary));
    Append(roSpec, Tlv(AISpec, ai));
    Append(roSpec, Tlv(ROReportSpec, report));
    return Message(ADD_ROSPEC, id, Tlv(ROSpec, roSpec));
}

// length is written only for FrameComplete and error only for FrameBad. Nothing is consumed: the
// caller drops the length bytes itself.
FrameState PeekFrame(const unsigned char* data, size_t n, size_t& length, std::string& error)
{
    // Two bytes of type word and four of length are needed before the size is known.
    if (n < 6)
        return FrameIncomplete;
    const uint32_t total = Get32(data + 2);
    // Tested before the wait for the rest, so a damaged length is refused at once and not waited
    // for. The lower bound also keeps the body range in DecodeFrame from running backwards.
    if (total < kHeaderLength || total > kMaxMessageLength)
    {
        error = "message length " + std::to_string(total) + " outside " + std::to_string(kHeaderLength) +
                " to " + std::to_string(kMaxMessageLength);
        return FrameBad;
    }
    if (n < total)
        return FrameIncomplete;
    length = total;
    return FrameComplete;
}

// Needs a whole frame, with the length PeekFrame gave; it checks nothing itself. The body is
// copied, so the receive buffer may be reused afterwards.
SMessage DecodeFrame(const unsigned char* data, size_t length)
{
    SMessage message;
    const unsigned word = Get16(data);
    message.version = (word >> 10) & 7u;
    message.type = word & 0x3FFu;
    message.id = Get32(data + 6);
    message.body.assign(data + kHeaderLength, data + length);
    return message;
}

// True means only that the body is well formed. Without an LLRPStatus in it status.found stays
// false, so callers must test that as well.
bool ReadStatus(const SMessage& message, SStatus& status, std::string& error)
{
    status = SStatus();
    size_t pos = 0;
    SParam param;
    for (;;)
    {
        const ParamState state = NextParam(message.body.data(), message.body.size(), pos, param, error);
        if (state == ParamsEnd)
            return true;
        if (state == ParamUnknownTv)
        {
            error = "unknown TV parameter " + std::to_string(param.type);
            return false;
        }
        if (state == ParamBad)
            return false;
        // Only the first LLRPStatus is read; the parameters after it are still checked for length.
        if (!param.tv && param.type == LLRPStatus && !status.found)
            if (!ReadStatusValue(param, status, error))
                return false;
    }
}

// True with both flags false is possible, when the message holds neither a timestamp nor a
// connection attempt. On false, event may be partly filled.
bool ReadReaderEvent(const SMessage& message, SReaderEvent& event, std::string& error)
{
    event = SReaderEvent();
    size_t pos = 0;
    SParam param;
    for (;;)
    {
        ParamState state = NextParam(message.body.data(), message.body.size(), pos, param, error);
        if (state == ParamsEnd)
            return true;
        if (state != ParamRead)
        {
            if (state == ParamUnknownTv)
                error = "unknown TV parameter " + std::to_string(param.type);
            return false;
        }
        if (param.tv || param.type != ReaderEventNotificationData)
            continue;
        size_t inner = 0;
        SParam child;
        // Ends on the first state other than ParamRead, which is sorted out below; ParamsEnd
        // simply leads back to the outer loop.
        while ((state = NextParam(param.value, param.length, inner, child, error)) == ParamRead)
        {
            if (child.tv)
                continue;
            // Both clocks land in the same field, and the later one wins. A value that is too
            // short is passed over without an error.
            if ((child.type == UTCTimestamp || child.type == Uptime) && child.length >= 8)
            {
                event.hasTimestamp = true;
                event.timestamp = Get64(child.value);
            }
            else if (child.type == ConnectionAttemptEvent && child.length >= 2)
            {
                event.hasConnectionAttempt = true;
                event.connectionStatus = Get16(child.value);
            }
        }
        if (state == ParamUnknownTv)
        {
            error = "unknown TV parameter " + std::to_string(child.type) + " in ReaderEventNotificationData";
            return false;
        }
        if (state == ParamBad)
            return false;
    }
}

const char* EpcKindName(EpcKind kind)
{
    switch (kind)
    {
    case Epc96:
        return "EPC96";
    case EpcData:
        return "EPC";
    default:
        return "Unknown";
    }
}

// Appends to tags without clearing it. When a later report is damaged, the tags before it stay in
// the vector although the result is false.
bool ReadTagReports(const SMessage& message, std::vector<STagReport>& tags, std::string& error)
{
    size_t pos = 0;
    SParam param;
    for (;;)
    {
        const ParamState state = NextParam(message.body.data(), message.body.size(), pos, param, error);
        if (state == ParamsEnd)
            return true;
        if (state == ParamUnknownTv)
        {
            error = "unknown TV parameter " + std::to_string(param.type) + " in RO_ACCESS_REPORT";
            return false;
        }
        if (state == ParamBad)
            return false;
        if (param.tv || param.type != TagReportData)
            continue;
        // Has to be a new object for each report, because ReadTagReportData takes an EPC only
        // while the kind is EpcUnknown.
        STagReport tag;
        if (!ReadTagReportData(param, tag, error))
            return false;
        tags.push_back(tag);
    }
}

// The lengths leave out the type byte. A type missing here makes NextParam stop, so parameters
// behind it in the same parent are not read.
int TvValueLength(unsigned type)
{
    switch (type)
    {
    case 1:
    case 7:
    case 8:
    case 10:
    case 11:
    case 12:
    case 14:
    case 15:
        return 2;
    case 6:
        return 1;
    case 9:
    case 16:
        return 4;
    case 2:
    case 3:
    case 4:
    case 5:
        return 8;
    case TvEpc96:
        return 12;
    default:
        return -1;
    }
}

std::string ToHex(const Bytes& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes)
    {
        // High half first: 0x3A becomes "3a".
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}
} // namespace Llrp
