#include "common/web/CMimeElement.h"

#include "common/web/CHttpProtocol.h"
#include "common/web/CWebServer.h"
#include "tests/base/LogCapture.h"
#include "tests/web/HeapPeak.h"
#include "tests/web/MemoryHttp.h"
#include "tests/web/Peers.h"

#include <gtest/gtest.h>

#include <regex>

namespace
{
CMimeElement Part(std::initializer_list<const char*> headers, const std::string& body)
{
    CMimeElement part;
    for (const char* line : headers)
        part.AddHeader(CString(line));
    part.SetBody(CByteArray(body.data(), unsigned(body.size())));
    return part;
}

std::string Parameter(const CMimeHeader& header, const char* name)
{
    return Str(header.parameters.GetValue(CString(name)));
}
} // namespace

TEST(CMimeElementTest, ParsesHeaderLines)
{
    const CMimeHeader colon(CString("Subject: a: b"));
    EXPECT_EQ(Str(colon.name), "Subject");
    EXPECT_EQ(Str(colon.value), "a");
    const CMimeHeader bare(CString("  just text  "));
    EXPECT_EQ(Str(bare.name), "just text");
    EXPECT_EQ(Str(bare.value), "");
    const CMimeHeader params(CString("Content-Disposition: form-data; flag; name=\"x\"; name=\"y\"; file=\"a;b\""));
    EXPECT_EQ(Str(params.value), "form-data");
    ASSERT_EQ(params.parameters.Count(), 4u);
    EXPECT_EQ(Str(params.parameters.GetName(0u)), "flag");
    EXPECT_EQ(Parameter(params, "name"), "y");
    EXPECT_EQ(Str(params.parameters.GetName(3u)), "b\"");
    EXPECT_EQ(Parameter(params, "file"), "\"a");
}

TEST(CMimeElementTest, WritesParametersPercentEncodedAndQuoted)
{
    CMimeElement part = Part({"Content-Disposition: form-data; filename=a%20b; empty="}, "");
    EXPECT_EQ(Parameter(part.headers[0], "filename"), "a b");
    EXPECT_EQ(Str(part.ToString()), "Content-Disposition: form-data; filename=\"a%20b\";empty=\"\"\n\n\n");
}

TEST(CMimeElementTest, FindsHeadersIgnoringCase)
{
    const CMimeElement part = Part({"Content-Type: text/plain"}, "x");
    EXPECT_EQ(Str(part.GetHeaderValue(CString("content-type"))), "text/plain");
    EXPECT_EQ(Str(part.GetHeaderValue(CString("x"))), "");
}

TEST(CMimeElementTest, FormEncodesUrlEncodedBodies)
{
    struct Case
    {
        const char* header;
        const char* stored;
    } cases[] = {
        {"Content-Type: application/x-www-form-urlencoded", "a+b"},
        {"Content-Type: urlencoded", "a b"},
        {"X: y", "a b"},
    };
    for (const Case& c : cases)
    {
        const CMimeElement part = Part({c.header}, "a b");
        EXPECT_EQ(Str(part.body), c.stored) << c.header;
    }
}

TEST(CMimeElementTest, WritesParts)
{
    EXPECT_EQ(Str(Part({}, "  x\n").ToString()), "\nx\n");
    CArray<CMimeElement> none;
    CString boundary("b");
    EXPECT_EQ(Str(CMimeElement::BuildMultipart(none, boundary, false)), "--b--\n");
    CArray<CMimeElement> one;
    one.Append(Part({"Content-Type: text/plain"}, "hi"), 1);
    EXPECT_EQ(Str(CMimeElement::BuildMultipart(one, boundary, true)),
              "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"b\"\n\n--b\nContent-Type: text/plain\n\nhi\n--b--\n");
    CString random;
    CMimeElement::BuildMultipart(none, random, false);
    const std::string text = Str(random);
    ASSERT_TRUE(std::regex_match(text, std::regex("[0-9a-f]{16}"))) << text;
    for (size_t i = 0; i < 16; i += 2)
        EXPECT_NE(text.substr(i, 2), "00");
}

