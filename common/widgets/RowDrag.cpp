#include "common/widgets/RowDrag.h"

#include "common/base/CStream.h"
#include "common/database/CRow.h"
#include "common/database/CRows.h"

const char* const rowDragMimeType = "application/octet-stream";

CByteArray WriteRowDrag(const CString& source, const CRow& header, const CRows& rows)
{
    CByteArray bytes;
    CStream out(&bytes, 0);
    out.SetThreadOwned(true);
    out.SetLineEnd(false, true);
    if (!out.WriteLine(source) || !header.Write(out, false) || !rows.Write(out))
        return CByteArray();
    return bytes;
}

bool ReadRowDrag(const CByteArray& bytes, CString& source, CRows& rows)
{
    rows.RemoveAll();
    // The name ends at the first LF: the definitions after it may begin with any byte, so the
    // stream's own line reader, which also takes a CR after the LF, is not used here.
    unsigned end = 0;
    while (end < bytes.count && bytes.data[end] != '\n')
        ++end;
    if (end == bytes.count)
        return false;
    CStream in(bytes, 0);
    in.SetThreadOwned(true);
    if (!in.Seek(end + 1))
        return false;
    CRow header;
    if (!header.Read(in, false) || header.GetCount() == 0)
        return false;
    CRows read(header);
    if (!read.Read(in))
        return false;
    source = CString(CByteArray(bytes.data, end));
    rows.TakeRows(read);
    return true;
}
