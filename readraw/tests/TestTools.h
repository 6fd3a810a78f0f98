// Small helpers of the reading library's and the program's tests: temporary folders, files, and running
// a program with its output captured.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace testtools {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kvl-test-XXXXXX").string();
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back(0);
        if (mkdtemp(buf.data()))
            path_ = buf.data();
        chmod(path_.c_str(), 0755);
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    // Names of the entries, sorted; hidden ones too.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(path_))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    // Names of the entries that end with suffix (and are longer than it), sorted.
    std::vector<std::string> NamesEndingWith(const std::string& suffix) const
    {
        std::vector<std::string> out;
        for (const std::string& n : Names())
            if (n.size() > suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
                out.push_back(n);
        return out;
    }

private:
    std::string path_;
};

inline std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A RINEX text without its header's date line, the one line that tells two runs of one conversion apart.
inline std::string WithoutRunDate(const std::string& text)
{
    std::string out;
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at + 1);
        if (line.find("PGM / RUN BY / DATE") == std::string::npos)
            out += line;
        at = end + 1;
    }
    return out;
}

// A week record's line of a sidecar as the reading library writes it: two hexadecimal digits per byte.
template <typename Record> std::string WeekRecordLine(const Record& w)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string line = "[RtcmWeek]\nRecord=";
    for (size_t i = 0; i < sizeof w; ++i) {
        const auto byte = reinterpret_cast<const uint8_t*>(&w)[i];
        line += digits[byte >> 4];
        line += digits[byte & 15];
    }
    return line;
}

inline bool WriteBytes(const std::string& path, const std::vector<uint8_t>& data)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out);
}

inline bool WriteText(const std::string& path, const std::string& text)
{
    return WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs program with args (no shell), its output captured through files in folder, in the working folder
// cwd (empty: this one), with the variables of env added to its environment. With asUid >= 0 the program
// runs as that user (for tests that run as root and need a folder it cannot write). Each time the program
// stops itself (SIGSTOP, see the fault library), whileStopped runs and the program is then continued.
inline RunResult Run(const std::string& program, const std::vector<std::string>& args,
                     const std::string& folder, const std::string& cwd = "", int asUid = -1,
                     const std::vector<std::pair<std::string, std::string>>& env = {},
                     const std::function<void()>& whileStopped = {})
{
    RunResult r;
    const std::string outPath = folder + "/.stdout", errPath = folder + "/.stderr";
    // The child's environment is made here: after fork only calls safe in a child of threads are made.
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) {
        const std::string var = *e;
        const std::string name = var.substr(0, var.find('='));
        if (std::none_of(env.begin(), env.end(), [&](const auto& v) { return v.first == name; }))
            vars.push_back(var);
    }
    for (const auto& [name, value] : env)
        vars.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& v : vars)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int o = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const int e = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (o < 0 || e < 0)
            _exit(126);
        dup2(o, 1);
        dup2(e, 2);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0)
            _exit(124);
        if (asUid >= 0 && (setgid(static_cast<gid_t>(asUid)) != 0 || setuid(static_cast<uid_t>(asUid)) != 0))
            _exit(125);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    while (pid > 0 && waitpid(pid, &status, WUNTRACED) == pid && WIFSTOPPED(status)) {
        if (whileStopped)
            whileStopped();
        kill(pid, SIGCONT);
    }
    if (pid > 0 && WIFEXITED(status))
        r.exitCode = WEXITSTATUS(status);
    r.out = ReadText(outPath);
    r.err = ReadText(errPath);
    unlink(outPath.c_str());
    unlink(errPath.c_str());
    return r;
}

// Tests whose promise hangs on the moment of conversion pin the clock with libfaketime, preloaded and
// reading the time it gives (FAKETIME) at every call, so that a test sets it between conversions.
// Whether this process's clock can be pinned so.
inline bool ClockPinnable()
{
    const char* preload = std::getenv("LD_PRELOAD");
    const char* noCache = std::getenv("FAKETIME_NO_CACHE");
    return preload && std::strstr(preload, "faketime") && noCache && std::string(noCache) == "1";
}

// Whether faketime, which pins the clock of a program it starts, is installed.
inline bool FaketimeInstalled()
{
    return std::system("command -v faketime >/dev/null 2>&1") == 0;
}

// The clock pinned at UTC `moment` ("YYYY-MM-DD HH:MM:SS"), frozen there; false where it did not take it.
inline bool PinClock(const std::string& moment)
{
    std::tm t{};
    if (!strptime(moment.c_str(), "%Y-%m-%d %H:%M:%S", &t))
        return false;
    setenv("FAKETIME", moment.c_str(), 1);
    return std::time(nullptr) == timegm(&t);
}

// The running test again, in a process of its own whose clock can be pinned, started at UTC `moment`; false
// where this one's can be pinned already. Whatever sharding or clock this run has is not the child's: it
// runs that one test, and must pass it.
inline bool RanUnderPinnableClock(const std::string& moment = "2026-12-13 00:00:00")
{
    if (ClockPinnable())
        return false;
    char self[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    EXPECT_GT(n, 0);
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    TempDir out;
    const RunResult r =
        Run("/usr/bin/env",
            {"-u", "LD_PRELOAD", "-u", "FAKETIME", "-u", "GTEST_TOTAL_SHARDS", "-u", "GTEST_SHARD_INDEX",
             "TZ=UTC", "FAKETIME_NO_CACHE=1", "FAKETIME_DONT_FAKE_MONOTONIC=1", "faketime", moment, self,
             std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name()},
            out.path());
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test."), std::string::npos) << r.out << r.err;
    return true;
}

} // namespace testtools