TEST(CMimeElementTest, AddsFormFields)
{
    CArray<CMimeElement> parts;
    CMimeElement::AddFormField(parts, CString("my field"), CByteArray("a b", 3));
    ASSERT_EQ(parts.count, 1u);
    EXPECT_EQ(Str(parts[0].body), "a b");
    EXPECT_EQ(Str(parts[0].ToString()),
              "Content-Disposition: form-data; name=\"my%20field\"\nContent-Type: urlencoded\n\na b\n");
}

TEST(CMimeElementTest, MatchesParts)
{
    const CMimeElement none;
    const CMimeElement part = Part({"Content-Type: text/plain", "Content-Disposition: form-data; name=\"Photo\"; Name=x"}, "");
    EXPECT_FALSE(none.Matches(CString(), CString(), CString(), CString()));
    EXPECT_TRUE(part.Matches(CString(), CString(), CString(), CString()));
    EXPECT_TRUE(part.Matches(CString("content-disposition"), CString("FORM-DATA"), CString("NAME"), CString("photo")));
    EXPECT_FALSE(part.Matches(CString("content-disposition"), CString(), CString("name"), CString("other")));
    // A parameter that is missing counts as empty.
    EXPECT_TRUE(part.Matches(CString("content-type"), CString(), CString("charset"), CString()));
    CArray<CMimeElement> parts;
    parts.Append(part, 1);
    EXPECT_EQ(CMimeElement::FindPart(parts, CString(), CString(), CString("name"), CString("photo")).headers.count, 2u);
    EXPECT_EQ(CMimeElement::FindPart(parts, CString("x"), CString(), CString(), CString()).headers.count, 0u);
}

TEST(CMimeElementTest, ParsesMultipartBodies)
{
    struct Case
    {
        std::string body;
        bool ok;
        std::vector<std::string> bodies;
        const char* what;
    } cases[] = {
        {"--b\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nabc\r\n--b--\r\n", true, {"abc"}, "one field"},
        {"--b\r\nX: 1\r\n\r\n\r\n--b--\r\n", true, {""}, "empty value"},
        {"--b\r\nX: 1\r\n\r\n--b--\r\n", true, {""}, "delimiter right after the empty line"},
        {"preamble\r\n--b\r\nX: 1\r\n\r\na\r\n\r\nb\r\n--b\r\nX: 2\r\n\r\nc\r\n--b--\r\n", true, {"a\r\n\r\nb", "c"},
         "two parts"},
        {"--b--\r\n", false, {}, "closing delimiter first"},
        {"--b\r\nX: 1\r\n\r\nabc\r\n", false, {}, "no closing delimiter"},
        {"--b\r\nX: 1\r\n\r\nabc\r\n--b--\r\n\r\n", true, {"abc"}, "empty line after the closing delimiter"},
        {"--b\nX: 1\n\nline one\nline two\n--b--\n", true, {"line one\nline two"}, "LF line ends"},
        {"--b\r\nX: 1\r\n\r\nabc\r\n--b-- \r\n", false, {}, "trailing blank after the delimiter"},
        {"no delimiter at all", false, {}, "no delimiter"},
        // The delimiter's CR LF never enters a body, whatever line end the body ends with.
        {"--b\r\nX: 1\r\n\r\nabc\n\r\n--b--\r\n", true, {"abc\n"}, "body ending in LF"},
        {"--b\r\nX: 1\r\n\r\nabc\r\r\n--b--\r\n", true, {"abc\r"}, "body ending in CR"},
        {"--b\r\nX: 1\r\n\r\n\n\r\n--b--\r\n", true, {"\n"}, "body of one LF"},
        {"--b\r\nX: 1\r\n\r\na\n\n\r\n--b\r\nX: 2\r\n\r\n\n\r\r\n--b--\r\n", true, {"a\n\n", "\n\r"},
         "line ends of both kinds"},
    };
    CLogCapture capture;
    for (const Case& c : cases)
    {
        CLogCapture::ClearTexts();
        CArray<CMimeElement> parts;
        parts.Append(CMimeElement(), 1);
        EXPECT_EQ(CMimeElement::ParseMultipart(parts, CByteArray(c.body.data(), unsigned(c.body.size())), CString("b")), c.ok)
            << c.what;
        ASSERT_EQ(parts.count, c.bodies.size()) << c.what;
        for (unsigned i = 0; i < parts.count; ++i)
            EXPECT_EQ(Str(parts[i].body), c.bodies[i]) << c.what;
        EXPECT_EQ(CLogCapture::Contains("Multipart body without a complete part"), !c.ok) << c.what;
    }
}

