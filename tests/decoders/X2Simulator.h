/*
 * Stands in for the X2 system behind the SDK layer: the tests change its state from one side, and
 * the layer calls in through the CMdpSystem overrides from the other. Passings, loops and
 * competitors are held as plain structs and turned into byte records just before MdpPost, while
 * committed records travel the other way and are merged into the same maps. The methods meant for
 * the tests take CMdpLock themselves; the overrides take no lock and count on the layer holding it
 * when it calls them. The constructor attaches the object and the destructor detaches it, so the
 * layer has a system only while the object lives.
 */
#pragma once
// A simulated X2 timing system attached in process to our MYLAPS SDK layer, for the tests
// and the benchmark. It checks the password, sends loop and competitor snapshots and
// changes, replays passings from the resume time (inclusive) as resent before the live
// ones, echoes committed loop and competitor changes, can refuse the passing subscription,
// drop the connection and send notification kinds nobody knows, and records every SDK call
// (never a password). Its records are written by its own helpers, with junk in every byte
// that no field uses. All its state is kept under the layer's lock.

#include "common/decoders/MylapsSdk.h"
#include "common/race/CRaceClock.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

class CX2Simulator : public CMdpSystem
{
public:
    typedef std::vector<unsigned char> Record;

    // An aggregate that Passing() fills by position, so reordering or inserting members changes
    // what its braces mean.
    struct SPassing
    {
        unsigned int loop;
        unsigned int transponder;
        unsigned short hits;
        unsigned long long timeUs;
    };
    struct SLoop
    {
        unsigned int timeline = 0;
        unsigned int status = 1;
        unsigned int flags = 0;
        std::string shortName;
        std::string description;
    };
    struct SCompetitor
    {
        unsigned int transponder1 = 0;
        unsigned int transponder2 = 0;
        unsigned int flags = 0;
        std::string number, firstName, surname, name, key;
    };

    // clock: the PC clock (not owned); the X2 clock runs offsetMs behind it.
    CX2Simulator(const std::string& password, const CRaceClock* clock = nullptr, long long offsetMs = 0)
        : m_password(password), m_clock(clock), m_offsetMs(offsetMs)
    {
        // Done in the body, when every member is initialised, since the layer can call the
        // overrides from here on.
        MdpAttachSystem(this);
    }
    ~CX2Simulator() override { MdpAttachSystem(nullptr); }

