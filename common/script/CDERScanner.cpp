// Built into lw_parser.
#include "common/script/CDERScanner.h"

#include "common/base/CStream.h"
#include "common/script/CElement.h"

bool CDERScanner::ReadTag(unsigned int& number, unsigned int& cls, bool& constructed)
{
    unsigned char byte;
    if (!m_source->ReadByte(byte))
        return false;
    if (byte == 0x00 || byte == 0xFF)
    {
        const unsigned position = m_source->GetPosition();
        if (position > 0)
            m_source->Seek(position - 1);
        return false;
    }
    number = byte & 0x1Fu;
    cls = byte >> 6;
    constructed = (byte & 0x20u) != 0;
    return true;
}

int CDERScanner::ReadLength()
{
    unsigned char byte;
    if (!m_source->ReadByte(byte))
        return -1;
    if (byte < 0x80)
        return byte;
    const unsigned n = byte & 0x7Fu;
    if (n >= 5)
        return -1;
    unsigned value = 0;
    for (unsigned i = 0; i < n; ++i)
    {
        unsigned char b;
        if (!m_source->ReadByte(b))
            return -1;
        value = (value << 8) | b;
    }
    return static_cast<int>(value);
}

bool CDERScanner::ReadValue(CElement& element, int length)
{
    if (length == 0)
        return true;
    if (length < 0 || !IsAvailable(static_cast<unsigned>(length)))
        return false;
    return m_source->ReadBytes(element.Bytes(), static_cast<unsigned>(length));
}

bool CDERScanner::AtEnd() const { return m_source->AtEnd(); }

bool CDERScanner::IsAvailable(unsigned int count) const { return m_source->Count() >= count; }

unsigned int CDERScanner::GetPosition() const { return m_source->GetPosition(); }

bool CDERScanner::Seek(unsigned int position) { return m_source->Seek(position); }

bool CDERScanner::ReadByte(unsigned char& byte) { return m_source->ReadByte(byte); }
