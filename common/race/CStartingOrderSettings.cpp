/*
 * Sets defaults for a competition's layout, saves and loads it, and logs it. Write and Read handle
 * the fields in the same order. The arrays finals and secondChange run in parallel and share a
 * single stored count, so their lengths must agree. Both stream methods call debugSo on the way,
 * before the bytes of these two arrays are handled.
 */
#include "common/race/CStartingOrderSettings.h"

#include "common/base/CLogger.h"
#include "common/base/CStream.h"

namespace {

const unsigned int MaxArrayEntries = 65535;
// The count of finals is stored in one byte.
const unsigned int MaxFinals = 255;

CString YesNo(bool value)
{
    return CString(value ? "Yes" : "No");
}

// A template so that it takes both the integer arrays and the byte arrays. The cast makes a byte
// print as a number: the bytes 34 and 34 give "34 34 ", with a space after the last one too.
template <class A>
CString List(const A& values)
{
    CString text;
    for (unsigned int i = 0; i < values.count; ++i)
        text += CString::fromUInt(static_cast<unsigned int>(values[i])) + " ";
    return text;
}

}  // namespace

CStartingOrderSettings::CStartingOrderSettings()
{
    Clear();
}

void CStartingOrderSettings::Clear()
{
    freePractise = false;
    qualifyUid = 0;
    practise = 34;
    qualify = 34;
    heat = 34;
    qualified = 9999;
    prevHeatAsSO = false;
    finalsAllways = false;
    heats.count = 0;
    preFinals.count = 0;
    // The two defaults pair up by index: the first final has 34 with 6 in secondChange, the second
    // 34 with 0. Both must stay equally long, or Write would refuse a freshly cleared object.
    static const unsigned char defaultFinals[] = {34, 34};
    static const unsigned char defaultSecondChange[] = {6, 0};
    finals = CByteArray(defaultFinals, 2);
    secondChange = CByteArray(defaultSecondChange, 2);
}

bool CStartingOrderSettings::Write(CStream& stream) const
{
    CLogger log("Write");
    // Tested before the first byte goes out, because the one count written further down stands for
    // both arrays: 3 finals with 2 secondChange entries could not be read back.
    if (finals.count != secondChange.count || finals.count > MaxFinals)
        return log.Return(false, CString("finals (%) and secondChange (%) do not fit the stored form")
                                     .Arg(finals.count)
                                     .Arg(secondChange.count),
                          0);
    stream.WriteByte(freePractise ? 1 : 0);
    stream.WriteWord32(qualifyUid);
    stream.WriteWord32(practise);
    stream.WriteWord32(qualify);
    stream.WriteWord32(heat);
    stream.WriteWord32(qualified);
    stream.WriteByte(prevHeatAsSO ? 1 : 0);
    stream.WriteByte(finalsAllways ? 1 : 0);
    stream.WriteArray(heats);
    stream.WriteArray(preFinals);
    stream.WriteByte(static_cast<unsigned char>(finals.count));
    debugSo();
    bool ok = stream.WriteBytes(finals, 0);
    // The second array is written even if the first one failed; either failure makes the result
    // false.
    ok = stream.WriteBytes(secondChange, 0) && ok;
    return ok;
}

bool CStartingOrderSettings::Read(CStream& stream)
{
    CLogger log("Read");
    if (!stream.HasData())
        return false;
    // Both arrays are emptied first, so a return before they are read leaves them equally long and
    // without old entries. The other fields are overwritten as they are read and are not restored
    // on failure.
    finals.count = 0;
    secondChange.count = 0;
    // Only a stored 1 counts as true; a 2 would read as false.
    freePractise = stream.ReadByte() == 1;
    qualifyUid = stream.ReadWord32();
    practise = stream.ReadWord32();
    qualify = stream.ReadWord32();
    heat = stream.ReadWord32();
    qualified = stream.ReadWord32();
    prevHeatAsSO = stream.ReadByte() == 1;
    finalsAllways = stream.ReadByte() == 1;
    if (!stream.ReadArray(heats, MaxArrayEntries) || !stream.ReadArray(preFinals, MaxArrayEntries))
        return false;
    unsigned int count = stream.ReadByte();
    // At this point finals and secondChange are still empty, so the log shows these two lists
    // blank whatever the stream holds.
    debugSo();
    // ReadBytes(0) would take everything left.
    if (count == 0)
        return false;
    // The same count serves both arrays: with a count of 2, the next two bytes are the finals and
    // the two after them secondChange.
    finals = stream.ReadBytes(count);
    secondChange = stream.ReadBytes(count);
    // With a count above zero, an empty array means that its bytes could not be read.
    return finals.count != 0 && secondChange.count != 0;
}

// Logs the fields without changing them. The result is true in every case and says nothing about
// whether the settings are valid.
bool CStartingOrderSettings::debugSo() const
{
    CLogger log("debugSo");
    log.Log(CString("free practise: %").Arg(YesNo(freePractise)));
    log.Log(CString("practise    : %").Arg(practise));
    log.Log(CString("qualify     : %").Arg(qualify));
    log.Log(CString("heat        : %").Arg(heat));
    log.Log(CString("qualified   : %").Arg(qualified));
    log.Log(CString("prevHeatAsSO  : %").Arg(YesNo(prevHeatAsSO)));
    log.Log(CString("finalsAllways : %").Arg(YesNo(finalsAllways)));
    log.Log(CString("finals      : %").Arg(List(finals)));
    log.Log(CString("secondChange: %").Arg(List(secondChange)));
    log.Log(CString("qualifyUid  : %").Arg(qualifyUid));
    log.Log(CString("heats       : %").Arg(List(heats)));
    log.Log(CString("preFinals   : %").Arg(List(preFinals)));
    return true;
}
