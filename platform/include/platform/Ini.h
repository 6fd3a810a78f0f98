// Private INI files: sections and keys compared without regard to case, defaults for what is missing, and
// every other line kept as it was when a value is written (a key keeps the spelling the file gives it).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/Export.h"

namespace platform {

// A settings or language file is a regular file of at most kMaxIniBytes, read whole within that bound: the
// text, empty when there is none; nullopt when one is there but is no regular file (a FIFO would block the
// read, a link to a device never end it), cannot be read, or is longer (why, when given, then says which).
// The readers below take such a file as missing, and WriteProfileString leaves it as it is.
constexpr size_t kMaxIniBytes = 64 * 1024;
PLATFORM_API std::optional<std::string> ReadIniFile(const std::string& file, std::string* why = nullptr);

// The value of key in section, or def when the file, the section or the key is missing. Blanks around
// the value and one pair of enclosing double quotes are dropped; at most bufferSize - 1 bytes are
// returned (a multi-byte character is never cut in half).
PLATFORM_API std::string GetProfileString(const std::string& file, const std::string& section,
                                          const std::string& key, const std::string& def, size_t bufferSize);
// The value of key in section whole, whatever its length (blanks around it and one pair of enclosing double
// quotes dropped); nullopt when the file, the section or the key is missing.
PLATFORM_API std::optional<std::string> GetProfileValue(const std::string& file, const std::string& section,
                                                        const std::string& key);

// The leading integer of the value (an optional sign and decimal digits), 0 when it starts otherwise,
// def when the key is missing or its value empty. Beyond 32 bits it wraps as a 32-bit number does
// (modulo 2^32: 2147483648 and -2147483648 are both INT_MIN, 4294967296 is 0).
PLATFORM_API int GetProfileInt(const std::string& file, const std::string& section, const std::string& key,
                               int def);

// Sets key in section to value: replaces the key's line, or adds it at the end of its section, or adds
// the section at the end of the file; creates the file. False when the file cannot be written.
PLATFORM_API bool WriteProfileString(const std::string& file, const std::string& section,
                                     const std::string& key, const std::string& value);
// The text of a file with key in section set to value, as WriteProfileString sets it. A line break in value
// is written as a blank: it would begin a line of its own.
PLATFORM_API std::string WithProfileString(const std::string& text, const std::string& section,
                                           const std::string& key, const std::string& value);
// A text value as it is written to be read back byte for byte: between double quotes where the reader would
// drop something of it (blanks or control bytes at its ends, a pair of quotes around it).
PLATFORM_API std::string IniValue(const std::string& value);
// Replaces file with text whole or not at all: written aside (".NAME.new" in its folder, taken over from a
// save that was stopped), synced and renamed over it, so that a stop at any moment leaves the earlier file
// or the new one. A text longer than kMaxIniBytes is not written, since it could not be read back. False,
// the file left as it was, when it cannot be replaced; why, when given, then says why.
PLATFORM_API bool WriteIniFile(const std::string& file, const std::string& text, std::string* why = nullptr);

// The reading rules, for a text read whole: what each line is. Lines end at LF, CR LF or a lone CR, and a
// UTF-8 byte-order mark before the first line is dropped. Blank lines and comments (';' first) are kNone;
// "[name]" is a kSection, the name without the blanks around it and value what follows the ']' (blanks
// dropped); "key=value" (at the first '=') is a kKey, both without the blanks around them; anything else is
// kOther.
struct IniLine {
    enum Kind { kNone, kSection, kKey, kOther };
    Kind kind = kNone;
    std::string name;
    std::string value;
};
PLATFORM_API std::vector<std::string> IniLines(const std::string& text);
PLATFORM_API IniLine ReadIniLine(const std::string& line);
// Section and key names compare without regard to (ASCII) case.
PLATFORM_API bool SameIniName(const std::string& a, const std::string& b);
// A value as GetProfileString gives it: one pair of enclosing double quotes dropped.
PLATFORM_API std::string IniText(const std::string& value);
// A whole number as the settings file and the sidecars hold one: blanks around it, one optional sign and
// decimal digits, nothing else. Nullopt for any other text (empty, text after the digits, a fraction, an
// exponent, hexadecimal) and beyond 64 bits: a number is never made of its leading digits.
PLATFORM_API std::optional<long long> WholeNumber(const std::string& text);

} // namespace platform
