/*
 * Refuses a recipient at the first check that fails: control characters in either text, then the
 * place and number of "@", then the forbidden characters.
 */
#include "timing/results/ResultMail.h"

namespace resultmail
{
namespace
{
bool HasControl(const CString& text)
{
    for (int i = 0; i < text.Count(); ++i)
    {
        const unsigned c = text.GetAt(i).Value();
        if (c < 0x20 || c == 0x7F)
            return true;
    }
    return false;
}
} // namespace

bool IsSafeRecipient(const CString& address, const CString& name)
{
    if (HasControl(address) || HasControl(name))
        return false;
    const int at = address.Find(CChar('@'));
    // Position 0 or below covers both a leading and a missing "@"; the second search starts behind
    // the first.
    if (at <= 0 || at == address.Count() - 1 || address.Find(CString("@"), at + 1) >= 0)
        return false;
    for (const char c : {' ', '<', '>', ','})
        if (address.Find(c) >= 0)
            return false;
    return true;
}

} // namespace resultmail
