#pragma once
// One record of the P3 and TranX decoder protocol: a record type (TOR) and a
// list of numbered fields, framed by the markers 0x8E and 0x8F, escaped so the
// markers never occur inside and protected by a 16-bit CRC. Built field by
// field and turned into line bytes, or parsed from the bytes of one received
// record. A plain value used by one thread at a time; it only logs.

#include "common/base/CArray.h"
#include "common/base/CByteArray.h"
#include "common/base/CString.h"

class CStream;

// One field of a record.
class detail
{
public:
    detail() : id(0) {}
    explicit detail(unsigned char id) : id(id) {}
    detail(unsigned char id, const CByteArray& data) : id(id), data(data) {}
    detail(const detail& other) = default;
    detail& operator=(const detail& other) = default;

    // Id byte, length byte, that many bytes; true when they were all there.
    bool Read(CStream& in);
    // Id byte, the low byte of the data count, the data bytes.
    bool Write(CStream& out) const;
    // The lowest width bytes of value, least significant first (0 empties).
    void SetValue(unsigned long long value, unsigned width);
    void SetText(const CString& text);

    unsigned char id;
    CByteArray data; // at most 255 bytes on the wire
};

class CP3Record
{
public:
    enum Tor
    {
        TOR_RESET = 0,
        TOR_PASSING = 1,
        TOR_STATUS = 2,
        TOR_VERSION = 3,
        TOR_RESEND = 4,
        TOR_CLEAR_PASSING = 5,
        TOR_TIMING_SETTING = 18,
        TOR_SERVER_SETTINGS = 19,
        TOR_SESSION = 21,
        TOR_NETWORK_SETTINGS = 22,
        TOR_WATCHDOG = 24,
        TOR_PING = 32,
        TOR_TIME = 36,
        TOR_GENERAL_SETTINGS = 40,
        TOR_SIGNALS = 45,
        TOR_LOOP_TRIGGER = 47,
        TOR_GPS_INFO = 48,
        TOR_FIRST_CONTACT = 69,
        TOR_TIMELINE = 74,
        TOR_ERROR = 65535
    };

    enum Status
    {
        StatusOk = 0,
        StatusCrcError = 1,
        StatusBadRecord = 2,
        StatusBadLength = 6
    };

    static const unsigned char StartMarker = 0x8E;
    static const unsigned char EndMarker = 0x8F;
    static const unsigned char EscapeMarker = 0x8D;

    // An empty record of that type to be built, written with that version byte.
    CP3Record(unsigned short tor, unsigned short version);
    // Parses one record as it came from the line: start marker first, end
    // marker last, still escaped. Failures set status and errorText.
    explicit CP3Record(const CByteArray& bytes);
    CP3Record(const CP3Record& other) = default;
    CP3Record& operator=(const CP3Record& other) = default;
    ~CP3Record() {}

    // The record as it goes on the line; stores the length and CRC it computed.
    CByteArray ToBytes();

    // Value of the first field with that id whose data is 1, 2, 4 or 8 bytes
    // long; 0 when there is none.
    unsigned long long GetValue(unsigned char id) const;
    // The first field with that id as UTF-8 (up to a zero byte); empty when none.
    CString GetText(unsigned char id) const;
    // Replace the data of every field with that id; no field is created.
    void SetValue(unsigned char id, unsigned long long value, unsigned width);
    void SetText(unsigned char id, const CString& text);
    unsigned short GetVersion() const { return version; }
    // The decoder of a version record, as text.
    CString GetDecoderTypeName() const;
    // Writes the record to the log.
    void debugRecord() const;

    // The name of a record type ("TOR_PASSING"); empty for an unknown one.
    static CString GetTorName(unsigned int tor);

    // Builders of the records the timing program sends.
    static CP3Record MakeVersion(bool emptyFields, unsigned short version);
    static CP3Record MakeTimingSetting(unsigned short version);
    static CP3Record MakeTime(bool allFields, unsigned short version);
    static CP3Record MakeSession(unsigned short version);
    static CP3Record MakeResend(unsigned int from, unsigned int to, unsigned short version);
    static CP3Record MakePassing(bool allFields, unsigned short version);
    static CP3Record MakeSignals(unsigned short version);
    static CP3Record MakeError(unsigned short version);
    static CP3Record MakeGeneralSettings(bool emptyFields, unsigned short version);
    static CP3Record MakeClearPassing(unsigned short version);

    // Typed accessors of single record types.
    void SetId1Value32(unsigned int value) { SetValue(1, value, 4); }
    void SetId1Value16(unsigned int value) { SetValue(1, value, 2); }
    void SetId1Time(unsigned long long ms) { SetValue(1, ms * 1000, 8); }
    void SetId2Value(unsigned int value) { SetValue(2, value, 4); }
    void SetId3Value(unsigned int value) { SetValue(3, value, 4); }
    void SetId4Value(unsigned int value) { SetValue(4, value, 4); }
    void SetId4Time(unsigned long long ms) { SetValue(4, ms * 1000, 8); }
    void SetId5Value(unsigned int value) { SetValue(5, value, 4); }
    void SetId6Value(unsigned int value) { SetValue(6, value, 2); }
    unsigned long long GetId1() const { return GetValue(1); }
    unsigned long long GetId2() const { return GetValue(2); }
    unsigned long long GetId3() const { return GetValue(3); }
    unsigned long long GetId4() const { return GetValue(4); }
    unsigned long long GetId5() const { return GetValue(5); }
    unsigned long long GetId6() const { return GetValue(6); }
    unsigned long long GetId8() const { return GetValue(8); }
    unsigned long long GetId1Ms() const { return GetValue(1) / 1000; }
    unsigned long long GetId4Ms() const { return GetValue(4) / 1000; }

    // Appends an empty field (or one with data) to a record being built.
    void AddField(unsigned char id) { details.Append(detail(id), 1); }
    void AddField(unsigned char id, unsigned long long value, unsigned width);

    CByteArray raw;
    unsigned short sendVersion;
    unsigned short version;
    unsigned short length;
    unsigned short crc;
    unsigned short flags;
    CArray<detail> details;
    unsigned short tor;
    int status;
    CString errorText;

private:
    void Parse(const CByteArray& bytes);
};
