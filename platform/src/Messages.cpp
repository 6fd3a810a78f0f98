/*
 * Keeps one process-wide registry of receivers, keyed by handles counted up from 1. Register, find
 * and unregister all run under one mutex. SendWindowMessage copies the receiver under that mutex
 * and calls it after releasing it. The main window is a separate atomic, which UnregisterWindow
 * resets when its handle goes.
 */
#include "platform/Messages.h"

#include <atomic>
#include <map>
#include <mutex>

namespace platform {
namespace {

struct Registry {
    std::mutex lock;
    std::map<WindowHandle, std::pair<std::string, MessageReceiver>> windows;
    // Starts at 1 because 0 means no window.
    WindowHandle next = 1;
    std::atomic<WindowHandle> mainWindow{0};
};

Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}

} // namespace

WindowHandle RegisterWindow(const std::string& title, MessageReceiver receiver)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> hold(r.lock);
    const WindowHandle h = r.next++;
    r.windows[h] = {title, std::move(receiver)};
    return h;
}

void UnregisterWindow(WindowHandle window)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> hold(r.lock);
    r.windows.erase(window);
    if (r.mainWindow == window)
        r.mainWindow = 0;
}

WindowHandle FindWindowByTitle(const std::string& title)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> hold(r.lock);
    // The map is ordered by handle and handles rise with each registration, so the first match is
    // the earliest registered one still held.
    for (const auto& [h, w] : r.windows)
        if (w.first == title)
            return h;
    return 0;
}

intptr_t SendWindowMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    MessageReceiver receiver;
    {
        Registry& r = TheRegistry();
        std::lock_guard<std::mutex> hold(r.lock);
        const auto it = r.windows.find(window);
        if (it == r.windows.end())
            return 0;
        // The copy can still be called even if another thread unregisters the window meanwhile.
        receiver = it->second.second;
    }
    // Called outside the lock, so that a receiver may send messages of its own.
    return receiver ? receiver(message, wParam, lParam) : 0;
}

// Any handle is stored, registered or not.
void SetMainWindow(WindowHandle window)
{
    TheRegistry().mainWindow = window;
}

WindowHandle MainWindow()
{
    return TheRegistry().mainWindow;
}

} // namespace platform
