/*
 * Builds a 256-byte permutation from the key when none is set up, then steps two indices through
 * it, swapping entries as it goes, and XORs one resulting byte into each input byte.
 */
#include "common/crypto/CCipherRC4.h"

bool CCipherRC4::Crypt(const CByteArray& input, CByteArray& out)
{
    if (!m_initialised)
    {
        if (m_key.count == 0)
            return false;
        for (int n = 0; n < 256; ++n)
            m_state[n] = static_cast<unsigned char>(n);
        unsigned char j = 0;
        for (unsigned i = 0; i < 256; ++i)
        {
            j = static_cast<unsigned char>(j + m_state[i] + m_key.data[i % m_key.count]);
            const unsigned char t = m_state[i];
            m_state[i] = m_state[j];
            m_state[j] = t;
        }
        m_i = m_j = 0;
        m_initialised = true;
    }
    if (!m_continuous)
        m_initialised = false;
    // When both arguments are the same object, setting out.count to 0 below would also zero
    // in.count and nothing would be processed, so the input is copied first.
    CByteArray copy;
    const CByteArray& in = &input == &out ? (copy = input) : input;
    out.count = 0;
    out.Grow(in.count);
    unsigned char i = m_i, j = m_j;
    unsigned char* s = m_state;
    for (unsigned n = 0; n < in.count; ++n)
    {
        i = static_cast<unsigned char>(i + 1);
        const unsigned char si = s[i];
        j = static_cast<unsigned char>(j + si);
        const unsigned char sj = s[j];
        s[i] = sj;
        s[j] = si;
        out.data[n] = in.data[n] ^ s[static_cast<unsigned char>(si + sj)];
    }
    out.count = in.count;
    m_i = i;
    m_j = j;
    return true;
}
