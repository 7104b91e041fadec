/*
 * Reads the active sheet of an .xlsx workbook into a map of cell texts, and turns numbers and
 * dates into the text a user would expect. Open follows the package from part to part: root
 * relationships, workbook, its relationships, styles, the sheet, and last the shared strings. Each
 * part is streamed through CPart, which inflates in pieces and stops for good at the first fault.
 * Shared-string cells are noted while the sheet is read and filled in afterwards. A fault in most
 * parts fails the whole Open, while a sheet that is merely damaged keeps the cells read before the
 * damage.
 */
#include "timing/participants/CXlsxReader.h"

#include "common/base/CLogger.h"
#include "common/widgets/QtConvert.h"

#include <quazip.h>
#include <quazipfile.h>
#include <quazipfileinfo.h>

#include <QDate>
#include <QDir>
#include <QHash>
#include <QString>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

// Namespace of the id attribute by which a sheet element points to its relationship.
const char* const kRelationshipsNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// One part of the package, parsed as it inflates: never more than kMaxEntryBytes, no DTD.
class CPart
{
public:
    CPart(QuaZip& zip, const QString& name) : file(&zip), name(name) {}
    ~CPart()
    {
        // The parts share one QuaZip, which can have only one file open at a time, so a part must
        // be closed before the next is opened. Hence the blocks in Open that limit how long each
        // CPart lives.
        if (file.isOpen())
            file.close();
    }

    // False, with the reason, when the part is missing or declares too many bytes.
    bool Open(QuaZip& zip, QString& reason)
    {
        if (!zip.setCurrentFile(name))
        {
            reason = QStringLiteral("it has no part %1").arg(name);
            return false;
        }
        QuaZipFileInfo64 info;
        // An early refusal by the size the zip directory declares, before anything is inflated. If
        // the entry's details cannot be read, the count kept in Feed still sets the limit.
        if (zip.getCurrentFileInfo(&info) && static_cast<long long>(info.uncompressedSize) > CXlsxReader::kMaxEntryBytes)
        {
            reason = QStringLiteral("its part %1 inflates to %2 bytes, more than %3")
                         .arg(name)
                         .arg(info.uncompressedSize)
                         .arg(CXlsxReader::kMaxEntryBytes);
            return false;
        }
        if (!file.open(QIODevice::ReadOnly))
        {
            reason = QStringLiteral("its part %1 cannot be read (zip error %2)").arg(name).arg(file.getZipError());
            return false;
        }
        return true;
    }

    // The next token; Invalid at the end of the part or on a fault (then Fault tells).
    QXmlStreamReader::TokenType Next()
    {
        // Once a part has ended or failed, each further call gives Invalid again. Nested read
        // loops can therefore all just break on Invalid, and only the outermost reader needs to
        // look at fault.
        if (!fault.isEmpty() || ended)
            return QXmlStreamReader::Invalid;
        for (;;)
        {
            // An empty element such as <c/> is reported as a start and an end, so depth stays
            // balanced. When it returns to 0 the root has closed, which Feed needs to tell a
            // finished part from a cut one.
            const QXmlStreamReader::TokenType token = xml.readNext();
            if (token == QXmlStreamReader::StartElement)
                ++depth;
            else if (token == QXmlStreamReader::EndElement && --depth == 0)
                rootClosed = true;
            else if (token == QXmlStreamReader::EndDocument)
                ended = true;
            if (token == QXmlStreamReader::DTD)
            {
                // Valid parts have none, and entity expansion is a way to exhaust memory.
                fault = QStringLiteral("its part %1 holds a DTD").arg(name);
                refused = true;
                return QXmlStreamReader::Invalid;
            }
            if (token != QXmlStreamReader::Invalid)
                return token;
            // A premature end only means that the parser has used up its bytes: the loop feeds it
            // more and asks again. Any other error is real damage; refused stays false, so a
            // caller may keep what it has read.
            if (xml.error() != QXmlStreamReader::PrematureEndOfDocumentError)
            {
                fault = QStringLiteral("its part %1 is damaged at line %2: %3")
                            .arg(name)
                            .arg(xml.lineNumber())
                            .arg(xml.errorString());
                return QXmlStreamReader::Invalid;
            }
            // Feed gives false on a fault and also at the regular end of the part; fault is empty
            // only in the second case.
            if (!Feed())
                return QXmlStreamReader::Invalid;
        }
    }

