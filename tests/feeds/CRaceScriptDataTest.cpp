// The race functions that read saved runs, starting orders, run types and the schedule, decrypt
// the authentication server's values, translate and look competitors up: cipher texts made by
// python3-cryptography, JSON read by jq and Python, saved runs in a database made with the schema.

#include "common/base/CStream.h"
#include "common/database/CDataBaseContainer.h"
#include "common/database/CDataBaseHelper.h"
#include "common/database/CDatabases.h"
#include "common/database/CRow.h"
#include "common/database/CRows.h"
#include "common/feeds/CRaceScript.h"
#include "common/feeds/CRaceServer.h"
#include "common/feeds/RaceScriptContext.h"
#include "common/feeds/RaceScriptData.h"
#include "common/race/CDriver.h"
#include "common/race/CEvent.h"
#include "common/race/CRaceState.h"
#include "common/race/CRunType.h"
#include "common/web/CWebSession.h"
#include "tests/base/LogCapture.h"
#include "tests/base/TestBytes.h"
#include "tests/script/ScriptRun.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace
{
const char kTrickyName[] = "O\"Brien <b>";
const char kSecret[] = "s\xC3\xA4kret shared";

std::string Str(const CString& text)
{
    return text.c_str();
}

class CScratchFile
{
public:
    explicit CScratchFile(const std::string& content)
    {
        char name[] = "/tmp/racedataXXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0)
        {
            if (write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()))
                path = name;
            close(fd);
        }
    }
    ~CScratchFile()
    {
        if (!path.empty())
            unlink(path.c_str());
    }
    std::string path;
};

// "OK n": Python read the document and found the tricky name n times among its strings.
std::string PythonReading(const std::string& json)
{
    CScratchFile file(json);
    CScratchFile program("import json,sys\n"
                         "d=json.load(open(sys.argv[1],encoding='utf-8'))\n"
                         "n=[0]\n"
                         "def walk(v):\n"
                         "  if isinstance(v,dict): [walk(x) for x in v.values()]\n"
                         "  elif isinstance(v,list): [walk(x) for x in v]\n"
                         "  elif v=='O\"Brien <b>': n[0]+=1\n"
                         "walk(d)\n"
                         "print('OK',n[0],end='')\n");
    return CommandOutput("/usr/bin/python3 " + program.path + " " + file.path + " 2>&1");
}

bool JqAccepts(const std::string& json)
{
    CScratchFile file(json);
    return system(("jq -e . " + file.path + " >/dev/null 2>&1").c_str()) == 0;
}

// Base64 of the cipher text that the authentication server would send: PBKDF2-HMAC-SHA256 IV
// (2048 rounds, 16 bytes) and key (4096 rounds, 32 bytes), AES-256-CBC, then k bytes of k - 1.
std::string PeerEncrypt(const std::string& secret, const std::string& saltB64, const std::string& plain,
                        unsigned extraBlocks)
{
    CScratchFile program(
        "import sys,base64\n"
        "from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC\n"
        "from cryptography.hazmat.primitives import hashes\n"
        "from cryptography.hazmat.primitives.ciphers import Cipher,algorithms,modes\n"
        "pw=open(sys.argv[1],'rb').read(); salt=base64.b64decode(sys.argv[2])\n"
        "plain=open(sys.argv[3],'rb').read(); extra=int(sys.argv[4])\n"
        "iv=PBKDF2HMAC(hashes.SHA256(),16,salt,2048).derive(pw)\n"
        "key=PBKDF2HMAC(hashes.SHA256(),32,salt,4096).derive(pw)\n"
        "k=16-len(plain)%16+16*extra\n"
        "e=Cipher(algorithms.AES(key),modes.CBC(iv)).encryptor()\n"
        "print(base64.b64encode(e.update(plain+bytes([k-1])*k)+e.finalize()).decode(),end='')\n");
    CScratchFile pw(secret), text(plain);
    return CommandOutput("/usr/bin/python3 " + program.path + " " + pw.path + " " + saltB64 + " " +
                         text.path + " " + std::to_string(extraBlocks) + " 2>&1");
}

