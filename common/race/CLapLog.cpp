/*
 * Keeps a growing history of lap record snapshots in blocks of BlockSize entries, so appending
 * never moves the entries already stored. An entry holds the plain fields itself but points to an
 * immutable competitor object, which successive snapshots of the same ruid share while its data
 * stays equal. AppendSnapshot takes a record apart into an entry, and At puts one together again
 * by index.
 */
#include "common/race/CLapLog.h"

CLapLog::CLapLog() {}

CLapLog::CLapLog(const CLapLog& other)
{
    *this = other;
}

CLapLog& CLapLog::operator=(const CLapLog& other)
{
    // Clear below would otherwise empty the source before it is copied.
    if (this == &other)
        return *this;
    Clear();
    for (unsigned int i = 0; i < other.m_count; ++i)
    {
        // A count that is a multiple of BlockSize, 0 included, means that no block has a free
        // entry left.
        if (m_count % BlockSize == 0)
            m_blocks.emplace_back(new SEntry[BlockSize]);
        m_blocks.back()[m_count % BlockSize] = other.m_blocks[i / BlockSize][i % BlockSize];
        ++m_count;
    }
    // With the table taken over, the next append for a known ruid can reuse the competitor its
    // entries already share.
    m_shared = other.m_shared;
    return *this;
}

CLapLog::~CLapLog() {}

void CLapLog::Clear()
{
    m_blocks.clear();
    m_count = 0;
    m_shared = CArray<SShared>();
}

namespace
{

// Every field, unlike CDriver's ==, which compares identities.
bool SameCompetitor(const CDriver& a, const CDriver& b)
{
    if (a.datasource != b.datasource)
        return false;
    // A text missing from s_texts is not compared, so a change in it alone would keep the old
    // shared object.
    for (CString CDriver::*text : CDriver::s_texts)
        if (!(a.*text == b.*text))
            return false;
    return true;
}

} // namespace

// Only the latest competitor per ruid is compared: data going from A to B and back to A makes
// three objects.
std::shared_ptr<const CDriver> CLapLog::SharedCompetitor(const CLapRecord& record)
{
    SShared* slot = nullptr;
    for (unsigned int i = 0; i < m_shared.count; ++i)
        if (m_shared.data[i].ruid == record.ruid)
        {
            slot = &m_shared.data[i];
            break;
        }
    if (!slot)
    {
        // The slot is looked up after the append, which may move the array's storage.
        m_shared.Append(SShared{record.ruid, nullptr}, 1);
        slot = &m_shared.data[m_shared.count - 1];
    }
    // A change replaces the pointer, not the object, so earlier entries keep the data they were
    // logged with.
    if (!slot->competitor || !SameCompetitor(*slot->competitor, record.competitor))
        slot->competitor = std::make_shared<const CDriver>(record.competitor);
    return slot->competitor;
}

// Each field copied here needs its counterpart in At, or it is lost on the way back.
void CLapLog::AppendSnapshot(const CLapRecord& s)
{
    if (m_count % BlockSize == 0)
        m_blocks.emplace_back(new SEntry[BlockSize]);
    SEntry& e = m_blocks.back()[m_count % BlockSize];
    e.competitor = SharedCompetitor(s);
    e.time = s.time;
    e.startReference = s.startReference;
    e.timestamp = s.timestamp;
    e.bestlaptime = s.bestlaptime;
    e.secondbestlaptime = s.secondbestlaptime;
    e.lapStart = s.lapStart;
    e.lastTimelinePassing = s.lastTimelinePassing;
    e.laptime = s.laptime;
    e.theoreticalbest = s.theoreticalbest;
    e.speed = s.speed;
    e.tspeed = s.tspeed;
    e.sorting = s.sorting;
    e.pos = s.pos;
    e.grid = s.grid;
    e.lap = s.lap;
    e.timepenalty = s.timepenalty;
    e.gridpenalty = s.gridpenalty;
    e.timeline = s.timeline;
    e.location = s.location;
    e.diff = s.diff;
    e.gap = s.gap;
    e.flag = s.flag;
    e.average = s.average;
    e.ruid = s.ruid;
    e.bestlap = s.bestlap;
    e.applyTimePenalties = s.applyTimePenalties;
    e.skipNextLap = s.skipNextLap;
    e.onTrack = s.onTrack;
    e.inPit = s.inPit;
    e.awaitingFinish = s.awaitingFinish;
    e.penalties = s.penalties;
    e.sectors = s.sectors;
    e.bestsectors = s.bestsectors;
    e.secondbestsectors = s.secondbestsectors;
    ++m_count;
}

// The index must be below the number of entries, as it is not checked. The result is a separate
// record, so changing it leaves the log as it was.
CLapRecord CLapLog::At(unsigned int index) const
{
    const SEntry& e = m_blocks[index / BlockSize][index % BlockSize];
    CLapRecord r(*e.competitor, CLapRecord::SSnapshot());
    r.time = e.time;
    r.startReference = e.startReference;
    r.timestamp = e.timestamp;
    r.bestlaptime = e.bestlaptime;
    r.secondbestlaptime = e.secondbestlaptime;
    r.lapStart = e.lapStart;
    r.lastTimelinePassing = e.lastTimelinePassing;
    r.laptime = e.laptime;
    r.theoreticalbest = e.theoreticalbest;
    r.speed = e.speed;
    r.tspeed = e.tspeed;
    r.sorting = e.sorting;
    r.pos = e.pos;
    r.grid = e.grid;
    r.lap = e.lap;
    r.timepenalty = e.timepenalty;
    r.gridpenalty = e.gridpenalty;
    r.timeline = e.timeline;
    r.location = e.location;
    r.diff = e.diff;
    r.gap = e.gap;
    r.flag = e.flag;
    r.average = e.average;
    r.ruid = e.ruid;
    r.bestlap = e.bestlap;
    r.applyTimePenalties = e.applyTimePenalties;
    r.skipNextLap = e.skipNextLap;
    r.onTrack = e.onTrack;
    r.inPit = e.inPit;
    r.awaitingFinish = e.awaitingFinish;
    r.penalties = e.penalties;
    r.sectors = e.sectors;
    r.bestsectors = e.bestsectors;
    r.secondbestsectors = e.secondbestsectors;
    return r;
}