    // --- record writers: little-endian numbers, zero-terminated texts, junk elsewhere ---
    static Record Junk(unsigned int size)
    {
        Record r(size);
        // The last bit is forced on, so no junk byte is zero and a text read past its terminator
        // shows up as garbage. For i = 0: 0x5A ^ 7 = 0x5D; for i = 1: 0x5A ^ 36 = 0x7E, stored as
        // 0x7F.
        for (unsigned int i = 0; i < size; ++i)
            r[i] = static_cast<unsigned char>(0x5A ^ (i * 29 + 7)) | 0x01;
        return r;
    }
    // Lowest byte first: 0x1234 with width 2 is stored as 34 12. Bits above the width are dropped.
    // The caller keeps offset + width inside the record and width at 8 or less.
    static void Put(Record& r, unsigned int offset, unsigned int width, unsigned long long value)
    {
        for (unsigned int i = 0; i < width; ++i)
            r[offset + i] = static_cast<unsigned char>(value >> (8 * i));
    }
    static unsigned long long Get(const unsigned char* r, unsigned int offset, unsigned int width)
    {
        unsigned long long value = 0;
        // Walks from the highest byte down, so 34 12 becomes 0x12 and then 0x1234. The test comes
        // before the decrement, which lets an unsigned index end at 0.
        for (unsigned int i = width; i-- > 0;)
            value = (value << 8) | r[offset + i];
        return value;
    }
    // The text, its zero byte, then junk to the field's end.
    static void PutText(Record& r, unsigned int offset, unsigned int width, const std::string& text)
    {
        // A text that would fill the field is cut to leave room for the zero byte: with width 8,
        // seven characters fit and an eighth is lost. The width must be at least 1.
        const size_t n = text.size() < width ? text.size() : width - 1;
        std::memcpy(&r[offset], text.data(), n);
        r[offset + n] = 0;
    }
    // Ends at the zero byte or at the field's width, so a field filled to its last byte is read
    // whole without running into the next one.
    static std::string GetText(const unsigned char* r, unsigned int offset, unsigned int width)
    {
        std::string text;
        for (unsigned int i = 0; i < width && r[offset + i]; ++i)
            text += static_cast<char>(r[offset + i]);
        return text;
    }
    // Bytes 8 to 23 and 32 to 45 stay junk, so a reader that uses a wrong offset gets a visibly
    // wrong value.
    static Record PassingRecord(const SPassing& p)
    {
        Record r = Junk(MDP_PASSING_SIZE);
        Put(r, 0, 8, p.timeUs);
        Put(r, 24, 4, p.loop);
        Put(r, 28, 4, p.transponder);
        Put(r, 46, 2, p.hits);
        return r;
    }
    // OnCommit reads the id, flags and both texts back from these same offsets, so the two have to
    // change together.
    static Record LoopRecord(unsigned int id, const SLoop& loop)
    {
        Record r = Junk(MDP_LOOP_SIZE);
        Put(r, 0, 4, id);
        Put(r, 12, 4, loop.timeline);
        Put(r, 16, 4, loop.flags);
        Put(r, 20, 4, loop.status);
        PutText(r, 49, 16, loop.shortName);
        PutText(r, 65, 52, loop.description);
        return r;
    }
    static Record CompetitorRecord(const SCompetitor& c)
    {
        Record r = Junk(MDP_COMPETITOR_SIZE);
        Put(r, 4, 4, c.transponder1);
        Put(r, 8, 4, c.transponder2);
        Put(r, 12, 4, c.flags);
        PutText(r, 16, 8, c.number);
        PutText(r, 24, 32, c.firstName);
        PutText(r, 56, 32, c.surname);
        PutText(r, 88, 32, c.name);
        // This field is written as an empty text rather than left as junk, so a reader finds a
        // terminator at once.
        PutText(r, 120, 40, "");
        PutText(r, 160, 40, c.key);
        return r;
    }
    // The inverse of CompetitorRecord, with the same offsets and widths. The text at 120 is not
    // read back, so a commit that fills it loses it in the echo.
    static SCompetitor ReadCompetitor(const unsigned char* r)
    {
        SCompetitor c;
        c.transponder1 = static_cast<unsigned int>(Get(r, 4, 4));
        c.transponder2 = static_cast<unsigned int>(Get(r, 8, 4));
        c.flags = static_cast<unsigned int>(Get(r, 12, 4));
        c.number = GetText(r, 16, 8);
        c.firstName = GetText(r, 24, 32);
        c.surname = GetText(r, 56, 32);
        c.name = GetText(r, 88, 32);
        c.key = GetText(r, 160, 40);
        return c;
    }

