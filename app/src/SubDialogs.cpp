// The dialogs the main dialog opens on demand, each run modally as a local object of its command.
#include "SubDialogs.h"

#include "EditInfo.h"
#include "EditInfoRtcm.h"
#include "FolderPicker.h"
#include "KvltoRinexSet.h"

namespace kvlapp {

bool RunRinexSettingsDialog(QWidget* parent, CGyBl& gybl, RinexSetValues& values)
{
    CKvltoRinexSet dialog(parent, gybl);
    dialog.values = values;
    if (dialog.exec() != QDialog::Accepted)
        return false;
    values = dialog.values;
    return true;
}

std::string PickFolder(QWidget* parent, CGyBl& gybl, const std::string& startFolder, const QString& title)
{
    return CWzdDirDlg::GetFolder(parent, gybl, startFolder, title);
}

bool RunHeaderInfoDialog(QWidget* parent, CGyBl& gybl, CReadGpsData& reader)
{
    CEditInfo dialog(parent, gybl, reader);
    return dialog.exec() == QDialog::Accepted;
}

bool RunRtcmWeekDialog(QWidget* parent, CGyBl& gybl, CReadGpsData& reader, const std::string& inputFolder)
{
    CEditInfoRtcm dialog(parent, gybl, reader, inputFolder);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace kvlapp
