// The race functions that read run types, schedules, results and starting orders, decrypt
// authentication data and load documents. Built into lw_feeds.
#include "common/feeds/CRaceScript.h"

#include "common/base/CCriticalSection.h"
#include "common/base/CFile.h"
#include "common/base/CLogger.h"
#include "common/base/CStream.h"
#include "common/base/CString.h"
#include "common/base/CStringArray.h"
#include "common/crypto/CCipher.h"
#include "common/crypto/CipherFactory.h"
#include "common/crypto/KeyDerivation.h"
#include "common/database/CDataBaseContainer.h"
#include "common/database/CDataBaseHelper.h"
#include "common/database/CDatabases.h"
#include "common/database/CRow.h"
#include "common/database/CRows.h"
#include "common/feeds/CRaceServer.h"
#include "common/feeds/RaceScriptBuiltins.h"
#include "common/feeds/RaceScriptContext.h"
#include "common/feeds/RaceScriptData.h"
#include "common/race/CDriver.h"
#include "common/race/CRaceState.h"
#include "common/web/CWebSession.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>

using namespace racescript;

namespace
{
// Null until SetCompetitorLookup gives it a function; while it is null, findCompetitorFromServer
// finds nobody and writes nothing.
std::atomic<CompetitorLookup> g_competitorLookup{nullptr};

// The three page texts translated in the databases' context, built once on first use.
CCriticalSection g_translationLock;
// Read without the lock on each translation, so it may be true only while g_translations is
// completely filled.
std::atomic<bool> g_translationsBuilt{false};
std::map<std::string, CByteArray> g_translations; // written once under the lock, then only read

// Returns null both for a text outside the prepared ones and for one whose translation came out
// empty; function_translate then asks the "QObject" context instead. The match is on exact bytes:
// "Hello" is looked up here, "hello" falls through.
const CByteArray* FindTranslation(const CString& text)
{
    if (!g_translationsBuilt.load())
    {
        CEnterScope hold(g_translationLock, "translate");
        // Tested again under the lock: two threads may both have seen false above, and the one
        // that waited must not clear and refill a map the first has just finished.
        if (!g_translationsBuilt.load())
        {
            static const char* const kTexts[] = {"Hello", "Registration status",
                                                 "Save changes and register to competition"};
            g_translations.clear();
            for (const char* source : kTexts)
                g_translations[source] = TranslateDatabaseText("CDatabases", source).toByteArray(0);
            // Set last: a thread that sees true skips the lock and searches the map at once, so an
            // earlier store would let it search a half-filled one.
            g_translationsBuilt = true;
        }
    }
    const CByteArray key = text.toByteArray(0);
    const auto found = g_translations.find(std::string(reinterpret_cast<const char*>(key.data), key.count));
    if (found == g_translations.end() || found->second.count == 0)
        return nullptr;
    return &found->second;
}

CString Text(CScript::SFunction& call, int index)
{
    return call.GetParam(index).toString();
}

// The rows of a saved run's table whose type, group and heat equal the three arguments.
bool SelectRun(CDataBaseHelper& helper, CScript::SFunction& call, CRows& rows)
{
    // Only arguments 0 to 2 form the filter. Both callers check their argument count first;
    // loadSo's fourth argument, the dataset name, plays no part in the selection.
    CRow filter;
    filter["type"] = CVariant(Text(call, 0));
    filter["racinggroup"] = CVariant(Text(call, 1));
    filter["heat"] = CVariant(Text(call, 2));
    return helper.Select(filter, rows, CString("AND"));
}

// A stored bytes column; a select may give it as its Base64 text.
CByteArray StoredBytes(CRow& row, const char* column)
{
    CVariant value = row[column];
    value.Convert(CVariant::bytearray);
    return value.toByteArray();
}

// The padding the authentication server writes: a last byte N and N + 1 bytes, each N, to drop.
// The block cipher keeps a final block whose padding fails, so the check is made here.
bool StripAuthenticationPadding(CByteArray& plain)
{
    // Worked example: a 16-byte text ending in 3, 3, 3, 3 has n = 3, loses four bytes and keeps
    // 12. Sixteen bytes of 15 leave an empty text, which still counts as success. An empty input
    // has no last byte to look at and is refused.
    if (plain.count == 0)
        return false;
    const unsigned n = plain.data[plain.count - 1];
    // Must come before the loop: with count 16 and n = 16, the start index count - 1 - n would
    // wrap around to a huge unsigned number.
    if (n + 1 > plain.count)
        return false;
    for (unsigned i = plain.count - 1 - n; i < plain.count; ++i)
        if (plain.data[i] != n)
            return false;
    plain.count -= n + 1;
    return true;
}

// Derives the IV and the key from the same secret and salt in two separate runs, decrypts, then
// checks the padding. When it returns false, plain may already hold decrypted bytes, so a caller
// may use plain only after true.
bool DecryptAuthentication(const CString& secret, const CByteArray& cipherText, CByteArray salt,
                           CByteArray& plain)
{
    const CByteArray password = secret.toByteArray(0);
    CByteArray iv, key;
    CByteArray keySalt = salt;
    if (!DeriveKeyPbkdf2(102, password, salt, 2048, 16, iv) ||
        !DeriveKeyPbkdf2(102, password, keySalt, 4096, 32, key))
        return false;
    std::unique_ptr<CCipher> cipher(CreateCipher(205u));
    // The cast gives null both when no cipher was created and when the one created is not a block
    // cipher, so one test covers both. Only whole 16-byte blocks go on: 32 bytes pass, 40 are
    // refused.
    CBlockCipher* aes = dynamic_cast<CBlockCipher*>(cipher.get());
    if (!aes || cipherText.count == 0 || cipherText.count % 16 != 0)
        return false;
    // A mode that removes nothing: the padding is checked below.
    aes->SetPadding(-1);
    if (!aes->SetKey(key) || !aes->SetIV(iv) || !aes->Decrypt(cipherText, plain))
        return false;
    return StripAuthenticationPadding(plain);
}
} // namespace

