/*
 * Keeps a competitor as one number and a table of texts, and converts it to and from a flat string
 * list. The table s_texts drives clearing, copying, listing and reading back, so these agree on
 * the fields and their order. Write puts a marker byte before the list and Read undoes it;
 * assignment takes that same path unless a direct copy would give an equal result. HasData decides
 * whether anything beyond the marker is written. The other methods derive ids, keys and names from
 * the fields.
 */
#include "common/race/CDriver.h"

#include "common/base/CStream.h"
#include "common/base/CStringArray.h"

// The order here is the order in the stream: toStringArray puts datasource first, so uid is list
// entry 1 and idengines entry 30. Moving an entry would make Read put the texts of already written
// streams into the wrong fields.
CString CDriver::* const CDriver::s_texts[CDriver::TextCount] = {
    &CDriver::uid,         &CDriver::regid,         &CDriver::transponder_1,   &CDriver::transponder_2,
    &CDriver::idcard,      &CDriver::comp_license,  &CDriver::entrant_license, &CDriver::number,
    &CDriver::firstname,   &CDriver::surname,       &CDriver::nationality,     &CDriver::birdthday,
    &CDriver::club,        &CDriver::team,          &CDriver::chassis,         &CDriver::engine,
    &CDriver::email,       &CDriver::fee,           &CDriver::registered,      &CDriver::briefing,
    &CDriver::regdate,     &CDriver::visitcount,    &CDriver::information,     &CDriver::classname,
    &CDriver::qualify,     &CDriver::heat,          &CDriver::racinggroup,     &CDriver::idtyres,
    &CDriver::idchassis,   &CDriver::idengines,
};

CDriver::CDriver() : datasource(0) {}

namespace
{

// Whether the stream form gives the text back as it is: a short text of ASCII characters
// other than the null character goes out and comes back character for character.
bool ComesBackAsItIs(const CString& text)
{
    const int n = text.Length();
    if (n > 255)
        return false;
    for (int i = 0; i < n; ++i)
    {
        const unsigned int c = text.GetAt(i).Value();
        if (c == 0 || c >= 0x80)
            return false;
    }
    return true;
}

} // namespace

CDriver& CDriver::operator=(const CDriver& other)
{
    if (this == &other)
        return *this;
    // A competitor with data whose texts all come back from the stream form as they are is
    // taken field for field: what the stream form would give, without writing and reading it.
    if (other.HasData())
    {
        bool asItIs = true;
        for (CString CDriver::*text : s_texts)
            if (!ComesBackAsItIs(other.*text))
            {
                asItIs = false;
                break;
            }
        if (asItIs)
        {
            datasource = other.datasource;
            for (CString CDriver::*text : s_texts)
                this->*text = other.*text;
            return *this;
        }
    }
    CStream stream;
    other.Write(stream);
    // Back to the start, or Read would begin behind the bytes just written.
    stream.Seek(0);
    Read(stream);
    return *this;
}

void CDriver::Clear()
{
    datasource = 0;
    for (unsigned int i = 0; i < TextCount; ++i)
        (this->*s_texts[i]).Clear();
}

void CDriver::ClearKeepingIdentity()
{
    // Copies, not references, since Clear empties the fields themselves.
    CString keptUid = uid;
    CString keptComp = comp_license;
    CString keptEntrant = entrant_license;
    Clear();
    uid = keptUid;
    comp_license = keptComp;
    entrant_license = keptEntrant;
}

// uid, datasource, team and classname do not count here. A competitor with only those is written
// as the single byte 0, and what is assigned or read from it comes out cleared.
bool CDriver::HasData() const
{
    return regid.IsNotEmpty() || transponder_1.IsNotEmpty() || transponder_2.IsNotEmpty() ||
           idcard.IsNotEmpty() || number.IsNotEmpty() || firstname.IsNotEmpty() ||
           surname.IsNotEmpty();
}

bool CDriver::operator==(const CDriver& other) const
{
    // With the same known source and a uid on this side, the uid alone decides: two records of uid
    // "57" are equal even if their names differ. Otherwise the seven fields below must all match.
    if (datasource == other.datasource && datasource != 0 && uid.IsNotEmpty())
        return uid == other.uid;
    return firstname == other.firstname && surname == other.surname && number == other.number &&
           transponder_1 == other.transponder_1 && transponder_2 == other.transponder_2 &&
           classname == other.classname && racinggroup == other.racinggroup;
}

int CDriver::GetId() const
{
    // Unsigned arithmetic: a huge uid wraps instead of overflowing a signed value.
    if (datasource >= 1 && datasource <= 4)
        return static_cast<int>(datasource * 100000u + uid.toUInt());
    return static_cast<int>(transponder_1.toUInt());
}