TEST(CMimeElementTest, HeadersWithoutEmptyLineSwallowTheNextPart)
{
    const std::string body = "--b\r\nX: 1\r\n--b\r\nY: 2\r\n\r\ndata\r\n--b--\r\n";
    CArray<CMimeElement> parts;
    ASSERT_TRUE(CMimeElement::ParseMultipart(parts, CByteArray(body.data(), unsigned(body.size())), CString("b")));
    ASSERT_EQ(parts.count, 1u);
    EXPECT_EQ(parts[0].headers.count, 3u);
    EXPECT_EQ(Str(parts[0].body), "data");
}

TEST(CMimeElementTest, KeepsBinaryBodiesWhole)
{
    std::string data;
    for (int i = 0; i < 4096; ++i)
        data += char((i * 7919) & 0xff);
    data += "\r\n\r\n\n\r\0\0\r";
    const std::string body = "--zz\r\nContent-Type: application/octet-stream\r\n\r\n" + data + "\r\n--zz--\r\n";
    CArray<CMimeElement> parts;
    ASSERT_TRUE(CMimeElement::ParseMultipart(parts, CByteArray(body.data(), unsigned(body.size())), CString("zz")));
    ASSERT_EQ(parts.count, 1u);
    EXPECT_EQ(Str(parts[0].body), data);
}

TEST(CMimeElementTest, PythonEmailReadsBuiltMultipart)
{
    LW_REQUIRE_PEER("/usr/bin/python3");
    CArray<CMimeElement> parts;
    parts.Append(Part({"Content-Type: text/plain; charset=utf-8", "Content-Disposition: attachment; filename=\"r s.txt\""},
                      "first body\nsecond line"),
                 1);
    parts.Append(Part({"Content-Type: text/html"}, "<p>x</p>"), 1);
    CString boundary;
    const std::string message = Str(CMimeElement::BuildMultipart(parts, boundary, true));
    const std::string path = peers::TempPath(".eml");
    peers::WriteFile(path, message);
    const std::string script = R"(
import email, sys
m = email.message_from_bytes(open(sys.argv[1], 'rb').read())
print(m.get_content_type(), m.get_boundary(), m.is_multipart())
for p in m.get_payload():
    print(p.get_content_type(), p.get_param('charset'), p.get_param('filename', header='content-disposition'), repr(p.get_payload()))
)";
    const std::string output = peers::Python(script, path);
    unlink(path.c_str());
    EXPECT_EQ(output, "multipart/mixed " + Str(boundary) + " True\n"
                      "text/plain utf-8 r%20s.txt 'first body\\nsecond line'\n"
                      "text/html None None '<p>x</p>'\n");
}