bool FoundDriver(CDriver& driver)
{
    if (Str(driver.email) != "kim@example.org")
        return false;
    driver.regid = "R-77";
    driver.firstname = kTrickyName;
    driver.surname = "Lee";
    driver.transponder_1 = "4242";
    driver.nationality = "FIN";
    driver.classname = "Junior";
    driver.number = "12";
    return true;
}

CString Shout(const char* context, const char* text)
{
    return CString((std::string(context) + ":" + text).c_str());
}

class CRaceScriptDataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        script.SetSession(&session);
        char pattern[] = "/tmp/lw_racedata_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        const char* old = getenv("HOME");
        oldHome = old ? old : "";
        setenv("HOME", folder.c_str(), 1);
    }

    void TearDown() override
    {
        server.reset();
        SetCompetitorLookup(nullptr);
        SetDatabaseTranslator(nullptr);
        ResetRaceTranslations();
        RunTypeList().Set(CArray<CRunType>());
        databases.reset();
        CDataBaseContainer::Clear();
        setenv("HOME", oldHome.c_str(), 1);
        CommandOutput("rm -rf '" + folder + "'");
    }

    void StartServer(const char* secret)
    {
        server.reset(new CRaceServer(&state, CString(":"), CString("smtp.example"),
                                     CString("https://auth.example"), CString(secret), 0));
    }

    void OpenEvents()
    {
        CDataBaseContainer::Clear();
        databases.reset(new CDatabases);
        ASSERT_TRUE(
            CDatabases::OpenDatabase("results", (folder + "/event.db").c_str(), databases->eventDatabase));
    }

    SScriptRun Run(const std::string& text) { return RunText(script, text); }

    void SetText(const char* name, const std::string& value)
    {
        SetVariable(script.GetVariables(), name, value);
    }

    // A saved run whose one kart has the given surname.
    CByteArray SavedRun(const char* surname)
    {
        CRaceState saved;
        saved.runType.name = "Heat";
        saved.handleEvent(CEvent(CEvent::RunStart, 1700000001000ULL, 0));
        CEvent pass(CEvent::Passing, 1700000010000ULL, 0);
        pass.passing.transponder = 5;
        pass.competitor.datasource = 1;
        pass.competitor.uid = "5";
        pass.competitor.number = "5";
        pass.competitor.transponder_1 = "5";
        pass.competitor.firstname = kTrickyName;
        pass.competitor.surname = surname;
        saved.handleEvent(pass);
        return saved.toByteArray(0, false);
    }

    std::string folder;
    std::string oldHome;
    CRaceState state;
    CWebSession session{CString("datasession")};
    CString email{"smtp.example.org"};
    CString authentication{"auth.example.org"};
    CRaceScript script{nullptr, &state, &email, &authentication};
    std::unique_ptr<CRaceServer> server;
    std::unique_ptr<CDatabases> databases;
};

// ---- Authentication data ----

TEST_F(CRaceScriptDataTest, DecryptsWhatTheAuthenticationServerEncrypts)
{
    StartServer(kSecret);
    const char* salt = "c2FsdHNhbHQxMjM0NQ==";
    const struct
    {
        std::string plain;
        unsigned extraBlocks;
    } cases[] = {
        {"", 0},
        {"email=kim@example.org&regid=R-77", 0},
        {"fifteen bytes!!", 0},
        {"sixteen bytes!!!", 0},
        {std::string("first=") + kTrickyName + "&nat=FI\xC3\x96", 1},
    };
    for (const auto& c : cases)
    {
        const std::string cipher = PeerEncrypt(kSecret, salt, c.plain, c.extraBlocks);
        ASSERT_FALSE(cipher.empty());
        SetText("c", cipher);
        SetText("s", salt);
        const SScriptRun run = Run("decryptAuthenticationData($c,$s);");
        ASSERT_TRUE(run.ok) << c.plain;
        EXPECT_EQ(run.out, c.plain);
    }
}

