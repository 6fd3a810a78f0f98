// The entry of the dialog module, which the program loads from its own folder when it opens a window.
#pragma once

#include "ReadGpsData.h"

namespace kvlapp {

constexpr const char* kDialogModule = "KvltoRinexDialog.so";
constexpr const char* kDialogEntry = "KvlRunDialog";
constexpr const char* kDisplayEntry = "KvlDisplayOpens";

// Runs the main dialog on the program's binding; messages are what the binding reported before, shown in
// boxes once the application exists. The program's exit code. noDisplay ends the program where the window
// system refuses to start after all (the display checked went away since): it does not return.
using RunDialogFn = int (*)(CReadGpsData* reader, int argc, char** argv, const char* const* messages,
                            int messageCount, void (*noDisplay)());

// Whether the window system the dialog would use can be reached: 1 or 0. Without it the application would
// end the process as it starts.
using DisplayOpensFn = int (*)();

} // namespace kvlapp