TEST(CMimeElementTest, ParsesWhatUrllib3Encodes)
{
    LW_REQUIRE_PEER("/usr/bin/python3");
    const std::string dir = peers::TempPath("");
    unlink(dir.c_str());
    mkdir(dir.c_str(), 0700);
    const std::string script = R"(
import sys, os
from urllib3 import encode_multipart_formdata
d = sys.argv[1]
data = bytes((i * 31 + 7) % 256 for i in range(3000)) + b'\r\n--\r\n\0'
body, ctype = encode_multipart_formdata([('name', 'R\u00e9ne Kart'), ('empty', ''), ('photo', ('p.bin', data, 'application/octet-stream'))])
open(os.path.join(d, 'body'), 'wb').write(body)
open(os.path.join(d, 'data'), 'wb').write(data)
print(ctype.split('boundary=')[1], end='')
)";
    int status = 0;
    const std::string boundary = peers::Python(script, dir, &status);
    ASSERT_EQ(status, 0);
    const std::string body = peers::ReadFile(dir + "/body");
    const std::string data = peers::ReadFile(dir + "/data");
    unlink((dir + "/body").c_str());
    unlink((dir + "/data").c_str());
    rmdir(dir.c_str());

    CArray<CMimeElement> parts;
    ASSERT_TRUE(CMimeElement::ParseMultipart(parts, CByteArray(body.data(), unsigned(body.size())), CString(boundary.c_str())));
    ASSERT_EQ(parts.count, 3u);
    const CString disposition("Content-Disposition");
    const CMimeElement name = CMimeElement::FindPart(parts, disposition, CString(), CString("name"), CString("name"));
    EXPECT_EQ(Str(name.body), "R\xc3\xa9ne Kart");
    const CMimeElement empty = CMimeElement::FindPart(parts, disposition, CString(), CString("name"), CString("empty"));
    EXPECT_EQ(empty.headers.count, 1u);
    EXPECT_EQ(empty.body.count, 0u);
    const CMimeElement photo = CMimeElement::FindPart(parts, disposition, CString(), CString("name"), CString("photo"));
    EXPECT_EQ(Parameter(photo.headers[0], "filename"), "p.bin");
    EXPECT_EQ(Str(photo.GetHeaderValue(CString("content-type"))), "application/octet-stream");
    EXPECT_EQ(Str(photo.body), data);
}

namespace
{
CByteArray Bytes(const std::string& text) { return CByteArray(text.data(), unsigned(text.size())); }

// The bounds the web server gives a posted body.
CMimeElement::SLimits ServerLimits()
{
    const CHttpProtocol::SLimits receive = CHttpProtocol::GetLimits();
    CMimeElement::SLimits limits;
    limits.maxHeaderLine = receive.maxHeaderLine;
    limits.maxHeaderCount = receive.maxHeaderCount;
    limits.maxHeaderBytes = receive.maxHeaderBytes;
    limits.costPerBodyByte = CWebServer::kPostCostPerByte;
    limits.costAllowance = CWebServer::kPostCostAllowance;
    return limits;
}
} // namespace

TEST(CMimeElementTest, PartHeaderBlocksHaveTheLimitsOfARequest)
{
    const CHttpProtocol::SLimits receive = CHttpProtocol::GetLimits();
    std::string manyLines = "--b\r\n";
    for (unsigned i = 0; i <= receive.maxHeaderCount; ++i)
        manyLines += "X-" + std::to_string(i) + ": v\r\n";
    std::string manyBytes = "--b\r\n";
    for (unsigned i = 0; i * 4000 <= receive.maxHeaderBytes; ++i)
        manyBytes += "X: " + std::string(4000, 'v') + "\r\n";
    struct Case
    {
        std::string body;
        bool refused;
        const char* what;
    } cases[] = {
        {manyLines + "\r\nx\r\n--b--\r\n", true, "one header line too many"},
        {manyBytes + "\r\nx\r\n--b--\r\n", true, "header block too large"},
        {"--b\r\nX: " + std::string(receive.maxHeaderLine, 'v') + "\r\n\r\nx\r\n--b--\r\n", true, "header line too long"},
        {"--b\r\nX: " + std::string(receive.maxHeaderLine - 4, 'v') + "\r\n\r\nx\r\n--b--\r\n", false, "longest header line"},
        // The count starts again with every part.
        {manyLines.substr(0, manyLines.rfind("X-")) + "\r\nx\r\n" + manyLines.substr(0, manyLines.rfind("X-")) +
             "\r\ny\r\n--b--\r\n",
         false, "the most header lines in two parts"},
    };
    CLogCapture capture;
    for (const Case& c : cases)
    {
        CArray<CMimeElement> parts;
        bool overLimit = !c.refused;
        EXPECT_EQ(CMimeElement::ParseMultipart(parts, Bytes(c.body), CString("b"), ServerLimits(), overLimit), !c.refused)
            << c.what;
        EXPECT_EQ(overLimit, c.refused) << c.what;
        if (c.refused)
            EXPECT_EQ(parts.count, 0u) << c.what;
    }
    EXPECT_TRUE(CLogCapture::Contains("Multipart body over the limits of its parts"));
}

