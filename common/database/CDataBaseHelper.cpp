/*
 * Maps one table to its column definitions: it creates or rebuilds the table to match them, and
 * turns rows into SELECT, INSERT, UPDATE and DELETE statements. In those, column names are written
 * into the SQL text after a check against the definitions, while values travel as bound
 * parameters. getPrepareString writes the parameter names and bindQuery fills them, so a pair of
 * calls must agree on row, prefix and flags. Insert takes the helper's lock first and the
 * connection's inside it.
 */
#include "common/database/CDataBaseHelper.h"

#include "common/base/CLogger.h"
#include "common/database/CDataBase.h"
#include "common/database/CDataBaseQuery.h"
#include "common/database/CDataBaseSQLite3.h"

namespace
{

// Enters a helper's lock for a scope.
class CHold
{
public:
    CHold(CCriticalSection& lock, const char* label) : m_lock(lock) { m_lock.Enter(label); }
    ~CHold() { m_lock.Leave(); }
    CHold(const CHold&) = delete;
    CHold& operator=(const CHold&) = delete;

private:
    CCriticalSection& m_lock;
};

// The value as it is bound: its SQL text, or empty text (NULL) when it holds no data.
CVariant BoundValue(const CVariant& value)
{
    return CVariant(value.HasValue() ? value.toSqlString() : CString());
}

// The suffix of a column name, from the index on: letters, digits and "#" only, so that the
// parameter named after it holds only letters, digits and "_".
bool IsPlainSuffix(const CString& name, int from)
{
    for (int i = from; i < name.Count(); ++i)
    {
        const unsigned c = name.GetAt(i).Value();
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#';
        if (!plain)
            return false;
    }
    return true;
}

// ":prefix_name" with every "#" of the name made "_".
CString ParameterName(const CString& prefix, const CString& name)
{
    // "date#2" with prefix "query" becomes ":query_date_2"; the statement and the binding both
    // come through here, so that they agree on the name.
    return ":" + prefix + "_" + name.Replace("#", "_");
}

} // namespace

CDataBaseHelper::CDataBaseHelper(CDataBase* db) : m_db(db), m_lastInsertId(0) {}

CDataBaseHelper::CDataBaseHelper(CDataBase* db, const CString& table, const CRow& columns)
    : m_columns(columns), m_table(table), m_db(db), m_lastInsertId(0)
{
    // The result is not passed on, so a caller learns of a failure only from the log or from a
    // later statement. On an unconnected database Init does nothing; CDataBaseContainer::Init can
    // repeat it after the connection is made.
    Init();
}

CDataBaseHelper::~CDataBaseHelper() {}

bool CDataBaseHelper::IsConnected()
{
    return m_db->IsConnected();
}

CString CDataBaseHelper::GetConnectionString()
{
    return m_db->GetConnectionString();
}

CString CDataBaseHelper::GetDatabaseName()
{
    return m_db->GetName();
}

long long CDataBaseHelper::GetLastInsertId()
{
    CHold hold(m_lock, "GetLastInsertId");
    return m_lastInsertId;
}

CString CDataBaseHelper::GetLastError()
{
    CHold hold(m_lock, "GetLastError");
    return m_lastError;
}

// Suffixes let one row hold the same column more than once: "date#1" and "date#2" both give
// "date". A name that begins with "#" is returned whole.
CString CDataBaseHelper::stripColumnSuffix(const CString& name)
{
    const int hash = name.Find(CString("#"));
    return hash > 0 ? name.Left(hash) : name;
}

bool CDataBaseHelper::IsDefined(const CString& name) const
{
    return m_columns.IndexOf(name) >= 0;
}

bool CDataBaseHelper::IsDefinedAutoIncrement(const CString& name) const
{
    const int index = m_columns.IndexOf(name);
    return index >= 0 && m_columns.GetColumn(index).IsAutoIncrement();
}

