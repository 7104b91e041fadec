// The scripts' database functions. Built into lw_web, beside the page layer it derives from.
#include "common/database/CScriptDataBase.h"

#include "common/base/CCriticalSection.h"
#include "common/base/CLogger.h"
#include "common/database/CDataBaseContainer.h"
#include "common/database/CDataBaseHelper.h"
#include "common/database/CRow.h"
#include "common/database/CRows.h"
#include "common/web/CWebSession.h"

#include <memory>

namespace
{
// Keeps the database functions of every interpreter of the process from running at once.
CCriticalSection& DatabaseFunctionsLock()
{
    // Created on the first call and shared by the whole process. The functions below take it
    // before a dataset's own lock, and that order must be kept.
    static CCriticalSection lock;
    return lock;
}

// Ties the lock to a scope, so the many early returns below release it too. Copying is barred
// because a second destructor would leave the lock twice.
class CDatabaseFunctionsHold
{
public:
    explicit CDatabaseFunctionsHold(const char* label) { DatabaseFunctionsLock().Enter(label); }
    ~CDatabaseFunctionsHold() { DatabaseFunctionsLock().Leave(); }
    CDatabaseFunctionsHold(const CDatabaseFunctionsHold&) = delete;
    CDatabaseFunctionsHold& operator=(const CDatabaseFunctionsHold&) = delete;
};

// Keeps one dataset locked while a row of it is checked and used. It holds only a reference, so
// the set must outlive the hold.
class CRowsHold
{
public:
    explicit CRowsHold(CRows& rows) : m_rows(rows) { m_rows.Lock(); }
    ~CRowsHold() { m_rows.Unlock(); }
    CRowsHold(const CRowsHold&) = delete;
    CRowsHold& operator=(const CRowsHold&) = delete;

private:
    CRows& m_rows;
};

CString Text(CScript::SFunction& call, unsigned index) { return call.GetParam(index).toString(); }

// The variable "array.name" as the call sees it; null when there is none.
CVariant* ArrayVariable(CScript::SFunction& call, const CString& array, const CString& name)
{
    // For the array "data" and the column "briefing" this looks up "data.briefing", the form a
    // script writes as $data.briefing.
    return CScript::FindVariable(CElement(array + CString(".") + name, CTokens::VARIABLE), &call);
}
} // namespace

CScriptDataBase::CScriptDataBase()
{
    // The member pointers belong to no object, so one table serves all instances, and each fills
    // its own tree from it. The names databaseQuery and sqlQuery lead to the same function.
    static const struct
    {
        const char* name;
        DataBaseBuiltin function;
    } kTable[] = {
        {"getMetadata", &CScriptDataBase::function_getMetadata},
        {"database", &CScriptDataBase::function_database},
        {"databaseQuery", &CScriptDataBase::function_databaseQuery},
        {"sqlQuery", &CScriptDataBase::function_databaseQuery},
        {"sqlEscape", &CScriptDataBase::function_sqlEscape},
        {"clearDataset", &CScriptDataBase::function_clearDataset},
        {"sortDataset", &CScriptDataBase::function_sortDataset},
        {"databaseUpdate", &CScriptDataBase::function_databaseUpdate},
        {"databaseInsert", &CScriptDataBase::function_databaseInsert},
        {"databaseDelete", &CScriptDataBase::function_databaseDelete},
    };
    // CallBuiltin builds its search key as a LABEL too; a change to the form of the key here has
    // to be made there as well.
    for (const auto& entry : kTable)
        dataBaseBuiltins.Add(CElement(entry.name, LABEL), entry.function);
}

CScriptDataBase::~CScriptDataBase() { dataBaseBuiltins.Clear(); }

// The result and handled say different things: true means that the name belongs to this layer,
// while handled is left to the function and can stay unset when the call fails. Names found here
// win over the same names in the page layer, which is asked only afterwards.
bool CScriptDataBase::CallBuiltin(SFunction& call, int depth, CStream& out, bool& handled)
{
    if (call.node)
    {
        if (DataBaseBuiltin* function = dataBaseBuiltins.Find(CElement(call.node->element.Bytes(), LABEL)))
        {
            (this->**function)(call, out, handled);
            return true;
        }
    }
    return CScriptHtml::CallBuiltin(call, depth, out, handled);
}