    // Text of the current element up to its end, nested elements' text included.
    QString ElementText()
    {
        QString text;
        // Must be called just after the element's start token, which is why the count begins at 1.
        // It also consumes the matching end token, so callers must not count that end themselves.
        // After a fault the text so far is returned, and the caller has to check fault.
        int depth = 1;
        while (depth > 0)
        {
            const QXmlStreamReader::TokenType token = Next();
            if (token == QXmlStreamReader::Invalid)
                break;
            if (token == QXmlStreamReader::StartElement)
                ++depth;
            else if (token == QXmlStreamReader::EndElement)
                --depth;
            else if (token == QXmlStreamReader::Characters)
                text += xml.text();
        }
        return text;
    }

    // Skips the current element's content.
    void Skip()
    {
        // Like ElementText, this starts after the start token and consumes the matching end.
        int depth = 1;
        while (depth > 0)
        {
            const QXmlStreamReader::TokenType token = Next();
            if (token == QXmlStreamReader::Invalid)
                break;
            if (token == QXmlStreamReader::StartElement)
                ++depth;
            else if (token == QXmlStreamReader::EndElement)
                --depth;
        }
    }

    // The result refers to the current token's attributes, so it has to be used or copied before
    // Next is called again. A missing attribute gives an empty text.
    QStringRef Attribute(const char* attribute) const { return xml.attributes().value(QLatin1String(attribute)); }
    // Compares the name without its prefix, so "x:row" matches as "row".
    bool Is(const char* localName) const { return xml.name() == QLatin1String(localName); }

    QXmlStreamReader xml;
    // Why the part ended before its end; empty when it did not.
    QString fault;
    // The fault refuses the whole workbook (size, DTD), not only the rest of the part.
    bool refused = false;

private:
    bool Feed()
    {
        char buffer[65536];
        const qint64 got = file.read(buffer, sizeof buffer);
        // A read error is kept apart from the end of the data: damaged compression gives a
        // negative count, the end gives 0.
        if (got < 0)
        {
            fault = QStringLiteral("its part %1 does not inflate (zip error %2)").arg(name).arg(file.getZipError());
            return false;
        }
        if (got == 0)
        {
            // After the root element only comments may follow: the part is whole.
            if (rootClosed)
                ended = true;
            else if (inflated == 0)
                fault = QStringLiteral("its part %1 is empty").arg(name);
            else
                fault = QStringLiteral("its part %1 ends inside its XML").arg(name);
            return false;
        }
        inflated += got;
        // The declared size may lie; the bytes inflated do not.
        if (inflated > CXlsxReader::kMaxEntryBytes)
        {
            fault = QStringLiteral("its part %1 inflates to more than %2 bytes").arg(name).arg(CXlsxReader::kMaxEntryBytes);
            refused = true;
            return false;
        }
        // QByteArray copies the bytes, so the parser does not depend on the local buffer after the
        // return.
        xml.addData(QByteArray(buffer, static_cast<int>(got)));
        return true;
    }

    QuaZipFile file;
    QString name;
    qint64 inflated = 0;
    // Depth in the whole part, unlike the local counters of the same name in ElementText and Skip,
    // which start at the element in hand.
    int depth = 0;
    bool rootClosed = false;
    bool ended = false;
};