TEST(CMimeElementTest, HostileBodiesCostAtMostASmallMultipleOfThemselves)
{
    if (!heappeak::Available())
        GTEST_SKIP() << "no allocation hooks in this build";
    std::string tinyParts;
    while (tinyParts.size() < 4000000)
        tinyParts += "--b\r\n\r\n";
    std::string headerLines;
    while (headerLines.size() < 4000000)
    {
        headerLines += "--b\r\n";
        for (int i = 0; i < 200; ++i)
            headerLines += "a\n";
        headerLines += "\r\nx\r\n";
    }
    std::string fewLarge;
    for (int i = 0; i < 4; ++i)
        fewLarge += "--b\r\nContent-Disposition: form-data; name=\"f" + std::to_string(i) + "\"; filename=\"x.bin\"\r\n\r\n" +
                    std::string(1000000, char('a' + i)) + "\r\n";
    fewLarge += "--b--\r\n";
    std::string manyFields;
    for (int i = 0; manyFields.size() < 4000000; ++i)
        manyFields += "--b\r\nContent-Disposition: form-data; name=\"field" + std::to_string(i) + "\"\r\n\r\n" +
                      std::string(200, 'v') + "\r\n";
    manyFields += "--b--\r\n";
    struct Case
    {
        const std::string& body;
        bool parsed;
        const char* what;
    } cases[] = {
        {tinyParts, false, "many tiny parts"},
        {headerLines, false, "many header lines in each part"},
        {fewLarge, true, "a few large files"},
        {manyFields, true, "many fields with their values"},
    };
    CLogCapture capture;
    for (const Case& c : cases)
    {
        const CByteArray body = Bytes(c.body);
        CArray<CMimeElement> parts;
        bool overLimit = false;
        bool parsed = false;
        const long long peak = heappeak::Measure(
            [&] { parsed = CMimeElement::ParseMultipart(parts, body, CString("b"), ServerLimits(), overLimit); });
        EXPECT_EQ(parsed, c.parsed) << c.what;
        // The parts' bodies (at most the body once) and their bookkeeping, bounded by a multiple
        // of the body and an allowance; a refused body is refused before it costs that much.
        const long long bound = c.parsed ? 4ll * body.count + (long long)CWebServer::kPostCostAllowance : 4ll * body.count;
        EXPECT_LE(peak, bound) << c.what << ": " << peak << " bytes for a body of " << body.count;
    }
}

namespace
{
// A form of the given number of fields of 70 bytes each, as a browser sends them.
std::string TinyFields(unsigned count)
{
    std::string body;
    char part[128];
    for (unsigned i = 0; i < count; ++i)
    {
        const int n = std::snprintf(part, sizeof part,
                                    "--b\r\nContent-Disposition: form-data; name=\"f%06u\"\r\n\r\n%013u\r\n", i, i);
        EXPECT_EQ(n, 70);
        body.append(part, size_t(n));
    }
    return body + "--b--\r\n";
}

// The memory bound of a posted body, as the server sets it.
long long Bound(size_t bodyBytes)
{
    return (long long)(CWebServer::kPostCostPerByte * bodyBytes + CWebServer::kPostCostAllowance);
}
} // namespace

