// The converter program's global state: what the main dialog and the header dialogs share, and the user
// texts of the chosen language (language files beside the program, the built-in Chinese table as the
// source of every text a language file lacks).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "readraw/ReadRawRecords.h"

class QWidget;
class QString;

namespace kvlapp {

class CGyBl {
public:
    static constexpr int kPartsPerString = 40;
    static constexpr int kStringCount = 23;
    // The dialogs' refusals of typed values, and the reasons of failed conversions by result code.
    static constexpr int kRefusalString = 18;
    static constexpr int kReasonString = 19;
    // A week given for a file after this week, and the line of a conversion refused for it.
    static constexpr int kWeekAfterString = 17;

    CGyBl() = default;
    virtual ~CGyBl() = default;

    // RTCM 3 files of the input list (by their own names) with their week records.
    std::map<std::string, RtcmWeekInfo> rtcmWeeks;
    // The files of the input list, by their own names: the names the dialogs show apart from one another.
    std::vector<std::string> inputFiles;
    // Copies of the headers being edited.
    std::vector<RawFileHeaderRecord> headerRecords;
    std::string settingsPath;
    // Folder of the program, ending in '/'.
    std::string programFolder;
    // "Chinese", "English", ...
    std::string languageName;
    // Key: string id * 40 + part index.
    std::map<int, std::string> texts;
    // 1: texts are read from the language file before anything is written to it.
    int notChinese = 0;

    // Strings 1 to kStringCount of the chosen language.
    void LoadStrings();
    void LoadLanguageString(int id);
    // One string of the built-in table into the text map and into the language file.
    void LoadTableString(int id, const std::string& languageFile);
    // The stored part, empty when there is none.
    std::string GetStringPart(int id, int part) const;
    // The stored part; the built-in one where a language file written before lacks it.
    std::string PartOrBuiltIn(int id, int part) const;
    std::string LanguageFilePath() const;

    // The built-in Chinese string (parts separated by newlines), empty for an unknown id.
    static std::string TableString(int id);
    // One part of the built-in string, whatever the language.
    static std::string TablePart(int id, int part);

private:
    void StoreParts(int id, const std::string& text, const std::string& separator);
};

// Languages offered: the names of the files "L_RINEX_<name>.INI" in the folder, without directories.
std::vector<std::string> ListLanguageFiles(const std::string& programFolder);

// The language to start with: the offered name equal to the configured one (letters compared without
// regard to case), else "Chinese", or "English" when it is offered and the system's language is not
// Chinese. "Chinese", the built-in texts, is added to offered whenever it is missing.
std::string ChooseLanguage(std::vector<std::string>& offered, const std::string& configured,
                           bool systemIsChinese);
// Whether the locale (LC_ALL, LC_MESSAGES, LANG) names Chinese.
bool SystemLanguageIsChinese();

// Control ids of dialog controls, by which their texts are kept in language files.
void SetControlId(QWidget* control, int id);
int ControlId(const QWidget* control); // 0 when none
QString ControlText(const QWidget* control);
void SetControlText(QWidget* control, const QString& text);

// Gives a dialog and its controls their texts from the language file, or writes them there (dialog ids
// 102, 130, 132, 133).
void ApplyDialogTexts(CGyBl& gybl, QWidget* dialog, int dialogId);

} // namespace kvlapp