// Creates a table the cache lacks, then compares the stored columns with the definitions by count,
// order and name. Types are not compared, so a changed type alone causes no rebuild.
bool CDataBaseHelper::Init()
{
    if (!m_db->IsConnected())
        return true;
    CLogger log("Init");
    const CStringArray tables = m_db->GetTableNames();
    bool found = false;
    for (unsigned k = 0; k < tables.count && !found; ++k)
        found = tables[k] == m_table;
    if (!found && m_columns.count > 0)
    {
        log.Log(CString("Adding table '%'").Arg(m_table));
        const CString create = getCreateString(m_table);
        if (!execSql(create))
        {
            log.LogError("Database error: " + m_db->GetLastError());
            log.LogError("SQL execution failed:");
            log.LogError(create);
            return log.Return(false);
        }
    }
    log.Log(CString("Check fields of '%'").Arg(m_table));
    const CRow stored = m_db->GetTableColumns(m_table);
    if (stored.count == m_columns.count)
    {
        bool same = true;
        for (unsigned k = 0; k < m_columns.count; ++k)
        {
            if (!isSameColumn(int(k), m_columns.GetColumn(int(k)).GetName()))
            {
                log.Log(
                    CString("Field % mismatch: %").Arg(int(k)).Arg(m_columns.GetColumn(int(k)).GetName()));
                same = false;
                break;
            }
        }
        if (same)
            return true;
    }
    return log.Return(rebuildTable());
}

bool CDataBaseHelper::isSameColumn(int position, const CString& name)
{
    CRow stored;
    if (!m_db->FindTableColumns(m_table, stored) || position >= int(stored.count))
        return false;
    return stored.GetColumn(position).GetName() == name;
}

// With (id, name, age) defined and (id, name, old) stored, age is added, all three defined columns
// are copied into a new table temp, and temp takes the old table's name. The column old and its
// data are gone afterwards.
bool CDataBaseHelper::rebuildTable()
{
    CLogger log("rebuildTable", CString("table=%.%").Arg(m_db->GetName()).Arg(m_table));
    // All or nothing: a failure leaves the old table as it was.
    CDataBaseTransaction transaction(m_db);
    if (!transaction.IsActive())
        return log.Return(false);
    const CList<CString> stored = m_db->GetColumnNames(m_table);
    for (unsigned k = 0; k < m_columns.count; ++k)
    {
        const CString name = m_columns.GetColumn(int(k)).GetName();
        if (stored.Contains(name))
            continue;
        const CString type = getColumnType(int(k));
        log.Log(CString("Adding missing field: %, type=%").Arg(name).Arg(type));
        const CString add = "ALTER TABLE " + m_table + " ADD COLUMN " + name + " " + type + ";";
        if (!execSql(add))
        {
            log.LogError("SQL execution failed:");
            log.LogError(add);
            return log.Return(false);
        }
        // ADD COLUMN without a default leaves NULL in the existing rows. Plain integer columns are
        // set to 0 instead; other types keep NULL.
        if (type == CString("INTEGER"))
        {
            const CString zero = "UPDATE " + m_table + " SET " + name + " = 0;";
            if (!execSql(zero))
            {
                log.LogError("SQL execution failed:");
                log.LogError(zero);
                return log.Return(false);
            }
        }
    }
    // A leftover temp would be found by the Init below and could be kept together with its rows,
    // which would then end up in the rebuilt table.
    if (!execSql("DROP TABLE IF EXISTS temp"))
        return log.Return(false);
    {
        // Its Init creates temp in the defined layout.
        CDataBaseHelper temp(m_db, "temp", m_columns);
    }
    // Without a column list the values go in by position, so getColumnNames and getCreateString
    // must run through the definitions in the same order. The auto-increment column is included,
    // which keeps the existing keys. If temp could not be created, this statement fails and the
    // rebuild is rolled back.
    if (!execSql("INSERT INTO temp SELECT " + getColumnNames(false) + " from " + m_table))
        return log.Return(false);
    // The old table has to go first, because its name must be free for the rename. An early return
    // still rolls everything back through the transaction's destructor.
    if (!execSql("DROP TABLE " + m_table))
        return log.Return(false);
    if (!execSql("ALTER TABLE temp RENAME TO " + m_table))
        return log.Return(false);
    return log.Return(transaction.Commit());
}

CString CDataBaseHelper::getCreateString(const CString& table)
{
    CString columns;
    for (unsigned k = 0; k < m_columns.count; ++k)
    {
        if (k)
            columns += ",";
        columns += m_columns.GetColumn(int(k)).GetName() + " " + getColumnType(int(k));
    }
    return "CREATE TABLE IF NOT EXISTS " + table + " (" + columns + ")";
}

// The column's value carries the type even when it holds no data. The key clause differs by
// dialect: SQLite knows only AUTOINCREMENT, MySQL only AUTO_INCREMENT.
CString CDataBaseHelper::getColumnType(int position)
{
    const CColumn& column = m_columns.GetColumn(position);
    CString type = column.GetValue().GetSqlType();
    if (column.IsAutoIncrement())
    {
        if (m_db->GetDriverName().toLower().Contains(CString("sqlite")))
            type += " PRIMARY KEY AUTOINCREMENT";
        else
            type += " PRIMARY KEY AUTO_INCREMENT";
    }
    return type;
}

