// Reading gpsd's regression reports (one JSON object a line, flat but for its satellite list) in the
// tests that compare our decodes with them.
#pragma once

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace gpsd {

// The number after "key": (true 1, false 0); NaN when the key is missing.
inline double Num(const std::string& text, const std::string& key)
{
    const size_t at = text.find("\"" + key + "\":");
    if (at == std::string::npos)
        return NAN;
    const size_t from = at + key.size() + 3;
    if (text.compare(from, 4, "true") == 0)
        return 1;
    if (text.compare(from, 5, "false") == 0)
        return 0;
    return std::strtod(text.c_str() + from, nullptr);
}

// The text after "key":"; empty when the key is missing.
inline std::string Text(const std::string& text, const std::string& key)
{
    const size_t at = text.find("\"" + key + "\":\"");
    if (at == std::string::npos)
        return {};
    const size_t from = at + key.size() + 4;
    return text.substr(from, text.find('"', from) - from);
}

// The objects of the "satellites" list.
inline std::vector<std::string> Satellites(const std::string& text)
{
    std::vector<std::string> out;
    const size_t at = text.find("\"satellites\":[");
    if (at == std::string::npos)
        return out;
    for (size_t p = text.find('{', at); p != std::string::npos; p = text.find('{', p + 1))
        out.push_back(text.substr(p, text.find('}', p) - p + 1));
    return out;
}

} // namespace gpsd