TEST_F(CRaceScriptDataTest, AWrongOrMissingSecretWritesNothingAndLogsTheFailure)
{
    const char* salt = "c2FsdHNhbHQxMjM0NQ==";
    const std::string cipher = PeerEncrypt(kSecret, salt, "regid=R-77&first=Kim", 0);
    const char* secrets[] = {"another secret", ""};
    for (const char* secret : secrets)
    {
        StartServer(secret);
        CLogCapture log;
        SetText("c", cipher);
        SetText("s", salt);
        const SScriptRun run = Run("decryptAuthenticationData($c,$s);");
        ASSERT_TRUE(run.ok) << secret;
        EXPECT_EQ(run.out, "") << secret;
        EXPECT_TRUE(CLogCapture::Contains("decryptAuthenticationData failed!")) << secret;
        EXPECT_FALSE(CLogCapture::Contains(kSecret));
        server.reset();
    }
}

// ---- Translations ----

TEST_F(CRaceScriptDataTest, TranslateUsesTheDatabasesContextForItsTableAndTheDefaultOtherwise)
{
    const struct
    {
        bool hook;
        const char* text;
        const char* expected;
    } cases[] = {
        {false, "Hello", "Hello"},
        {false, "Unknown words", "Unknown words"},
        {true, "Hello", "CDatabases:Hello"},
        {true, "Registration status", "CDatabases:Registration status"},
        {true, "Unknown words", "QObject:Unknown words"},
    };
    for (const auto& c : cases)
    {
        SetDatabaseTranslator(c.hook ? &Shout : nullptr);
        ResetRaceTranslations();
        SetText("t", c.text);
        const SScriptRun run = Run("translate($t);");
        ASSERT_TRUE(run.ok) << c.text;
        EXPECT_EQ(run.out, c.expected);
    }
}

// ---- Competitor registry ----

TEST_F(CRaceScriptDataTest, FindCompetitorFromServerSetsTheEightVariablesOnlyWhenFound)
{
    SScriptRun run = Run("findCompetitorFromServer('kim@example.org','','');");
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.out, "") << "no lookup installed";
    EXPECT_EQ(session.variables.Find(CString("regid")), nullptr);

    SetCompetitorLookup(&FoundDriver);
    run = Run("findCompetitorFromServer('nobody@example.org','','');");
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(session.variables.Find(CString("regid")), nullptr);

    run = Run("findCompetitorFromServer('kim@example.org','','');");
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.out, "true");
    const struct
    {
        const char* name;
        const char* value;
    } expected[] = {{"regid", "R-77"},         {"firstname", kTrickyName},
                    {"surname", "Lee"},        {"transponder", "4242"},
                    {"nationality", "FIN"},    {"email", "kim@example.org"},
                    {"racingClass", "Junior"}, {"number", "12"}};
    for (const auto& e : expected)
    {
        const CVariant* value = session.variables.Find(CString(e.name));
        ASSERT_NE(value, nullptr) << e.name;
        EXPECT_EQ(Str(value->toString()), e.value) << e.name;
    }
}

// ---- Run types and schedule ----