CString CDataBaseHelper::getColumnNames(bool skipAutoIncrement)
{
    CString names;
    for (unsigned k = 0; k < m_columns.count; ++k)
    {
        const CColumn& column = m_columns.GetColumn(int(k));
        if (skipAutoIncrement && column.IsAutoIncrement())
            continue;
        // The comma depends on the text so far, not on k: with an auto-increment id skipped at
        // index 0, the columns a and b must give "a,b" and not ",a,b".
        if (names.IsNotEmpty())
            names += ",";
        names += column.GetName();
    }
    return names;
}

// In a condition a dropped cell means that the column is not compared; in the values of Update it
// means that the column stays as it is.
CRow CDataBaseHelper::cleanEmptyColumns(const CRow& row)
{
    CLogger log("cleanEmptyColumns");
    CRow cleaned;
    for (unsigned k = 0; k < row.count; ++k)
    {
        const CColumn& column = row.GetColumn(int(k));
        if (column.GetValue().HasValue())
            cleaned.Append(column);
        else if (IsGlobalLogOn())
            log.Log(CString("Clean empty column '%'").Arg(column.GetName()));
    }
    return cleaned;
}

// One "%" anywhere in the row switches all its comparisons: with name "Sm%" and city "Rome" both
// columns use LIKE. In SQLite LIKE ignores the case of ASCII letters by default, so city then
// matches "rome" too.
CString CDataBaseHelper::getCompareOperator(const CRow& row)
{
    const CString percent("%");
    for (unsigned k = 0; k < row.count; ++k)
        if (row.GetValue(int(k)).toString().Contains(percent))
            return "LIKE";
    return "=";
}

// A row with name and age, prefix "query", operator "=" and joiner "AND" gives "name = :query_name
// AND age = :query_age". With an empty operator only the parameters are listed, as VALUES needs
// them. An empty row gives empty text with ok true, so callers have to look at ok to recognise a
// failure.
CString CDataBaseHelper::getPrepareString(const CRow& row, const CString& prefix, const CString& op,
                                          const CString& joiner, bool useDefinitions, bool skipAutoIncrement,
                                          bool& ok)
{
    ok = false;
    CLogger log("getPrepareString");
    // Only the joiners the helper writes itself and the logical words may
    // stand between the items.
    const CString word = joiner.Trim().toUpper();
    if (!(joiner == CString(",") || word == CString("AND") || word == CString("OR") ||
          word == CString("NOT")))
    {
        log.LogError(CString("Joiner '%' refused").Arg(joiner));
        return CString();
    }
    const CString between = " " + (joiner == CString(",") ? joiner : word) + " ";
    const CRow* source = &row;
    if (useDefinitions)
    {
        CRow stored;
        m_db->FindTableColumns(m_table, stored);
        // The text is built from the definitions, but the INSERT binds by the cached columns, so a
        // differing count would leave parameters unbound or unknown. The log pairs both lists up
        // to the longer one.
        if (stored.count != m_columns.count)
        {
            log.LogError(CString("Table % column count % != %")
                             .Arg(m_table)
                             .Arg(int(stored.count))
                             .Arg(int(m_columns.count)));
            const unsigned larger = stored.count > m_columns.count ? stored.count : m_columns.count;
            for (unsigned k = 0; k < larger; ++k)
            {
                const CString defined =
                    k < m_columns.count ? m_columns.GetColumn(int(k)).GetName() : CString();
                const CString cached = k < stored.count ? stored.GetColumn(int(k)).GetName() : CString();
                log.Log(CString("% => def.% == table.%").Arg(int(k)).Arg(defined).Arg(cached));
            }
            return CString();
        }
        source = &m_columns;
    }
    CString text;
    bool first = true;
    for (unsigned k = 0; k < source->count; ++k)
    {
        const CString& name = source->GetColumn(int(k)).GetName();
        if (name.IsEmpty())
            continue;
        const CString base = stripColumnSuffix(name);
        // A column name cannot be bound as a parameter and goes into the SQL as text, so only
        // names from the definitions are let through.
        if (!IsDefined(base))
        {
            log.LogError(CString("Column '%' is not a column of %").Arg(name).Arg(m_table));
            return CString();
        }
        // The whole name goes into the statement as the parameter's name.
        if (!IsPlainSuffix(name, base.Count()))
        {
            log.LogError(
                CString("Column name '%' refused: its suffix may hold only letters, digits and #").Arg(name));
            return CString();
        }
        if (skipAutoIncrement && IsDefinedAutoIncrement(base))
            continue;
        if (!first)
            text += between;
        first = false;
        if (op.IsEmpty())
            text += ":" + prefix + "_" + base;
        else
            text += base + " " + op + " " + ParameterName(prefix, name);
    }
    if (IsGlobalLogOn())
        log.Log(text);
    ok = true;
    return text;
}

