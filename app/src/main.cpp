// KvltoRinex: converts the raw data file named on the command line into RINEX files in that file's folder;
// without a file it opens the converter's main dialog.
#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "GyBl.h"
#include "MainDialog.h"
#include "ReadGpsData.h"
#include "platform/Paths.h"

namespace {
std::vector<std::string> bindingMessages;

// The message boxes of the binding come before any window: on stderr at once, and in boxes once the
// dialog's application exists.
void ErrorBox(const std::string& text)
{
    std::fprintf(stderr, "Error: %s\n", text.c_str());
    bindingMessages.push_back(text);
}

bool HaveDisplay()
{
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (const char* value = std::getenv(variable); value && *value)
            return true;
    return false;
}

int RunDialog(kvlapp::CReadGpsData& reader, int argc, char** argv)
{
    QApplication app(argc, argv);
    for (const std::string& text : bindingMessages)
        QMessageBox::critical(nullptr, "Error", QString::fromStdString(text));
    if (!reader.Usable())
        return 3;
    kvlapp::CGyBl gybl;
    kvlapp::CKvltoRinexDlg dialog(reader, gybl, platform::ProgramPath());
    // For pictures of the dialog: show it, keep its image, and close it.
    if (const char* folder = std::getenv("KVL_SCREENSHOT_DIR"); folder && *folder) {
        dialog.show();
        app.processEvents();
        const bool saved = dialog.grab().save(QString::fromUtf8(folder) + "/main-dialog.png");
        dialog.close();
        return saved ? 0 : 1;
    }
    dialog.exec();
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    // The binding comes first, as the program's other objects do: a missing library is reported even
    // when no file is given.
    kvlapp::CReadGpsData reader(platform::ProgramPath(), ErrorBox);
    if (argc > 1)
        return kvlapp::ConvertCommandLine(reader, argv[1], ErrorBox);
    if (HaveDisplay())
        return RunDialog(reader, argc, argv);
    if (!reader.Usable())
        return 3;
    std::fprintf(stderr,
                 "usage: %s FILE\n"
                 "Converts the raw GNSS data FILE into RINEX %s observation and navigation files in FILE's "
                 "folder.\nWithout FILE, on a display, the converter's dialog opens.\n",
                 argc > 0 ? argv[0] : "KvltoRinex", "3.04");
    return 2;
}