TEST_F(CRaceScriptDataTest, RunTypesBecomeADatasetAndTheScheduleValidJson)
{
    CArray<CRunType> types;
    for (int i = 0; i < 5; ++i)
    {
        CRunType type;
        type.name = i == 2 ? CString(kTrickyName) : CString::fromInt(i);
        types.Append(type, 1);
    }
    RunTypeList().Set(types);
    SScriptRun run = Run("runTypesToDataset('rt');");
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.out, "5");
    CRows* stored = session.datasets.Find(CString("rt"));
    ASSERT_NE(stored, nullptr);
    ASSERT_EQ(stored->GetCount(), 5u);
    const std::string json = Str(stored->toJson(true));
    EXPECT_TRUE(JqAccepts(json)) << json;
    EXPECT_EQ(PythonReading(json), "OK 1");

    CRows& schedule = RemainingSchedule();
    schedule.Lock();
    CRow header;
    header["name"] = CVariant(CString());
    schedule.SetHeader(header);
    schedule.RemoveAll();
    CRow row = header;
    row["name"] = CVariant(CString(kTrickyName));
    schedule.Append(row);
    schedule.Unlock();
    run = Run("raceScheduleToJson();");
    ASSERT_TRUE(run.ok);
    EXPECT_TRUE(JqAccepts(run.out)) << run.out;
    EXPECT_EQ(PythonReading(run.out), "OK 1");
    schedule.Lock();
    schedule.RemoveAll();
    schedule.Unlock();
}

// ---- Saved runs and starting orders ----

TEST_F(CRaceScriptDataTest, MissingTablesAreLoggedAndLeaveTheCallUnhandled)
{
    CDataBaseContainer::Clear();
    const struct
    {
        const char* call;
        const char* line;
    } cases[] = {
        {"loadRaceJson('1','A','1');", "table 'results' not found?"},
        {"loadSo('1','A','1','so');", "table 'startingorders' not found?"},
    };
    for (const auto& c : cases)
    {
        CLogCapture log;
        const SScriptRun run = Run(c.call);
        EXPECT_TRUE(run.HasErrorContaining("failed")) << c.call;
        EXPECT_TRUE(CLogCapture::Contains(c.line)) << c.call;
    }
}

TEST_F(CRaceScriptDataTest, LoadRaceJsonTakesTheLastSaveAndLoadSoTheFirst)
{
    OpenEvents();
    CDataBaseHelper* results = CDataBaseContainer::FindTable(CString("results"));
    CDataBaseHelper* orders = CDataBaseContainer::FindTable(CString("startingorders"));
    ASSERT_NE(results, nullptr);
    ASSERT_NE(orders, nullptr);
    const char* surnames[] = {"Earlier", "Later"};
    for (const char* surname : surnames)
    {
        CRow row = results->GetColumns();
        row["type"] = CVariant(CString("2"));
        row["racinggroup"] = CVariant(CString("A"));
        row["heat"] = CVariant(CString("1"));
        row["data"] = CVariant(SavedRun(surname));
        ASSERT_TRUE(results->Insert(row)) << Str(results->GetLastError());

        CRow soHeader;
        soHeader["number"] = CVariant(CString());
        soHeader["name"] = CVariant(CString());
        CRows so(soHeader);
        CRow entry = soHeader;
        entry["number"] = CVariant(CString("5"));
        entry["name"] = CVariant(CString(surname));
        so.Append(entry);
        if (surname == surnames[0])
            so.Append(entry);
        CRow order = orders->GetColumns();
        order["type"] = CVariant(CString("2"));
        order["racinggroup"] = CVariant(CString("A"));
        order["heat"] = CVariant(CString("1"));
        CByteArray columns;
        CStream columnsOut(&columns, 0);
        ASSERT_TRUE(soHeader.Write(columnsOut, false));
        order["columns"] = CVariant(columns);
        order["data"] = CVariant(so.toByteArray());
        ASSERT_TRUE(orders->Insert(order)) << Str(orders->GetLastError());
    }

    SScriptRun run = Run("loadRaceJson('2','A','1');");
    ASSERT_TRUE(run.ok);
    EXPECT_NE(run.out.find("Later"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Earlier"), std::string::npos);
    EXPECT_TRUE(JqAccepts(run.out)) << run.out;
    EXPECT_EQ(PythonReading(run.out).substr(0, 3), "OK ");
    EXPECT_NE(PythonReading(run.out), "OK 0");

    run = Run("loadSo('2','A','1','so');");
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.out, "2");
    CRows* so = session.datasets.Find(CString("so"));
    ASSERT_NE(so, nullptr);
    ASSERT_EQ(so->GetCount(), 2u);
    EXPECT_EQ(Str(so->data[0]["name"].toString()), "Earlier");

    const SScriptRun none = Run("loadRaceJson('2','B','1');");
    ASSERT_TRUE(none.ok);
    EXPECT_EQ(none.out, "");

    CLogCapture log;
    const SScriptRun wrong = Run("loadRaceJson('2','A');");
    EXPECT_TRUE(wrong.HasErrorContaining("Extermal function 'loadRaceJson' failed"));
    EXPECT_TRUE(CLogCapture::Contains("loadRaceJson($type,$group,$heat); wrong number of parameters"));
}

// ---- User documents ----

TEST_F(CRaceScriptDataTest, LoadFromDocumentRootReadsOnlyBelowTheUserDocumentRoot)
{
    CommandOutput("mkdir -p '" + folder + "/lapwright/documentRoot/sub' && printf 'inside' > '" + folder +
                  "/lapwright/documentRoot/sub/a.txt' && printf 'outside' > '" + folder +
                  "/lapwright/b.txt'");
    const struct
    {
        const char* name;
        const char* expected;
    } cases[] = {
        {"sub/a.txt", "inside"}, {"../b.txt", ""},        {"sub/../../b.txt", ""},
        {"/etc/hostname", ""},   {"sub/missing.txt", ""}, {"", ""},
    };
    for (const auto& c : cases)
    {
        SetText("f", c.name);
        const SScriptRun run = Run("loadFromDocumentRoot($f);");
        ASSERT_TRUE(run.ok) << c.name;
        EXPECT_EQ(run.out, c.expected) << c.name;
    }
    EXPECT_EQ(CommandOutput("test -d '" + folder + "/lapwright/documentRoot/sub/missing' && echo made"), "");
}
} // namespace