void CScriptDataBase::ListFunctions(CRows& out)
{
    CScriptHtml::ListFunctions(out);
    ListBuiltins(*this, "CScriptDataBase", dataBaseBuiltins, out);
}

void CScriptDataBase::function_database(SFunction& call, CStream& out, bool& handled)
{
    // A call without a node only gets the usage text, before any lock is taken or parameter read.
    // Each function below opens with this branch, and CallBuiltin never reaches it, since it
    // requires a node.
    if (!call.node)
    {
        out.WriteLine(CString("$count = database('table','dataset',['type1=value1','type2=value2',...,['AND/OR/NOT']]); "
                              "Select data from selected table and store result into dataset."));
        return;
    }
    CDatabaseFunctionsHold hold("function_database");
    const unsigned n = call.GetParamCount();
    if (n < 2 || !SessionOrError(call))
        return;
    // Parameters from the third on are conditions when they hold a "=" and otherwise the joiner,
    // the last one winning. So 'a=1','b=2','OR' filters on a = 1 and b = 2 joined by OR, and
    // without such a word the joiner is AND.
    CString joiner("AND");
    CRow filter;
    for (unsigned k = 2; k < n; ++k)
    {
        const CString argument = Text(call, k);
        const CStringArray parts = argument.SplitFirst(CString("="), false);
        if (parts.count == 2)
            filter[parts.data[0]] = CVariant(parts.data[1]);
        else
            joiner = argument;
    }
    CDataBaseHelper* helper = CDataBaseContainer::FindTable(Text(call, 0));
    if (!helper)
    {
        // An unknown table counts as handled, but writes no count and leaves the dataset
        // untouched.
        handled = true;
        return;
    }
    CRows result;
    if (!helper->Select(filter, result, joiner))
    {
        // A refused column or joiner, or a failing statement: the call fails, nothing is stored.
        CLogger log("function_database");
        log.LogError(CString("Select from % failed: %").Arg(Text(call, 0)).Arg(helper->GetLastError()));
        return;
    }
    // The table's definitions become the header even when no row matched, so the stored set still
    // knows its columns.
    result.SetHeader(helper->GetColumns());
    // Read before the set is handed over, so the number written does not depend on what
    // StoreDataset leaves in result.
    const unsigned count = result.GetCount();
    StoreDataset(Text(call, 1), result);
    out.Write(CString::fromUInt(count));
    handled = true;
}

void CScriptDataBase::function_databaseQuery(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
    {
        out.WriteLine(CString("$count = sqlQuery([['table',]'dataset',]'sql_query'); Same than databaseQuery. Executes "
                              "sql_query to the database where pre-defined table is located. Store result to dataset, "
                              "return number of selected or affected rows. Table and dataset are optionals."));
        return;
    }
    CDatabaseFunctionsHold hold("function_databaseQuery");
    const unsigned n = call.GetParamCount();
    if (n < 1 || n > 3)
    {
        AddError(call.node, CString("sqlQuery(); Invalid number of paremeters"));
        return;
    }
    // Parameters are counted from the end, because the optional ones come first: one is the SQL,
    // two are dataset and SQL, three are table, dataset and SQL.
    const CString sql = Text(call, n - 1);
    const CString dataset = n > 1 ? Text(call, n - 2) : CString();
    const CString table = n > 2 ? Text(call, 0) : CString();
    // A session is needed only to store the rows, so a query without a dataset runs without one.
    if (dataset.IsNotEmpty() && !SessionOrError(call))
        return;
    CDataBaseHelper* helper = nullptr;
    // Owns the helper made for the default database until the function ends. A helper found by
    // table belongs to the registry and must not get in here.
    std::unique_ptr<CDataBaseHelper> own;
    if (table.IsNotEmpty())
    {
        helper = CDataBaseContainer::FindTable(table);
    }
    else if (CDataBase* db = CDataBaseContainer::GetDatabase())
    {
        own.reset(new CDataBaseHelper(db));
        helper = own.get();
    }
    if (!helper)
    {
        AddError(call.node, CString("sqlQuery(); Database not found?"));
        return;
    }
    CRows result;
    if (!helper->Select(sql, result))
    {
        AddError(call.node, CString("sqlQuery(); Query failed. lastError = ") + helper->GetLastError());
        return;
    }
    // A header that came with the result is kept, since free SQL may select other columns than the
    // table's. The helper's columns only fill in for a missing one.
    if (result.Header().GetCount() == 0)
        result.SetHeader(helper->GetColumns());
    const unsigned count = result.GetCount();
    // Without a dataset name the rows are dropped and only their count reaches the script.
    if (dataset.IsNotEmpty())
        StoreDataset(dataset, result);
    out.Write(CString::fromUInt(count));
    handled = true;
}

