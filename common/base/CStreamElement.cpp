// The stream over an element's value bytes. Built into lw_parser, not lw_base:
// the base library only forward-declares elements.
#include "common/base/CStream.h"
#include "common/script/CElement.h"

CStream::CStream(CElement& element, int byteOrder) : CStream(&element.Bytes(), byteOrder) {}