CString CDriver::GetKey() const
{
    // Source 2 with uid "57" gives "2|57".
    return CString("%|%").Arg(datasource).Arg(uid);
}

CString CDriver::GetConstructor(int kind) const
{
    switch (kind) {
    case 0: return chassis;
    case 1: return engine;
    case 2: return team;
    default: return CString();
    }
}

// Number "7", surname "Miller" and first name "Anna" give "#7, Miller Anna"; without the surname
// it is "#7, Anna", as the comma then stands before the first name.
CString CDriver::GetDisplayName() const
{
    CString text;
    if (number.IsNotEmpty()) {
        text = "#";
        text += number;
    }
    bool surnameAdded = false;
    if (surname.IsNotEmpty()) {
        text.AppendSeparator(", ");
        text += surname;
        surnameAdded = true;
    }
    if (firstname.IsNotEmpty()) {
        if (surnameAdded)
            text += " ";
        else
            text.AppendSeparator(", ");
        text += firstname;
    }
    return text;
}

CString CDriver::GetName(bool firstNameFirst) const
{
    CString name = firstNameFirst ? firstname.Trim() + " " + surname.Trim()
                                  : surname.Trim() + " " + firstname.Trim();
    // Trimmed again because an empty part leaves the joining space at one end. When both parts are
    // blank nothing remains, and the team stands in.
    name = name.Trim();
    if (name.IsEmpty())
        return team;
    return name;
}

CString CDriver::GetShortName() const
{
    if (surname.IsNotEmpty())
        return surname.Left(3).toUpper();
    if (firstname.IsNotEmpty())
        return firstname.Left(3).toUpper();
    return team.Left(3).toUpper();
}

// The first word goes to one field and all the others to the other: "Miller Anna Maria" with
// firstNameFirst false gives surname "Miller" and firstname "Anna Maria". A blank name leaves both
// empty. fullName must not refer to this object's own firstname or surname, which are emptied
// before it is split.
void CDriver::SetName(const CString& fullName, bool firstNameFirst)
{
    firstname.Clear();
    surname.Clear();
    CStringArray pieces(0);
    CStringArray all = fullName.Split(" ", false);
    // Two spaces in a row give an empty piece, which would otherwise count as a word and could end
    // up as the first name.
    for (unsigned int i = 0; i < all.count; ++i)
        if (all[i].IsNotEmpty())
            pieces.Append(all[i], 1);
    if (pieces.count == 0)
        return;
    CString& first = firstNameFirst ? firstname : surname;
    CString& rest = firstNameFirst ? surname : firstname;
    if (pieces.count == 1) {
        first = pieces[0];
        return;
    }
    first = pieces[0].Trim();
    CString others;
    for (unsigned int i = 1; i < pieces.count; ++i) {
        others.AppendSeparator(" ");
        others += pieces[i];
    }
    rest = others.Trim();
}

void CDriver::toStringArray(CStringArray& list) const
{
    list.Clear(false);
    list.Append(CString::fromUInt(datasource), 1);
    for (unsigned int i = 0; i < TextCount; ++i)
        list.Append(this->*s_texts[i], 1);
}

bool CDriver::fromStringArray(const CStringArray& list)
{
    Clear();
    // A list of any other length is refused before a field is set, so the competitor stays cleared
    // rather than partly filled.
    if (list.count != TextCount + 1)
        return false;
    datasource = static_cast<unsigned int>(list[0].toInt64());
    for (unsigned int i = 0; i < TextCount; ++i)
        this->*s_texts[i] = list[i + 1];
    return true;
}

bool CDriver::Write(CStream& stream) const
{
    if (!HasData())
        return stream.WriteByte(0);
    stream.WriteByte(1);
    CStringArray list(0);
    toStringArray(list);
    return list.WriteTo(stream);
}

bool CDriver::Read(CStream& stream)
{
    Clear();
    // The marker 0 is a valid result: it gives a cleared competitor and true, so callers tell it
    // from a filled one by HasData, not by the return value.
    if (stream.ReadByte() == 0)
        return true;
    CStringArray list(0);
    if (!list.ReadFrom(stream) || list.count == 0)
        return false;
    return fromStringArray(list);
}

bool CDriver::IsTransponderColumn(const CString& columnName)
{
    return columnName == CString("transponder_1") || columnName == CString("transponder_2");
}

// The empty text passes, as the loop then has nothing to refuse; "12a" and "+12" fail.
bool CDriver::IsTransponderCode(const CString& text)
{
    const int n = text.Length();
    if (n > 20)
        return false;
    for (int i = 0; i < n; ++i)
    {
        const CChar c = text.GetAt(i);
        if (c < CChar('0') || c > CChar('9'))
            return false;
    }
    return true;
}
