/*
 * Hands out copies of the connection's texts and cached table definitions, each taken under the
 * connection's lock, so a result stays usable while another thread rebuilds the cache.
 * CheckSchemaChange keeps that cache in step with the database by calling the driver's getTables
 * after statements that change the set of tables.
 */
#include "common/database/CDataBase.h"

#include "common/base/CLogger.h"

CDataBase::CDataBase() : m_driverType(0) {}

CDataBase::~CDataBase() {}

CString CDataBase::GetName()
{
    CDataBaseLock hold(this, "GetName");
    return m_name;
}

CString CDataBase::GetConnectionString()
{
    CDataBaseLock hold(this, "GetConnectionString");
    return m_connectionString;
}

CString CDataBase::GetDriverName()
{
    CDataBaseLock hold(this, "GetDriverName");
    return m_driverName;
}

CString CDataBase::GetLastError()
{
    CDataBaseLock hold(this, "GetLastError");
    return m_lastError;
}

CStringArray CDataBase::GetTableNames()
{
    CDataBaseLock hold(this, "GetTableNames");
    CArray<CString> keys;
    m_tables.GetKeys(keys);
    return CStringArray(keys);
}

bool CDataBase::FindTableColumns(const CString& table, CRow& columns)
{
    CDataBaseLock hold(this, "FindTableColumns");
    const CRow* found = m_tables.Find(table);
    if (!found)
        return false;
    columns = *found;
    return found->count > 0;
}

CRow CDataBase::GetTableColumns(const CString& table)
{
    CDataBaseLock hold(this, "GetTableColumns");
    if (const CRow* found = m_tables.Find(table))
        return *found;
    CLogger log("GetTableColumns");
    log.LogError(CString("Table % not found?").Arg(table));
    // Lists the cached names beside the error, which shows up a mere difference in spelling.
    CArray<CString> keys;
    m_tables.GetKeys(keys);
    for (unsigned k = 0; k < keys.count; ++k)
        log.Log(CString("Table#%=%").Arg(int(k)).Arg(keys[k]));
    log.Return(false);
    return CRow();
}

CList<CString> CDataBase::GetColumnNames(const CString& table)
{
    CDataBaseLock hold(this, "GetColumnNames");
    CList<CString> names;
    if (const CRow* found = m_tables.Find(table))
        for (unsigned k = 0; k < found->count; ++k)
            names.AddTail(found->data[k].GetName());
    return names;
}

unsigned long long CDataBase::GetTablesGeneration()
{
    CDataBaseLock hold(this, "GetTablesGeneration");
    return m_tablesGeneration;
}

bool CDataBase::CheckSchemaChange(const CString& sql)
{
    CDataBaseLock hold(this, "CheckSchemaChange");
    // Only texts that begin with a, c or d can change the schema.
    const unsigned first = sql.IsEmpty() ? 0 : sql.GetAt(0).Value() | 0x20;
    // Setting bit 0x20 lowers an ASCII capital, so "CREATE" (C is 0x43) arrives here as 0x63, 'c'.
    // Empty text arrives as 0 and ends the check as a success.
    if (first != 'a' && first != 'c' && first != 'd')
        return true;
    if (sql.Left(11).toLower() == CString("alter table"))
    {
        CStringArray words;
        sql.Split(" ", false, words);
        // In "ALTER TABLE a RENAME TO b" the fourth word, index 3, is RENAME. Other forms, such as
        // ADD COLUMN, leave the cache as it is.
        if (words.count > 3 && words[3].toLower() == CString("rename"))
            return getTables();
    }
    if (sql.Left(6).toLower() == CString("create"))
        return getTables();
    if (sql.Left(4).toLower() == CString("drop"))
    {
        // Emptied first, so that entries from before the drop are gone even when the reread fails.
        m_tables.Clear();
        TablesChanged();
        return getTables();
    }
    return true;
}
