// The outside results service's request array and the verdict on its replies.

#include "common/feeds/ScoritUpload.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(ScoritUpload, TheArrayJoinsTheDocumentsWithCommas)
{
    // The array is checked with no, one and two documents, since a comma may stand only between
    // two of them. The lengths are byte counts without the final zero.
    CArray<CByteArray> documents;
    EXPECT_EQ(std::string("[]"), std::string(CString(ScoritArray(documents)).c_str()));
    documents.Append(CByteArray("{\"a\":1}", 7), 1);
    EXPECT_EQ(std::string("[{\"a\":1}]"), std::string(CString(ScoritArray(documents)).c_str()));
    documents.Append(CByteArray("{}", 2), 1);
    EXPECT_EQ(std::string("[{\"a\":1},{}]"), std::string(CString(ScoritArray(documents)).c_str()));
}

// A failed post or an empty reply is settled first, then the accepting texts, and only then is the
// reply read as JSON: "<html>" is invalid, and any other status is refused.
TEST(ScoritUpload, RepliesAreJudgedInTheirOrder)
{
    struct SCase
    {
        bool posted;
        const char* reply;
        SScoritVerdict::EKind kind;
        unsigned status;
        // The message keeps its JSON quotes, so Forbidden comes back with a quote on each side.
        const char* message;
    } cases[] = {
        {true, "ok", SScoritVerdict::Accepted, 0, ""},
        {true, "{\"statusCode\":200}", SScoritVerdict::Accepted, 0, ""},
        {true, "{\"statusCode\":201,\"message\":\"We got your result\"}", SScoritVerdict::Accepted, 0, ""},
        {true, "", SScoritVerdict::NoResponse, 0, ""},
        // Bytes a failed post left behind are no answer, not even an accepting one.
        {false, "ok", SScoritVerdict::NoResponse, 0, ""},
        {false, "{\"statusCode\":200}", SScoritVerdict::NoResponse, 0, ""},
        {true, "<html>", SScoritVerdict::Invalid, 0, ""},
        {true, "{\"statusCode\":403,\"message\":\"Forbidden\"}", SScoritVerdict::Refused, 403, "\"Forbidden\""},
        // The substring test as written: a blank after the colon is no acceptance.
        {true, "{\"statusCode\": 200,\"message\":\"x\"}", SScoritVerdict::Refused, 200, "\"x\""},
    };
    for (const SCase& c : cases)
    {
        // The length is passed separately, so the empty reply is an array of zero bytes.
        const SScoritVerdict verdict = JudgeScoritReply(c.posted, CByteArray(c.reply, unsigned(strlen(c.reply))));
        EXPECT_EQ(c.kind, verdict.kind) << c.reply << " posted " << c.posted;
        // Status and message are compared for refusals only; in the other rows their columns are
        // mere fillers.
        if (c.kind == SScoritVerdict::Refused)
        {
            EXPECT_EQ(c.status, verdict.statusCode) << c.reply;
            EXPECT_EQ(std::string(c.message), std::string(verdict.message.c_str())) << c.reply;
        }
    }
}
