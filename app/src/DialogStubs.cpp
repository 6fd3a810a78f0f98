// Stand-ins until the dialogs themselves are built: each says so and changes nothing.
#include "DialogStubs.h"

#include <QMessageBox>

namespace kvlapp {

namespace {
// Shows an information box with the program's name as title, naming the missing dialog, and waits
// until it is closed.
void NotBuiltYet(QWidget* parent, const char* what)
{
    QMessageBox::information(parent, "KvltoRinex", QString("The %1 is not built yet.").arg(what));
}
} // namespace

// Each entry only shows that box: the dialogs return false and the folder picker an empty string,
// with no argument changed.
bool RunRinexSettingsDialog(QWidget* parent, CGyBl&, RinexSetValues&)
{
    NotBuiltYet(parent, "RINEX settings dialog");
    return false;
}

QString PickFolder(QWidget* parent, const QString&, const QString&)
{
    NotBuiltYet(parent, "folder picker");
    return QString();
}

bool RunHeaderInfoDialog(QWidget* parent, CGyBl&, CReadGpsData&)
{
    NotBuiltYet(parent, "header-information dialog");
    return false;
}

bool RunRtcmWeekDialog(QWidget* parent, CGyBl&, CReadGpsData&, const std::string&)
{
    NotBuiltYet(parent, "RTCM week dialog");
    return false;
}

} // namespace kvlapp
