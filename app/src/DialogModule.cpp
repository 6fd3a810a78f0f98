// The converter's dialog as a module of its own: the program loads it only when it opens a window, so a
// command-line conversion neither loads the window system's libraries nor pays for them.
#include <QApplication>
#include <QMessageBox>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include "DialogModule.h"
#include "GyBl.h"
#include "MainDialog.h"
#include "platform/Paths.h"

namespace {
std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A Wayland compositor's socket: WAYLAND_DISPLAY as a path, or a name in XDG_RUNTIME_DIR ("wayland-0"
// when unset), as the client library finds it.
bool WaylandOpens()
{
    std::string path = Environment("WAYLAND_DISPLAY");
    if (path.empty())
        path = "wayland-0";
    if (path[0] != '/') {
        const std::string runtime = Environment("XDG_RUNTIME_DIR");
        if (runtime.empty())
            return false;
        path = runtime + "/" + path;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool opens = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        close(fd);
    return opens;
}

// Whether Qt's application starts on the platform entry (a name, its arguments after ':') with a screen to
// show windows on: tried in a child process, since a platform Qt cannot use (no plug-in of that name, no EGL
// display, a frame buffer with no screen, ...) ends the start, or the first window, in an abort. The child says nothing and leaves no core; the program tells how to use the
// command line instead. A child that cannot be had leaves the start to Qt, as before.
bool QtStartsOn(const std::string& entry)
{
    const pid_t child = fork();
    if (child < 0)
        return true;
    if (child == 0) {
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString&) {
            if (type == QtFatalMsg)
                _exit(1);
        });
        setenv("QT_QPA_PLATFORM", entry.c_str(), 1);
        char name[] = "KvltoRinex";
        char* argv[] = {name, nullptr};
        int argc = 1;
        bool screen = false;
        {
            // Ended whole: a platform that took over a console gives it back.
            QGuiApplication app(argc, argv);
            screen = QGuiApplication::primaryScreen() != nullptr;
        }
        _exit(screen ? 0 : 1);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return true;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Whether a platform of Qt's can show windows here: X and Wayland need their server, looked for directly;
// any other is tried.
bool PlatformOpens(const std::string& entry)
{
    const std::string platform = entry.substr(0, entry.find(':'));
    if (platform == "xcb") {
        // As the platform connects: $DISPLAY with its authorisation.
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        const bool opens = xcb_connection_has_error(connection) == 0;
        xcb_disconnect(connection);
        return opens;
    }
    if (platform.rfind("wayland", 0) == 0)
        return WaylandOpens();
    return QtStartsOn(entry);
}
} // namespace

// Qt tries the platforms QT_QPA_PLATFORM names, in turn (each may carry arguments after ':'); without it, X,
// after Wayland in a Wayland session.
extern "C" __attribute__((visibility("default"))) int KvlDisplayOpens()
{
    std::string platforms = Environment("QT_QPA_PLATFORM");
    if (platforms.empty())
        platforms = Environment("XDG_SESSION_TYPE") == "wayland" ? "wayland;xcb" : "xcb";
    for (size_t start = 0; start <= platforms.size();) {
        const size_t end = std::min(platforms.find(';', start), platforms.size());
        const std::string entry = platforms.substr(start, end - start);
        if (!entry.empty() && PlatformOpens(entry))
            return 1;
        start = end + 1;
    }
    return 0;
}

namespace {
// While the application starts, what Qt says waits: a start that fails ends the program with its own words
// (the display cannot be opened), never in Qt's abort; one that succeeds lets Qt's words out.
void (*startFailed)() = nullptr;
QtMessageHandler qtOwn = nullptr;
std::vector<std::pair<QtMsgType, QString>>* heldBack = nullptr;

void HoldBack(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg && startFailed)
        startFailed();
    if (heldBack)
        heldBack->emplace_back(type, text);
    else if (qtOwn)
        qtOwn(type, context, text);
}

// The application, started with Qt's words held back, or the program ended for want of a display.
class StartedApplication {
public:
    StartedApplication(int& argc, char** argv, void (*ended)())
    {
        std::vector<std::pair<QtMsgType, QString>> held;
        startFailed = ended;
        heldBack = &held;
        qtOwn = qInstallMessageHandler(HoldBack);
        app_.emplace(argc, argv);
        heldBack = nullptr;
        startFailed = nullptr;
        qInstallMessageHandler(qtOwn);
        const QMessageLogContext context;
        for (const auto& [type, text] : held)
            qt_message_output(type, context, text);
    }
    QApplication& operator*() { return *app_; }

private:
    std::optional<QApplication> app_;
};
} // namespace

extern "C" __attribute__((visibility("default"))) int KvlRunDialog(kvlapp::CReadGpsData* reader, int argc,
                                                                   char** argv, const char* const* messages,
                                                                   int messageCount, void (*noDisplay)())
{
    StartedApplication started(argc, argv, noDisplay);
    QApplication& app = *started;
    // For pictures of the dialog: show it, keep its image, and close it.
    const char* folder = std::getenv("KVL_SCREENSHOT_DIR");
    const bool picture = folder && *folder;
    // What the binding said before any window existed; while a picture is taken nobody is there to
    // close the boxes.
    for (int i = 0; i < messageCount; ++i) {
        QMessageBox box(QMessageBox::Critical, "Error", QString::fromUtf8(messages[i]), QMessageBox::Ok);
        if (!picture) {
            box.exec();
            continue;
        }
        box.show();
        app.processEvents();
    }
    // A library that is there opens the dialog even when it is too old or gave no instance: its calls
    // then pass the zero handle. A missing one, or one that tells no date, ends the program.
    if (!reader || !reader->Loaded() || reader->GetDLLVer(0) < 0)
        return 3;
    kvlapp::CGyBl gybl;
    kvlapp::CKvltoRinexDlg dialog(*reader, gybl, platform::ProgramPath());
    if (picture) {
        dialog.show();
        app.processEvents();
        const bool saved = dialog.grab().save(QString::fromUtf8(folder) + "/main-dialog.png");
        dialog.close();
        return saved ? 0 : 1;
    }
    dialog.exec();
    return 0;
}
