/*
 * Moves an open database to another file without losing the one in use, turns events into log rows
 * and back, and holds the two process-wide hooks for translating texts and showing warnings.
 * OpenDatabase tries the new file on a spare connection, swaps the real connection under its lock,
 * then has the registry initialise the tables. When either of the last two steps fails, it
 * reconnects the previous path if there was one. The destructor withdraws the helpers that the
 * constructor registered while their connections still exist.
 */
#include "common/database/CDatabases.h"

#include "common/base/CByteArray.h"
#include "common/base/CLogger.h"
#include "common/base/CStream.h"
#include "common/database/CDataBaseContainer.h"
#include "common/database/CDataBaseHelper.h"
#include "common/race/CEvent.h"

#include <atomic>

namespace {

// Atomic, so a store on one thread and a load on another do not race. Null, the initial value,
// selects the built-in fallback.
std::atomic<DatabaseTranslator> g_translator{nullptr};
std::atomic<DatabaseMessageBox> g_messageBox{nullptr};

const char* const kContext = "CDatabases";

// Fills "%1" and "%2" in one pass, so that a "%2" inside the first argument stays as it is.
CString FillNumbered(const CString& text, const CString& first, const CString& second)
{
    // With text "%1: %2", first "a%2" and second "b" the result is "a%2: b". A "%" at the end, or
    // before any character but 1 and 2, is copied as it is.
    CString out;
    const int n = text.Length();
    for (int i = 0; i < n; ++i)
    {
        if (text.GetAt(i).Value() == '%' && i + 1 < n)
        {
            const unsigned digit = text.GetAt(i + 1).Value();
            if (digit == '1' || digit == '2')
            {
                out += digit == '1' ? first : second;
                ++i;
                continue;
            }
        }
        out += text.GetAt(i);
    }
    return out;
}

void ShowWarning(const char* title, const CString& text)
{
    const CString caption = TranslateDatabaseText(title);
    // Loaded once into a local, so the pointer tested is also the pointer called.
    if (DatabaseMessageBox show = g_messageBox.load())
        show(caption, text);
    else
        LogGlobalError(caption + ": " + text);
}

} // namespace

void SetDatabaseTranslator(DatabaseTranslator translator)
{
    g_translator.store(translator);
}

void SetDatabaseMessageBox(DatabaseMessageBox messageBox)
{
    g_messageBox.store(messageBox);
}

CString TranslateDatabaseText(const char* text) { return TranslateDatabaseText(kContext, text); }

CString TranslateDatabaseText(const char* context, const char* text)
{
    if (DatabaseTranslator translate = g_translator.load())
        return translate(context, text);
    return CString(text);
}

CDatabases::~CDatabases()
{
    // The registry must never hand out a helper whose connection is gone.
    CDataBaseContainer::Withdraw(&championshipDatabase);
    CDataBaseContainer::Withdraw(&eventDatabase);
    CDataBaseContainer::Withdraw(&rentalDatabase);
    CDataBaseContainer::Withdraw(&competitorDatabase);
}

// The helper gets the address of db, the same address by which the destructor withdraws it.
void CDatabases::Register(CDataBaseSQLite3& db, const char* table, const CRow& columns)
{
    CDataBaseContainer::AddTable(new CDataBaseHelper(&db, CString(table), columns));
}

// The rental database does not count: with only that one closed the result is still true.
bool CDatabases::AreDatabasesConnected()
{
    return competitorDatabase.IsConnected() && eventDatabase.IsConnected() && championshipDatabase.IsConnected();
}

CStringArray CDatabases::CatalogueTexts()
{
    const char* const texts[] = {"Minutes", "Print page ...", "Print content ...", "Not registered", "Edit ...",
                                 "Entrant"};
    CStringArray out;
    for (const char* text : texts)
        out.Append(TranslateDatabaseText(text), 1);
    return out;
}

bool CDatabases::OpenDatabase(const CString& name, const CString& path, CDataBaseSQLite3& db)
{
    CLogger log("OpenDatabase", path);
    if (db.GetConnectionString() == path)
    {
        LogGlobalLine(CString("Do not reopen '%'").Arg(path));
        return false;
    }

    // The new file must open and list its tables before an open one is given up; with none
    // open there is nothing to keep.
    if (db.IsConnected())
    {
        // Lives only in this block, so the probe is gone before db opens the same path.
        CDataBaseSQLite3 probe;
        if (!probe.Connect(name, path, CString(), CString()))
        {
            ShowWarning("Error", FillNumbered(TranslateDatabaseText("Failed to open database %1\nError = %2"), name,
                                              probe.GetLastError()));
            return log.Return(false, probe.GetLastError(), __LINE__);
        }
    }

    const CString previousName = db.GetName();
    const CString previousPath = db.GetConnectionString();
    bool connected;
    CString error;
    {
        // No other thread sees the database closed between the two steps.
        CDataBaseLock hold(&db, "OpenDatabase");
        db.Disconnect();
        connected = db.Connect(name, path, CString(), CString());
        if (!connected)
        {
            // Read before the reconnect below, which uses the same connection and may set an error
            // of its own.
            error = db.GetLastError();
            if (previousPath.IsNotEmpty())
                db.Connect(previousName, previousPath, CString(), CString());
        }
    }
    if (!connected)
    {
        // Shown after the lock's block has ended, so a box waiting for its button does not keep
        // other threads from the database.
        ShowWarning("Error", FillNumbered(TranslateDatabaseText("Failed to open database %1\nError = %2"), name, error));
        return log.Return(false, error, __LINE__);
    }

    if (CDataBaseContainer::Init(db))
        return true;

    // This text has no "%2", hence the empty second argument.
    ShowWarning("Fatal error", FillNumbered(TranslateDatabaseText("Failed to initialize database %1"), name, CString()));
    if (previousPath.IsNotEmpty())
    {
        // Back to the file that worked, so that what is running keeps its tables.
        CDataBaseLock hold(&db, "OpenDatabase");
        db.Disconnect();
        if (!db.Connect(previousName, previousPath, CString(), CString()))
            log.LogError(CString("Failed to reopen '%': %").Arg(previousPath).Arg(db.GetLastError()));
    }
    return log.Return(false);
}

bool WriteEventToRow(const CEvent& event, CRow& row)
{
    CByteArray bytes;
    CStream stream(&bytes, 0);
    if (!event.Write(stream))
        return false;
    // The row is first touched here, after the write succeeded; that keeps it unchanged on
    // failure.
    row["datetime"] = CVariant(static_cast<long long>(event.time));
    row["event"] = CVariant(bytes);
    return true;
}

bool ReadEventFromRow(const CRow& row, CEvent& event)
{
    const int index = row.IndexOf(CString("event"));
    CByteArray bytes;
    // Without an "event" column the bytes stay empty, and Read decides on an empty stream.
    if (index >= 0)
        bytes = row.GetValue(index).toByteArray();
    CStream stream(&bytes, 0);
    return event.Read(stream);
}
