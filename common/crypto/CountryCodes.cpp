/*
 * Translates between two-letter country codes, three-letter country codes and row numbers, all
 * from one constant table. The text look-ups walk the rows in order and compare through Equals,
 * while the look-ups by number go through Row, which sends numbers past the end to the empty last
 * row. Nothing is cached or changed, so the calls need no order. A failed text look-up gives an
 * empty string or -1, and that -1 passed on to the look-ups by number comes out as "FI", not as an
 * empty string.
 */
#include "common/crypto/CountryCodes.h"

#include "common/base/CString.h"

namespace
{
// One table row. Both pointers refer to string literals, and the end row holds "" and not null, so
// a result can be built from any row without a null test. The array is declared with kCountryCount
// + 1 elements: that constant has to change together with the number of rows, because missing
// initialisers would leave null pointers at the end.
struct SCountry
{
    const char* alpha2;
    const char* alpha3;
};

// A snapshot of the standard: it still has AN and already has SS, and has no BQ, CW or SX.
// Stored nationality numbers are positions here: never insert or reorder rows.
const SCountry kCountries[kCountryCount + 1] = {
    {"AF", "AFG"},
    {"AX", "ALA"},
    {"AL", "ALB"},
    {"DZ", "DZA"},
    {"AS", "ASM"},
    {"AD", "AND"},
    {"AO", "AGO"},
    {"AI", "AIA"},
    {"AQ", "ATA"},
    {"AG", "ATG"},
    {"AR", "ARG"},
    {"AM", "ARM"},
    {"AW", "ABW"},
    {"AU", "AUS"},
    {"AT", "AUT"},
    {"AZ", "AZE"},
    {"BS", "BHS"},
    {"BH", "BHR"},
    {"BD", "BGD"},
    {"BB", "BRB"},
    {"BY", "BLR"},
    {"BE", "BEL"},
    {"BZ", "BLZ"},
    {"BJ", "BEN"},
    {"BM", "BMU"},
    {"BT", "BTN"},
    {"BO", "BOL"},
    {"BA", "BIH"},
    {"BW", "BWA"},
    {"BV", "BVT"},
    {"BR", "BRA"},
    {"VG", "VGB"},
    {"IO", "IOT"},
    {"BN", "BRN"},
    {"BG", "BGR"},
    {"BF", "BFA"},
    {"BI", "BDI"},
    {"KH", "KHM"},
    {"CM", "CMR"},
    {"CA", "CAN"},
    {"CV", "CPV"},
    {"KY", "CYM"},
    {"CF", "CAF"},
    {"TD", "TCD"},
    {"CL", "CHL"},
    {"CN", "CHN"},
    {"HK", "HKG"},
    {"MO", "MAC"},
    {"CX", "CXR"},
    {"CC", "CCK"},
    {"CO", "COL"},
    {"KM", "COM"},
    {"CG", "COG"},
    {"CD", "COD"},
    {"CK", "COK"},
    {"CR", "CRI"},
    {"CI", "CIV"},
    {"HR", "HRV"},
    {"CU", "CUB"},
    {"CY", "CYP"},
    {"CZ", "CZE"},
    {"DK", "DNK"},
    {"DJ", "DJI"},
    {"DM", "DMA"},
    {"DO", "DOM"},
    {"EC", "ECU"},
    {"EG", "EGY"},
    {"SV", "SLV"},
    {"GQ", "GNQ"},
    {"ER", "ERI"},
    {"EE", "EST"},
    {"ET", "ETH"},
    {"FK", "FLK"},
    {"FO", "FRO"},
    {"FJ", "FJI"},
    {"FI", "FIN"},
    {"FR", "FRA"},
    {"GF", "GUF"},
    {"PF", "PYF"},
    {"TF", "ATF"},
    {"GA", "GAB"},
    {"GM", "GMB"},
    {"GE", "GEO"},
    {"DE", "DEU"},
    {"GH", "GHA"},
    {"GI", "GIB"},
    {"GR", "GRC"},
    {"GL", "GRL"},
    {"GD", "GRD"},
    {"GP", "GLP"},
    {"GU", "GUM"},
    {"GT", "GTM"},
    {"GG", "GGY"},
    {"GN", "GIN"},
    {"GW", "GNB"},
    {"GY", "GUY"},
    {"HT", "HTI"},
    {"HM", "HMD"},
    {"VA", "VAT"},
    {"HN", "HND"},
    {"HU", "HUN"},
    {"IS", "ISL"},
    {"IN", "IND"},
    {"ID", "IDN"},
    {"IR", "IRN"},
    {"IQ", "IRQ"},
    {"IE", "IRL"},
    {"IM", "IMN"},
    {"IL", "ISR"},
    {"IT", "ITA"},
    {"JM", "JAM"},
    {"JP", "JPN"},
    {"JE", "JEY"},
    {"JO", "JOR"},
    {"KZ", "KAZ"},
    {"KE", "KEN"},
    {"KI", "KIR"},
    {"KP", "PRK"},
    {"KR", "KOR"},
    {"KW", "KWT"},
    {"KG", "KGZ"},
    {"LA", "LAO"},
    {"LV", "LVA"},
    {"LB", "LBN"},
    {"LS", "LSO"},
    {"LR", "LBR"},
    {"LY", "LBY"},
    {"LI", "LIE"},
    {"LT", "LTU"},
    {"LU", "LUX"},
    {"MK", "MKD"},
    {"MG", "MDG"},
    {"MW", "MWI"},
    {"MY", "MYS"},
    {"MV", "MDV"},
    {"ML", "MLI"},
    {"MT", "MLT"},
    {"MH", "MHL"},
    {"MQ", "MTQ"},
    {"MR", "MRT"},
    {"MU", "MUS"},
    {"YT", "MYT"},
    {"MX", "MEX"},
    {"FM", "FSM"},
    {"MD", "MDA"},
    {"MC", "MCO"},
    {"MN", "MNG"},
    {"ME", "MNE"},
    {"MS", "MSR"},
    {"MA", "MAR"},
    {"MZ", "MOZ"},
    {"MM", "MMR"},
    {"NA", "NAM"},
    {"NR", "NRU"},
    {"NP", "NPL"},
    {"NL", "NLD"},
    {"AN", "ANT"},
    {"NC", "NCL"},
    {"NZ", "NZL"},
    {"NI", "NIC"},
    {"NE", "NER"},
    {"NG", "NGA"},
    {"NU", "NIU"},
    {"NF", "NFK"},
    {"MP", "MNP"},
    {"NO", "NOR"},
    {"OM", "OMN"},
    {"PK", "PAK"},
    {"PW", "PLW"},
    {"PS", "PSE"},
    {"PA", "PAN"},
    {"PG", "PNG"},
    {"PY", "PRY"},
    {"PE", "PER"},
    {"PH", "PHL"},
    {"PN", "PCN"},
    {"PL", "POL"},
    {"PT", "PRT"},
    {"PR", "PRI"},
    {"QA", "QAT"},
    {"RE", "REU"},
    {"RO", "ROU"},
    {"RU", "RUS"},
    {"RW", "RWA"},
    {"BL", "BLM"},
    {"SH", "SHN"},
    {"KN", "KNA"},
    {"LC", "LCA"},
    {"MF", "MAF"},
    {"PM", "SPM"},
    {"VC", "VCT"},
    {"WS", "WSM"},
    {"SM", "SMR"},
    {"ST", "STP"},
    {"SA", "SAU"},
    {"SN", "SEN"},
    {"RS", "SRB"},
    {"SC", "SYC"},
    {"SL", "SLE"},
    {"SG", "SGP"},
    {"SK", "SVK"},
    {"SI", "SVN"},
    {"SB", "SLB"},
    {"SO", "SOM"},
    {"ZA", "ZAF"},
    {"GS", "SGS"},
    {"SS", "SSD"},
    {"ES", "ESP"},
    {"LK", "LKA"},
    {"SD", "SDN"},
    {"SR", "SUR"},
    {"SJ", "SJM"},
    {"SZ", "SWZ"},
    {"SE", "SWE"},
    {"CH", "CHE"},
    {"SY", "SYR"},
    {"TW", "TWN"},
    {"TJ", "TJK"},
    {"TZ", "TZA"},
    {"TH", "THA"},
    {"TL", "TLS"},
    {"TG", "TGO"},
    {"TK", "TKL"},
    {"TO", "TON"},
    {"TT", "TTO"},
    {"TN", "TUN"},
    {"TR", "TUR"},
    {"TM", "TKM"},
    {"TC", "TCA"},
    {"TV", "TUV"},
    {"UG", "UGA"},
    {"UA", "UKR"},
    {"AE", "ARE"},
    {"GB", "GBR"},
    {"US", "USA"},
    {"UM", "UMI"},
    {"UY", "URY"},
    {"UZ", "UZB"},
    {"VU", "VUT"},
    {"VE", "VEN"},
    {"VN", "VNM"},
    {"VI", "VIR"},
    {"WF", "WLF"},
    {"EH", "ESH"},
    {"YE", "YEM"},
    {"ZM", "ZMB"},
    {"ZW", "ZWE"},
    {"", ""},
};

// Exact comparison of a counted string with a zero-terminated one. The test for the terminator
// comes first in the loop, so a code longer than text never reads past its end: "FIN" against "FI"
// stops at i = 2.
bool Equals(const CString& code, const char* text)
{
    const int n = code.Length();
    for (int i = 0; i < n; ++i)
        if (text[i] == 0 || code.GetAt(i).Value() != static_cast<unsigned char>(text[i]))
            return false;
    // The reverse case: "FI" against "FIN" passes the loop, but text[2] is 'N', so a mere prefix
    // does not match.
    return text[n] == 0;
}

// What a negative index gives, in the two-letter and the three-letter form alike.
const char* const kNegativeIndexCode = "FI";

// Expects an index of 0 or more; both callers deal with negative ones first, since here they would
// address memory before the table.
const SCountry* Row(int index)
{
    // Any number past the end lands on the empty row: 300 becomes 247, whose codes are both "".
    if (index >= kCountryCount)
        index = kCountryCount;
    return &kCountries[index];
}
} // namespace

