// Line and fixed-column helpers shared by the RINEX readers.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace testsupport::detail {

std::string ReadWholeFile(const std::string& path);

bool IsBlank(std::string_view s);
std::string Trim(std::string_view s);
// Columns [pos, pos + len) of a line; short lines read as if padded with blanks.
std::string_view Column(std::string_view line, std::size_t pos, std::size_t len);
// Columns 61-80, where header lines carry their label.
std::string HeaderLabel(std::string_view line);

// Walks the lines of a text and reports errors with the file name and line number.
class RinexLines {
public:
    RinexLines(const std::string& text, std::string name) : text_(text), name_(std::move(name)) {}

    bool Next(std::string& line);    // false at the end; drops a '\r' before the '\n'
    bool PeekIsContinuation() const; // the next line starts with a blank, as broadcast-orbit lines do
    std::size_t Number() const { return number_; }
    const std::string& Name() const { return name_; }

    [[noreturn]] void Fail(const std::string& what) const;

    // Numbers in fixed columns: blank gives nullopt, anything unreadable fails. Reals take D or E
    // exponents.
    std::optional<double> Real(std::string_view line, std::size_t pos, std::size_t len) const;
    std::optional<int> Int(std::string_view line, std::size_t pos, std::size_t len) const;
    double NeedReal(std::string_view line, std::size_t pos, std::size_t len, const char* what) const;
    int NeedInt(std::string_view line, std::size_t pos, std::size_t len, const char* what) const;

private:
    const std::string& text_;
    std::string name_;
    std::size_t offset_ = 0;
    std::size_t number_ = 0;
};

} // namespace testsupport::detail