void CScriptDataBase::function_databaseInsert(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
    {
        out.WriteLine(CString("databaseInsert(table[,array]); Insert row into table. If array not given, insert posted "
                              "form. Autoincrement set to session variable 'lastInsertId'"));
        return;
    }
    CDatabaseFunctionsHold hold("function_databaseInsert");
    if (!SessionOrError(call))
        return;
    CDataBaseHelper* helper = CDataBaseContainer::FindTable(Text(call, 0));
    const CString array = call.GetParamCount() >= 2 ? Text(call, 1) : CString("POST");
    if (!helper)
        return;
    const CRow definitions = helper->GetColumns();
    // Starts from the definitions, so a column that the array does not name keeps the value it has
    // there.
    CRow row = definitions;
    bool any = false;
    for (unsigned k = 0; k < row.GetCount(); ++k)
    {
        CColumn& column = row.GetColumn(int(k));
        if (CVariant* value = ArrayVariable(call, array, column.GetName()))
        {
            column.value = *value;
            any = true;
        }
    }
    // When the array names none of the table's columns, nothing is inserted, yet the call counts
    // as handled.
    if (!any)
    {
        handled = true;
        return;
    }
    // This set holds no data of interest; it only lends its ConformRow, which the script's raw
    // values pass through before the insert.
    const CRows shape(definitions);
    CRow conformed = shape.ConformRow(row);
    // A failed insert leaves handled unset and lastInsertId at its earlier value.
    if (!helper->Insert(conformed))
        return;
    // The functions' lock is still held here, so no insert from another script's databaseInsert
    // can come between the insert and the reading of its id.
    GetSession()->variables[CString("lastInsertId")] = CVariant(CString::fromInt64(helper->GetLastInsertId()));
    handled = true;
}

void CScriptDataBase::function_databaseUpdate(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
    {
        out.WriteLine(CString(
            "databaseUpdate(table,dataset[,array]); Update rows from 'dataset' into 'table'. New values defined in "
            "'array'. If array not given, take values from $POST[column]. 'array'.row defines the row to be updated "
            "from dataset. For example; $count = database('competitors','comp','comp_license='+$license); "
            "$data.briefing = 'TRUE'; databaseUpdate('competitors','comp','data');"));
        return;
    }
    CDatabaseFunctionsHold hold("function_databaseUpdate");
    if (!SessionOrError(call))
        return;
    CDataBaseHelper* helper = CDataBaseContainer::FindTable(Text(call, 0));
    // An unknown name yields an empty set, which the range check below turns away, as index 0 is
    // already out of range there.
    CRows& rows = GetSession()->datasets[Text(call, 1)];
    const CString array = call.GetParamCount() > 2 ? Text(call, 2) : CString("POST");
    const CVariant* rowVariable = ArrayVariable(call, array, CString("row"));
    // Without a "row" entry in the array the first row of the dataset is updated.
    const unsigned index = rowVariable ? rowVariable->toUInt() : 0u;
    // Taken before the range check and held through the update, so the index keeps meaning the row
    // it was checked against.
    CRowsHold rowsHold(rows);
    if (!helper || index >= rows.GetCount())
        return;
    // The row as selected tells the update which record to change. The new values start as a copy
    // of it, so columns that the array leaves out keep their values.
    CRow key = rows.ConformRow(rows.data[index]);
    CRow values = key;
    const CRow& header = rows.Header();
    // Walks the dataset's columns, not the array's entries, so an entry that names no column is
    // ignored.
    for (unsigned k = 0; k < header.GetCount(); ++k)
    {
        const CString& name = header.GetColumn(int(k)).GetName();
        if (const CVariant* value = ArrayVariable(call, array, name))
        {
            CVariant& target = values[name];
            // The type must be read before the assignment, which brings in the type of the
            // script's value. Where the column held an integer, the text '5' is thus turned back
            // into one.
            const CVariant::VariantType type = static_cast<CVariant::VariantType>(target.GetType());
            target = *value;
            target.Convert(type);
        }
    }
    values = rows.ConformRow(values);
    // The outcome of the update decides whether the call counts as handled. Only copies were
    // changed, so the session's dataset still shows the old values.
    handled = helper->Update(key, values, true);
}

