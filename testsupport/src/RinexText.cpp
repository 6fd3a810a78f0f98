/*
 * Provides the fixed-column text access the RINEX readers share: whole-file loading, blank tests
 * and trimming on spaces and tabs, and column slicing that tolerates short lines. RinexLines is a
 * cursor over a text it holds by reference, so the text must outlive it; it counts lines so that
 * Fail can report name:line. Its number readers slice and trim a field first, which tells a blank
 * field (nullopt) apart from a malformed one (exception).
 */
#include "RinexText.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport::detail {

std::string ReadWholeFile(const std::string& path)
{
    // Binary mode keeps '\r' characters, which Next strips from each line.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    std::ostringstream text;
    // Copies the whole stream buffer; an empty file gives an empty string.
    text << in.rdbuf();
    return text.str();
}

bool IsBlank(std::string_view s)
{
    return s.find_first_not_of(" \t") == std::string_view::npos;
}

std::string Trim(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(" \t");
    return std::string(s.substr(first, last - first + 1));
}

// A start past the end gives empty. substr clips len to what remains, so npos takes the rest of
// the line.
std::string_view Column(std::string_view line, std::size_t pos, std::size_t len)
{
    if (pos >= line.size())
        return {};
    return line.substr(pos, len);
}

std::string HeaderLabel(std::string_view line)
{
    return Trim(Column(line, 60, 20));
}

bool RinexLines::Next(std::string& line)
{
    if (offset_ >= text_.size())
        return false;
    auto end = text_.find('\n', offset_);
    // A last line without '\n' is still returned; offset_ then moves one past the end, which ends
    // the walk. A text ending in '\n' yields no extra empty line.
    if (end == std::string::npos)
        end = text_.size();
    line.assign(text_, offset_, end - offset_);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    offset_ = end + 1;
    // The 1-based number of the line just returned, which Fail reports; before the first Next it
    // is 0.
    ++number_;
    return true;
}

bool RinexLines::PeekIsContinuation() const
{
    return offset_ < text_.size() && text_[offset_] == ' ';
}

void RinexLines::Fail(const std::string& what) const
{
    throw std::runtime_error(name_ + ":" + std::to_string(number_) + ": " + what);
}

std::optional<double> RinexLines::Real(std::string_view line, std::size_t pos, std::size_t len) const
{
    std::string field = Trim(Column(line, pos, len));
    if (field.empty())
        return std::nullopt;
    // Fortran-style D exponents become E so strtod can read them; '.2277D-03' reads as 0.0002277.
    for (char& c : field)
        if (c == 'D' || c == 'd')
            c = 'E';
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(field.c_str(), &end);
    // The whole trimmed field must be consumed, so '1.2Q0E+01' fails, and ERANGE catches values
    // beyond double range. The message gives 1-based columns.
    if (end != field.c_str() + field.size() || errno == ERANGE)
        Fail("not a number in columns " + std::to_string(pos + 1) + "-" + std::to_string(pos + len) + ": '" +
             field + "'");
    return v;
}

std::optional<int> RinexLines::Int(std::string_view line, std::size_t pos, std::size_t len) const
{
    const std::string field = Trim(Column(line, pos, len));
    if (field.empty())
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    // Base 10 only; a sign is accepted, so '+05' reads as 5.
    const long v = std::strtol(field.c_str(), &end, 10);
    if (end != field.c_str() + field.size() || errno == ERANGE)
        Fail("not an integer in columns " + std::to_string(pos + 1) + "-" + std::to_string(pos + len) +
             ": '" + field + "'");
    return static_cast<int>(v);
}

// Like Real, but a blank field fails with 'missing' followed by what.
double RinexLines::NeedReal(std::string_view line, std::size_t pos, std::size_t len, const char* what) const
{
    const auto v = Real(line, pos, len);
    if (!v)
        Fail(std::string("missing ") + what);
    return *v;
}

// Like Int, but a blank field fails with 'missing' followed by what.
int RinexLines::NeedInt(std::string_view line, std::size_t pos, std::size_t len, const char* what) const
{
    const auto v = Int(line, pos, len);
    if (!v)
        Fail(std::string("missing ") + what);
    return *v;
}

} // namespace testsupport::detail
