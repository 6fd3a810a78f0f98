/*
 * Reads and writes INI-style profile files. ReadIniFile loads one regular file of at most
 * kMaxIniBytes, IniLines splits it into lines, ReadIniLine classifies each line, and Find walks
 * the lines to reach the first matching section and the key inside it, with names compared without
 * regard to ASCII case. The Get calls read the file anew on every call. WriteProfileString reads
 * the whole text, edits it with WithProfileString, and hands it to WriteIniFile, which writes a
 * locked file aside and renames it over the target. A missing file reads as empty text, so the
 * first write creates it.
 */
#include "platform/Ini.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/Paths.h"

namespace platform {

namespace {
// Strips whitespace from both ends. The unsigned char cast keeps bytes above 0x7F from reaching
// isspace as negative values.
std::string Trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

std::vector<std::string> ReadLines(const std::string& file)
{
    // A file that cannot be read gives no lines, so each lookup falls back to its default as if
    // the file were empty.
    return IniLines(ReadIniFile(file).value_or(std::string()));
}

// The section name of a "[name]" line; false for any other line.
bool SectionOf(const std::string& line, std::string& name)
{
    IniLine l = ReadIniLine(line);
    if (l.kind != IniLine::kSection)
        return false;
    name = std::move(l.name);
    return true;
}

// The key of a "key=value" line; false for comments and lines without '='.
bool KeyOf(const std::string& line, std::string& key, std::string& value)
{
    IniLine l = ReadIniLine(line);
    if (l.kind != IniLine::kKey)
        return false;
    key = std::move(l.name);
    value = std::move(l.value);
    return true;
}

// What Find learned: whether the section and the key were seen, the key's line, and where a new
// key of that section belongs.
struct Found {
    bool section = false;
    size_t sectionEnd = 0; // index after the section's last key line
    bool key = false;
    size_t keyLine = 0;
    std::string keyName; // as the file spells it
    std::string value;
};

// One pass over the lines. Keys before any header, or in other sections, are skipped. Once the
// section has matched, the next header of any name ends the scan.
Found Find(const std::vector<std::string>& lines, const std::string& section, const std::string& key)
{
    Found f;
    bool inSection = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string name, k, v;
        if (SectionOf(lines[i], name)) {
            if (f.section)
                break; // the first section of that name is the one used
            inSection = SameIniName(name, section);
            if (inSection) {
                f.section = true;
                f.sectionEnd = i + 1;
            }
            continue;
        }
        if (!inSection || !KeyOf(lines[i], k, v))
            continue;
        // Follows the last key line, so a new key goes after the keys and not after trailing
        // blanks or comments. Example: "[a]", "x=1", "" gives sectionEnd 2, before the blank line.
        f.sectionEnd = i + 1;
        if (SameIniName(k, key)) {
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
    // end starts at the first byte cut off. If that byte is a continuation byte, the character
    // began earlier and is dropped whole. Example: limit 4 on "abc" plus a two-byte character
    // steps end back to 3 and keeps "abc".
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80)
        --end;
    return s.substr(0, end);
}
} // namespace

std::optional<std::string> ReadIniFile(const std::string& file, std::string* why)
{
    const auto fail = [&](const std::string& reason) -> std::optional<std::string> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    // Opened without waiting for a writer, as a FIFO would have it wait.
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    // A missing file, a path through a non-folder or a name too long reads as empty text, not as a
    // failure. Any other open error fails with its reason.
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG ? std::optional<std::string>("")
                                                                             : fail(std::strerror(errno));
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        const int error = errno;
        close(fd);
        return fail(std::strerror(error));
    }
    // The type is checked on the open descriptor, so it applies to the very file that is read.
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return fail(NotRegularFile(st.st_mode));
    }
    // Read to its end whatever size the file reports, up to one byte past the bound.
    std::string text(kMaxIniBytes + 1, '\0');
    size_t got = 0;
    // A file of exactly kMaxIniBytes ends with a read of 0. A longer one fills the extra byte and
    // fails below.
    while (got < text.size()) {
        const ssize_t n = read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            close(fd);
            return fail(std::strerror(error));
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    if (got > kMaxIniBytes)
        return fail("it holds more than " + std::to_string(kMaxIniBytes) + " bytes");
    text.resize(got);
    return text;
}