void CDataBaseHelper::bindQuery(CDataBaseQuery& query, const CRow& row, const CString& prefix,
                                bool useDefinitions, bool skipAutoIncrement)
{
    CLogger log("bindQuery");
    if (useDefinitions)
    {
        CList<CString> names = m_db->GetColumnNames(m_table);
        while (names.GetCount() > 0)
        {
            const CString name = names.RemoveHead();
            if (skipAutoIncrement && IsDefinedAutoIncrement(name))
                continue;
            // A column that the row lacks is still bound, as empty text, because the statement
            // holds a parameter for it.
            query.Bind(ParameterName(prefix, name), CVariant(getColumnValue(prefix, name, row)));
        }
        return;
    }
    for (unsigned k = 0; k < row.count; ++k)
    {
        const CColumn& column = row.GetColumn(int(k));
        if (skipAutoIncrement && IsDefinedAutoIncrement(column.GetName()))
            continue;
        query.Bind(ParameterName(prefix, column.GetName()), BoundValue(column.GetValue()));
    }
}

CString CDataBaseHelper::getColumnValue(const CString&, const CString& name, const CRow& row)
{
    const int index = row.IndexOf(name);
    if (index < 0)
        return CString();
    const CVariant& value = row.GetValue(index);
    // An empty value with a random length gets its digits here, when it first becomes text.
    return value.HasValue() || value.GetRandomLength() != 0 ? value.toSqlString() : CString();
}

bool CDataBaseHelper::execSql(const CString& sql)
{
    CRows unused;
    return execSql(sql, unused);
}

bool CDataBaseHelper::execSql(const CString& sql, CRows& result)
{
    // Insert reaches this through ReadInsertId while it holds the same lock, so the lock has to
    // admit its owner again.
    CHold hold(m_lock, "execSql");
    CLogger log("execSql");
    CDataBaseQuery query(m_db);
    if (!query.Exec(sql))
    {
        m_lastError = query.GetError();
        if (GetGlobalLogger())
        {
            LogGlobalError("SQL execution failed:");
            LogGlobalError(sql);
            LogGlobalError(m_lastError);
        }
        return log.Return(false);
    }
    result = *query.GetRows();
    return true;
}

bool CDataBaseHelper::Select(const CString& sql, CRows& result)
{
    CHold hold(m_lock, "Select");
    CLogger log("Select");
    result.RemoveAll();
    CDataBaseQuery query(m_db, &result);
    if (!query.Exec(sql))
    {
        m_lastError = query.GetError();
        return log.Return(false, m_lastError, __LINE__);
    }
    m_lastError.Clear();
    if (IsGlobalLogOn())
        log.Log(CString("% rows selected").Arg(int(result.count)));
    return true;
}

// For a filter with name "Sm%" and no column names this runs "SELECT * from t WHERE (name LIKE
// :query_name)" with the pattern bound.
bool CDataBaseHelper::Select(const CStringArray& names, CRow& filter, CRows& result, const CString& joiner,
                             bool distinct)
{
    CHold hold(m_lock, "Select");
    CLogger log("Select");
    result.RemoveAll();
    for (unsigned k = 0; k < names.count; ++k)
        if (!IsDefined(names[k]))
        {
            m_lastError = CString("Column '%' is not a column of %").Arg(names[k]).Arg(m_table);
            return log.Return(false, m_lastError, __LINE__);
        }
    const CString columns = names.count ? names.Join(",") : CString("*");
    // Changes the caller's row: cells without data are gone from filter afterwards. The statement
    // and the binding below both use this shortened row.
    filter = cleanEmptyColumns(filter);
    CDataBaseQuery query(m_db, &result);
    bool ok = false;
    const CString conditions =
        getPrepareString(filter, "query", getCompareOperator(filter), joiner, false, false, ok);
    if (!ok)
    {
        m_lastError = "getPrepareString() failed";
        return log.Return(false, m_lastError, __LINE__);
    }
    CString sql = "SELECT " + CString(distinct ? "DISTINCT " : "") + columns + " from " + m_table;
    // An empty filter has no WHERE and selects the whole table.
    if (conditions.IsNotEmpty())
        sql += " WHERE (" + conditions + ")";
    if (IsGlobalLogOn())
        log.Log(sql);
    try
    {
        query.Prepare(sql);
        bindQuery(query, filter, "query", false, false);
        if (!query.Exec())
        {
            m_lastError = query.GetError();
            return log.Return(false, m_lastError, __LINE__);
        }
        m_lastError.Clear();
        if (IsGlobalLogOn())
            log.Log(CString("% rows selected").Arg(int(result.count)));
        return true;
    }
    catch (...)
    {
        LogGlobalLine("EXCEPTION");
        return log.Return(false);
    }
}