// The part a relationship target names, relative to the folder of the part holding it.
QString ResolveTarget(const QString& folder, const QString& target)
{
    // A leading slash means the package root: "/xl/styles.xml" gives "xl/styles.xml". Otherwise
    // the folder goes in front: "xl" and "worksheets/sheet1.xml" give "xl/worksheets/sheet1.xml".
    // cleanPath resolves "..", since zip entries are found by their plain names.
    if (target.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(target.mid(1));
    return QDir::cleanPath(folder.isEmpty() ? target : folder + QLatin1Char('/') + target);
}

QString FolderOf(const QString& part)
{
    // "xl/workbook.xml" gives "xl"; a part at the package root gives an empty folder, which
    // ResolveTarget and Open handle separately.
    const int slash = part.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : part.left(slash);
}

// Relationship id -> (type, target part) of a .rels part.
struct SRelationship
{
    QString type;
    QString target;
};

bool ReadRelationships(QuaZip& zip, const QString& relsName, const QString& folder, QHash<QString, SRelationship>& out,
                       QString& reason)
{
    CPart part(zip, relsName);
    if (!part.Open(zip, reason))
        return false;
    for (QXmlStreamReader::TokenType token = part.Next(); token != QXmlStreamReader::Invalid; token = part.Next())
    {
        if (token != QXmlStreamReader::StartElement || !part.Is("Relationship"))
            continue;
        // An external target is an address outside the package, not a part that could be opened.
        if (part.Attribute("TargetMode") == QLatin1String("External"))
            continue;
        SRelationship relationship;
        relationship.type = part.Attribute("Type").toString();
        relationship.target = ResolveTarget(folder, part.Attribute("Target").toString());
        out.insert(part.Attribute("Id").toString(), relationship);
    }
    // Any fault fails the read, even if some relationships were found, because a missing one would
    // later look like a missing sheet or string table.
    if (!part.fault.isEmpty())
    {
        reason = part.fault;
        return false;
    }
    return true;
}

QString FindByType(const QHash<QString, SRelationship>& relationships, const char* typeEnd)
{
    for (auto it = relationships.cbegin(); it != relationships.cend(); ++it)
        if (it->type.endsWith(QLatin1String(typeEnd)))
            return it->target;
    return QString();
}

bool IsBuiltInDateFormat(int id)
{
    // Number formats that a cell format may refer to by id alone, without a definition in the
    // styles part.
    return (id >= 14 && id <= 22) || (id >= 45 && id <= 47);
}

// The date styles of the cell formats (cellXfs), by style index.
bool ReadStyles(QuaZip& zip, const QString& name, std::vector<bool>& dateStyles, QString& reason)
{
    CPart part(zip, name);
    if (!part.Open(zip, reason))
        return false;
    QHash<int, bool> customDate;
    // Cell format elements named xf also occur outside cellXfs. Counting those would shift the
    // indexes, and cells would take the date flag of another style.
    bool inCellXfs = false;
    for (QXmlStreamReader::TokenType token = part.Next(); token != QXmlStreamReader::Invalid; token = part.Next())
    {
        if (token == QXmlStreamReader::EndElement && part.Is("cellXfs"))
            inCellXfs = false;
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (part.Is("numFmt"))
            customDate.insert(part.Attribute("numFmtId").toInt(),
                              CXlsxReader::IsDateFormat(toCString(part.Attribute("formatCode").toString())));
        else if (part.Is("cellXfs"))
            inCellXfs = true;
        else if (inCellXfs && part.Is("xf"))
        {
            const int id = part.Attribute("numFmtId").toInt();
            const auto custom = customDate.constFind(id);
            // One flag is added per xf, in file order, because a cell's s attribute is the
            // position in this list. A format defined in the workbook goes before the built-in
            // meaning of the same id.
            dateStyles.push_back(custom != customDate.cend() ? *custom : IsBuiltInDateFormat(id));
            // A workbook cannot use more styles than cells; past that it only costs memory.
            if (dateStyles.size() > 65536)
                break;
        }
    }
    // Only a refused part fails the workbook. After other damage the styles read so far are kept,
    // and cells with a later style are shown as plain numbers.
    if (part.refused)
    {
        reason = part.fault;
        return false;
    }
    return true;
}

// A cell reference's column and row ("AB12" -> 28, 12); false when it is none.
bool ParseReference(const QStringRef& reference, unsigned& column, unsigned& row)
{
    unsigned long long c = 0, r = 0;
    int i = 0;
    const int n = reference.size();
    while (i < n && reference.at(i).isLetter())
    {
        const QChar ch = reference.at(i).toUpper();
        // isLetter also accepts letters of other alphabets, which have no place in a column name.
        if (ch < QLatin1Char('A') || ch > QLatin1Char('Z'))
            return false;
        // The letters are digits of base 26 that start at A = 1, without a zero: for "AB" c is 1,
        // then 1 * 26 + 2 = 28. The limit below keeps a long run of letters from overflowing.
        c = c * 26 + static_cast<unsigned>(ch.unicode() - 'A' + 1);
        if (c > 100000)
            return false;
        ++i;
    }
    if (i == 0 && n == 0)
        return false;
    const int digitsFrom = i;
    while (i < n && reference.at(i).isDigit())
    {
        r = r * 10 + static_cast<unsigned>(reference.at(i).unicode() - '0');
        if (r > 100000000)
            return false;
        ++i;
    }
    // Something left over ("A1B") or no letters at all ("12") is no reference.
    if (i != n || c == 0)
        return false;
    column = static_cast<unsigned>(c);
    // Row 0 means that the reference names only a column; Open then stays in the row it is in.
    row = i > digitsFrom ? static_cast<unsigned>(r) : 0;
    return true;
}

// A shared-string index; false for anything but a plain decimal number.
bool ParseIndex(const QString& text, unsigned long long& index)
{
    const QString trimmed = text.trimmed();
    // Nineteen decimal digits always fit into 64 bits, so the loop below needs no overflow test.
    if (trimmed.isEmpty() || trimmed.size() > 19)
        return false;
    index = 0;
    for (QChar ch : trimmed)
    {
        if (!ch.isDigit() || ch.unicode() > '9')
            return false;
        index = index * 10 + static_cast<unsigned>(ch.unicode() - '0');
    }
    return true;
}

// "2020-01-02T03:04:05.000Z" (a date cell written as text) in the cell text form.
QString IsoDateText(const QString& iso)
{
    // The zone mark is dropped without converting the time. The example above becomes "2020-01-02
    // 03:04:05", and a time of 00:00:00 is cut off, so the result has the same form as SerialText
    // gives.
    QString text = iso.trimmed();
    if (text.endsWith(QLatin1Char('Z')))
        text.chop(1);
    const int dot = text.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        text.truncate(dot);
    text.replace(QLatin1Char('T'), QLatin1Char(' '));
    if (text.endsWith(QLatin1String(" 00:00:00")))
        text.chop(9);
    return text;
}

} // namespace

