// KvltoRinex: converts the raw data file named on the command line into RINEX files in that file's folder;
// without a file it opens the converter's main dialog, from the dialog module beside the program.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "DialogModule.h"
#include "ReadGpsData.h"
#include "platform/DynamicLibrary.h"
#include "platform/Paths.h"

namespace {
// The exit status of a run given more than one file: the first converted, the others left out.
constexpr int kExitFilesLeftOut = 4;

std::vector<std::string> bindingMessages;

// A message of the program's, the names in it shown escaped: one line that acts on no terminal.
std::string Shown(const std::string& text)
{
    return platform::Escaped(text, platform::NameText::kShown);
}

// The message boxes of the binding come before any window: on stderr at once, and in boxes once the
// dialog's application exists.
void ErrorBox(const std::string& text)
{
    const std::string shown = Shown(text);
    std::fprintf(stderr, "Error: %s\n", shown.c_str());
    bindingMessages.push_back(shown);
}

bool HaveDisplay()
{
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (const char* value = std::getenv(variable); value && *value)
            return true;
    return false;
}

// RunDialog's result when no display can be opened: the program shows how to use the command line.
constexpr int kNoDisplay = -1;
constexpr int kExitNoDisplay = 2;

void Usage(const char* program)
{
    std::fprintf(stderr,
                 "usage: %s FILE\n"
                 "Converts the raw GNSS data FILE into RINEX %s observation and navigation files in FILE's "
                 "folder.\nOne FILE is converted per run: further arguments are left out and named on "
                 "standard error, and the exit status is then %d when FILE converted.\nWithout FILE, on a "
                 "display, the "
                 "converter's dialog opens.\n",
                 Shown(program).c_str(), "3.04", kExitFilesLeftOut);
}

void SayNoDisplay()
{
    std::fprintf(stderr, "Error: no display can be opened for the dialog; use the command line.\n");
}

// What ends the program where the window system refuses the dialog after the check (a server that went away
// or reset between the two): the window system's start cannot be returned from.
kvlapp::CReadGpsData* runningReader = nullptr;
const char* programName = "KvltoRinex";
void EndForNoDisplay()
{
    SayNoDisplay();
    Usage(programName);
    if (runningReader)
        runningReader->~CReadGpsData(); // the library's instance is given back, as at any other end
    std::_Exit(kExitNoDisplay);
}

int RunDialog(kvlapp::CReadGpsData& reader, int argc, char** argv)
{
    const std::string path = platform::FolderOf(platform::ProgramPath()) + kvlapp::kDialogModule;
    // Never unloaded: the dialog's callbacks stay registered with the reading library until the end.
    const platform::ModuleHandle module = platform::LoadLibraryPath(path);
    const auto run =
        module ? platform::BindSymbol<kvlapp::RunDialogFn>(module, kvlapp::kDialogEntry) : nullptr;
    const auto opens =
        module ? platform::BindSymbol<kvlapp::DisplayOpensFn>(module, kvlapp::kDisplayEntry) : nullptr;
    if (!run || !opens) {
        std::fprintf(stderr, "Error: the dialog cannot be opened: %s is missing or incomplete\n",
                     Shown(path).c_str());
        return 3;
    }
    // A display that is named but cannot be reached (no server there, a stale forwarding) would end the
    // window system's start in an abort.
    if (!opens())
        return kNoDisplay;
    std::vector<const char*> messages;
    for (const std::string& text : bindingMessages)
        messages.push_back(text.c_str());
    runningReader = &reader;
    programName = argc > 0 ? argv[0] : programName;
    return run(&reader, argc, argv, messages.data(), static_cast<int>(messages.size()), EndForNoDisplay);
}

// One file is converted per run: the arguments after it are named as left out, and the run does not end
// as a success. A failed conversion of the first keeps its own status.
int LeaveOut(int count, char** names, int result)
{
    std::fprintf(stderr, "Error: only one file is converted per run; left out:\n");
    for (int i = 0; i < count; ++i)
        std::fprintf(stderr, "  %s\n", Shown(names[i]).c_str());
    return result != 0 ? result : kExitFilesLeftOut;
}
} // namespace
namespace {
// The program's run; main only adds what ends it unplanned.
int Main(int argc, char** argv)
{
    // Closed standard streams are opened on /dev/null, so that no file the program opens takes their place
    // and receives its messages.
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF && open("/dev/null", O_RDWR) != fd)
            return 3;
    // A file-size limit reached while writing is a write error the conversion reports, not a silent end.
    std::signal(SIGXFSZ, SIG_IGN);
    // The binding comes first, as the program's other objects do: a missing library is reported even
    // when no file is given.
    kvlapp::CReadGpsData reader(platform::ProgramPath(), ErrorBox);
    if (argc > 1) {
        // The note of a conversion that succeeded comes whole, escaped, from before its set was put in place.
        const int result = kvlapp::ConvertCommandLine(reader, argv[1], ErrorBox, [](const std::string& text) {
            std::fprintf(stderr, "%s\n", text.c_str());
        });
        // The process ends now: its libraries and plug-ins go with it, not one by one.
        platform::KeepLibrariesToExit();
        return argc > 2 ? LeaveOut(argc - 2, argv + 2, result) : result;
    }
    const int dialog = HaveDisplay() ? RunDialog(reader, argc, argv) : kNoDisplay;
    if (dialog != kNoDisplay)
        return dialog;
    if (!reader.Usable())
        return 3;
    if (HaveDisplay())
        SayNoDisplay();
    Usage(argc > 0 ? argv[0] : "KvltoRinex");
    return kExitNoDisplay;
}
} // namespace

namespace {
// Writes the bytes whole to standard error, asking for no memory.
void WriteError(const char* bytes, size_t size)
{
    for (size_t done = 0; done < size;) {
        const ssize_t n = write(2, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

// Says that memory could not be had without asking for any: none may be left. The file's name is shown
// escaped, a byte at a time where it must be.
int NoMemory(int argc, char** argv)
{
    static const char kHex[] = "0123456789ABCDEF";
    const char kSaid[] = ": memory could not be had\n";
    WriteError("Error: ", 7);
    for (std::string_view name = argc > 1 ? argv[1] : "KvltoRinex"; !name.empty();) {
        size_t kept = 0;
        while (const size_t n = platform::KeptBytes(name.substr(kept), platform::NameText::kShown))
            kept += n;
        WriteError(name.data(), kept);
        name.remove_prefix(kept);
        if (name.empty())
            break;
        const auto b = static_cast<unsigned char>(name[0]);
        const char escaped[] = {'%', kHex[b >> 4], kHex[b & 15]};
        WriteError(escaped, sizeof escaped);
        name.remove_prefix(1);
    }
    WriteError(kSaid, sizeof kSaid - 1);
    return 1;
}
} // namespace

int main(int argc, char** argv)
{
    // A failed allocation is thrown in memory the C++ run-time sets aside as it starts. A process that got
    // too little memory for that (and so for as much as this) could not report one: it ends here, saying so.
    if (void* room = std::malloc(64 * 1024))
        std::free(room);
    else
        return NoMemory(argc, argv);
    // The program's own allocations (the library's never throw past its exports): the run fails, saying
    // why, and the library has replaced nothing.
    try {
        return Main(argc, argv);
    } catch (const std::bad_alloc&) {
        return NoMemory(argc, argv);
    }
}