// Skips a leading UTF-8 byte-order mark, then splits at "\r\n", "\r" or "\n", each one break. A
// final break adds no empty line: "a\nb\n" gives two lines, "a\n\nb" three.
std::vector<std::string> IniLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find_first_of("\r\n", at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end;
        if (at < text.size())
            at += text.compare(at, 2, "\r\n") == 0 ? 2 : 1;
    }
    return lines;
}

// Works on the trimmed line. Blank and ';' lines keep the kind a default IniLine has. A line
// counts as a section only if it starts with '[' and holds a ']'. Otherwise the first '=' splits
// key from value, so a value may hold '='.
IniLine ReadIniLine(const std::string& line)
{
    IniLine l;
    const std::string t = Trim(line);
    if (t.empty() || t[0] == ';')
        return l;
    if (const size_t close = t.find(']'); t[0] == '[' && close != std::string::npos) {
        l.kind = IniLine::kSection;
        l.name = Trim(t.substr(1, close - 1));
        l.value = Trim(t.substr(close + 1));
        return l;
    }
    const size_t eq = t.find('=');
    if (eq == std::string::npos) {
        l.kind = IniLine::kOther;
        return l;
    }
    l.kind = IniLine::kKey;
    l.name = Trim(t.substr(0, eq));
    l.value = Trim(t.substr(eq + 1));
    return l;
}

bool SameIniName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Removes one pair of enclosing double quotes, which shields leading or trailing spaces from Trim.
// A lone '"' stays as it is.
std::string IniText(const std::string& value)
{
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        return value.substr(1, value.size() - 2);
    return value;
}

