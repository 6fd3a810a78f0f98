#include "platform/Ini.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <vector>

namespace platform {

namespace {
std::string Trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

bool SameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::vector<std::string> ReadLines(const std::string& file)
{
    std::vector<std::string> lines;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The section name of a "[name]" line; false for any other line.
bool SectionOf(const std::string& line, std::string& name)
{
    const std::string t = Trim(line);
    if (t.size() < 2 || t.front() != '[')
        return false;
    const size_t close = t.find(']');
    if (close == std::string::npos)
        return false;
    name = Trim(t.substr(1, close - 1));
    return true;
}

// The key of a "key=value" line; false for comments and lines without '='.
bool KeyOf(const std::string& line, std::string& key, std::string& value)
{
    const std::string t = Trim(line);
    if (t.empty() || t[0] == ';')
        return false;
    const size_t eq = t.find('=');
    if (eq == std::string::npos)
        return false;
    key = Trim(t.substr(0, eq));
    value = Trim(t.substr(eq + 1));
    return true;
}

struct Found {
    bool section = false;
    size_t sectionEnd = 0; // index after the section's last key line
    bool key = false;
    size_t keyLine = 0;
    std::string keyName; // as the file spells it
    std::string value;
};

Found Find(const std::vector<std::string>& lines, const std::string& section, const std::string& key)
{
    Found f;
    bool inSection = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string name, k, v;
        if (SectionOf(lines[i], name)) {
            if (f.section)
                break; // the first section of that name is the one used
            inSection = SameName(name, section);
            if (inSection) {
                f.section = true;
                f.sectionEnd = i + 1;
            }
            continue;
        }
        if (!inSection || !KeyOf(lines[i], k, v))
            continue;
        f.sectionEnd = i + 1;
        if (SameName(k, key)) {
            f.key = true;
            f.keyLine = i;
            f.keyName = k;
            f.value = v;
            return f;
        }
    }
    return f;
}

// Cuts at most limit bytes without leaving the lead bytes of an unfinished UTF-8 character.
std::string CutUtf8(const std::string& s, size_t limit)
{
    if (s.size() <= limit)
        return s;
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80)
        --end;
    return s.substr(0, end);
}
} // namespace

std::string GetProfileString(const std::string& file, const std::string& section, const std::string& key,
                             const std::string& def, size_t bufferSize)
{
    const Found f = Find(ReadLines(file), section, key);
    std::string value = f.key ? f.value : def;
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    return bufferSize == 0 ? std::string() : CutUtf8(value, bufferSize - 1);
}

int GetProfileInt(const std::string& file, const std::string& section, const std::string& key, int def)
{
    const Found f = Find(ReadLines(file), section, key);
    if (!f.key || f.value.empty())
        return def;
    size_t i = 0;
    bool negative = false;
    if (f.value[0] == '-' || f.value[0] == '+') {
        negative = f.value[0] == '-';
        ++i;
    }
    long long n = 0;
    for (; i < f.value.size() && std::isdigit(static_cast<unsigned char>(f.value[i])); ++i) {
        n = n * 10 + (f.value[i] - '0');
        if (n > 0xFFFFFFFFLL)
            n = 0xFFFFFFFFLL; // saturate; larger values wrap like a 32-bit number would
    }
    const auto v = static_cast<int>(static_cast<uint32_t>(n));
    return negative ? -v : v;
}

bool WriteProfileString(const std::string& file, const std::string& section, const std::string& key,
                        const std::string& value)
{
    std::vector<std::string> lines = ReadLines(file);
    const Found f = Find(lines, section, key);
    // A line break in a value would start a line of its own, read back as another key.
    std::string flat = value;
    for (char& c : flat)
        if (c == '\n' || c == '\r')
            c = ' ';
    if (f.key)
        lines[f.keyLine] = f.keyName + "=" + flat;
    else if (f.section)
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(f.sectionEnd), key + "=" + flat);
    else {
        lines.push_back("[" + section + "]");
        lines.push_back(key + "=" + flat);
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    for (const std::string& l : lines)
        out << l << '\n';
    return static_cast<bool>(out.flush());
}

} // namespace platform