bool CDataBaseHelper::Select(const CRow& filter, CRows& result, const CString& joiner)
{
    CRow copy(filter);
    return Select(CStringArray(), copy, result, joiner, false);
}

// Both rows may lose cells without data. With keepEmpty such cells stay in values and are bound as
// NULL, which clears their columns.
bool CDataBaseHelper::Update(CRow& key, CRow& values, bool keepEmpty)
{
    CHold hold(m_lock, "Update");
    CLogger log("Update");
    key = cleanEmptyColumns(key);
    if (!keepEmpty)
        values = cleanEmptyColumns(values);
    bool setOk = false, whereOk = false;
    // The prefixes set and query keep the parameters apart when a column is in both rows: "SET
    // name = :set_name WHERE name = :query_name" can change one name into another. The
    // auto-increment column is left out here and in the matching bindQuery call.
    const CString items = getPrepareString(values, "set", "=", ",", false, true, setOk);
    const CString conditions =
        getPrepareString(key, "query", getCompareOperator(key), "AND", false, false, whereOk);
    if (!setOk || !whereOk)
    {
        m_lastError = "getPrepareString() failed";
        return log.Return(false, m_lastError, __LINE__);
    }
    // An empty key leaves nothing after WHERE, which is not valid SQL, so the statement fails and
    // no row is changed.
    const CString sql = "UPDATE " + m_table + " SET " + items + " WHERE " + conditions;
    if (IsGlobalLogOn())
        log.Log(sql);
    CDataBaseQuery query(m_db);
    query.Prepare(sql);
    bindQuery(query, values, "set", false, true);
    bindQuery(query, key, "query", false, false);
    if (!query.Exec())
    {
        m_lastError = query.GetError();
        return log.Return(false, m_lastError, __LINE__);
    }
    return true;
}

// A "%" in the key turns the comparison into LIKE, so every row that fits the pattern is deleted.
// A key without data leaves "WHERE ()", which is invalid SQL and deletes nothing.
bool CDataBaseHelper::Delete(const CRow& key)
{
    CHold hold(m_lock, "Delete");
    CLogger log("Delete");
    const CRow cleaned = cleanEmptyColumns(key);
    bool ok = false;
    const CString conditions =
        getPrepareString(cleaned, "query", getCompareOperator(key), "AND", false, false, ok);
    if (!ok)
    {
        m_lastError = "getPrepareString() failed";
        return log.Return(false, m_lastError, __LINE__);
    }
    CDataBaseQuery query(m_db);
    query.Prepare("DELETE from " + m_table + " WHERE (" + conditions + ")");
    bindQuery(query, cleaned, "query", false, false);
    if (!query.Exec())
    {
        m_lastError = query.GetError();
        return log.Return(false, m_lastError, __LINE__);
    }
    return true;
}

// Builds what each INSERT into this table has in common, so that Insert only has to bind values.
// For an auto-increment id with name and age the text is "INSERT INTO t (name,age) VALUES
// (:insert_name , :insert_age)".
bool CDataBaseHelper::PrepareInsertShape(unsigned long long generation)
{
    m_insert.ready = false;
    bool ok = false;
    const CString values = getPrepareString(CRow(), "insert", CString(), ",", true, true, ok);
    // Empty text means that the table has no column besides an auto-increment one, so there is
    // nothing to bind.
    if (!ok || values.IsEmpty())
        return false;
    m_insert.sql = "INSERT INTO " + m_table + " (" + getColumnNames(true) + ") VALUES (" + values + ")";
    CDataBaseQuery scan(m_db);
    scan.Prepare(m_insert.sql);
    m_insert.names = scan.GetNames();
    // Every cached column of the table that is not auto-increment is bound.
    m_insert.parameters.Clear();
    m_insert.columns.Clear();
    CList<CString> names = m_db->GetColumnNames(m_table);
    while (names.GetCount() > 0)
    {
        const CString name = names.RemoveHead();
        if (IsDefinedAutoIncrement(name))
            continue;
        m_insert.parameters.Append(ParameterName("insert", name), 1);
        m_insert.columns.Append(name, 1);
    }
    m_insert.generation = generation;
    m_insert.ready = true;
    return true;
}

