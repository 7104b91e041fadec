#pragma once

#include "common/base/CString.h"

class CByteArray;
class CRow;
class CStream;
class CStringArray;

// A competitor: identity, licences, names, team, equipment, registration data and run groups.
// Value type held in every CEvent and CLapRecord; no lock, one thread at a time per copy.
class CDriver {
public:
    CDriver();
    // Field for field; assignment goes through the stream form, so a source without data
    // assigns a cleared competitor.
    CDriver(const CDriver& other) = default;
    CDriver& operator=(const CDriver& other);

    // Empties every field, identifiers included, so that a reused record (a queue slot,
    // an event read into an old object) never keeps an earlier competitor's uid.
    void Clear();
    // Empties every field except uid, comp_license and entrant_license: for callers that
    // refill a known competitor from elsewhere (the registry lookup).
    void ClearKeepingIdentity();

    bool HasData() const;
    bool IsEmpty() const { return !HasData(); }
    bool IsDataSource4or5() const { return datasource == 4 || datasource == 5; }

    bool operator==(const CDriver& other) const;
    bool operator!=(const CDriver& other) const { return !(*this == other); }

    int GetId() const;
    CString GetKey() const;
    CString GetConstructor(int kind) const;
    CString GetDisplayName() const;
    CString GetName(bool firstNameFirst) const;
    CString GetShortName() const;
    void SetName(const CString& fullName, bool firstNameFirst);

    // The 31-entry list: datasource as decimal text, then the 30 texts in field order.
    void toStringArray(CStringArray& list) const;
    bool fromStringArray(const CStringArray& list);

    // One byte 0 when HasData is false, else one byte 1 and the string list.
    bool Write(CStream& stream) const;
    bool Read(CStream& stream);

    // A transponder column's value is the decoders' code, matched with a passing as a decimal
    // number: only digits (at most 20) or nothing. Letters or signs would never match.
    static bool IsTransponderColumn(const CString& columnName);
    static bool IsTransponderCode(const CString& text);

    // Row form, by the participant tables' column names (built into lw_database). fromRow is
    // false, logged, for a row without "uid"; basicOnly leaves fee, registration and equipment
    // fields empty.
    CRow toRow() const;
    bool fromRow(CRow& row, bool basicOnly);
    // Fills regid ("user_id"), email, firstname ("first"), surname ("last"), nationality,
    // class, number and transponder_1 ("transponder") from one answer of the competitor
    // registry; an absent key or a null empties its field, the other fields stay. False, the
    // competitor unchanged, when the bytes are not JSON; else whether regid is set. Built into
    // lw_database.
    bool FromJson(const CByteArray& json);

    // The competitor registry over HTTPS (built into lw_feeds, which holds the HTTP client).
    // LoadFromServer looks the competitor up by email and regid, or by transponder_1 when
    // both are empty, and fills it from the answer: true when the answer named a regid.
    // SaveToServer sends the registry fields; true when the registry confirmed, else the
    // registry's answer, when there was one, in message.
    bool LoadFromServer();
    bool SaveToServer(CString& message);
    // The registry's base URL (scheme and host), account name and password, handed over by
    // the program at start.
    static void SetRegistrySettings(const CString& baseUrl, const CString& account,
                                    const CString& password);

    unsigned int datasource;  // 0: no known source
    CString uid;
    CString regid;
    CString transponder_1;
    CString transponder_2;
    CString idcard;
    CString comp_license;
    CString entrant_license;
    CString number;
    CString firstname;
    CString surname;
    CString nationality;
    CString birdthday;
    CString club;
    CString team;
    CString chassis;
    CString engine;
    CString email;
    CString fee;
    CString registered;
    CString briefing;
    CString regdate;
    CString visitcount;
    CString information;
    CString classname;  // row and list key "class"
    CString qualify;
    CString heat;
    CString racinggroup;
    CString idtyres;
    CString idchassis;
    CString idengines;

    static const unsigned int TextCount = 30;
    // The texts in field order (list entries 1 to 30).
    static CString CDriver::* const s_texts[TextCount];
};
