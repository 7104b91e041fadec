#pragma once
// The transponder numbers of a participant table's rows ("transponder_1", "transponder_2"),
// parsed once and kept until the rows change, so that looking up a passing compares numbers
// instead of reading every row's text again. Its owner calls Invalidate whenever the rows
// change; a different row count renews it too. Value type, one thread.

#include <vector>

class CRows;
class CVariant;

class CTransponderIndex
{
public:
    // Parses the rows afresh unless the numbers held are those of these rows.
    void Update(const CRows& rows);
    void Invalidate() { m_valid = false; }
    bool IsValid() const { return m_valid; }

    // The first row at or after from that holds the transponder in either column; -1 when none.
    int Next(unsigned long long transponder, unsigned from) const;

    // A transponder cell as an unsigned 64-bit number: its decimal text, anything else 0.
    static unsigned long long Parse(const CVariant* cell);

private:
    struct SNumbers
    {
        unsigned long long first;
        unsigned long long second;
    };
    std::vector<SNumbers> m_numbers;
    bool m_valid = false;
};
