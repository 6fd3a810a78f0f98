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
