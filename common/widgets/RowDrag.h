#pragma once
// The bytes with which rows travel between table editors and list editors: the source's name
// as a line, the column definitions in full and the rows values-only, most significant byte
// first, under the one MIME type "application/octet-stream". Free functions, any thread.

#include "common/base/CByteArray.h"
#include "common/base/CString.h"

class CRow;
class CRows;

// The MIME type the rows travel under.
extern const char* const rowDragMimeType;

// The drag bytes of rows under the given definitions; empty when a row could not be written.
CByteArray WriteRowDrag(const CString& source, const CRow& header, const CRows& rows);

// Reads drag bytes: the source name, then the definitions, which become the header of rows,
// then the rows conformed to it. False on a short or damaged stream or a header without
// columns; rows then holds nothing that was read.
bool ReadRowDrag(const CByteArray& bytes, CString& source, CRows& rows);
