/*
 * Runs one SDK connection through three process-wide handles. X2Connect allocates the instance,
 * the connection and the passing subscription in that order and registers the callbacks before it
 * opens the connection. X2ProcessMessages then triggers those callbacks, which unpack raw
 * little-endian records and pass them to the X2 handlers. Loop and competitor writes each obtain a
 * record, fill it and commit it under one mutex.
 */
#include "common/decoders/X2Bridge.h"

#include "common/decoders/CMyLapsX2Decoder.h"
#include "common/decoders/MylapsSdk.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

// X2Disconnect leaves this value alone, which is what lets the next X2Connect resume where the
// passings stopped.
std::atomic<unsigned long long> X2ResumeTime(0);
const char* const X2ApplicationName = "C: Lapwright V3";

namespace
{
// Read by the GUI thread's X2IsConnected while the server's thread replaces them; the SDK
// gives false for a released handle.
std::atomic<mdp_handle_t> sdkHandle(0);
std::atomic<mdp_handle_t> mtaHandle(0);
std::atomic<mdp_handle_t> passingHandle(0);

// A change is several SDK calls (get a record, fill it, commit); the server's and the loop
// decoders' changes must not commit each other's half-filled records.
std::mutex& ChangeMutex()
{
    static std::mutex mutex;
    return mutex;
}

const unsigned int LoopPitFlag = 2;

// Passing record offsets.
const unsigned int PassingTime = 0;
const unsigned int PassingLoop = 24;
const unsigned int PassingTransponder = 28;
const unsigned int PassingHits = 46;

// Little-endian: the loop starts at the highest byte, so bytes 1, 2 and then six zeros give 1 + 2
// * 256 = 513.
unsigned long long GetU64(const unsigned char* record, unsigned int offset)
{
    unsigned long long value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | record[offset + i];
    return value;
}

unsigned short GetU16(const unsigned char* record, unsigned int offset)
{
    return static_cast<unsigned short>(record[offset] | (record[offset + 1] << 8));
}

// The buffer bounds width to 63, since X2GetText adds a zero after up to width bytes; the widest
// field read here has 40.
std::string Text(const unsigned char* record, unsigned int offset, unsigned int width)
{
    char buffer[64];
    X2GetText(record, offset, width, buffer);
    return buffer;
}

// Copies the caller's record r field by field instead of as a block, so that the full name can be
// built and flag bits outside the two transponder bits keep the value the SDK's record had. The
// joined name is cut to 31 bytes like the other 32-byte fields.
void FillCompetitor(unsigned char* r, const unsigned char* record, bool transpondersSet)
{
    const std::string first = Text(record, X2CompFirstName, 32);
    const std::string surname = Text(record, X2CompSurname, 32);
    X2PutText(r, X2CompNumber, 8, Text(record, X2CompNumber, 8).c_str());
    X2PutText(r, X2CompFirstName, 32, first.c_str());
    X2PutText(r, X2CompSurname, 32, surname.c_str());
    X2PutText(r, X2CompName, 32, (first + " " + surname).c_str());
    X2PutText(r, X2CompKey, 40, Text(record, X2CompKey, 40).c_str());
    X2PutText(r, X2CompUnused, 40, Text(record, X2CompUnused, 40).c_str());
    unsigned int flags = X2GetU32(r, X2CompFlags);
    X2PutU32(r, X2CompTransponder1, X2GetU32(record, X2CompTransponder1));
    // Bit 1 belongs to transponder 1 and bit 2 to transponder 2. Flags of 12 become 15 with
    // transpondersSet and stay 12 without it. The numbers themselves are written in both cases.
    flags = transpondersSet ? (flags | 1u) : (flags & ~1u);
    X2PutU32(r, X2CompTransponder2, X2GetU32(record, X2CompTransponder2));
    flags = transpondersSet ? (flags | 2u) : (flags & ~2u);
    X2PutU32(r, X2CompFlags, flags);
}
} // namespace

