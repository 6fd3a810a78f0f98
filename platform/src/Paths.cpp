// Module paths, folders and wildcard file search.
#include <cerrno>
#include "platform/Paths.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::string ModulePathOf(const void* address) {
    Dl_info info{};
    link_map* map = nullptr;
    if (address == nullptr || dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0)
        return {};
    // The loader records the main program under an empty name (dladdr then reports argv[0], which may
    // be relative to a folder left long ago).
    if (map != nullptr && map->l_name != nullptr && map->l_name[0] == '\0')
        return ProgramPath();
    if (info.dli_fname == nullptr || info.dli_fname[0] == '\0')
        return {};
    // Resolved like ProgramPath, so that the folder is where the file really lies.
    char resolved[PATH_MAX];
    if (realpath(info.dli_fname, resolved) != nullptr)
        return resolved;
    if (info.dli_fname[0] == '/') // the file was removed after loading; the recorded path still holds
        return info.dli_fname;
    return {};
}

std::string ProgramPath() {
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer)
        return {};
    return std::string(buffer, static_cast<size_t>(n));
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string FileNameOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string NotRegularFile(unsigned mode)
{
    return S_ISFIFO(mode)                   ? "it is a FIFO, not a regular file"
           : S_ISSOCK(mode)                 ? "it is a socket, not a regular file"
           : S_ISCHR(mode) || S_ISBLK(mode) ? "it is a device, not a regular file"
           : S_ISDIR(mode)                  ? "it is a folder, not a regular file"
                                            : "it is not a regular file";
}

size_t KeptBytes(std::string_view text, NameText as)
{
    if (text.empty())
        return 0;
    const auto b = static_cast<unsigned char>(text[0]);
    if (as == NameText::kAscii)
        return b > 0x20 && b < 0x7F && b != '%' && b != '\\' ? 1 : 0;
    if (b < 0x80)
        return b >= 0x20 && b != 0x7F && b != '%' ? 1 : 0;
    // A UTF-8 sequence of the shortest form, no surrogate, at most U+10FFFF.
    const size_t size = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    if (size == 0 || text.size() < size)
        return 0;
    char32_t c = b & (0x7F >> size);
    for (size_t i = 1; i < size; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        c = c << 6 | (next & 0x3F);
    }
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[size] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    // A byte-order mark (zero-width no-break space) shows as nothing.
    if (c <= 0x9F || c == 0x2028 || c == 0x2029 || c == 0xFEFF)
        return 0;
    return size;
}

std::string Escaped(std::string_view text, NameText as)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        if (const size_t kept = KeptBytes(text, as)) {
            out.append(text.substr(0, kept));
            text.remove_prefix(kept);
            continue;
        }
        const auto b = static_cast<unsigned char>(text[0]);
        out += '%';
        out += kHex[b >> 4];
        out += kHex[b & 15];
        text.remove_prefix(1);
    }
    return out;
}

namespace {

char Fold(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// '?' takes one character, '*' any run; everything else, '[' included, stands for itself.
bool WildcardMatch(const std::string& name, const std::string& pattern) {
    size_t n = 0, p = 0;
    size_t starP = std::string::npos, starN = 0; // last '*' seen, and where its run ends for now
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || Fold(pattern[p]) == Fold(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::string::npos) {
            // Let the last '*' swallow one more character and retry the rest.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

} // namespace

std::vector<FoundFile> FindFiles(const std::string& folder, const std::string& pattern, bool* listed) {
    std::vector<FoundFile> found;
    bool whole = true;
    struct Tell {
        bool* to;
        const bool& whole;
        ~Tell() {
            if (to)
                *to = whole;
        }
    } tell{listed, whole};
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) {
        // The listing's own memory refused: said as any allocation refused, not as a folder not listed.
        if (errno == ENOMEM)
            throw std::bad_alloc();
        whole = false;
        return found;
    }
    std::string prefix = folder;
    if (!prefix.empty() && prefix.back() != '/')
        prefix += '/';
    int fd = dirfd(dir);
    for (;;) {
        errno = 0;
        dirent* entry = readdir(dir);
        if (entry == nullptr) {
            whole = whole && errno == 0;
            break;
        }
        std::string name = entry->d_name;
        if (name == "." || name == ".." || !WildcardMatch(name, pattern))
            continue;
        // lstat: a symbolic link is reported as what it is, neither file nor folder.
        struct stat st {};
        if (fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            whole = whole && errno == ENOENT; // removed while listing
            continue;
        }
        found.push_back({name, prefix + name, S_ISDIR(st.st_mode), S_ISREG(st.st_mode)});
    }
    closedir(dir);
    std::sort(found.begin(), found.end(),
              [](const FoundFile& a, const FoundFile& b) { return a.name < b.name; });
    return found;
}

bool RemoveRegularFile(const std::string& fullPath) {
    struct stat st {};
    if (lstat(fullPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return unlink(fullPath.c_str()) == 0;
}

} // namespace platform
