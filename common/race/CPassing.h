#pragma once

class CStream;

// What a decoder saw of one transponder crossing a loop; travels inside every CEvent.
// Plain value, no lock: each copy belongs to one thread at a time.
class CPassing {
public:
    CPassing();
    CPassing(unsigned long long transponder, unsigned int auxValue, unsigned int hitCount);

    void Clear();

    // 8 bytes when transponder is 0, else 13. Short data reads as 0; both always true:
    // the event's CRC is what catches a damaged passing.
    bool Write(CStream& stream) const;
    bool Read(CStream& stream);

    unsigned long long transponder;  // 0: the event carries no passing
    unsigned int auxValue;           // 16 bits in the stream
    unsigned int hitCount;           // 16 bits in the stream
    unsigned int preparedPosition;   // 8 bits in the stream; grid position at location 8
};