    // --- the X2 system's side, for the tests ---
    unsigned long long NowUs() const
    {
        const CRaceClock& clock = m_clock ? *m_clock : CRaceClock::System();
        // With the clock at 10000 ms and an offset of 250 the result is 9750000. A negative offset
        // also works: the cast and the subtraction both wrap, so -250 gives 10250 ms.
        return (clock.NowMs() - static_cast<unsigned long long>(m_offsetMs)) * 1000ULL;
    }
    // A passing now on the X2 clock; sent live while connected, kept for resends always.
    SPassing Passing(unsigned int loop, unsigned int transponder, unsigned short hits)
    {
        SPassing p{loop, transponder, hits, NowUs()};
        PassingAt(p);
        return p;
    }
    // Takes the caller's time as it stands, so a test can place a passing before or after a resume
    // time. The live notification also depends on the current request having asked for passings.
    void PassingAt(const SPassing& p)
    {
        CMdpLock lock;
        m_history.push_back(p);
        if (m_connection && m_request.passings)
            MdpPost(m_connection, MdpPassings, MDP_PASSING_LIVE, {PassingRecord(p)});
    }
    // Several records in one notification of the given kind.
    void PostPassings(unsigned int kind, const std::vector<SPassing>& list)
    {
        // These passings do not enter m_history, so a later connection is not sent them again.
        // Unlike PassingAt, this posts even when the request did not ask for passings.
        CMdpLock lock;
        std::vector<Record> records;
        for (const SPassing& p : list)
            records.push_back(PassingRecord(p));
        if (m_connection)
            MdpPost(m_connection, MdpPassings, kind, records);
    }
    void SetLoop(unsigned int id, const SLoop& loop)
    {
        CMdpLock lock;
        // Replaces the whole loop, so fields left at their defaults in the argument overwrite
        // earlier values.
        m_loops[id] = loop;
        if (m_connection)
            MdpPost(m_connection, MdpLoops, MDP_LOOP_CHANGED, {LoopRecord(id, loop)});
    }
    void SetCompetitor(const SCompetitor& c)
    {
        CMdpLock lock;
        // The key text is the identity: a second competitor with the same key replaces the first.
        m_competitors[c.key] = c;
        if (m_connection)
            MdpPost(m_connection, MdpCompetitors, MDP_COMPETITOR_CHANGED, {CompetitorRecord(c)});
    }
    // Sends the records exactly as given and leaves the stores alone, so the snapshot of the next
    // connection knows nothing of them.
    void Post(MdpStream stream, unsigned int kind, const std::vector<Record>& records)
    {
        CMdpLock lock;
        if (m_connection)
            MdpPost(m_connection, stream, kind, records);
    }
    void RefusePassingSubscription(bool refuse)
    {
        CMdpLock lock;
        m_refusePassings = refuse;
    }
    // The connection is lost; passings go on being kept for the resend.
    void Drop()
    {
        CMdpLock lock;
        if (m_connection)
            MdpDropConnection(m_connection);
        // Cleared here without relying on OnDisconnect, so that later changes are stored but not
        // posted to the lost handle.
        m_connection = 0;
    }

    // --- what the tests read ---
    std::vector<std::string> Calls() const
    {
        // The copy returned is made before the lock is released, so the caller can read it while
        // the layer goes on recording.
        CMdpLock lock;
        return m_calls;
    }
    void ClearCalls()
    {
        CMdpLock lock;
        m_calls.clear();
    }
    // Counts accepted connections only; a wrong password does not raise it and a disconnect does
    // not lower it.
    int Connections() const
    {
        CMdpLock lock;
        return m_connections;
    }
    bool IsConnected() const
    {
        CMdpLock lock;
        return m_connection != 0;
    }
    // Keeps the last accepted request even after the connection has ended. Its password is empty.
    SMdpConnect LastRequest() const
    {
        CMdpLock lock;
        return m_request;
    }
    // Leaves out untouched when the id is unknown.
    bool FindLoop(unsigned int id, SLoop& out) const
    {
        CMdpLock lock;
        auto found = m_loops.find(id);
        if (found == m_loops.end())
            return false;
        out = found->second;
        return true;
    }
    bool FindCompetitor(const std::string& key, SCompetitor& out) const
    {
        CMdpLock lock;
        auto found = m_competitors.find(key);
        if (found == m_competitors.end())
            return false;
        out = found->second;
        return true;
    }
    // The raw records of every commit, in order.
    std::vector<Record> CommittedLoops() const
    {
        CMdpLock lock;
        return m_committedLoops;
    }
    std::vector<Record> CommittedCompetitors() const
    {
        CMdpLock lock;
        return m_committedCompetitors;
    }

