#pragma once
// One statement run on a CDataBase: the SQL text, the named parameters found
// in it, the values bound to them, the error text of the run and the result
// rows (its own, or the caller's). Lives for one statement and one thread;
// does not own the database or the caller's rows.

#include "common/base/CAvlTree.h"
#include "common/base/CString.h"
#include "common/base/CStringArray.h"
#include "common/base/CVariant.h"
#include "common/database/CRows.h"

class CDataBase;

class CDataBaseQuery
{
public:
    explicit CDataBaseQuery(CDataBase* db);
    CDataBaseQuery(CDataBase* db, CRows* rows);
    ~CDataBaseQuery();

    CDataBaseQuery(const CDataBaseQuery&) = delete;
    CDataBaseQuery& operator=(const CDataBaseQuery&) = delete;

    // Stores the text, forgets earlier names and values, and lists the words
    // holding ':' as parameter names (from the ':' on, without ',' and ')').
    void Prepare(const CString& sql);
    // The same with the names that the scan of this very text gave before.
    void Prepare(const CString& sql, const CStringArray& names);
    // Stores a copy of the value under the name exactly as given.
    void Bind(const CString& name, const CVariant& value);
    // Runs the prepared statement with its bound values.
    bool Exec();
    // Runs the text as it is, without parameters.
    bool Exec(const CString& sql);

    CString GetError() const { return m_error; }
    CRows* GetRows() const { return m_rows; }
    const CStringArray& GetNames() const { return m_names; }
    const CString& GetSql() const { return m_sql; }

private:
    CString m_error;
    CString m_sql;
    CAvlTree<CString, CVariant> m_values;
    CStringArray m_names;
    CDataBase* m_db; // not owned
    CRows* m_rows;   // not owned when it is the caller's
    CRows m_ownRows;
};