namespace
{
// What the parts of the body take beside their bodies when nothing bounds them.
long long PartsPeak(const CByteArray& body)
{
    CArray<CMimeElement> parts;
    bool overLimit = false;
    bool parsed = false;
    const long long peak = heappeak::Measure(
        [&] { parsed = CMimeElement::ParseMultipart(parts, body, CString("b"), CMimeElement::SLimits(), overLimit); });
    EXPECT_TRUE(parsed);
    long long bodies = 0;
    for (unsigned i = 0; i < parts.count; ++i)
        bodies += parts.data[i].body.count;
    return peak - bodies;
}

bool TakenWithin(const CByteArray& body, const CMimeElement::SLimits& limits)
{
    CArray<CMimeElement> parts;
    bool overLimit = false;
    const bool parsed = CMimeElement::ParseMultipart(parts, body, CString("b"), limits, overLimit);
    EXPECT_NE(parsed, overLimit);
    return parsed;
}

// A form of many fields, each with a Content-Disposition line of the given parameters.
std::string FieldsWith(unsigned count, const std::string& parameters)
{
    std::string body;
    for (unsigned i = 0; i < count; ++i)
        body += "--b\r\nContent-Disposition: form-data; name=\"f" + std::to_string(i) + "\"" + parameters +
                "\r\n\r\nv\r\n";
    return body + "--b--\r\n";
}

std::string ShortParameters(unsigned count)
{
    std::string text;
    for (unsigned k = 0; k < count; ++k)
        text += std::string(";") + char('a' + k % 26) + char('a' + k / 26 % 26) + char('a' + k / 676 % 26);
    return text;
}
} // namespace

// The server's bound on a body of tiny fields is what their parts take: 6,000 fields of 70 bytes
// fit in it and are taken, 10,000 take more than it and are refused before they are made.
TEST(CMimeElementTest, TinyFieldsAreTakenWithinTheBoundAndRefusedPastIt)
{
    if (!heappeak::Available())
        GTEST_SKIP() << "no allocation hooks in this build";
    CLogCapture capture;
    const struct
    {
        unsigned count;
        bool within;
    } cases[] = {{6000, true}, {10000, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.count);
        const CByteArray body = Bytes(TinyFields(c.count));
        const long long real = PartsPeak(body);
        EXPECT_EQ(real <= Bound(body.count), c.within) << real << " bytes, bound " << Bound(body.count);
        EXPECT_EQ(TakenWithin(body, ServerLimits()), c.within);
    }
}

// The estimate is never below what the parts take, whatever their header lines hold (a line of
// many short parameters costs the most per byte), and for ordinary fields not far above it (the
// hooks count the bytes asked for, a little less than the heap holds with its chunk headers): a
// body is refused once its parts would take more than the bound, and taken while they fit.
TEST(CMimeElementTest, TheEstimateOfThePartsIsWhatTheyTake)
{
    if (!heappeak::Available())
        GTEST_SKIP() << "no allocation hooks in this build";
    CLogCapture capture;
    const struct
    {
        const char* what;
        std::string body;
        bool ordinary; // the estimate less than 30 % above the cost
    } cases[] = {
        {"tiny fields", TinyFields(2000), true},
        {"fields with a file name", FieldsWith(2000, "; filename=\"lap-times.csv\""), true},
        {"fields with long names", FieldsWith(500, "; filename=\"" + std::string(900, 'x') + "\""), true},
        {"fields of two headers",
         [] {
             std::string body;
             for (int i = 0; i < 2000; ++i)
                 body += "--b\r\nContent-Disposition: form-data; name=\"f" + std::to_string(i) +
                         "\"\r\nContent-Type: text/plain\r\n\r\nv\r\n";
             return body + "--b--\r\n";
         }(),
         true},
        {"a dozen short parameters", FieldsWith(2000, ShortParameters(12)), false},
        {"a line of short parameters", FieldsWith(100, ShortParameters(240)), false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const CByteArray body = Bytes(c.body);
        const long long real = PartsPeak(body);
        CMimeElement::SLimits limits = ServerLimits();
        limits.costPerBodyByte = 0;
        limits.costAllowance = (unsigned long long)real;
        EXPECT_FALSE(TakenWithin(body, limits)) << "parts of " << real << " bytes taken within " << real;
        if (c.ordinary)
        {
            limits.costAllowance = (unsigned long long)(real * 13 / 10);
            EXPECT_TRUE(TakenWithin(body, limits)) << "parts of " << real << " bytes refused within 30 % more";
        }
    }
}
