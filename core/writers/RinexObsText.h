// Small text builders of the RINEX writers: fields cut and padded to their columns, and numbers in
// printf's fixed notation without the cost of a printf call per field.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace rinexobs {

// A RINEX 3 system: its letter, its signal keys, its satellite numbers and the base of its keys. The
// GLONASS and QZSS keys reach code 59 so that GLONASS G1a/G2a (4A..6X, which RINEX 3.04 keeps) and
// QZSS L6 are written; the other systems have no signal beyond their range.
struct System3 {
    char letter;
    int32_t firstKey, lastKey;
    int32_t firstSat, lastSat;
    int32_t base;
};
// In the order of the header's type lists.
constexpr System3 kSystems3[] = {
    {'G', 1000, 1059, 1, 32, 1000},      {'R', 2000, 2059, 38, 61, 2000},
    {'E', 5000, 5069, 1025, 1060, 5000}, {'C', 4000, 4069, 257, 320, 4000},
    {'J', 6000, 6059, 1281, 1290, 6000}, {'S', 3000, 3049, 1793, 2048, 3000},
    {'I', 8000, 8049, 2049, 2055, 8000},
};

inline void Blanks(std::string& s, size_t count)
{
    s.append(count, ' ');
}

// A text left-justified in a field of width columns; longer texts are cut, and control characters become
// blanks so that a host's text can never end or break a header line.
inline void Field(std::string& s, const char* text, size_t width)
{
    size_t n = 0;
    if (text)
        for (; n < width && text[n]; ++n)
            s.push_back(static_cast<unsigned char>(text[n]) < 0x20 ? ' ' : text[n]);
    Blanks(s, width - n);
}

// A host's text with its control characters made blanks, for a field printf cuts to its width.
inline std::string Printable(const char* text)
{
    std::string out = text ? text : "";
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    return out;
}

__attribute__((format(printf, 2, 3))) inline void Format(std::string& s, const char* format, ...)
{
    char text[128];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0)
        return;
    if (static_cast<size_t>(n) < sizeof text) {
        s.append(text, static_cast<size_t>(n));
        return;
    }
    const size_t at = s.size();
    s.resize(at + static_cast<size_t>(n) + 1);
    va_start(args, format);
    std::vsnprintf(s.data() + at, static_cast<size_t>(n) + 1, format, args);
    va_end(args);
    s.resize(at + static_cast<size_t>(n));
}

// "%<width>.<precision>f" as printf writes it (to_chars with a precision rounds the same way); false
// and nothing written when the number does not fit the width or is not finite.
inline bool Fixed(std::string& s, double value, int width, int precision)
{
    char text[64];
    if (!std::isfinite(value))
        return false;
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, precision);
    if (result.ec != std::errc())
        return false;
    const int n = static_cast<int>(result.ptr - text);
    if (n > width)
        return false;
    Blanks(s, static_cast<size_t>(width - n));
    s.append(text, static_cast<size_t>(n));
    return true;
}

} // namespace rinexobs