    // --- CMdpSystem ---
    void OnCall(const std::string& call) override { m_calls.push_back(call); }
    bool OnPassingSubscription(bool, unsigned long long) override { return !m_refusePassings; }
    bool OnConnect(mdp_handle_t connection, const SMdpConnect& request) override
    {
        // Refused before anything is stored, so a failed attempt leaves the current handle,
        // request and count as they were.
        if (request.password != m_password)
            return false;
        m_connection = connection;
        m_request = request;
        m_request.password.clear();
        ++m_connections;
        if (request.loops && !m_loops.empty())
        {
            std::vector<Record> records;
            for (const auto& loop : m_loops)
                records.push_back(LoopRecord(loop.first, loop.second));
            MdpPost(connection, MdpLoops, MDP_LOOP_CHANGED, records);
        }
        if (request.competitors)
        {
            // Goes out before the competitors and even when there are none, so a client that
            // reconnects drops entries deleted in the meantime.
            MdpPost(connection, MdpCompetitors, MDP_COMPETITOR_CLEAR, {});
            std::vector<Record> records;
            for (const auto& c : m_competitors)
                records.push_back(CompetitorRecord(c.second));
            if (!records.empty())
                MdpPost(connection, MdpCompetitors, MDP_COMPETITOR_CHANGED, records);
        }
        if (request.passings && request.resend)
        {
            std::vector<Record> records;
            // Goes through the history in the order the passings were added, not by time. With a
            // resume time of 5000, a passing at 4999 is left out and one at 5000 is sent.
            for (const SPassing& p : m_history)
                if (p.timeUs >= request.resendFromUs)
                    records.push_back(PassingRecord(p));
            if (!records.empty())
                MdpPost(connection, MdpPassings, MDP_PASSING_RESENT, records);
        }
        return true;
    }
    void OnDisconnect(mdp_handle_t connection) override
    {
        // A late disconnect of an older handle must not clear the connection that has replaced it.
        if (connection == m_connection)
            m_connection = 0;
    }
    bool HasLoop(unsigned int id) override { return m_loops.count(id) != 0; }
    bool HasCompetitor(const std::string& key) override { return m_competitors.count(key) != 0; }
    // Changes are applied before deletions, and deletions are not echoed.
    void OnCommit(mdp_handle_t connection, const SMdpChanges& changes) override
    {
        std::vector<Record> loops;
        for (const Record& r : changes.loops)
        {
            m_committedLoops.push_back(r);
            const unsigned int id = static_cast<unsigned int>(Get(r.data(), 0, 4));
            // An unknown id creates a loop with default values. A known one keeps its timeline,
            // which is not taken from the committed record, so the echo is built from the merged
            // loop rather than from the raw bytes.
            SLoop& loop = m_loops[id];
            loop.flags = static_cast<unsigned int>(Get(r.data(), 16, 4));
            loop.shortName = GetText(r.data(), 49, 16);
            loop.description = GetText(r.data(), 65, 52);
            loop.status = 1;
            loops.push_back(LoopRecord(id, loop));
        }
        for (unsigned int id : changes.deletedLoops)
            m_loops.erase(id);
        std::vector<Record> competitors;
        for (const Record& r : changes.competitors)
        {
            m_committedCompetitors.push_back(r);
            const SCompetitor c = ReadCompetitor(r.data());
            m_competitors[c.key] = c;
            competitors.push_back(CompetitorRecord(c));
        }
        for (const std::string& key : changes.deletedCompetitors)
            m_competitors.erase(key);
        // Echoed after all the stores are updated, as one notification for each stream; an empty
        // list sends nothing.
        if (!loops.empty())
            MdpPost(connection, MdpLoops, MDP_LOOP_CHANGED, loops);
        if (!competitors.empty())
            MdpPost(connection, MdpCompetitors, MDP_COMPETITOR_CHANGED, competitors);
    }

private:
    std::string m_password; // checked, never recorded
    const CRaceClock* m_clock; // not owned
    long long m_offsetMs;
    // 0 means not connected.
    mdp_handle_t m_connection = 0;
    SMdpConnect m_request;
    int m_connections = 0;
    bool m_refusePassings = false;
    std::vector<std::string> m_calls;
    // Never trimmed, so a resend can reach back to the first passing.
    std::vector<SPassing> m_history;
    // Ordered by id, so the snapshot lists the loops in ascending order.
    std::map<unsigned int, SLoop> m_loops;
    std::map<std::string, SCompetitor> m_competitors;
    std::vector<Record> m_committedLoops;
    std::vector<Record> m_committedCompetitors;
};
