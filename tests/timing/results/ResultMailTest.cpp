// Which competitors' addresses and names may go into a results mail.
#include "timing/results/ResultMail.h"

#include <gtest/gtest.h>

// Puts pairs of address and name through IsSafeRecipient and compares each verdict with the table.
TEST(ResultMailTest, LeavesOutRecipientsThatWouldChangeTheMail)
{
    // An address needs one "@" with text on both sides and no blanks, angle brackets or commas. A
    // name may hold commas and quotes, but no control characters: a line break in it could start
    // another mail header.
    struct
    {
        const char* address;
        const char* name;
        bool safe;
    } cases[] = {
        {"anna@example.org", "Anna Berg", true},
        {"anna@example.org", "", true},
        {"pekka@example.fi", "Mäkinen, Pekka", true},
        {"sean@example.ie", "Sean O\"Brien", true},
        {"a@b\r\nRCPT TO:<x@y>", "Anna", false},
        {"a@b", "Anna\r\nBcc: x@y", false},
        {"a@b", "Anna\n", false},
        {"a@b\t", "Anna", false},
        {"a@b", "Anna\x7f", false},
        {"ab", "Anna", false},
        {"@b", "Anna", false},
        {"a@", "Anna", false},
        {"a@b@c", "Anna", false},
        {"a @b", "Anna", false},
        {"a@b>", "Anna", false},
        {"<a@b", "Anna", false},
        {"a@b,c@d", "Anna", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.safe, resultmail::IsSafeRecipient(CString(c.address), CString(c.name))) << c.address;
}
