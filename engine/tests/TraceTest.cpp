// Trace lines reach a viewer registered under the title "ZEZOzedez", bounded, and nothing without one.
#include <gtest/gtest.h>

#include <string>

#include "engine/Trace.h"
#include "platform/Messages.h"

namespace {

// Registers a window under the title the trace code looks for and records every message it gets;
// its answer 7 is what TraceSend returns when a viewer is found.
struct Viewer {
    Viewer()
    {
        handle = platform::RegisterWindow("ZEZOzedez", [this](uint32_t message, uintptr_t, intptr_t lParam) {
            ++calls;
            const auto* record = reinterpret_cast<const platform::CopyData*>(lParam);
            EXPECT_EQ(message, platform::kCopyDataMessage);
            id = record->id;
            // Copies exactly record->length bytes, so the text's size shows where a line was cut.
            text.assign(static_cast<const char*>(record->data), record->length);
            return intptr_t{7};
        });
    }
    ~Viewer() { platform::UnregisterWindow(handle); }
    platform::WindowHandle handle;
    int calls = 0;
    uintptr_t id = 0;
    std::string text;
};

TEST(Trace, LinesReachTheViewer)
{
    Viewer viewer;
    EXPECT_EQ(TraceSend("abc"), 7);
    EXPECT_EQ(viewer.text, "abc");
    EXPECT_EQ(viewer.id, 0x6E697774u);
    Trace(0, "TXT[MW12_%s_%s]", "G05", "x");
    EXPECT_EQ(viewer.text, "TXT[MW12_G05_x]");
    // Level 1 sends nothing: calls stays at 2, the TraceSend and the level-0 Trace.
    Trace(1, "never %d", 1);
    EXPECT_EQ(viewer.calls, 2);
    // Lines longer than the shared buffer are cut at 1023 characters.
    Trace(-1, "%s", std::string(3000, 'y').c_str());
    EXPECT_EQ(viewer.text, std::string(1023, 'y'));
    // TraceSend is cut at the same 1023 characters as Trace.
    EXPECT_EQ(TraceSend(std::string(1500, 'z').c_str()), 7);
    EXPECT_EQ(viewer.text.size(), 1023u);
}

TEST(Trace, NoViewerNoLine)
{
    // No window is registered in this test, so TraceSend returns 0.
    EXPECT_EQ(TraceSend("abc"), 0);
    Trace(0, "quiet %d", 1);
}

} // namespace