CXlsxReader::CXlsxReader() {}

void CXlsxReader::Clear()
{
    cells.clear();
    error = CString();
    warning = CString();
}

CString CXlsxReader::Cell(unsigned row, unsigned column) const
{
    if (row < 1 || row > kMaxRows || column < 1 || column > kMaxColumns)
        return CString();
    // Rows and columns count from 1, and Open builds its keys with the same formula. The range
    // test above is needed for it: a column beyond kMaxColumns would give the key of a cell in the
    // next row.
    const auto it = cells.find((row - 1) * kMaxColumns + column - 1);
    return it == cells.end() ? CString() : it->second;
}

bool CXlsxReader::IsDateFormat(const CString& codeText)
{
    const QString code = toQString(codeText);
    // Looks for a date or time letter that is neither quoted, escaped nor inside brackets.
    // "yyyy-mm" is a date; "0.00" and "General" hold no such letter, and in 0" days" the letters
    // are quoted, so these are numbers.
    bool quoted = false;
    int bracket = 0;
    for (int i = 0; i < code.size(); ++i)
    {
        const QChar ch = code.at(i);
        if (quoted)
        {
            if (ch == QLatin1Char('"'))
                quoted = false;
            continue;
        }
        if (bracket > 0)
        {
            if (ch == QLatin1Char(']'))
                --bracket;
            else if (ch == QLatin1Char('['))
                ++bracket;
            // An elapsed time ([h], [mm], [ss]) is a time all the same.
            else if (i > 0 && code.at(i - 1) == QLatin1Char('[') && QStringLiteral("hHmMsS").contains(ch))
            {
                // The bracket must hold one letter repeated up to its end. "[hh]" passes, while
                // "[Magenta]" starts with an M but goes on with other letters and so remains a
                // colour.
                int j = i;
                while (j < code.size() && code.at(j).toLower() == ch.toLower())
                    ++j;
                if (j < code.size() && code.at(j) == QLatin1Char(']'))
                    return true;
            }
            continue;
        }
        if (ch == QLatin1Char(';'))
            break; // the first section is the one for the numbers a sheet shows
        if (ch == QLatin1Char('"'))
            quoted = true;
        else if (ch == QLatin1Char('['))
            ++bracket;
        else if (ch == QLatin1Char('\\') || ch == QLatin1Char('_') || ch == QLatin1Char('*'))
            ++i; // the next character is shown as it is, or is padding
        else if (QStringLiteral("dDmMyYhHsS").contains(ch))
            return true;
    }
    return false;
}