// May be called while scripts run, as the pointer is swapped atomically. Passing null takes the
// lookup away again.
void SetCompetitorLookup(CompetitorLookup lookup)
{
    g_competitorLookup.store(lookup);
}

// Only drops the flag; the old texts stay in the map until the next FindTranslation clears and
// rebuilds it, with the translations in force at that moment.
void ResetRaceTranslations()
{
    CEnterScope hold(g_translationLock, "ResetRaceTranslations");
    g_translationsBuilt = false;
}

void CRaceScript::function_loadRaceJson(SFunction& call, CStream& out, bool& handled)
{
    // A null node asks for the help row: as in the other built-ins here, only the usage text is
    // written, handled stays as it was and no argument is read.
    if (!call.node)
        return Usage(
            out,
            "$json = loadRaceJson($runType,$group,$heat); Find and return race result json object of given "
            "runType, group and heat. Used by schedule.script.");
    CDataBaseHelper* helper = CDataBaseContainer::FindTable(CString("results"));
    if (!helper)
        return LogGlobalError(CString("table 'results' not found?"));
    // Both this and a missing table leave handled untouched. A run that is not found, or whose
    // stored state cannot be read, does count as handled and gives an empty result.
    if (call.GetParamCount() != 3)
        return LogGlobalError(CString("loadRaceJson($type,$group,$heat); wrong number of parameters"));
    CRows rows;
    if (SelectRun(*helper, call, rows) && rows.count > 0)
    {
        // With several matching rows the last one is taken, whereas loadSo takes the first. The
        // test for count > 0 above keeps count - 1 from wrapping.
        const CByteArray data = StoredBytes(rows.data[rows.count - 1], "data");
        CStream in(data, 0);
        // The stored run is read into a state of its own, so the live raceState is not touched.
        CRaceState saved;
        if (saved.Read(in))
            WriteBytes(out, saved.toJson(0, true, true, 0));
    }
    handled = true;
}

void CRaceScript::function_loadSo(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(
            out,
            "loadSo($runType,$group,$heat,'dataset'); Load starting order of given runType, group and heat "
            "into 'dataset'.");
    if (call.GetParamCount() != 4)
        return;
    CDataBaseHelper* helper = CDataBaseContainer::FindTable(CString("startingorders"));
    if (!helper)
        return LogGlobalError(CString("table 'startingorders' not found?"));
    CRows rows;
    if (SelectRun(*helper, call, rows) && rows.count > 0)
    {
        CRow& first = rows.data[0];
        CRow header;
        CRows order;
        // The order matters: the column definitions are read first and set as the header, and only
        // then is the row data read into order. If any step fails, no dataset is stored and no
        // count is written.
        if (header.Read(StoredBytes(first, "columns"), false) && order.SetHeader(header) &&
            order.Read(StoredBytes(first, "data")))
        {
            // Counted before the rows are handed over, so the number written does not depend on
            // what StoreDataset does with them.
            const unsigned count = order.GetCount();
            StoreDataset(Text(call, 3), order);
            out.Write(CString::fromUInt(count));
        }
    }
    handled = true;
}

void CRaceScript::function_decryptAuthenticationData(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(
            out,
            "decryptAuthenticationData($cipherText,$salt); Decrypt data sent by authentication server, like "
            "Gripcheck.");
    // Set before the work, so a failed decryption is logged and gives an empty result but still
    // counts as handled.
    handled = true;
    CByteArray cipherText, salt;
    cipherText.SetBase64(Text(call, 0));
    salt.SetBase64(Text(call, 1));
    const CString* secret = CRaceServer::GetSharedSecret();
    CByteArray plain;
    // Without a secret the values cannot be told from a visitor's own: refuse them.
    if (!secret || secret->IsEmpty() || !DecryptAuthentication(*secret, cipherText, salt, plain))
        return LogGlobalError(CString("decryptAuthenticationData failed!"));
    WriteBytes(out, plain);
}