void CScriptDataBase::function_databaseDelete(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
    {
        out.WriteLine(CString("databaseDelete(table,dataset,rowIndex); Delete from table with search criteria defined "
                              "by dataset. Return errorText if operation failed"));
        return;
    }
    CDatabaseFunctionsHold hold("function_databaseDelete");
    if (!SessionOrError(call))
        return;
    // Set before the work: from here on a failure is reported as text in the page, not as a failed
    // call, and success writes nothing.
    handled = true;
    CDataBaseHelper* helper = CDataBaseContainer::FindTable(Text(call, 0));
    if (!helper)
    {
        out.Write(CString("Table not found?"));
        return;
    }
    const unsigned index = call.GetParam(2).toUInt();
    // Find, unlike the [] of databaseUpdate, does not create a set for an unknown name.
    CRows* rows = GetSession()->datasets.Find(Text(call, 1));
    if (!rows)
    {
        out.Write(CString("Dataset not defined or index out of range"));
        return;
    }
    CRowsHold rowsHold(*rows);
    if (index >= rows->GetCount())
    {
        out.Write(CString("Dataset not defined or index out of range"));
        return;
    }
    // The whole dataset row is the search criterion. It stays in the dataset after the delete, so
    // the indexes a script holds for other rows do not shift.
    if (!helper->Delete(rows->ConformRow(rows->data[index])))
    {
        const CString error = helper->GetLastError();
        out.Write(error.IsEmpty() ? CString("Delete failed?") : error);
    }
}

void CScriptDataBase::function_getMetadata(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
    {
        out.WriteLine(CString("$count = getMetadata('table','dataset'); Get table column definitions (metadata) from "
                              "selected table and store it into one datset row. Return number of columns."));
        return;
    }
    CDatabaseFunctionsHold hold("function_getMetadata");
    if (!SessionOrError(call))
        return;
    handled = true;
    CDataBaseHelper* helper = CDataBaseContainer::FindTable(Text(call, 0));
    if (!helper)
        return;
    const CRow definitions = helper->GetColumns();
    // The definitions serve as the header and again as the single row, so a script can read them
    // like data. The number written below counts the columns, not the rows.
    CRows metadata(definitions);
    metadata.AppendCopy(definitions);
    StoreDataset(Text(call, 1), metadata);
    out.Write(CString::fromUInt(definitions.GetCount()));
}

void CScriptDataBase::function_sqlEscape(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
    {
        out.WriteLine(CString("$str = sqlEscape($str); Escape sql string to prevent sql-injection."));
        return;
    }
    // Doubles each single quote, so O'Brien becomes O''Brien, which inside a quoted SQL text
    // stands for one quote. It touches neither session nor dataset and so takes no lock.
    out.Write(Text(call, 0).Replace(CString("'"), CString("''")));
    handled = true;
}

void CScriptDataBase::function_clearDataset(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
    {
        out.WriteLine(CString("clearDataset('dataset'); Free reserved memory of given dataset."));
        return;
    }
    CDatabaseFunctionsHold hold("function_clearDataset");
    if (!SessionOrError(call))
        return;
    const CString name = Text(call, 0);
    // An empty name removes nothing but still counts as handled.
    if (name.IsNotEmpty())
        GetSession()->datasets.Remove(name);
    handled = true;
}

void CScriptDataBase::function_sortDataset(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
    {
        out.WriteLine(CString("sortDataset('dataset','col1','col2'); Sort given dataset. Look sort();"));
        return;
    }
    CDatabaseFunctionsHold hold("function_sortDataset");
    if (!SessionOrError(call))
        return;
    const CString name = Text(call, 0);
    // An empty name is not looked up and ends in the same error as an unknown one.
    CRows* rows = name.IsNotEmpty() ? GetSession()->datasets.Find(name) : nullptr;
    if (!rows)
    {
        AddError(call.node, CString("Dataset '%'' not found").Arg(name));
        return;
    }
    // Covers the choice of columns as well as the sort. The columns are given as numbers, not
    // looked up by name.
    CRowsHold rowsHold(*rows);
    rows->SetSortColumn(call.GetParam(1).toInt());
    rows->SetSortColumns(call.GetParam(2).toInt(), -1);
    rows->Sort();
    handled = true;
}
