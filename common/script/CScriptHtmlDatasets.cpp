// The page built-ins on the session's datasets: cells, rows, sorting, the HTML and JSON forms,
// and JSON documents turned into datasets. Built into lw_web with the page layer.
#include "common/script/CScriptHtml.h"

#include "common/base/CLogger.h"
#include "common/database/CRow.h"
#include "common/database/CRows.h"
#include "common/script/CParser.h"
#include "common/web/CWebSession.h"

#include <climits>

namespace
{
// A column index a page supplies may reach this far past a row's columns; beyond it the column
// counts as missing, so that no row grows to a size a request chose.
const unsigned kColumnMargin = 16;

// Holds a dataset's own lock for a scope.
class CDatasetLock
{
public:
    explicit CDatasetLock(CRows& rows) : m_rows(rows) { m_rows.Lock(); }
    ~CDatasetLock() { m_rows.Unlock(); }
    CDatasetLock(const CDatasetLock&) = delete;
    CDatasetLock& operator=(const CDatasetLock&) = delete;

private:
    CRows& m_rows;
};

CString Text(CScript::SFunction& call, unsigned index) { return call.GetParam(index).toString(); }

// The decimal text of an unsigned number: digits only, no sign, no leading zero.
bool IsPlainUnsigned(const CString& text)
{
    const int length = text.Length();
    if (length == 0 || (length > 1 && text.GetAt(0).Value() == '0'))
        return false;
    for (int k = 0; k < length; ++k)
    {
        const unsigned c = text.GetAt(k).Value();
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// The column index of a plain decimal text, or -1 when it lies past the row's or the header's
// columns by more than the margin.
int BoundedIndex(const CString& text, unsigned columns)
{
    if (text.Length() > 10)
        return -1;
    const unsigned long long value = CVariant(text).toUInt64();
    if (value >= static_cast<unsigned long long>(columns) + kColumnMargin)
        return -1;
    return static_cast<int>(value);
}

int Absolute(int value) { return value == INT_MIN ? INT_MAX : (value < 0 ? -value : value); }

// A member of a JSON object: a node whose operator link is the colon before its value.
bool IsMember(const CElementNode* node) { return node->op && node->op->GetType() == CTokens::COLON; }

// Flattens a JSON value chain into the row, one column per dotted path of a value.
void AddNodesToRow(CElementNode* node, CRow& row, const CString& prefix)
{
    for (; node; node = node->next)
    {
        if (IsMember(node))
        {
            CString path = prefix;
            const CString key = node->toString(false);
            if (key.IsNotEmpty())
            {
                if (path.IsNotEmpty())
                    path += CString(".");
                path += key;
            }
            AddNodesToRow(node->op->content, row, path);
        }
        else if (node->content)
        {
            AddNodesToRow(node->content, row, prefix);
        }
        else if (prefix.IsNotEmpty())
        {
            row[prefix] = CVariant(node->toString(false));
        }
        else
        {
            CLogger log("addNodesToRow");
            log.Log(CString("No label?"));
        }
    }
}
} // namespace

CWebSession* CScriptHtml::SessionOrError(SFunction& call)
{
    if (!session)
        AddError(call.node, CString("No web session"));
    return session;
}

bool CScriptHtml::BeginDatasetCall(SFunction& call, CStream& out, const char* usage, unsigned count,
                                   const char* countError)
{
    if (!call.node)
    {
        out.WriteLine(CString(usage));
        return false;
    }
    if (call.GetParamCount() != count)
    {
        if (countError)
            AddError(call.node, CString(countError));
        return false;
    }
    return SessionOrError(call) != nullptr;
}

void CScriptHtml::StoreDataset(const CString& name, CRows& rows)
{
    if (!session)
        return;
    CRows& target = session->datasets[name];
    CDatasetLock hold(target);
    target.TakeRows(rows);
}

void CScriptHtml::BuiltinColumnCount(SFunction& call, CStream& out, bool& handled)
{
    if (!BeginDatasetCall(call, out, "$count = columncount('dataset'); Return count of columns in 'dataset'",
                          1, nullptr))
        return;
    CRows& rows = session->datasets[Text(call, 0)];
    CDatasetLock hold(rows);
    out.Write(CString::fromUInt(rows.Header().GetCount()));
    handled = true;
}

void CScriptHtml::BuiltinColumn(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
    {
        out.WriteLine(CString("$column = column('dataset',$row,$col[,defaultFormat]); Return column value from "
                              "'dataset'. $header = column('dataset',$col);"));
        return;
    }
    const unsigned n = call.GetParamCount();
    if (n < 2 || !SessionOrError(call))
        return;
    CRows& rows = session->datasets[Text(call, 0)];
    CDatasetLock hold(rows);
    if (n == 2)
    {
        const CString name = Text(call, 1);
        const CRow& header = rows.Header();
        const int at = header.IndexOf(name);
        CString caption = at >= 0 ? header.GetColumn(at).GetCaption() : CString();
        if (caption.IsEmpty())
            caption = header.GetColumn(name.toInt()).GetCaption(); // past the end: a blank column
        out.Write(caption);
        handled = true;
        return;
    }
    const unsigned index = call.GetParam(1).toUInt();
    CRow row;
    if (index < rows.GetCount())
        row = rows.data[index];
    row = rows.ConformRow(row);
    const CString name = Text(call, 2);
    const CString format = n > 3 ? Text(call, 3) : CString();
    const int at = row.IndexOf(name);
    if (at >= 0)
    {
        CColumn& column = row.GetColumn(at);
        if (format.IsNotEmpty())
            column.SetFormat(format);
        out.Write(column.GetDisplayText());
    }
    handled = true;
}

void CScriptHtml::BuiltinSetColumn(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
    {
        out.WriteLine(CString("$bool = setColumn('dataset',$row,$col_no || $col_name,'new_value'); Return empty on "
                              "success or error code."));
        return;
    }
    if (!SessionOrError(call))
        return;
    handled = true;
    if (call.GetParamCount() < 4)
    {
        out.Write(CString("Invalid number of parameters"));
        return;
    }
    CRows* rows = session->datasets.Find(Text(call, 0));
    if (!rows)
    {
        out.Write(CString("Dataset not found"));
        return;
    }
    CDatasetLock hold(*rows);
    const unsigned index = call.GetParam(1).toUInt();
    if (index >= rows->GetCount())
    {
        out.Write(CString("Invalid row index"));
        return;
    }
    CRow& row = rows->data[index];
    const CString name = Text(call, 2);
    int column;
    if (IsPlainUnsigned(name))
    {
        const unsigned columns = row.GetCount() > rows->Header().GetCount() ? row.GetCount() : rows->Header().GetCount();
        column = BoundedIndex(name, columns);
    }
    else
    {
        column = rows->Header().IndexOf(name);
    }
    if (column < 0)
    {
        out.Write(CString("Invalid column"));
        return;
    }
    row.GetColumn(column).value = CVariant(Text(call, 3));
}

void CScriptHtml::BuiltinDeleteRow(SFunction& call, CStream& out, bool& handled)
{
    if (!BeginDatasetCall(call, out, "deleteRow('dataset',$index); Delete row from 'dataset'.", 2,
                          "deleteRow(): Wrong number of parameters"))
        return;
    CRows& rows = session->datasets[Text(call, 0)];
    CDatasetLock hold(rows);
    const unsigned index = call.GetParam(1).toUInt();
    if (index < rows.GetCount())
    {
        for (unsigned k = index; k + 1 < rows.count; ++k)
            rows.data[k] = rows.data[k + 1];
        --rows.count;
    }
    handled = true;
}

void CScriptHtml::BuiltinGetColumnType(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
    {
        out.WriteLine(CString("getColumnType('dataset',$index,[OPTIONAL:format; 0=CVariant::enum,1=SQLType,2=Type "
                              "name,3=Display name]); Return column type."));
        return;
    }
    if (call.GetParamCount() < 2)
    {
        AddError(call.node, CString("getColumnType(): Wrong number of parameters"));
        return;
    }
    if (!SessionOrError(call))
        return;
    CRows* rows = session->datasets.Find(Text(call, 0));
    if (!rows)
    {
        AddError(call.node, CString("getColumnType(): Dataset not defined"));
        return;
    }
    CDatasetLock hold(*rows);
    if (rows->GetCount() == 0)
    {
        AddError(call.node, CString("getColumnType(): Dataset not defined"));
        return;
    }
    // An index past the row's columns gives a default column (the row does not grow).
    const CRow& first = rows->data[0];
    const CColumn column = first.GetColumn(static_cast<int>(call.GetParam(1).toUInt() & INT_MAX));
    switch (call.GetParamCount() > 2 ? call.GetParam(2).toUInt() : 0u)
    {
    case 0:
        out.Write(CString::fromUInt(column.GetValue().GetType()));
        break;
    case 1:
        out.Write(column.GetValue().GetSqlType());
        break;
    case 2:
        out.Write(column.GetName());
        break;
    case 3:
        out.Write(column.GetCaption());
        break;
    default:
        break;
    }
    handled = true;
}

void CScriptHtml::BuiltinAppendRow(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
    {
        out.WriteLine(CString("appendRow('datasetTo','datasetFrom',$index); Append row from 'datasetFrom'.$index to "
                              "'datasetTo'. If 'datasetFrom' is not defined, append empty row"));
        return;
    }
    const unsigned n = call.GetParamCount();
    if (n != 1 && n != 3)
    {
        AddError(call.node, CString("appendRow(): Wrong number of parameters"));
        return;
    }
    if (!SessionOrError(call))
        return;
    if (n == 1)
    {
        CRows& rows = session->datasets[Text(call, 0)];
        CDatasetLock hold(rows);
        rows.Append(CRow());
        handled = true;
        return;
    }
    CRow sourceHeader;
    CRow row;
    {
        CRows& source = session->datasets[Text(call, 1)];
        CDatasetLock hold(source);
        sourceHeader = source.Header();
        const unsigned index = call.GetParam(2).toUInt();
        if (index < source.GetCount())
            row = source.data[index];
    }
    CRows& target = session->datasets[Text(call, 0)];
    CDatasetLock hold(target);
    if (target.Header().GetCount() == 0)
        target.SetHeader(sourceHeader);
    target.Append(row);
    handled = true;
}

void CScriptHtml::BuiltinDeleteDataset(SFunction& call, CStream& out, bool& handled)
{
    if (!BeginDatasetCall(call, out, "deleteDataset('dataset'); Delete 'dataset' from session memory.", 1,
                          "deleteDataset(): Wrong number of parameters"))
        return;
    session->datasets.Remove(Text(call, 0));
    handled = true;
}

void CScriptHtml::BuiltinDatasetToHtml(SFunction& call, CStream& out, bool& handled)
{
    if (!BeginDatasetCall(call, out, "datasetToHtml('dataset'); Convert 'dataset' to html-table.", 1,
                          nullptr))
        return;
    CRows& rows = session->datasets[Text(call, 0)];
    CDatasetLock hold(rows);
    out.Write(rows.toHtml());
    handled = true;
}

void CScriptHtml::BuiltinDatasetToJson(SFunction& call, CStream& out, bool& handled)
{
    if (!BeginDatasetCall(call, out, "datasetToJson('dataset'); Convert 'dataset' to Json-object.", 1,
                          "datasetToJson(): Wrong number of parameters"))
        return;
    CRows& rows = session->datasets[Text(call, 0)];
    CDatasetLock hold(rows);
    out.Write(rows.toJson(true));
    handled = true;
}

void CScriptHtml::BuiltinJsonToDataset(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
    {
        out.WriteLine(CString("jsonToDataset('dataset','json'); Import exported json to 'dataset'. Return 'true' if "
                              "succeeded"));
        return;
    }
    if (call.GetParamCount() != 2)
    {
        AddError(call.node, CString("jsonToDataset(): Wrong number of parameters"));
        return;
    }
    const CString name = Text(call, 0);
    const CByteArray bytes = call.GetParam(1).toByteArray();
    if (name.IsEmpty() || bytes.count == 0)
    {
        AddError(call.node, CString("jsonToDataset(): Invalid parameters"));
        return;
    }
    if (!SessionOrError(call))
        return;
    CRows& rows = session->datasets[name];
    CDatasetLock hold(rows);
    if (rows.fromJson(bytes, true))
        out.Write(CString("true"));
    handled = true;
}

void CScriptHtml::BuiltinRowCount(SFunction& call, CStream& out, bool& handled)
{
    if (!BeginDatasetCall(call, out, "rowcount('dataset'); Return number of rows in 'dataset'.", 1, nullptr))
        return;
    CRows& rows = session->datasets[Text(call, 0)];
    CDatasetLock hold(rows);
    out.Write(CString::fromUInt(rows.GetCount()));
    handled = true;
}

void CScriptHtml::BuiltinSort(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
    {
        out.WriteLine(CString("sort('dataset',col[,col2,col3]); Sort rows in the given 'dataset'."));
        return;
    }
    const unsigned n = call.GetParamCount();
    if (n < 2 || !SessionOrError(call))
        return;
    CRows& rows = session->datasets[Text(call, 0)];
    CDatasetLock hold(rows);
    const CString first = Text(call, 1);
    int primary = -1, second = -1, third = -1;
    if (IsPlainUnsigned(first))
    {
        primary = first.toInt();
        if (n > 2)
            second = Text(call, 2).toInt();
        if (n > 3)
            third = Text(call, 3).toInt();
    }
    else
    {
        const CRow& header = rows.Header();
        primary = header.IndexOf(first);
        if (n > 2)
            second = header.IndexOf(Text(call, 2));
        if (n > 3)
            third = header.IndexOf(Text(call, 3));
    }
    if (primary > 0)
        rows.SetSortColumn(primary);
    rows.SetSortColumns(Absolute(second), Absolute(third));
    rows.Sort();
    handled = true;
}

void CScriptHtml::BuiltinJson2Dataset(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
    {
        out.WriteLine(CString("json2dataset(json,dataset[,rootNode,path,pathToValue#1,pathToValue#2,...]); Load given "
                              "json object into dataset. For example; "
                              "json2dataset($data,'dataset','drivers','={[','basic.Last name',...);"));
        return;
    }
    handled = true;
    const unsigned n = call.GetParamCount();
    if (n < 2)
    {
        AddError(call.node, CString("json2dataset(): Wrong number of parameters"));
        return;
    }
    const CString name = Text(call, 1);
    const CByteArray json = call.GetParam(0).toByteArray();
    if (json.count == 0)
        return;
    CParser parser;
    if (!parser.LoadJson(json, false))
    {
        AddError(call.node, CString("json2dataset(): Error while loading json"));
        handled = false;
        return;
    }
    CRows rows;
    if (n == 2)
    {
        CLogger log("json2dataset");
        const bool logging = IsGlobalLogOn();
        CRow header;
        for (CElementNode* member = parser.Find(CString("{")); member; member = member->next)
        {
            CRow row;
            for (CElementNode* node = member; node; node = node->op ? node->op->content : node->content)
            {
                CColumn column;
                column.SetValue(CVariant(node->toString(false)));
                row.Append(column);
                const unsigned at = row.GetCount() - 1;
                if (header.GetCount() <= at)
                {
                    const CString number = CString::fromUInt(at);
                    header.GetColumn(int(at)) =
                        CColumn(CString("Column %").Arg(number), number, CVariant::string);
                }
                if (logging)
                    log.Log(CString("%->%").Arg(header.GetColumn(int(at)).GetCaption()).Arg(node->toString(true)));
            }
            rows.Append(row);
        }
        rows.SetHeader(header);
    }
    else
    {
        const CElement key(Text(call, 2), CTokens::STRING);
        CStringArray paths;
        for (unsigned k = 4; k < n; ++k)
            paths.Append(Text(call, k), 1);
        for (CElementNode* node = parser.Find(key, Text(call, 3)); node; node = node->next)
        {
            // Detached from its siblings, a path finds only values of this element.
            CElementNode* following = node->next;
            node->next = nullptr;
            CRow row;
            for (unsigned k = 0; k < paths.count; ++k)
                row[paths.data[k]] = CVariant(GetNodeValue(node, paths.data[k]).toString(false));
            node->next = following;
            rows.Append(row);
        }
    }
    const unsigned count = rows.GetCount();
    StoreDataset(name, rows);
    out.Write(CString::fromUInt(count));
}

void CScriptHtml::BuiltinJsonDeepParse(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
    {
        out.WriteLine(CString("jsonDeepParse(json,dataset); Parse entire json object into dataset."));
        return;
    }
    handled = true;
    const CString name = Text(call, 1);
    const CByteArray json = call.GetParam(0).toByteArray();
    if (json.count == 0)
        return;
    if (name.IsEmpty())
    {
        AddError(call.node, CString("jsonDeepParse(json,dataset): Dataset not defined."));
        return;
    }
    CParser parser;
    if (!parser.LoadJson(json, false))
    {
        AddError(call.node, CString("jsonDeepParse(): Error while loading json"));
        return;
    }
    CRows rows;
    bool first = true;
    for (CElementNode* member = parser.Find(CString("{")); member; member = member->next)
    {
        CRow row;
        row["node"] = CVariant(member->toString(false));
        if (IsMember(member))
            AddNodesToRow(member->op->content, row, CString());
        if (first)
        {
            CRow header;
            for (unsigned k = 0; k < row.GetCount(); ++k)
            {
                const CColumn& column = row.GetColumn(int(k));
                header.Append(column.GetName(), column.GetName(),
                              static_cast<CVariant::VariantType>(column.GetValue().GetType()), 3);
            }
            rows.SetHeader(header);
            first = false;
        }
        rows.Append(row);
    }
    const unsigned count = rows.GetCount();
    StoreDataset(name, rows);
    out.Write(CString::fromUInt(count));
}
