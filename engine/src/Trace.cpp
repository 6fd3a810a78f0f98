#include "engine/Trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/Messages.h"

namespace {
constexpr uintptr_t kTraceId = 0x6E697774; // "twin" in memory order
char traceBuffer[1024];
} // namespace

intptr_t TraceSend(const char* text)
{
    const platform::WindowHandle viewer = platform::FindWindowByTitle("ZEZOzedez");
    if (viewer == 0)
        return 0;
    // The shared buffer holds 1023 characters and the NUL; longer lines are cut rather than overrun it.
    const size_t length = strnlen(text, sizeof(traceBuffer) - 1);
    std::memcpy(traceBuffer, text, length);
    traceBuffer[length] = '\0';
    const platform::CopyData record{kTraceId, static_cast<uint32_t>(length), traceBuffer};
    return platform::SendWindowMessage(viewer, platform::kCopyDataMessage, 0,
                                       reinterpret_cast<intptr_t>(&record));
}

void Trace(int level, const char* format, ...)
{
    if (level >= 1)
        return;
    char line[2048] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    TraceSend(line);
}
