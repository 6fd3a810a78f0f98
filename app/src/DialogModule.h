// The entry of the dialog module, which the program loads from its own folder when it opens a window.
#pragma once

#include "ReadGpsData.h"

namespace kvlapp {

constexpr const char* kDialogModule = "KvltoRinexDialog.so";
constexpr const char* kDialogEntry = "KvlRunDialog";

// Runs the main dialog on the program's binding; messages are what the binding reported before, shown in
// boxes once the application exists. The program's exit code.
using RunDialogFn = int (*)(CReadGpsData* reader, int argc, char** argv, const char* const* messages,
                            int messageCount);

} // namespace kvlapp
