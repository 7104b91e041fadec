/*
 * Keeps the list of table helpers and runs operations over it under the list's lock.
 * LoadConfiguration connects the database first, then registers the configured tables and after
 * them the stored ones; building each helper already runs its Init, which can create or rebuild
 * the table. Helpers point to their database without owning it, so they have to be deleted before
 * it.
 */
#include "common/database/CDataBaseContainer.h"

#include "common/base/CList.h"
#include "common/base/CLogger.h"
#include "common/database/CDataBaseHelper.h"
#include "common/database/CDataBaseSQLite3.h"
#include "common/database/CRow.h"
#include "common/script/CElementNode.h"
#include "common/script/CParser.h"

namespace {

// Made once and never destroyed: helpers still registered when the process ends stay reachable,
// and no static destructor runs while another thread might still look a table up.
CList<CDataBaseHelper*>& Tables()
{
    static CList<CDataBaseHelper*>* tables = new CList<CDataBaseHelper*>();
    return *tables;
}

// Owned by the registry; changed only by LoadConfiguration and Clear.
CDataBase* g_database = nullptr;

// Holds the list's lock for a scope.
class CListHold
{
public:
    // The list keeps the position of a walk itself (GetFirst, GetNext), so even two readers would
    // disturb each other without this lock. A walk must not start another on the same thread
    // either.
    explicit CListHold(const char* label) : m_list(Tables()) { m_list.lock.Enter(label); }
    ~CListHold() { m_list.lock.Leave(); }
    CListHold(const CListHold&) = delete;
    CListHold& operator=(const CListHold&) = delete;

private:
    CList<CDataBaseHelper*>& m_list;
};

// The undecorated text of a key's value; empty when the configuration lacks the key.
CString KeyText(CParser& config, const char* key)
{
    return config[CElement(key, CTokens::LABEL)].toString(false);
}

} // namespace

CDataBaseContainer::CDataBaseContainer() {}

CDataBaseContainer::~CDataBaseContainer()
{
    Clear();
}

void CDataBaseContainer::AddTable(CDataBaseHelper* helper)
{
    if (!helper)
    {
        LogGlobalError("AddTable: no table helper");
        return;
    }
    CListHold hold("AddTable");
    Tables().AddTail(helper);
}

CDataBaseHelper* CDataBaseContainer::FindTable(const CString& table)
{
    CListHold hold("FindTable");
    CList<CDataBaseHelper*>& tables = Tables();
    // Registered helpers are never null, so the walk ends only at the end of the list.
    for (CDataBaseHelper* helper = tables.GetFirst(); helper; helper = tables.GetNext())
        if (helper->GetTableName() == table)
            return helper;
    return nullptr;
}

bool CDataBaseContainer::Init(CDataBase& db)
{
    // The list stays locked while the helpers run their SQL, so lookups on other threads wait
    // until the whole pass is over.
    CListHold hold("Init");
    CLogger log("Init");
    // Helpers are matched by database name, not by object, so two databases with the same name
    // share them; Withdraw compares the objects.
    const CString name = db.GetName();
    CList<CDataBaseHelper*>& tables = Tables();
    for (CDataBaseHelper* helper = tables.GetFirst(); helper; helper = tables.GetNext())
    {
        if (!(helper->GetDatabaseName() == name))
            continue;
        if (!helper->Init())
            return log.Return(false, CString("Failed to initialize %").Arg(helper->GetTableName()), __LINE__);
    }
    return true;
}

void CDataBaseContainer::Clear()
{
    {
        CListHold hold("Clear");
        CList<CDataBaseHelper*>& tables = Tables();
        while (tables.GetCount() > 0)
            delete tables.RemoveHead();
    }
    // The helpers above are gone by now, so none is left pointing to the database. Deleting null
    // does nothing, which lets Clear run again, for instance from the destructor.
    delete g_database;
    g_database = nullptr;
}

int CDataBaseContainer::Withdraw(const CDataBase* db)
{
    CListHold hold("Withdraw");
    CList<CDataBaseHelper*>& tables = Tables();
    int removed = 0;
    CDataBaseHelper* helper = tables.GetFirst();
    while (helper)
    {
        if (helper->GetDataBase() == db)
        {
            delete helper;
            // RemoveCurrent yields the helper after the removed one. With A and B both bound to
            // db, removing A gives B; a further GetNext would skip it.
            helper = tables.RemoveCurrent();
            ++removed;
        }
        else
            helper = tables.GetNext();
    }
    return removed;
}