bool CDataBaseHelper::ReadInsertId()
{
    // The value that "SELECT last_insert_rowid();" reads, asked of the
    // connection directly; with the log on the statement runs, so that its
    // lines are written.
    if (!IsGlobalLogOn() && m_db->GetDriverType() == 2)
        if (CDataBaseSQLite3* sqlite = dynamic_cast<CDataBaseSQLite3*>(m_db))
            if (sqlite->LastInsertRowId(m_lastInsertId))
                return true;
    CRows key;
    // Both functions report the last key of the current connection, so this must follow the INSERT
    // before another one runs on it.
    if (!execSql(m_db->GetDriverType() == 2 ? CString("SELECT last_insert_rowid();")
                                            : CString("SELECT LAST_INSERT_ID();"),
                 key) ||
        key.count != 1 || key.data[0].count != 1)
        return false;
    m_lastInsertId = key.data[0].GetValue(0).toInt64();
    return true;
}

bool CDataBaseHelper::Insert(CRow& row)
{
    CHold hold(m_lock, "Insert");
    // The key read back must be the one of this INSERT, and the table cache
    // may not change between the shape's check and the run.
    CDataBaseLock connection(m_db, "Insert");
    const unsigned long long generation = m_db->GetTablesGeneration();
    // With the log on the statement is built afresh, so that its lines are written.
    if (!m_insert.ready || m_insert.generation != generation || IsGlobalLogOn())
        if (!PrepareInsertShape(generation))
        {
            m_lastError = "getPrepareString() failed";
            return false;
        }
    CDataBaseQuery query(m_db);
    query.Prepare(m_insert.sql, m_insert.names);
    // Goes by the table's columns, not by the row's: cells of the row that the table lacks, and a
    // given auto-increment value, are ignored.
    for (unsigned k = 0; k < m_insert.columns.count; ++k)
        query.Bind(m_insert.parameters[k], CVariant(getColumnValue(CString(), m_insert.columns[k], row)));
    if (!query.Exec())
    {
        CLogger log("Insert");
        m_lastError = query.GetError();
        return log.Return(false, m_lastError, __LINE__);
    }
    // The -1 remains when the key cannot be read back. Insert still succeeds then, because the row
    // has already been written.
    m_lastInsertId = -1;
    ReadInsertId();
    return true;
}

// A savepoint, unlike BEGIN, can also open inside a running transaction. If it fails, the object
// stays inactive, and Commit and Rollback return false without running anything.
CDataBaseTransaction::CDataBaseTransaction(CDataBase* db) : m_db(db), m_active(false)
{
    m_active = Run("SAVEPOINT lw_transaction");
}

CDataBaseTransaction::~CDataBaseTransaction()
{
    // Lets callers simply return on an error: whatever was not committed is undone.
    if (m_active)
        Rollback();
}

bool CDataBaseTransaction::Run(const char* sql)
{
    CRows unused;
    return m_db->Exec(CString(sql), unused);
}

bool CDataBaseTransaction::Commit()
{
    if (!m_active)
        return false;
    m_active = false;
    if (Run("RELEASE lw_transaction"))
        return true;
    // A commit that failed (a full disk) leaves nothing half done.
    Run("ROLLBACK TO lw_transaction");
    // ROLLBACK TO undoes the changes but leaves the savepoint open; RELEASE removes it.
    Run("RELEASE lw_transaction");
    m_db->getTables();
    return false;
}

bool CDataBaseTransaction::Rollback()
{
    if (!m_active)
        return false;
    m_active = false;
    // RELEASE runs only after a successful ROLLBACK TO, since releasing on its own would keep the
    // changes.
    const bool ok = Run("ROLLBACK TO lw_transaction") && Run("RELEASE lw_transaction");
    // The table cache may hold tables the rollback took back.
    m_db->getTables();
    return ok;
}