// Only an optional sign and decimal digits, with spaces or tabs around, are accepted. "12a", "+"
// and numbers beyond long long give nullopt.
std::optional<long long> WholeNumber(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::nullopt;
    const size_t last = text.find_last_not_of(" \t");
    const char* begin = text.data() + first;
    const char* const end = text.data() + last + 1;
    const char* digits = *begin == '+' || *begin == '-' ? begin + 1 : begin;
    if (digits == end || !std::all_of(digits, end, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    if (*begin == '+')
        ++begin; // from_chars takes a '-' only
    long long n = 0;
    const auto [stop, error] = std::from_chars(begin, end, n);
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return n;
}

// nullopt when the file, section or key is missing, so an absent key differs from an empty value.
std::optional<std::string> GetProfileValue(const std::string& file, const std::string& section,
                                           const std::string& key)
{
    const Found f = Find(ReadLines(file), section, key);
    if (!f.key)
        return std::nullopt;
    return IniText(f.value);
}

std::string GetProfileString(const std::string& file, const std::string& section, const std::string& key,
                             const std::string& def, size_t bufferSize)
{
    const std::string value = GetProfileValue(file, section, key).value_or(IniText(def));
    // bufferSize counts a terminating byte: at most bufferSize-1 bytes come back, so 4 turns
    // "hello" into "hel". A size of 0 gives empty text.
    return bufferSize == 0 ? std::string() : CutUtf8(value, bufferSize - 1);
}

// Takes a leading sign and digits and stops at the first other byte, so "12px" gives 12 and "x"
// gives 0. Only a missing or empty value gives def. The raw value is read, so a quoted number
// gives 0.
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
    // Digits past 32 bits are taken as a 32-bit number takes them: modulo 2^32, the sign applied to that,
    // all in unsigned arithmetic (negating INT_MIN as an int is undefined).
    uint32_t n = 0;
    for (; i < f.value.size() && std::isdigit(static_cast<unsigned char>(f.value[i])); ++i)
        n = n * 10u + static_cast<uint32_t>(f.value[i] - '0');
    // Example: "-5" gives 0u-5, which is 4294967291 and turns back into -5. "4294967297" wraps to
    // 1.
    return static_cast<int>(negative ? 0u - n : n);
}

// A found key keeps its spelling and place, and only its value changes. A new key goes at
// sectionEnd. A missing section is appended with the key. The output ends every line with '\n' and
// drops a byte-order mark.
std::string WithProfileString(const std::string& text, const std::string& section, const std::string& key,
                              const std::string& value)
{
    std::vector<std::string> lines = IniLines(text);
    const Found f = Find(lines, section, key);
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
    std::string out;
    for (const std::string& l : lines)
        out += l + '\n';
    return out;
}

std::string IniValue(const std::string& value)
{
    if (value.empty())
        return value;
    // Quotes the value when it already looks quoted, or when it begins or ends with whitespace or
    // a control byte. Example: " a" becomes "\" a\"", which IniText reads back as " a".
    const auto lost = [](unsigned char c) { return std::isspace(c) || c < 0x20 || c == 0x7F; };
    const bool quoted = value.size() >= 2 && value.front() == '"' && value.back() == '"';
    if (quoted || lost(static_cast<unsigned char>(value.front())) ||
        lost(static_cast<unsigned char>(value.back())))
        return '"' + value + '"';
    return value;
}

bool WriteIniFile(const std::string& file, const std::string& text, std::string* why)
{
    const auto fail = [&](const std::string& reason) {
        if (why)
            *why = reason;
        return false;
    };
    // Text longer than ReadIniFile reads back is refused.
    if (text.size() > kMaxIniBytes)
        return fail("it would hold " + std::to_string(text.size()) + " bytes, more than the " +
                    std::to_string(kMaxIniBytes) + " it is read to");
    // A link is followed: the file it names is the one replaced.
    std::string target = file;
    // When realpath fails, the file is not there yet, and the name as given is created.
    if (char* real = realpath(file.c_str(), nullptr)) {
        target = real;
        std::free(real);
    }
    struct stat st {};
    const bool there = stat(target.c_str(), &st) == 0;
    const std::string folder = FolderOf(target);
    // The aside sits in the target's folder, so the rename stays inside one file system.
    const std::string aside = folder + "." + FileNameOf(target) + ".new";
    for (int attempt = 0; attempt < 16; ++attempt) {
        // No O_TRUNC: emptying waits until the lock is held, so a save in progress is not cut
        // short by another one opening the file. O_NOFOLLOW keeps a link at the aside name from
        // being followed.
        const int fd = open(aside.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
        if (fd < 0)
            return fail(std::strerror(errno));
        // Two saves at once take turns; one that waited finds the file aside renamed and makes its own.
        struct stat mine {
        }, named{};
        if (flock(fd, LOCK_EX) != 0 || fstat(fd, &mine) != 0) {
            const int error = errno;
            close(fd);
            return fail(std::strerror(error));
        }
        // The locked file must still be the one the aside name points to. If another save renamed
        // it away, this descriptor is orphaned and the loop tries again.
        if (lstat(aside.c_str(), &named) != 0 || named.st_ino != mine.st_ino || named.st_dev != mine.st_dev) {
            close(fd);
            continue;
        }
        // Saves errno before unlink and close can change it.
        const auto abandon = [&] {
            const int error = errno;
            unlink(aside.c_str());
            close(fd);
            return fail(std::strerror(error));
        };
        // Clears whatever the aside already held. A file that is replaced keeps its permission
        // bits.
        if (ftruncate(fd, 0) != 0 || (there && fchmod(fd, st.st_mode & 07777) != 0))
            return abandon();
        for (size_t done = 0; done < text.size();) {
            const ssize_t n = write(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return abandon();
            done += static_cast<size_t>(n);
        }
        // Data is synced before the rename, so the name never points to content that is not yet
        // written.
        if (fsync(fd) != 0 || rename(aside.c_str(), target.c_str()) != 0)
            return abandon();
        close(fd);
        // The rename made lasting too, as far as the folder can be synced.
        const int dir = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            fsync(dir);
            close(dir);
        }
        return true;
    }
    return fail("another save keeps replacing it");
}

bool WriteProfileString(const std::string& file, const std::string& section, const std::string& key,
                        const std::string& value)
{
    // A file there that cannot be read whole would lose what it holds.
    const std::optional<std::string> text = ReadIniFile(file);
    // A missing file reads as empty text, so it is created. Any other read failure writes nothing
    // and returns false.
    return text && WriteIniFile(file, WithProfileString(*text, section, key, value));
}

} // namespace platform