CStringArray CDataBaseContainer::GetTableNames()
{
    CListHold hold("GetTableNames");
    CList<CDataBaseHelper*>& tables = Tables();
    CStringArray names(tables.GetCount());
    for (CDataBaseHelper* helper = tables.GetFirst(); helper; helper = tables.GetNext())
        names.Append(helper->GetTableName(), 1);
    return names;
}

CDataBase* CDataBaseContainer::GetDatabase()
{
    return g_database;
}

bool CDataBaseContainer::LoadConfiguration(CParser& config)
{
    CLogger log("LoadConfiguration");
    const CString connectionString = KeyText(config, "connectionString");
    CString databaseName = KeyText(config, "databaseName");
    const CString userName = KeyText(config, "username");
    const CString password = KeyText(config, "password");
    const CString driver = KeyText(config, "driver");
    // The other settings may be empty; without a connection string nothing is created or
    // registered.
    if (connectionString.IsEmpty())
        return log.Return(false, "connectionString not defined", __LINE__);

    // Only SQLite is built in: the driver is named in the log and selects nothing.
    LogGlobalLine("Database driver = " + driver.toLower());
    // A second call connects the existing object anew, so helpers that already point to it keep a
    // valid pointer.
    if (!g_database)
        g_database = new CDataBaseSQLite3();
    if (databaseName.IsEmpty())
        databaseName = "CDataBaseContainer";
    if (!g_database->Connect(databaseName, connectionString, userName, password))
        return log.Return(false, CString("Database connection failed: %").Arg(g_database->GetLastError()),
                          __LINE__);

    if (CElementNode* table = config.Find(CElement("tables", CTokens::LABEL), CString("{")))
    {
        for (; table; table = table->next)
        {
            // An empty block holds one blank entry.
            if (table->IsBlank())
                continue;
            const CString name = table->toString(false);
            CRow columns;
            // A bad definition stops the loading, while the connection and the helpers registered
            // so far remain.
            if (!ParseColumns(table->content, columns))
                return log.Return(false, CString("Invalid definition for table %").Arg(name), __LINE__);
            log.Log(CString("Adding pre-defined table '%'").Arg(name));
            AddTable(new CDataBaseHelper(g_database, name, columns));
        }
    }

    // Read after the configured tables, because FindTable returns the first match: a table present
    // in both is found with its configured definition.
    const CStringArray stored = g_database->GetTableNames();
    for (unsigned k = 0; k < stored.count; ++k)
    {
        CRow columns;
        if (!g_database->FindTableColumns(stored[k], columns))
            continue;
        log.Log(CString("Adding database table '%'").Arg(stored[k]));
        AddTable(new CDataBaseHelper(g_database, stored[k], columns));
    }
    return true;
}

// An entry such as total(Sum, number, right, noneditable) becomes a column named total with
// caption Sum and alignment 1 that cannot be edited. Missing items count as empty text, which
// gives alignment 3.
bool CDataBaseContainer::ParseColumns(CElementNode* first, CRow& columns)
{
    columns = CRow();
    if (!first)
        return false;
    const CString autoIncrement("autoincrement"), hidden("hidden"), nonEditable("noneditable");
    for (CElementNode* entry = first; entry; entry = entry->next)
    {
        if (!entry->params)
            return false;
        const CStringArray items = entry->params->toStringArray();
        const CString empty;
        const CString& caption = items.count > 0 ? items[0] : empty;
        const CString& type = items.count > 1 ? items[1] : empty;
        const CString& alignment = items.count > 2 ? items[2] : empty;
        const CString options = items.count > 3 ? items[3].toLower() : CString();
        columns.Append(caption, entry->toString(false), CVariant::TypeFromName(type), AlignmentFromName(alignment), 0);
        CColumn& column = columns.GetColumn(int(columns.count) - 1);
        // Options are found by substring, so one text can hold several words. autoincrement
        // already hides the column and makes it read-only; the two tests below can only add to
        // that.
        if (options.Contains(autoIncrement))
            column.SetAutoIncrement(true);
        if (options.Contains(hidden))
            column.SetHidden(true);
        if (options.Contains(nonEditable))
            column.SetEditable(false);
    }
    return columns.count > 0;
}
