// Window messages without windows: an in-process registry of receivers by handle and by title. A message
// to a handle that no receiver holds is dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/Export.h"

namespace platform {

using WindowHandle = uintptr_t; // 0: none
using MessageReceiver = std::function<intptr_t(uint32_t message, uintptr_t wParam, intptr_t lParam)>;

// The message that carries a block of data; lParam points to a CopyData record.
constexpr uint32_t kCopyDataMessage = 0x004A;
struct CopyData {
    uintptr_t id;
    uint32_t length;
    const void* data;
};

PLATFORM_API WindowHandle RegisterWindow(const std::string& title, MessageReceiver receiver);
PLATFORM_API void UnregisterWindow(WindowHandle window);
// The first registered receiver with this title, 0 when none.
PLATFORM_API WindowHandle FindWindowByTitle(const std::string& title);
// Calls the receiver and returns its result; 0 when no receiver holds the handle. The receiver runs on
// the sender's thread, and the sender waits for it.
PLATFORM_API intptr_t SendWindowMessage(WindowHandle window, uint32_t message, uintptr_t wParam,
                                        intptr_t lParam);

// The host program's main window, 0 when it has none.
PLATFORM_API void SetMainWindow(WindowHandle window);
PLATFORM_API WindowHandle MainWindow();

} // namespace platform