namespace
{
TEST_F(CRaceScriptDataTest, RaceStateToDatasetStoresTheRecordsUnderANameOnly)
{
    state.handleEvent(CEvent(CEvent::RunStart, 0, 0));
    for (unsigned long long transponder = 1; transponder <= 3; ++transponder)
    {
        CEvent pass(CEvent::Passing, 0, 0);
        pass.passing.transponder = transponder;
        pass.competitor.datasource = 1;
        pass.competitor.uid = CString::fromUInt64(transponder);
        pass.competitor.number = CString::fromUInt64(transponder);
        pass.competitor.transponder_1 = CString::fromUInt64(transponder);
        state.handleEvent(pass);
    }
    const unsigned records = state.GetLapRecordCount();
    ASSERT_EQ(records, 3u);
    const struct
    {
        const char* call;
        std::string out;
        const char* dataset;
    } cases[] = {
        {"raceStateToDataset(0,'rs');", std::to_string(records), "rs"},
        {"raceStateToDataset(0,'');", "0", nullptr},
    };
    for (const auto& c : cases)
    {
        const SScriptRun run = Run(c.call);
        ASSERT_TRUE(run.ok) << c.call;
        EXPECT_EQ(run.out, c.out) << c.call;
        if (c.dataset)
        {
            CRows* stored = session.datasets.Find(CString(c.dataset));
            ASSERT_NE(stored, nullptr);
            EXPECT_EQ(stored->GetCount(), records);
        }
    }
    EXPECT_EQ(session.datasets.Find(CString("")), nullptr);
}

TEST_F(CRaceScriptDataTest, RunTypesToDatasetWantsExactlyOneName)
{
    const SScriptRun run = Run("runTypesToDataset('a','b');");
    EXPECT_TRUE(run.HasErrorContaining("Extermal function 'runTypesToDataset' failed"));
    EXPECT_EQ(session.datasets.Find(CString("a")), nullptr);
}
} // namespace