void X2PutText(unsigned char* record, unsigned int offset, unsigned int width, const char* text)
{
    std::memset(record + offset, 0, width);
    if (!text || width == 0)
        return;
    // Stops at width - 1 so that the last byte of the zeroed field always remains as terminator.
    size_t n = strnlen(text, width - 1);
    // A cut inside a UTF-8 sequence drops the whole character.
    if (text[n] != 0)
    {
        // Steps back while the first byte left out is a continuation byte. With width 8 and
        // "Andersé", n starts at 7, on the second byte of "é", and moves to 6, so "Anders" is
        // stored.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(record + offset, text, n);
}

// out needs room for width + 1 bytes: a field filled to its end has no zero of its own, and one is
// added after it.
void X2GetText(const unsigned char* record, unsigned int offset, unsigned int width, char* out)
{
    unsigned int n = 0;
    while (n < width && record[offset + n] != 0)
    {
        out[n] = static_cast<char>(record[offset + n]);
        ++n;
    }
    out[n] = 0;
}

unsigned int X2GetU32(const unsigned char* record, unsigned int offset)
{
    // Each byte is widened to unsigned before the shift; as a signed int, a top byte of 128 or
    // more would not fit after shifting by 24.
    return static_cast<unsigned int>(record[offset]) | (static_cast<unsigned int>(record[offset + 1]) << 8) |
           (static_cast<unsigned int>(record[offset + 2]) << 16) |
           (static_cast<unsigned int>(record[offset + 3]) << 24);
}

void X2PutU32(unsigned char* record, unsigned int offset, unsigned int value)
{
    for (int i = 0; i < 4; ++i)
        record[offset + i] = static_cast<unsigned char>(value >> (8 * i));
}

// Call X2Disconnect before connecting again, also after a false result: the handles allocated here
// stay stored for it to release, and another call would overwrite them.
bool X2Connect(const char* address, const char* username, const char* password, unsigned long long resumeTimeUs,
               bool competitorNotifications)
{
    const mdp_handle_t sdk = mdp_sdk_alloc(X2ApplicationName, nullptr);
    sdkHandle.store(sdk);
    const mdp_handle_t mta = mta_handle_alloc(sdk, nullptr);
    mtaHandle.store(mta);
    if (competitorNotifications)
    {
        mta_notify_competitor(mta, &X2OnCompetitors);
        mta_objectdata_subscribe(mta, MDP_OBJECTS_COMPETITORS);
    }
    mta_notify_loop(mta, &X2OnLoops);
    mta_objectdata_subscribe(mta, MDP_OBJECTS_LOOPS);

    mdp_handle_t passing;
    // A time already recorded wins over resumeTimeUs, which only seeds the first connect. The
    // resend includes the given time, so the last passing handled before a reconnect can arrive
    // again.
    const unsigned long long resume = X2ResumeTime.load();
    if (resume != 0)
        passing = mta_eventdata_handle_alloc_live_with_resend(mta, resume, nullptr);
    else
    {
        X2ResumeTime.store(resumeTimeUs);
        if (resumeTimeUs != 0)
            passing = mta_eventdata_handle_alloc_live_with_resend(mta, resumeTimeUs, nullptr);
        else
            passing = mta_eventdata_handle_alloc_live(mta, nullptr);
    }
    passingHandle.store(passing);
    if (passing == 0)
        return false;
    mta_notify_passing(passing, &X2OnPassings);
    mta_eventdata_subscribe(passing, 4, 1000, 0);
    return mta_connect(mta, address, username, password, 1);
}

// The notification callbacks run inside this call on the calling thread, so X2ResumeTime advances
// here too.
void X2ProcessMessages() { mdp_sdk_messagequeue_process(sdkHandle.load(), 1, 100000, nullptr); }

bool X2IsConnected() { return mta_is_connected(mtaHandle.load()); }

void X2Disconnect()
{
    const mdp_handle_t sdk = sdkHandle.load();
    if (sdk != 0)
    {
        const mdp_handle_t mta = mtaHandle.load();
        // Released from the inside out: the connection is closed first, then the passing
        // subscription, the connection handle and last the instance that holds them.
        mta_disconnect(mta);
        mta_eventdata_handle_dealloc(mta, passingHandle.load());
        mta_handle_dealloc(sdk, mta);
        mdp_sdk_dealloc(sdk);
    }
    // Zero makes a second call do nothing. The other two handles keep stale values, for which the
    // SDK answers false.
    sdkHandle.store(0);
}

bool X2InsertLoop(unsigned int loopId, const char* shortName, const char* description, bool pit)
{
    std::lock_guard<std::mutex> hold(ChangeMutex());
    const mdp_handle_t mta = mtaHandle.load();
    // The record is valid only until the next commit or disconnect, so it must be filled before
    // the commit below and not kept.
    unsigned char* r = mta_loop_insert(mta, loopId);
    if (!r)
        return false;
    X2PutText(r, X2LoopShortName, 16, shortName);
    X2PutText(r, X2LoopDescription, 52, description);
    const unsigned int flags = X2GetU32(r, X2LoopFlags);
    // Only the pit bit changes: flags of 5 become 7 for a pit loop and stay 5 otherwise.
    X2PutU32(r, X2LoopFlags, pit ? (flags | LoopPitFlag) : (flags & ~LoopPitFlag));
    mta_changes_commit(mta);
    return true;
}

// Commits only when the SDK accepted the deletion, for example not when unconnected;
// X2DeleteCompetitor works the same way.
bool X2DeleteLoop(unsigned int loopId)
{
    std::lock_guard<std::mutex> hold(ChangeMutex());
    const mdp_handle_t mta = mtaHandle.load();
    const bool deleted = mta_loop_delete(mta, loopId);
    if (deleted)
        mta_changes_commit(mta);
    return deleted;
}

bool X2InsertCompetitor(const unsigned char* record, bool transpondersSet)
{
    std::lock_guard<std::mutex> hold(ChangeMutex());
    const mdp_handle_t mta = mtaHandle.load();
    unsigned char* r = mta_competitor_insert(mta, Text(record, X2CompKey, 40).c_str());
    if (!r)
        return false;
    FillCompetitor(r, record, transpondersSet);
    mta_changes_commit(mta);
    return true;
}

// Falls back to an insert when the SDK has no record for the key, so callers need not know whether
// the competitor exists.
bool X2UpdateCompetitor(const unsigned char* record, bool transpondersSet)
{
    {
        std::lock_guard<std::mutex> hold(ChangeMutex());
        const mdp_handle_t mta = mtaHandle.load();
        if (unsigned char* r = mta_competitor_update(mta, Text(record, X2CompKey, 40).c_str()))
        {
            FillCompetitor(r, record, transpondersSet);
            mta_changes_commit(mta);
            return true;
        }
    }
    // Called after the block above has released the mutex; X2InsertCompetitor locks it again, and
    // a std::mutex must not be locked twice by one thread.
    return X2InsertCompetitor(record, transpondersSet);
}

bool X2DeleteCompetitor(const unsigned char* record)
{
    std::lock_guard<std::mutex> hold(ChangeMutex());
    const mdp_handle_t mta = mtaHandle.load();
    const bool deleted = mta_competitor_delete(mta, Text(record, X2CompKey, 40).c_str());
    if (deleted)
        mta_changes_commit(mta);
    return deleted;
}

void X2OnLoops(void*, unsigned int kind, void** records, unsigned int count, void*)
{
    if (kind != MDP_LOOP_CHANGED)
        return;
    for (unsigned int i = 0; i < count; ++i)
        X2HandleLoop(static_cast<const unsigned char*>(records[i]));
}

// A clear carries no records to handle and is only reported on stdout; every other kind is treated
// as a list of changed competitors.
void X2OnCompetitors(void*, unsigned int kind, void** records, unsigned int count, void*)
{
    if (kind == MDP_COMPETITOR_CLEAR)
    {
        std::fputs("[CLR] competitor info\n", stdout);
        std::fflush(stdout);
        return;
    }
    for (unsigned int i = 0; i < count; ++i)
        X2HandleCompetitor(static_cast<const unsigned char*>(records[i]));
}

void X2OnPassings(void*, unsigned int kind, void** records, unsigned int count, void*)
{
    if (kind != MDP_PASSING_LIVE && kind != MDP_PASSING_RESENT)
        return;
    for (unsigned int i = 0; i < count; ++i)
    {
        const unsigned char* r = static_cast<const unsigned char*>(records[i]);
        if (!r)
            continue;
        const unsigned long long time = GetU64(r, PassingTime);
        X2HandlePassing(X2GetU32(r, PassingLoop), X2GetU32(r, PassingTransponder), GetU16(r, PassingHits), time,
                        kind == MDP_PASSING_RESENT);
        // Stored after the handler returns, so the resume time never runs ahead of a passing that
        // has not been handed over yet.
        X2ResumeTime.store(time);
    }
}
