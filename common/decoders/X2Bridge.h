#pragma once
// The bridge to the MYLAPS SDK: opens and closes the one X2 connection of the process, drives
// the SDK's message processing, hands the loop, competitor and passing notifications to the
// X2 handlers and writes competitors and loops into the X2 system. Only the X2 drivers call
// it: the server's thread connects, processes and disconnects; loop decoder threads insert
// and delete loops; any thread may ask X2IsConnected.

#include <atomic>

// Microseconds of SDK time from which passings are resent when a connection opens; 0: live
// passings only. Written by X2Connect and by the passing notifications.
extern std::atomic<unsigned long long> X2ResumeTime;

// The application name given to the SDK.
extern const char* const X2ApplicationName;

// Competitor record offsets (200 bytes).
enum X2CompetitorField : unsigned int
{
    X2CompTransponder1 = 4,
    X2CompTransponder2 = 8,
    X2CompFlags = 12,
    X2CompNumber = 16,     // 8 bytes
    X2CompFirstName = 24,  // 32 bytes
    X2CompSurname = 56,    // 32 bytes
    X2CompName = 88,       // 32 bytes
    X2CompUnused = 120,    // 40 bytes
    X2CompKey = 160,       // 40 bytes
    X2CompetitorSize = 200
};

// Loop record offsets.
enum X2LoopField : unsigned int
{
    X2LoopId = 0,
    X2LoopTimeline = 12,
    X2LoopFlags = 16,     // value 2: pit
    X2LoopStatus = 20,
    X2LoopShortName = 49, // 16 bytes
    X2LoopDescription = 65, // 52 bytes
    X2LoopSize = 117
};

// False when no passing subscription could be had or the connection cannot be opened.
bool X2Connect(const char* address, const char* username, const char* password, unsigned long long resumeTimeUs,
               bool competitorNotifications);
void X2ProcessMessages();
bool X2IsConnected();
// Releases everything X2Connect allocated; calls nothing without an SDK instance.
void X2Disconnect();
bool X2InsertLoop(unsigned int loopId, const char* shortName, const char* description, bool pit);
bool X2DeleteLoop(unsigned int loopId);
// record: X2CompetitorSize bytes at the offsets above.
bool X2InsertCompetitor(const unsigned char* record, bool transpondersSet);
bool X2UpdateCompetitor(const unsigned char* record, bool transpondersSet);
bool X2DeleteCompetitor(const unsigned char* record);

// The notification callbacks registered with the SDK.
void X2OnLoops(void* unused, unsigned int kind, void** records, unsigned int count, void* context);
void X2OnCompetitors(void* unused, unsigned int kind, void** records, unsigned int count, void* context);
void X2OnPassings(void* unused, unsigned int kind, void** records, unsigned int count, void* context);

// Text field helpers of the SDK records: a field of width bytes is zero-filled and takes at
// most width - 1 bytes of the text, never half a UTF-8 character; reading stops at the first
// zero byte or the field's end.
void X2PutText(unsigned char* record, unsigned int offset, unsigned int width, const char* text);
void X2GetText(const unsigned char* record, unsigned int offset, unsigned int width, char* out);
unsigned int X2GetU32(const unsigned char* record, unsigned int offset);
void X2PutU32(unsigned char* record, unsigned int offset, unsigned int value);
