// The converter's dialog as a module of its own: the program loads it only when it opens a window, so a
// command-line conversion neither loads the window system's libraries nor pays for them.
#include <QApplication>
#include <QMessageBox>

#include <cstdlib>

#include "DialogModule.h"
#include "GyBl.h"
#include "MainDialog.h"
#include "platform/Paths.h"

extern "C" __attribute__((visibility("default"))) int KvlRunDialog(kvlapp::CReadGpsData* reader, int argc,
                                                                   char** argv, const char* const* messages,
                                                                   int messageCount)
{
    QApplication app(argc, argv);
    // What the binding said before any window existed.
    for (int i = 0; i < messageCount; ++i)
        QMessageBox::critical(nullptr, "Error", QString::fromUtf8(messages[i]));
    if (!reader || !reader->Usable())
        return 3;
    kvlapp::CGyBl gybl;
    kvlapp::CKvltoRinexDlg dialog(*reader, gybl, platform::ProgramPath());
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
