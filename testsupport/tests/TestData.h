// Paths of the shared recordings and small formatting helpers for the tests of the readers.
#pragma once

#include <cstdio>
#include <map>
#include <string>

#include "testsupport/Rinex.h"

namespace tstest {

inline std::string DataFile(const std::string& relative)
{
    return std::string(KVL_DATA_DIR) + "/" + relative;
}

inline std::string Format(const testsupport::RinexCalendar& t)
{
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%06.3f", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return text;
}

// {'G': 9, 'S': 2} -> "G9 S2", as the data folder's README lists counts.
template <typename Count> std::string Counts(const std::map<char, Count>& counts)
{
    std::string text;
    for (const auto& [system, n] : counts)
        text += (text.empty() ? "" : " ") + std::string(1, system) + std::to_string(n);
    return text;
}

// A header line: content padded to column 60, then the label.
inline std::string H(const std::string& content, const std::string& label)
{
    std::string line = content;
    line.resize(60, ' ');
    return line + label + "\n";
}

} // namespace tstest
