/*
 * Holds the user-defined points tables in one global object, saves and loads them, and looks up
 * single entries. Write and Read go through the fields in the same order, so a change to one needs
 * the same change in the other. A lookup can lengthen a table, and the added zeros are then saved
 * with it.
 */
#include "common/race/CScoringModel.h"

#include "common/base/CStream.h"

CScoringModel g_userScoringModel;

namespace {
const unsigned int MaxTableEntries = 65535;
const unsigned int DefaultFinalEntries = 45;
}  // namespace

CScoringModel::CScoringModel() : dnsPenalty(1), dsqPenalty(2)
{
    // The first place gets 0 and each later one its place number: entry 1 holds 2 and entry 44
    // holds 45. The other three tables start empty.
    finalPoints.Append(0u, 1);
    for (unsigned int i = 1; i < DefaultFinalEntries; ++i)
        finalPoints.Append(i + 1, 1);
}

bool CScoringModel::Write(CStream& stream) const
{
    bool ok = stream.WriteByte(1);
    // The call stands before "&& ok" so that each part is still written after an earlier failure,
    // while the result stays false.
    ok = name.WriteTo(stream) && ok;
    ok = stream.WriteArray(qualifyingPoints) && ok;
    ok = stream.WriteArray(finalPoints) && ok;
    ok = stream.WriteArray(qualifyingPositionExtra) && ok;
    ok = stream.WriteArray(finalBestLapTimeExtra) && ok;
    ok = stream.WriteWord16(dnsPenalty) && ok;
    ok = stream.WriteWord16(dsqPenalty) && ok;
    return ok;
}

bool CScoringModel::Read(CStream& stream)
{
    if (!stream.HasData() || stream.ReadByte() != 1)
        return false;
    name.Clear();
    if (!name.ReadFrom(stream))
        return false;
    // The first table that fails ends the chain, and the tables after it keep their old contents.
    if (!stream.ReadArray(qualifyingPoints, MaxTableEntries) ||
        !stream.ReadArray(finalPoints, MaxTableEntries) ||
        !stream.ReadArray(qualifyingPositionExtra, MaxTableEntries) ||
        !stream.ReadArray(finalBestLapTimeExtra, MaxTableEntries))
        return false;
    unsigned short dns = 0;
    unsigned short dsq = 0;
    if (!stream.ReadWord16(dns))
        return false;
    // Assigned before the second penalty is read, so a stream ending between the two changes
    // dnsPenalty alone.
    dnsPenalty = dns;
    if (!stream.ReadWord16(dsq))
        return false;
    dsqPenalty = dsq;
    return true;
}

// The table is taken by non-const reference because the lookup may grow it: index 50 in the
// default 45-entry final table gives 0 and leaves 51 entries.
unsigned int CScoringModel::Entry(CArray<unsigned int>& table, unsigned int index)
{
    return table.ElementAt(index);
}
