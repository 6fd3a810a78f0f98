// The converter's main window: input folder and files, output folder, RINEX version, layout, systems and
// processing options, header editing, and the conversion run with its progress.
#pragma once

#include <QDialog>

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "ConvertWorker.h"
#include "Settings.h"
#include "SubDialogs.h"
#include "platform/Messages.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QTextEdit;
class QPushButton;

namespace kvlapp {

class CGyBl;
class CReadGpsData;
class CGradientProgressCtrl;

// The dialogs the main dialog opens; tests put their own in place.
struct DialogHooks {
    std::function<bool(QWidget*, CGyBl&, RinexSetValues&)> rinexSettings = RunRinexSettingsDialog;
    std::function<std::string(QWidget*, CGyBl&, const std::string&, const QString&)> pickFolder = PickFolder;
    std::function<bool(QWidget*, CGyBl&, CReadGpsData&)> headerInfo = RunHeaderInfoDialog;
    std::function<bool(QWidget*, CGyBl&, CReadGpsData&, const std::string&)> rtcmWeek = RunRtcmWeekDialog;
};

class CKvltoRinexDlg : public QDialog {
public:
    static constexpr int kDialogId = 102;
    static constexpr const char* kProgramVersion = "03.00.190419.";

    // programPath: where the settings and language files are (beside the program).
    CKvltoRinexDlg(CReadGpsData& reader, CGyBl& gybl, const std::string& programPath,
                   QWidget* parent = nullptr);
    ~CKvltoRinexDlg() override;

    DialogHooks& Hooks() { return hooks_; }
    bool Busy() const { return busy_; }
    // The control of a resource id (tests, screenshots).
    QWidget* Control(int id) const;
    CGradientProgressCtrl* Progress() const { return progress_; }

    // Handlers, as the controls call them.
    void OnConvert();
    void OnEdit();
    void OnSettings();
    void OnBrowseInput();
    void OnBrowseOutput();
    void OnCopyInputToOutput();
    void OnInputSelChange();
    void OnSelectAll();
    void OnClearSelection();
    void OnOutputFollowsInput();
    void OnFileTypeChange();
    void OnTimeAlign();
    void OnHourSplit();
    void OnAutoDetect();
    void OnVersionChange();
    void OnLanguageChange();

    int FillInputList(const std::string& folder, int listFlag);
    int FillOutputList(const std::string& folder);

    // Saves the settings file; what says it could not be, empty when it was.
    QString StoreSettings();

protected:
    void reject() override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildControls();
    void OnInitDialog();
    void DoDataExchange(bool save);
    void SetVersionDefaults();
    void RefillTextCombos();
    void UpdateSystemChecks();
    // What the dialog cannot use of the file, and why a file passed over was (empty when it was read or is
    // not there): said once the language is chosen.
    SettingsSaid LoadSettingsFile(const std::string& path);
    QString SaveSettingsFile(const std::string& path);
    void OnOK();
    ConvertJob MakeJob() const;
    void SetRunning(bool running);
    // Output folder and "output folder = input folder" as the following of the input folder allows.
    void EnableOutputButtons();
    intptr_t OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
    intptr_t OnReadProgress(uintptr_t code, intptr_t value);
    void OnConvertDone();
    // Under "Ask before overwriting": whether the file being converted may replace its existing files.
    bool AskReplace(int existing);
    // The line of a file whose conversion ended, under the file list.
    void OnFileDone(const std::string& shown, ConvertSink::Outcome outcome, const std::string& detail);
    void AddNote(const QString& text);
    // The line under the file list of a folder that cannot be entered or listed (none for no folder).
    void NoteFolderNotEntered(const std::string& folder);
    // Why files fail, in the chosen language (see ResultText).
    std::vector<std::string> Reasons() const;
    void JoinWorker();
    void SetHint(int selected);
    void Browse(bool output);
    // Runs fn on the dialog's thread and waits for it.
    void OnDialogThread(const std::function<void()>& fn);
    class Sink;

    CReadGpsData& reader_;
    CGyBl& gybl_;
    std::string programPath_;
    DialogHooks hooks_;

    // Members exchanged with the controls.
    std::string inputFolder_, outputFolder_, hint_, languageName_;
    std::string unreadAtStart_; // why the settings file was passed over at the start
    ConverterSettings s_;
    int systems_[kSystemCount] = {1, 1, 1, 1, 1, 1, 1};
    int shownVersion_ = 0;
    int versionCode_ = 10;
    bool busy_ = false;
    bool pendingClose_ = false;
    std::string runFile_;                  // the entry being converted
    int standingAnswer_ = 0;               // 1 yes to all, -1 no to all, 0 ask, for the run
    int outcomes_[3] = {};                 // the run's files converted, skipped and failed so far
    std::map<int, QString> templateTexts_; // the controls' built-in texts by control id

    platform::WindowHandle window_ = 0;
    std::thread worker_;
    std::atomic<bool> workerEnded_{true};

    QPushButton *convert_ = nullptr, *exit_ = nullptr, *edit_ = nullptr, *settings_ = nullptr;
    QPushButton *browseIn_ = nullptr, *browseOut_ = nullptr, *copyInOut_ = nullptr;
    QPushButton *selectAll_ = nullptr, *clearSel_ = nullptr;
    QLineEdit *inputEdit_ = nullptr, *outputEdit_ = nullptr;
    QLabel* hintLabel_ = nullptr;
    QTextEdit* notes_ = nullptr; // a line for each file of the last run, and its count
    QListWidget *inputList_ = nullptr, *outputList_ = nullptr;
    QComboBox *writeMode_ = nullptr, *fileType_ = nullptr, *interval_ = nullptr, *splitLength_ = nullptr;
    QComboBox *version_ = nullptr, *layout_ = nullptr, *language_ = nullptr;
    QCheckBox *remember_ = nullptr, *follow_ = nullptr, *timeAlign_ = nullptr, *autoDetect_ = nullptr;
    QCheckBox *hourSplit_ = nullptr, *resample_ = nullptr;
    QCheckBox* systemBoxes_[kSystemCount] = {};
    CGradientProgressCtrl* progress_ = nullptr;
};

} // namespace kvlapp