CString CXlsxReader::NumberText(const CString& numberText)
{
    // A character outside Latin-1 becomes a question mark here, which makes the number parse below
    // fail, and the caller's text is returned unchanged.
    const QByteArray utf8 = toQString(numberText).trimmed().toLatin1();
    if (utf8.isEmpty())
        return CString();
    // A plain whole number keeps every digit: codes past 2^53 stay exact.
    {
        // Works on the characters, without a double. "+007" gives "7", "-012" gives "-12" and "-0"
        // gives "0".
        const char* p = utf8.constData();
        const bool negative = *p == '-';
        if (negative || *p == '+')
            ++p;
        const char* digits = p;
        while (*p >= '0' && *p <= '9')
            ++p;
        if (*p == '\0' && p > digits)
        {
            // Removes leading zeros but stops before the last digit, so "000" still gives "0".
            while (*digits == '0' && digits[1] != '\0')
                ++digits;
            const bool zero = *digits == '0';
            return CString(((negative && !zero ? "-" : "") + std::string(digits)).c_str());
        }
    }
    char* end = nullptr;
    const double value = std::strtod(utf8.constData(), &end);
    // Trailing characters and values too large for a double, such as "1e999", also count as no
    // number.
    if (end == utf8.constData() || *end != '\0' || !std::isfinite(value))
        return numberText; // not a number after all: shown as written
    // The largest double has 309 digits before the point, so even "%.0f" fits.
    char buffer[400];
    // "1e3" becomes "1000" here. Zero is passed as 0.0 so that "-0.0" does not keep its sign.
    if (value == std::floor(value))
    {
        // Whole: transponder codes and licence numbers stay whole, without exponent.
        std::snprintf(buffer, sizeof buffer, "%.0f", value == 0 ? 0.0 : value);
        return CString(buffer);
    }
    // The fewest significant digits that read back to the same value.
    int precision = 1;
    // For 1.10 one digit prints 1e+00, which reads back as another value, and two digits print
    // 1.1e+00, which matches. Seventeen digits are enough for every double, so that precision is
    // not tested.
    for (; precision < 17; ++precision)
    {
        std::snprintf(buffer, sizeof buffer, "%.*e", precision - 1, value);
        if (std::strtod(buffer, nullptr) == value)
            break;
    }
    // Printed again because a loop that ran up to 17 leaves the text for 16 digits in the buffer.
    std::snprintf(buffer, sizeof buffer, "%.*e", precision - 1, value);
    // buffer: [-]d.ddde[+-]xx; the digits and the exponent of the first one.
    const char* p = buffer;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    std::string digits;
    for (; *p && *p != 'e'; ++p)
        if (*p != '.')
            digits += *p;
    // p stands on the "e", so the exponent begins one character later. For 12.5 the buffer
    // 1.25e+01 gives the digits "125" and the exponent 1.
    const int exponent = std::atoi(p + 1);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    std::string text = negative ? "-" : "";
    const int count = static_cast<int>(digits.size());
    // From here the point is placed by the exponent. 12.5 (digits 125, exponent 1) takes two
    // digits before the point. 0.0125 (125, exponent -2) gets "0.", one zero and the digits.
    // 0.000000125 (exponent -7) is below the limit and becomes "1.25e-7".
    if (exponent < -6 || exponent >= 21)
    {
        text += digits.substr(0, 1);
        if (count > 1)
            text += "." + digits.substr(1);
        text += exponent < 0 ? "e-" : "e+";
        text += std::to_string(std::abs(exponent));
    }
    else if (exponent < 0)
        text += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    else if (exponent + 1 >= count)
        text += digits + std::string(static_cast<size_t>(exponent + 1 - count), '0');
    else
        text += digits.substr(0, static_cast<size_t>(exponent + 1)) + "." + digits.substr(static_cast<size_t>(exponent + 1));
    return CString(text.c_str());
}

CString CXlsxReader::SerialText(double serial, bool system1904)
{
    // A value outside the calendar's range is shown as a number, even though its cell has a date
    // style.
    if (!std::isfinite(serial) || serial < 0 || serial >= 2958466) // past 9999-12-31
        return NumberText(CString(QByteArray::number(serial, 'g', 17).constData()));
    long long day = static_cast<long long>(std::floor(serial));
    // The fraction is rounded to whole seconds, since a time of day is seldom exact in binary.
    // Rounding can reach a full day: 1.999999 gives 86400 seconds, which the next step carries
    // over to day 2 at 00:00:00.
    long long seconds = std::llround((serial - static_cast<double>(day)) * 86400.0);
    if (seconds >= 86400)
    {
        ++day;
        seconds -= 86400;
    }
    const QString time = QStringLiteral("%1:%2:%3")
                             .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
                             .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                             .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    // Below 1 there is no date, only a time: 0.5 gives "12:00:00". A fraction that was rounded up
    // to a full day has day 1 and goes on as a date.
    if (serial < 1 && day == 0)
        return toCString(time);
    QString date;
    // In the 1904 system day 0 is the first of January. The 1900 system counts a 29 February 1900
    // as day 60, so the base moves by one day there: day 59 is 1900-02-28 from the base 31
    // December, and day 61 is 1900-03-01 from the base 30 December.
    if (system1904)
        date = QDate(1904, 1, 1).addDays(day).toString(QStringLiteral("yyyy-MM-dd"));
    else if (day == 60)
        date = QStringLiteral("1900-02-29"); // the day the 1900 system counts but the calendar never had
    else
        date = QDate(1899, 12, day < 60 ? 31 : 30).addDays(day).toString(QStringLiteral("yyyy-MM-dd"));
    // A whole day shows the date alone, without a midnight time.
    if (seconds != 0)
        date += QLatin1Char(' ') + time;
    return toCString(date);
}

