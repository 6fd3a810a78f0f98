// Splitting, recognition and the conversions shared by every sentence parser.
#include "DeNmea0183.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {
// Returned by F for any index past the last field, so a parser can read a missing field as empty
// text without checking Count first.
const std::string kEmpty;
// Marks a rule with a single allowed position: a found text never sits at npos, so at == alsoAt
// cannot hold when alsoAt is kNever.
constexpr size_t kNever = std::string::npos;
} // namespace

// The first rule whose text starts at its place in the address field wins.
const CDeNmea0183::Rule CDeNmea0183::kRules[] = {
    {"GGA", 3, kNever, NmeaGga, &CDeNmea0183::ParseGga},
    {"GSA", 3, kNever, NmeaGsa, &CDeNmea0183::ParseGsa},
    {"GSV", 3, 4, NmeaGsv, &CDeNmea0183::ParseGsv},
    {"ZDA", 3, kNever, NmeaZda, &CDeNmea0183::ParseZda},
    {"GST", 3, kNever, NmeaGst, &CDeNmea0183::ParseGst},
    {"VTG", 3, kNever, NmeaVtg, &CDeNmea0183::ParseVtg},
    {"RMC", 3, kNever, NmeaRmc, &CDeNmea0183::ParseRmc},
    {"GLL", 3, kNever, NmeaGll, &CDeNmea0183::ParseGll},
    {"XXX", 3, kNever, NmeaXxx, &CDeNmea0183::KeepFields},
    {"PTNL", 1, kNever, NmeaPtnl, &CDeNmea0183::KeepFields},
    {"DUZO", 1, kNever, NmeaDuzo, &CDeNmea0183::ParseDuzo},
    {"PARH", 1, kNever, NmeaParh, &CDeNmea0183::ParseAttitude},
    {"PPARH", 1, kNever, NmeaParh, &CDeNmea0183::ParseAttitude},
    {"PPNFO", 1, kNever, NmeaPpnfo, &CDeNmea0183::ParsePpnfo},
    {"PASHR", 1, kNever, NmeaPashr, &CDeNmea0183::KeepFields},
};

// Numbers of ten digits and more are held at +-999999999, so that the parsers' small offsets (a year's
// century, a system's base number) never overflow.
int32_t CDeNmea0183::Int(const std::string& s)
{
    constexpr long kLimit = 999999999;
    // strtol stops at the first character that is not a digit, so "12.5" gives 12 and an empty
    // field gives 0. The long result is clamped before narrowing, e.g. "12345678901" becomes
    // 999999999.
    const long v = std::strtol(s.c_str(), nullptr, 10);
    return static_cast<int32_t>(std::clamp(v, -kLimit, kLimit));
}

double CDeNmea0183::Real(const std::string& s)
{
    return std::strtod(s.c_str(), nullptr);
}

char CDeNmea0183::Letter(const std::string& s)
{
    return s.empty() ? '\0' : s[0];
}

double CDeNmea0183::NumericDegrees(const std::string& s)
{
    const double v = Real(s);
    // Example: 4807.038 gives d = 48 and 7.038 minutes, so 48 + 7.038 / 60 = 48.1173.
    const double d = std::floor(v / 100);
    return d + (v - 100 * d) / 60;
}

void CDeNmea0183::CopyStation(char* out, size_t size, const std::string& s)
{
    constexpr size_t kMaxStation = 19;
    // A text longer than 19 characters, or one that would not fit in out together with its
    // terminator, copies nothing. out needs at least one byte, because out[n] is written in every
    // case.
    const size_t n = s.size() <= kMaxStation && s.size() < size ? s.size() : 0;
    std::memcpy(out, s.data(), n);
    out[n] = 0;
}

const std::string& CDeNmea0183::F(size_t i) const
{
    return i < fields_.size() ? fields_[i] : kEmpty;
}

void CDeNmea0183::Split(const char* sentence)
{
    // Each call rebuilds the fields from scratch. A sentence with k commas yields k + 1 fields,
    // and two commas in a row give an empty field, e.g. "$GPGGA,,1" gives "$GPGGA", "" and "1".
    fields_.clear();
    const char* p = sentence;
    for (const char* comma; (comma = std::strchr(p, ',')) != nullptr; p = comma + 1)
        fields_.emplace_back(p, comma);
    // The text after the last comma, or the whole sentence when it has none, is always added, so
    // fields_ is never empty and fields_[0] below exists.
    fields_.emplace_back(p);
}

int CDeNmea0183::KeepFields()
{
    result_.fields = fields_;
    return 1;
}

int CDeNmea0183::DeNema0183(const char* sentence, NmeaResult** result, RtcmMsgRecord* target, int32_t gsvMode)
{
    // The block is handed out even for a null sentence, and it then holds whatever the last
    // decoded sentence left there.
    if (result)
        *result = &result_;
    if (!sentence)
        return 0;
    Split(sentence);
    result_.fields = fields_;
    // Only the flags are reset. Each group keeps its values from earlier sentences until a parser
    // of that group overwrites them.
    result_.flags = 0;
    gsvMode_ = gsvMode;
    target_ = target;
    const std::string& address = fields_[0];
    for (const Rule& r : kRules) {
        // find returns the first occurrence, so rule order matters. In "$PPARH", "PARH" first
        // occurs at 2, which fails its rule, and the sentence falls through to "PPARH" at 1. In
        // "$GPGGA", "GGA" sits at 3.
        const size_t at = address.find(r.text);
        if (at != kNever && (at == r.at || at == r.alsoAt)) {
            Flag(r.flag);
            return (this->*r.parse)();
        }
    }
    // An unrecognised address still returns 1, with its fields in the result and only NmeaUnknown
    // set.
    Flag(NmeaUnknown);
    return 1;
}
