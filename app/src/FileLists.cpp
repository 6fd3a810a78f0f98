// The input and output lists of the main dialog.
#include "FileLists.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <map>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "GyBl.h"
#include "MainDialog.h"
#include "ReadGpsData.h"
#include "platform/Paths.h"

namespace kvlapp {

std::vector<std::string> InputPatterns(int fileTypeIndex, const std::string& comboText)
{
    if (fileTypeIndex == 1)
        return {"*.??O", "*.rnx"};
    if (fileTypeIndex == 2)
        return {"*.kvl", "*.??O", "*.rnx"};
    if (fileTypeIndex < 0)
        return {}; // no file type chosen: nothing to list
    return {comboText};
}

std::vector<std::string> OutputPatterns()
{
    return {"*.??O", "*.RNX"};
}

std::string UpperName(const std::string& name)
{
    std::string upper = name;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

std::string ResolveInFolder(const std::string& folder, const std::string& name)
{
    const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    if (access((base + name).c_str(), F_OK) == 0)
        return base + name;
    for (const platform::FoundFile& f : platform::FindFiles(base.empty() ? "." : base, "*"))
        if (strcasecmp(f.name.c_str(), name.c_str()) == 0)
            return base + f.name;
    return base + name;
}

bool CanEnterFolder(const std::string& folder)
{
    struct stat st {};
    return !folder.empty() && stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           access(folder.c_str(), R_OK | X_OK) == 0;
}

namespace {
// Enters the folder as the process's current one; false when it cannot be entered or listed.
bool EnterFolder(const std::string& folder)
{
    return CanEnterFolder(folder) && chdir(folder.c_str()) == 0;
}

// Fills a list with files, each shown apart from every other.
void FillEntries(QListWidget* list, const std::vector<std::string>& names)
{
    const std::vector<QString> shown = ShownNames(names);
    for (size_t i = 0; i < names.size(); ++i) {
        auto* item = new QListWidgetItem(shown[i]);
        // The name's own bytes, whatever they are: no text encoding of them would give every name back.
        item->setData(Qt::UserRole, QByteArray::fromStdString(names[i]));
        list->addItem(item);
    }
}
} // namespace

std::vector<QString> ShownNames(const std::vector<std::string>& names)
{
    std::vector<QString> shown;
    for (const std::string& name : names)
        shown.push_back(Shown(UpperName(name)));
    // A name shown with its own beside it can still meet a name that holds such a text: those are given
    // theirs too, until no two meet. Two names shown with their own never do (each half is as long as the
    // other, and the own names differ).
    std::vector<bool> withOwn(names.size(), false);
    for (bool changed = true; changed;) {
        changed = false;
        std::map<QString, std::vector<size_t>> alike;
        for (size_t i = 0; i < shown.size(); ++i)
            alike[shown[i]].push_back(i);
        for (const auto& [text, at] : alike)
            for (size_t i : at)
                if (at.size() > 1 && !withOwn[i]) {
                    withOwn[i] = changed = true;
                    shown[i] += QStringLiteral(" (") + Shown(names[i]) + QLatin1Char(')');
                }
    }
    return shown;
}

QString Shown(std::string_view text)
{
    return QString::fromStdString(platform::Escaped(text, platform::NameText::kShown));
}

std::string NameOf(const QListWidgetItem& entry)
{
    return entry.data(Qt::UserRole).toByteArray().toStdString();
}

int CKvltoRinexDlg::FillInputList(const std::string& folder, int)
{
    DoDataExchange(true);
    // A folder that cannot be entered changes nothing, the RTCM weeks of the list shown included.
    if (!EnterFolder(folder))
        return 0;
    gybl_.rtcmWeeks.clear();
    gybl_.inputFiles.clear();
    const QSignalBlocker block(inputList_);
    inputList_->clear();
    const int type = fileType_->currentIndex();
    const bool bareNames = type == 1 || type == 2;
    const std::string base = folder.back() == '/' ? folder : folder + "/";
    for (const std::string& pattern : InputPatterns(type, fileType_->itemText(type).toStdString()))
        for (const platform::FoundFile& f : platform::FindFiles(base, pattern)) {
            if (f.isDirectory)
                continue;
            DataFormatInfo* format = nullptr;
            RtcmWeekInfo* week = nullptr;
            const std::string path = bareNames ? f.name : base + f.name;
            if (reader_.GetDataVer(path.c_str(), &format, &week, s_.autoDetect) != 1)
                continue;
            gybl_.inputFiles.push_back(f.name);
            // Each file under its own name: two that differ in case only are two files, with two weeks.
            if (!bareNames && format && week && format->formatId == readraw::kFormatRtcm3)
                gybl_.rtcmWeeks[f.name] = *week;
        }
    FillEntries(inputList_, gybl_.inputFiles);
    SetHint(0);
    DoDataExchange(false);
    convert_->setEnabled(false);
    return 1;
}

int CKvltoRinexDlg::FillOutputList(const std::string& folder)
{
    DoDataExchange(true);
    if (!EnterFolder(folder))
        return -1;
    outputList_->clear();
    const std::string base = folder.back() == '/' ? folder : folder + "/";
    std::vector<std::string> names;
    for (const std::string& pattern : OutputPatterns())
        for (const platform::FoundFile& f : platform::FindFiles(base, pattern)) {
            if (f.isDirectory)
                continue;
            DataFormatInfo* format = nullptr;
            RtcmWeekInfo* week = nullptr;
            if (reader_.GetDataVer(f.name.c_str(), &format, &week, 0) == 1)
                names.push_back(f.name);
        }
    FillEntries(outputList_, names);
    DoDataExchange(false);
    return 0;
}

} // namespace kvlapp