bool CXlsxReader::Open(const CString& path)
{
    CLogger log("CXlsxReader::Open", path);
    Clear();
    const QString fileName = toQString(path);
    QString reason;
    // Each failure returns through here: the cells collected so far are dropped, so after a false
    // result no partial sheet can be read, and error holds the reason.
    const auto fail = [&](const QString& why) {
        cells.clear();
        error = toCString(QStringLiteral("%1 is no readable workbook: %2").arg(fileName, why));
        log.LogError(error);
        return false;
    };

    QuaZip zip(fileName);
    if (!zip.open(QuaZip::mdUnzip))
        return fail(QStringLiteral("it is not a zip file (zip error %1)").arg(zip.getZipError()));

    // The package's relationships name the workbook part; most packages use the usual name.
    QString workbookName = QStringLiteral("xl/workbook.xml");
    {
        QHash<QString, SRelationship> root;
        QString ignored;
        // A failure here is not reported, since the usual part name may still lead to the
        // workbook; if it does not, opening that part fails with its own reason.
        if (ReadRelationships(zip, QStringLiteral("_rels/.rels"), QString(), root, ignored))
        {
            const QString named = FindByType(root, "/officeDocument");
            if (!named.isEmpty())
                workbookName = named;
        }
    }
    const QString folder = FolderOf(workbookName);

    // The sheets in tab order, the active tab of the first book view, the date system.
    QStringList sheetIds;
    int activeTab = 0;
    bool system1904 = false;
    {
        CPart part(zip, workbookName);
        if (!part.Open(zip, reason))
            return fail(reason);
        bool firstView = true;
        for (QXmlStreamReader::TokenType token = part.Next(); token != QXmlStreamReader::Invalid; token = part.Next())
        {
            if (token != QXmlStreamReader::StartElement)
                continue;
            if (part.Is("workbookPr"))
            {
                const QStringRef date1904 = part.Attribute("date1904");
                system1904 = date1904 == QLatin1String("1") || date1904 == QLatin1String("true");
            }
            else if (part.Is("workbookView") && firstView)
            {
                // Only the first view counts, because further windows on the same workbook have
                // their own active tab.
                firstView = false;
                activeTab = part.Attribute("activeTab").toInt();
            }
            else if (part.Is("sheet"))
            {
                // The id is added even when it is empty, so that positions in sheetIds stay equal
                // to tab positions, which activeTab refers to.
                QString id = part.xml.attributes().value(QLatin1String(kRelationshipsNs), QLatin1String("id")).toString();
                // Strict packages name the relationships namespace otherwise.
                for (int i = 0; id.isEmpty() && i < part.xml.attributes().size(); ++i)
                    if (part.xml.attributes().at(i).name() == QLatin1String("id"))
                        id = part.xml.attributes().at(i).value().toString();
                sheetIds.append(id);
            }
        }
        // Any fault fails here, because a list of sheets cut short could make activeTab point to
        // the wrong one.
        if (!part.fault.isEmpty())
            return fail(part.fault);
    }
    if (sheetIds.isEmpty())
        return fail(QStringLiteral("its workbook names no sheet"));
    // A missing, negative or too large tab number falls back to the first sheet.
    if (activeTab < 0 || activeTab >= sheetIds.size())
        activeTab = 0;

    QHash<QString, SRelationship> relationships;
    // The relationships of a part lie in a _rels folder beside it: "xl/workbook.xml" gives
    // "xl/_rels/workbook.xml.rels", and a workbook at the root gives "_rels/workbook.xml.rels".
    const QString relsName = (folder.isEmpty() ? QString() : folder + QLatin1Char('/')) + QStringLiteral("_rels/") +
                             workbookName.mid(folder.isEmpty() ? 0 : folder.size() + 1) + QStringLiteral(".rels");
    if (!ReadRelationships(zip, relsName, folder, relationships, reason))
        return fail(reason);
    const auto sheet = relationships.constFind(sheetIds.at(activeTab));
    if (sheet == relationships.cend())
        return fail(QStringLiteral("its workbook relationships lack the sheet %1").arg(sheetIds.at(activeTab)));

    std::vector<bool> dateStyles;
    const QString stylesName = FindByType(relationships, "/styles");
    // A workbook without a styles part is still read; with no date flags, its date cells come out
    // as plain serial numbers.
    if (!stylesName.isEmpty() && zip.setCurrentFile(stylesName) && !ReadStyles(zip, stylesName, dateStyles, reason))
        return fail(reason);

    // The sheet, as a stream: text cells are kept, shared-string cells remember their index.
    struct SPending
    {
        // The place in cells that waits for the shared string with this index.
        unsigned key;
        unsigned long long index;
    };
    std::vector<SPending> pending;
    {
        CPart part(zip, sheet->target);
        if (!part.Open(zip, reason))
            return fail(reason);
        unsigned row = 0, column = 0;
        bool inData = false, done = false;
        while (!done)
        {
            const QXmlStreamReader::TokenType token = part.Next();
            if (token == QXmlStreamReader::Invalid)
                break;
            // Nothing after sheetData is needed, so damage further on in the part goes unnoticed
            // and does no harm.
            if (token == QXmlStreamReader::EndElement && part.Is("sheetData"))
                break;
            if (token != QXmlStreamReader::StartElement)
                continue;
            if (part.Is("sheetData"))
            {
                inData = true;
                continue;
            }
            if (!inData)
                continue;
            if (part.Is("row"))
            {
                const QStringRef r = part.Attribute("r");
                bool ok = false;
                const unsigned number = r.isEmpty() ? 0 : r.toUInt(&ok);
                // A row without a number follows the one before it: after row 3 comes 4. The
                // column starts again at 0, so that a first cell without a reference lands in
                // column 1.
                row = ok && number > 0 ? number : row + 1;
                column = 0;
                // Rows are expected in ascending order, so the first one past the limit ends the
                // reading without an error.
                if (row > kMaxRows)
                    done = true;
                continue;
            }
            if (!part.Is("c"))
                continue;
            unsigned refColumn = 0, refRow = 0;
            // A copy and not a view, because the text is needed for the parse and again for a
            // message after the cell's children have been read.
            const QString reference = part.Attribute("r").toString();
            if (ParseReference(QStringRef(&reference), refColumn, refRow))
            {
                // The cell's own reference wins over the running position, also for the row.
                // Without a usable one the cell follows its left neighbour, so after C5 comes
                // column 4.
                column = refColumn;
                if (refRow != 0 && refRow != row)
                    row = refRow;
            }
            else
                column += 1;
            if (row == 0)
                row = 1;
            if (row > kMaxRows)
            {
                done = true;
                continue;
            }
            const QString type = part.Attribute("t").toString();
            const int style = part.Attribute("s").toInt();
            QString value, inlineText;
            bool hasValue = false, hasInline = false;
            // The cell's children: <v> the value (a formula's cached one), <is> an inline string.
            int depth = 1;
            // ElementText and Skip consume the end tokens of the children, so depth falls to 0
            // only at the end of the cell itself. Formulas and other children are skipped.
            while (depth > 0)
            {
                const QXmlStreamReader::TokenType child = part.Next();
                if (child == QXmlStreamReader::Invalid)
                    break;
                if (child == QXmlStreamReader::EndElement)
                    --depth;
                else if (child == QXmlStreamReader::StartElement)
                {
                    if (depth == 1 && part.Is("v"))
                    {
                        value = part.ElementText();
                        hasValue = true;
                    }
                    else if (depth == 1 && part.Is("is"))
                    {
                        // Runs joined; phonetic readings are not the text.
                        int inner = 1;
                        // A run element only raises inner, so the text elements inside it are
                        // found too: runs "AB" and "C" give "ABC".
                        while (inner > 0)
                        {
                            const QXmlStreamReader::TokenType t = part.Next();
                            if (t == QXmlStreamReader::Invalid)
                                break;
                            if (t == QXmlStreamReader::EndElement)
                                --inner;
                            else if (t == QXmlStreamReader::StartElement)
                            {
                                if (part.Is("t"))
                                    inlineText += part.ElementText();
                                else if (part.Is("rPh"))
                                    part.Skip();
                                else
                                    ++inner;
                            }
                        }
                        hasInline = true;
                    }
                    else
                        part.Skip();
                }
            }
            if (!part.fault.isEmpty())
                break; // a cell cut short is not taken
            // Unlike a row past the limit, a column past it drops just this cell, because the next
            // row may hold cells that are wanted.
            if (column < 1 || column > kMaxColumns)
                continue;
            const unsigned key = (row - 1) * kMaxColumns + column - 1;
            QString text;
            if (type == QLatin1String("s"))
            {
                // A shared-string cell without a value is an empty cell, not an error.
                if (!hasValue)
                    continue;
                unsigned long long index = 0;
                // Guessing an index would show another cell's text, so a malformed one fails the
                // workbook. The quoted value is cut to 40 characters to keep the message short.
                if (!ParseIndex(value, index))
                    return fail(QStringLiteral("its cell %1 names the shared string \"%2\"")
                                    .arg(reference, value.left(40)));
                pending.push_back({key, index});
                continue;
            }
            // From here the cell type picks the text form. A cell without a type, or with one not
            // named here, is treated as a number if it has a value.
            if (type == QLatin1String("inlineStr"))
                text = hasInline ? inlineText : value;
            else if (type == QLatin1String("str") || type == QLatin1String("e"))
                text = value;
            else if (type == QLatin1String("b"))
                text = !hasValue ? QString() : value.trimmed() == QLatin1String("0") ? QStringLiteral("FALSE") : QStringLiteral("TRUE");
            else if (type == QLatin1String("d"))
                text = IsoDateText(value);
            else if (hasValue)
            {
                // The style alone tells a date from a number: 1.5 with a date style becomes
                // "1900-01-01 12:00:00" in the 1900 system, otherwise "1.5". Text that is no
                // number comes back from NumberText as written.
                bool number = false;
                const double serial = value.trimmed().toDouble(&number);
                if (number && style >= 0 && static_cast<size_t>(style) < dateStyles.size() && dateStyles[static_cast<size_t>(style)])
                    text = toQString(SerialText(serial, system1904));
                else
                    text = toQString(NumberText(toCString(value)));
            }
            // Empty texts are not stored, since Cell gives an empty text for a missing key anyway.
            if (!text.isEmpty())
                cells[key] = toCString(text);
        }
        // Exceeding the size limit or holding a DTD refuses the workbook. Other damage keeps the
        // cells read so far and only sets warning, so a true result can still come with an
        // incomplete sheet.
        if (part.refused)
            return fail(part.fault);
        if (!part.fault.isEmpty() && !done)
        {
            warning = toCString(QStringLiteral("%1: the sheet ends early: %2").arg(fileName, part.fault));
            log.Log(warning);
        }
    }

    if (!pending.empty())
    {
        // Only the strings the read cells use are kept, whatever the table declares.
        QHash<unsigned long long, QString> wanted;
        unsigned long long highest = 0;
        for (const SPending& p : pending)
        {
            // Cells that share a string share one slot, and the highest index tells how far the
            // table has to be read.
            wanted.insert(p.index, QString());
            highest = std::max(highest, p.index);
        }
        const QString stringsName = FindByType(relationships, "/sharedStrings");
        if (stringsName.isEmpty())
            return fail(QStringLiteral("its cells use shared strings but it has none"));
        CPart part(zip, stringsName);
        if (!part.Open(zip, reason))
            return fail(reason);
        unsigned long long index = 0;
        // index is the position of the next si element. For cells that use the strings 0 and 5 six
        // entries are read, 1 to 4 are skipped, and the rest of the table is left alone.
        for (QXmlStreamReader::TokenType token = part.Next(); token != QXmlStreamReader::Invalid && index <= highest;
             token = part.Next())
        {
            if (token != QXmlStreamReader::StartElement || !part.Is("si"))
                continue;
            const auto slot = wanted.find(index);
            if (slot == wanted.end())
                part.Skip();
            else
            {
                QString text;
                int depth = 1;
                while (depth > 0)
                {
                    const QXmlStreamReader::TokenType t = part.Next();
                    if (t == QXmlStreamReader::Invalid)
                        break;
                    if (t == QXmlStreamReader::EndElement)
                        --depth;
                    else if (t == QXmlStreamReader::StartElement)
                    {
                        if (part.Is("t"))
                            text += part.ElementText();
                        else if (part.Is("rPh"))
                            part.Skip();
                        else
                            ++depth;
                    }
                }
                *slot = text;
            }
            // An entry cut short by a fault is not counted, so the test after the loop reports it
            // if a cell needs it.
            if (part.fault.isEmpty())
                ++index;
        }
        if (part.refused)
            return fail(part.fault);
        // index is now the number of whole entries read. Damage after the last string needed
        // passes this test, while a table that is too short, or broken before that point, fails
        // with the cause in brackets.
        if (index <= highest)
            return fail(QStringLiteral("a cell names the shared string %1 of %2%3")
                            .arg(highest)
                            .arg(index)
                            .arg(part.fault.isEmpty() ? QString() : QStringLiteral(" (") + part.fault + QStringLiteral(")")));
        for (const SPending& p : pending)
        {
            // Several cells may read the same slot. As in the sheet loop, an empty string leaves
            // no cell behind.
            const QString& text = wanted[p.index];
            if (!text.isEmpty())
                cells[p.key] = toCString(text);
        }
    }
    log.Log(CString("% cells").Arg(static_cast<unsigned>(cells.size())));
    return true;
}