void CRaceScript::function_translate(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "translate('text'); Translate 'text' to selected language.");
    const CString text = Text(call, 0);
    if (const CByteArray* translated = FindTranslation(text))
        WriteBytes(out, *translated);
    else
    {
        const CByteArray source = text.toByteArray(0);
        // TranslateDatabaseText takes a zero-ended string, which a counted byte array need not be.
        // The named copy also keeps c_str() valid during the call.
        const std::string zeroEnded(reinterpret_cast<const char*>(source.data), source.count);
        out.Write(TranslateDatabaseText("QObject", zeroEnded.c_str()));
    }
    handled = true;
}

void CRaceScript::function_raceScheduleToJson(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out,
                     "raceScheduleToJson(); Return json encoded schedule, starting from the selected row.");
    CLogger log("function_raceScheduleToJson");
    CRows& schedule = RemainingSchedule();
    // The rows are shared, so they are locked while being turned into text; the write to out waits
    // until after the unlock and holds nobody up.
    schedule.Lock();
    const CString json = schedule.toJson(true);
    schedule.Unlock();
    out.Write(json);
    handled = true;
}

void CRaceScript::function_runTypesToDataset(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "runTypesToDataset(dataset); Move runType definitions into dataset.");
    if (call.GetParamCount() != 1)
        return;
    const CArray<CRunType> types = RunTypeList().Get();
    CRows rows;
    // The first run type supplies the header, so an empty list has none to give: the dataset is
    // then stored empty and its count written.
    if (types.count)
    {
        rows.SetHeader(types.data[0].toRow(true));
        for (unsigned i = 0; i < types.count; ++i)
            rows.Append(types.data[i].toRow(false));
    }
    const unsigned count = rows.GetCount();
    StoreDataset(Text(call, 0), rows);
    out.Write(CString::fromUInt(count));
    handled = true;
}

void CRaceScript::function_findCompetitorFromServer(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
    {
        out.WriteLine(
            CString(
                "findCompetitorFromServer(email,regId,transponder); Find competitor data from % server based "
                "on given criteria. Return true on success. Values are set to local variables.")
                .Arg(CString(kCompetitorRegistryHost)));
        return;
    }
    handled = true;
    // Serves as both question and answer: three fields go in as criteria, and the variables below
    // are read back from the same object, so values the lookup filled in or changed reach the
    // page.
    CDriver driver;
    driver.email = Text(call, 0);
    driver.regid = Text(call, 1);
    driver.transponder_1 = Text(call, 2);
    // Loaded once into a local, so a SetCompetitorLookup between the test and the call cannot turn
    // the tested pointer into null.
    const CompetitorLookup lookup = g_competitorLookup.load();
    if (!lookup || !lookup(driver))
        return;
    // Without a session the values are dropped, yet "true" is still written because the competitor
    // was found.
    if (CWebSession* session = GetSession())
    {
        session->variables[CString("regid")] = CVariant(driver.regid);
        session->variables[CString("firstname")] = CVariant(driver.firstname);
        session->variables[CString("surname")] = CVariant(driver.surname);
        session->variables[CString("transponder")] = CVariant(driver.transponder_1);
        session->variables[CString("nationality")] = CVariant(driver.nationality);
        session->variables[CString("email")] = CVariant(driver.email);
        session->variables[CString("racingClass")] = CVariant(driver.classname);
        session->variables[CString("number")] = CVariant(driver.number);
    }
    out.Write(CString("true"));
}

void CRaceScript::function_loadFromDocumentRoot(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(
            out, "loadFromDocumentRoot(filename); Return content of loaded file under defined documenRoot.");
    handled = true;
    const CString name = Text(call, 0);
    // Only relative names go on. The colon test turns away drive letters as well as resource paths
    // such as ":/include/x". Each refusal gives an empty result that counts as handled.
    if (name.IsEmpty() || name.Left(1) == CString("/") || name.Left(1) == CString("\\") ||
        name.Find(CString(":")) >= 0)
        return;
    const CStringArray parts = name.Split(CString("/"), true);
    for (unsigned i = 0; i < parts.count; ++i)
        if (parts.data[i] == CString(".."))
            return;
    CString path;
    // UserDocumentPath drops the first part of what it gets, so the prefix is there to be dropped:
    // "documentRoot/pages/a.txt" becomes "pages/a.txt" under the user's documentRoot folder.
    // Without it, "pages" would be lost.
    if (!CMyWebServer::UserDocumentPath(CString("documentRoot/") + name, path))
        return;
    WriteBytes(out, LoadFile(path));
}

void CRaceScript::function_raceStateToDataset(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(
            out,
            "$count = raceStateToDataset(msEpocBaseTime,'dataset')); Move current raceState into 'dataset'. "
            "Add updated records since baseTime. Return number of records.");
    handled = true;
    const unsigned long long base = call.GetParam(0).toUInt64();
    const CString name = Text(call, 1);
    // The comma with void() lets a function without a result write "0" and leave in one statement.
    // No dataset is stored without a name.
    if (name.IsEmpty())
        return out.Write(CString("0")), void();
    // The pointer is used unchecked and relies on the class's rule that race functions are not
    // found without a race state.
    CRows rows = raceState->toRows(base);
    const unsigned count = rows.GetCount();
    StoreDataset(name, rows);
    out.Write(CString::fromUInt(count));
}