CString GetCountryAlpha2(const CString& code)
{
    // Length alone decides here: "ZZ" comes back as "ZZ" although no row has it. A caller that
    // needs a known code can ask GetCountryIndex.
    if (code.Length() == 2)
        return code;
    // The scan stops before the empty end row. "DEU" matches the row of "DE" and gives "DE"; "deu"
    // matches nothing and falls through to the empty result.
    if (code.Length() == 3)
        for (int i = 0; i < kCountryCount; ++i)
            if (Equals(code, kCountries[i].alpha3))
                return CString(kCountries[i].alpha2);
    return CString();
}

CString GetCountryAlpha3(const CString& code)
{
    if (code.Length() == 3)
        return code;
    // Same scan with the columns swapped: "DE" gives "DEU".
    if (code.Length() == 2)
        for (int i = 0; i < kCountryCount; ++i)
            if (Equals(code, kCountries[i].alpha2))
                return CString(kCountries[i].alpha3);
    return CString();
}

int GetCountryIndex(const CString& code)
{
    if (code.IsEmpty())
        return -1;
    // One pass serves both forms, because Equals also demands equal length and a code can match
    // only the column of its own length. "AF" and "AFG" both give 0, "ALA" gives 1.
    for (int i = 0; i < kCountryCount; ++i)
        if (Equals(code, kCountries[i].alpha2) || Equals(code, kCountries[i].alpha3))
            return i;
    return -1;
}

CString GetCountryAlpha2(int index)
{
    // This has to come before Row, which has no lower bound of its own.
    if (index < 0)
        return CString(kNegativeIndexCode);
    return CString(Row(index)->alpha2);
}

CString GetCountryAlpha3(int index)
{
    // The result is the two-letter "FI" here too, so callers cannot count on three characters.
    if (index < 0)
        return CString(kNegativeIndexCode);
    return CString(Row(index)->alpha3);
}
