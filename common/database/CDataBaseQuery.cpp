/*
 * Carries one statement from text to rows: Prepare stores the SQL and its parameter names, Bind
 * collects values, and Exec hands them to the database, which fills the row set. Prepare comes
 * before Bind, because it clears the values.
 */
#include "common/database/CDataBaseQuery.h"

#include "common/base/CLogger.h"
#include "common/database/CDataBase.h"

CDataBaseQuery::CDataBaseQuery(CDataBase* db) : m_db(db), m_rows(&m_ownRows) {}

CDataBaseQuery::CDataBaseQuery(CDataBase* db, CRows* rows) : m_db(db), m_rows(rows) {}

CDataBaseQuery::~CDataBaseQuery() {}

void CDataBaseQuery::Prepare(const CString& sql)
{
    CLogger log("Prepare");
    m_sql = sql;
    m_values.Clear();
    m_names.Clear();
    CStringArray words;
    sql.Split(" ", true, words);
    for (unsigned k = 0; k < words.count; ++k)
    {
        const CString& word = words[k];
        const int colon = word.Find(CString(":"));
        if (colon < 0)
            continue;
        // In "VALUES (:a, :b)" the words "(:a," and ":b)" give ":a" and ":b", so Bind must be
        // given the colon too.
        const CString name = word.Mid(colon).Replace(",", "").Replace(")", "").Trim();
        m_names.Append(name, 1);
    }
}

void CDataBaseQuery::Prepare(const CString& sql, const CStringArray& names)
{
    m_sql = sql;
    m_values.Clear();
    m_names = names;
}

void CDataBaseQuery::Bind(const CString& name, const CVariant& value)
{
    m_values[name] = value;
}

bool CDataBaseQuery::Exec()
{
    // Held until the error text is read, so that another thread's statement cannot replace it
    // first.
    CDataBaseLock hold(m_db, "CDataBaseQuery::Exec");
    const bool ok = m_db->Exec(m_sql, m_names, m_values, *m_rows);
    if (!ok)
        m_error = m_db->GetLastError();
    return ok;
}

bool CDataBaseQuery::Exec(const CString& sql)
{
    CDataBaseLock hold(m_db, "CDataBaseQuery::Exec");
    const bool ok = m_db->Exec(sql, *m_rows);
    if (!ok)
        m_error = m_db->GetLastError();
    return ok;
}
