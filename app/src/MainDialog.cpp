#include "MainDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTextBlock>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "EditInfo.h"
#include "EditInfoRtcm.h"
#include "FileLists.h"
#include "GradientProgress.h"
#include "GyBl.h"
#include "KvltoRinexSet.h"
#include "ReadGpsData.h"
#include "platform/Ini.h"
#include "platform/Paths.h"

namespace kvlapp {

namespace {
// The question asked before earlier RINEX files are replaced, the note of a file skipped, and the answers.
constexpr int kReplaceTexts = 12;
// The notes of a file converted and of a file failed, and the count of a run.
constexpr int kRunTexts = 13;
// The heights that keep the input list usable with the notes under it: rows of the list, lines of the notes.
constexpr int kListRows = 8;
constexpr int kNoteLines = 5;
// The titles of the folder pickers: the output folder's, the input folder's.
constexpr int kOutputFolderTitle = 14;
constexpr int kInputFolderTitle = 16;
// What is said when today's week cannot be stored beside an RTCM 3 file.
constexpr int kWeekNotStored = 15;
// The entries of the split-length and RINEX version lists.
constexpr int kSplitTexts = 20;
constexpr int kVersionTexts = 21;
// A settings file passed over, and the reasons the reader gives of its own; then a key line passed over, an
// agency refused, and a save that could not be made.
constexpr int kSettingsTexts = 23;
constexpr int kSettingLineNotUsed = 8, kSettingAgencyRefused = 9, kSettingsNotSaved = 10;

// Why the settings file was passed over, in the chosen language where the reader words the reason itself (a
// file of another kind, one too long); a system error as the system words it.
QString SettingsUnreadWhy(const CGyBl& gybl, const std::string& why)
{
    const std::pair<std::string, int> own[] = {{platform::NotRegularFile(S_IFIFO), 1},
                                               {platform::NotRegularFile(S_IFSOCK), 2},
                                               {platform::NotRegularFile(S_IFCHR), 3},
                                               {platform::NotRegularFile(S_IFDIR), 4},
                                               {platform::NotRegularFile(0), 5}};
    for (const auto& [english, part] : own)
        if (why == english)
            return QString::fromStdString(gybl.PartOrBuiltIn(kSettingsTexts, part));
    if (why == "it holds more than " + std::to_string(platform::kMaxIniBytes) + " bytes")
        return QString::fromStdString(gybl.PartOrBuiltIn(kSettingsTexts, 6)).arg(platform::kMaxIniBytes);
    const std::string wouldHold = "it would hold ";
    if (why.rfind(wouldHold, 0) == 0)
        return QString::fromStdString(gybl.PartOrBuiltIn(kSettingsTexts, 7))
            .arg(QString::fromStdString(
                why.substr(wouldHold.size(), why.find(' ', wouldHold.size()) - wouldHold.size())))
            .arg(platform::kMaxIniBytes);
    return QString::fromStdString(why);
}

// A value as long as a note shows it: cut after 60 characters, with "...".
QString NoteValue(const std::string& value)
{
    const QString shown = Shown(value);
    return shown.size() > 60 ? shown.left(60) + QStringLiteral("...") : shown;
}

// The build date as yyyymmdd.
int BuildDate()
{
    static const char* const kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const char* date = __DATE__; // "Mmm dd yyyy"
    const int month =
        static_cast<int>((std::strstr(kMonths, std::string(date, 3).c_str()) - kMonths) / 3) + 1;
    return std::atoi(date + 7) * 10000 + month * 100 + std::atoi(date + 4);
}

std::string CurrentDirectory()
{
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

void SelectIndex(QComboBox* combo, int index)
{
    // An index outside the list leaves the combo without a selection.
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

// The file types as the settings file numbers them: the list once held "*.DAT" twice, at 4 and at 6; the
// types after it keep the numbers stored before, and a 6 stored is the "*.DAT" at 4.
constexpr int kDroppedFileType = 6;
constexpr int kDatFileType = 4;

int FileTypeEntry(int stored)
{
    if (stored == kDroppedFileType)
        return kDatFileType;
    return stored > kDroppedFileType ? stored - 1 : stored;
}

int StoredFileType(int entry)
{
    return entry >= kDroppedFileType ? entry + 1 : entry;
}

void SetChecked(QCheckBox* box, int value)
{
    box->setChecked(value != 0);
}

template <size_t N> int FromTable(const int (&table)[N], int index)
{
    return index >= 0 && index < static_cast<int>(N) ? table[index] : table[0];
}
} // namespace

// Forwards the run's reports to the dialog's thread.
class CKvltoRinexDlg::Sink : public ConvertSink {
public:
    explicit Sink(CKvltoRinexDlg* dialog) : d_(dialog) {}
    void SetRange(int lower, int upper) override
    {
        d_->OnDialogThread([&] { d_->progress_->SetRange(lower, upper); });
    }
    void SetStep(int step) override
    {
        d_->OnDialogThread([&] { d_->progress_->SetStep(step); });
    }
    void SetText(const std::string& text) override
    {
        d_->OnDialogThread([&] { d_->progress_->SetText(QString::fromStdString(text)); });
    }
    void SetPos(int position) override
    {
        d_->OnDialogThread([&] { d_->progress_->SetPos(position); });
    }
    void StepIt() override
    {
        d_->OnDialogThread([&] { d_->progress_->StepIt(); });
    }
    void Converting(const std::string& shown) override
    {
        d_->OnDialogThread([&] { d_->runFile_ = shown; });
    }
    void FileDone(const std::string& shown, Outcome outcome, const std::string& detail) override
    {
        d_->OnDialogThread([&] { d_->OnFileDone(shown, outcome, detail); });
    }
    void Done() override { platform::SendWindowMessage(d_->window_, WM_CONVERT_DONE, 0, 0); }

private:
    CKvltoRinexDlg* d_;
};

CKvltoRinexDlg::CKvltoRinexDlg(CReadGpsData& reader, CGyBl& gybl, const std::string& programPath,
                               QWidget* parent)
    : QDialog(parent), reader_(reader), gybl_(gybl), programPath_(programPath)
{
    BuildControls();
    OnInitDialog();
}

CKvltoRinexDlg::~CKvltoRinexDlg()
{
    // A run still going reports to this dialog: let it end first.
    while (!workerEnded_) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    JoinWorker();
    if (platform::MainWindow() == window_)
        platform::SetMainWindow(0);
    platform::UnregisterWindow(window_);
}

void CKvltoRinexDlg::OnDialogThread(const std::function<void()>& fn)
{
    if (QThread::currentThread() == thread())
        fn();
    else
        QMetaObject::invokeMethod(this, fn, Qt::BlockingQueuedConnection);
}

QWidget* CKvltoRinexDlg::Control(int id) const
{
    for (QWidget* w : findChildren<QWidget*>())
        if (w->property("kvlResourceId").toInt() == id)
            return w;
    return nullptr;
}

void CKvltoRinexDlg::BuildControls()
{
    setWindowTitle("RinexConv4 ");
    // Every control carries its resource id; those with a caption of their own also take it from the
    // language files.
    auto id = [](QWidget* w, int resourceId, bool captioned = true) {
        w->setProperty("kvlResourceId", resourceId);
        if (captioned)
            SetControlId(w, resourceId);
    };
    auto button = [&](int resourceId, const char* text) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setAutoDefault(false);
        id(b, resourceId);
        return b;
    };
    auto check = [&](int resourceId, const char* text) {
        auto* c = new QCheckBox(QString::fromUtf8(text), this);
        id(c, resourceId);
        return c;
    };
    auto combo = [&](int resourceId, std::initializer_list<const char*> entries) {
        auto* c = new QComboBox(this);
        for (const char* e : entries)
            c->addItem(QString::fromUtf8(e));
        id(c, resourceId, false);
        return c;
    };
    auto list = [&](int resourceId) {
        auto* l = new QListWidget(this);
        l->setSelectionMode(QAbstractItemView::MultiSelection);
        l->setSortingEnabled(true);
        id(l, resourceId, false);
        return l;
    };
    auto label = [&](int resourceId, const char* text) {
        auto* l = new QLabel(QString::fromUtf8(text), this);
        id(l, resourceId);
        return l;
    };

    convert_ = button(1, "转换");
    convert_->setDefault(true);
    exit_ = button(2, "退出");
    edit_ = button(3, "编辑");
    settings_ = button(4, "设置");
    browseIn_ = button(1000, "输入路径");
    browseOut_ = button(1001, "输出路径");
    inputEdit_ = new QLineEdit(this);
    inputEdit_->setReadOnly(true);
    id(inputEdit_, 1002, false);
    outputEdit_ = new QLineEdit(this);
    outputEdit_->setReadOnly(true);
    id(outputEdit_, 1003, false);
    copyInOut_ = button(1004, "输出路径=输入路径");
    writeMode_ = combo(1005, {"全部覆盖", "从不覆盖", "提示覆盖"});
    inputList_ = list(1006);
    selectAll_ = button(1007, "全选");
    clearSel_ = button(1008, "清除选择");
    hintLabel_ = label(1009, "显示选择提示");
    hintLabel_->setAlignment(Qt::AlignCenter);
    hintLabel_->setWordWrap(true);
    hintLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // How each file of the last run ended, one line each (wrapped to the width), and the run's count: a few
    // lines high, scrolled for the rest, so that the list above keeps its rows.
    notes_ = new QTextEdit(this);
    notes_->setReadOnly(true);
    notes_->setAcceptRichText(false);
    notes_->setLineWrapMode(QTextEdit::WidgetWidth);
    notes_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    notes_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    notes_->setFocusPolicy(Qt::ClickFocus);
    id(notes_, 1041, false);
    notes_->setFixedHeight(
        notes_->fontMetrics().lineSpacing() * kNoteLines +
        2 * (notes_->frameWidth() + static_cast<int>(notes_->document()->documentMargin())));
    outputList_ = list(1010);
    remember_ = check(1011, "记住目录");
    follow_ = check(1012, "输出路径=输入路径");
    fileType_ = combo(
        1013, {"*.KVL", "Rinex", "*.KVL  Rinex", "*.*", "*.DAT", "*.EPS", "*.ZHD", "*.HCN", "B*.*"});
    progress_ = new CGradientProgressCtrl(this);
    progress_->setWindowTitle("Progress1");
    id(progress_, 1014);
    systemBoxes_[kGlonass] = check(1015, "GLONASS");
    systemBoxes_[kGalileo] = check(1017, "伽利略");
    systemBoxes_[kSbas] = check(1018, "SBAS");
    systemBoxes_[kBds] = check(1020, "北斗");
    timeAlign_ = check(1021, "时间对齐");
    autoDetect_ = check(1022, "自动检测");
    systemBoxes_[kGps] = check(1023, "GPS");
    systemBoxes_[kQzss] = check(1024, "QZSS");
    hourSplit_ = check(1025, "整点分割");
    systemBoxes_[kIrnss] = check(1026, "IRNSS");
    resample_ = check(1027, "采样间隔");
    interval_ = combo(1030, {"1", "5", "10", "15", "30", "60"});
    splitLength_ = combo(1031, {"1 Hour", "2 Hour", "4 Hour", "8 Hour", "24 Hour"});
    version_ = combo(
        1033, {"Rinex 2.10", "Extend Rinex 2.11", "Rinex 2.11", "Rinex 3.02", "Rinex 3.03", "Rinex 3.04"});
    layout_ = combo(1034, {"Single System Rinex", "Mixed System Rinex", "Exchange of rinex file",
                           "Lecia Exchange of rinex file", "Exchange of rinex file", "Mix GNSS Navigation"});
    language_ = combo(1035, {});
    QLabel* fileTypeLabel = label(1038, "文件类型");
    QLabel* outputListLabel = label(1039, "文件列表");
    QLabel* writeModeLabel = label(1040, "文件读写方式");
    for (QWidget* w : findChildren<QWidget*>())
        if (const int controlId = ControlId(w))
            templateTexts_[controlId] = ControlText(w);

    // Folders on top, the two lists side by side, the notes of the last run under them, the options
    // below, the run at the bottom.
    auto* grid = new QGridLayout(this);
    grid->addWidget(browseIn_, 0, 0);
    grid->addWidget(inputEdit_, 0, 1, 1, 3);
    grid->addWidget(browseOut_, 1, 0);
    grid->addWidget(outputEdit_, 1, 1, 1, 2);
    grid->addWidget(copyInOut_, 1, 3);

    auto* left = new QVBoxLayout;
    auto* typeRow = new QHBoxLayout;
    typeRow->addWidget(fileTypeLabel);
    typeRow->addWidget(fileType_, 1);
    left->addLayout(typeRow);
    left->addWidget(inputList_, 1);
    inputList_->setMinimumHeight(inputList_->fontMetrics().height() * kListRows * 5 / 4 +
                                 2 * inputList_->frameWidth());
    auto* selRow = new QHBoxLayout;
    selRow->addWidget(selectAll_);
    selRow->addWidget(clearSel_);
    left->addLayout(selRow);
    left->addWidget(hintLabel_);
    grid->addLayout(left, 2, 0, 1, 2);

    auto* right = new QVBoxLayout;
    right->addWidget(outputListLabel);
    right->addWidget(outputList_, 1);
    auto* modeRow = new QHBoxLayout;
    modeRow->addWidget(writeModeLabel);
    modeRow->addWidget(writeMode_, 1);
    right->addLayout(modeRow);
    grid->addLayout(right, 2, 2, 1, 2);
    grid->addWidget(notes_, 3, 0, 1, 4);

    auto* options = new QGridLayout;
    options->addWidget(version_, 0, 0, 1, 2);
    options->addWidget(layout_, 0, 2, 1, 2);
    options->addWidget(language_, 0, 4);
    const SystemFlag order[] = {kGps, kGlonass, kGalileo, kBds, kSbas, kQzss, kIrnss};
    for (int i = 0; i < kSystemCount; ++i)
        options->addWidget(systemBoxes_[order[i]], 1 + i / 4, i % 4);
    options->addWidget(remember_, 3, 0);
    options->addWidget(follow_, 3, 1);
    options->addWidget(autoDetect_, 3, 2);
    options->addWidget(timeAlign_, 3, 3);
    options->addWidget(hourSplit_, 4, 0);
    options->addWidget(splitLength_, 4, 1);
    options->addWidget(resample_, 4, 2);
    options->addWidget(interval_, 4, 3);
    grid->addLayout(options, 4, 0, 1, 4);

    grid->addWidget(progress_, 5, 0, 1, 4);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {convert_, edit_, settings_, exit_})
        buttons->addWidget(b);
    grid->addLayout(buttons, 6, 0, 1, 4);
    resize(720, 560);

    // Handlers; those guarded return at once while a run goes on.
    auto guarded = [this](void (CKvltoRinexDlg::*handler)()) {
        return [this, handler] {
            if (!busy_)
                (this->*handler)();
        };
    };
    auto exchange = [this] {
        if (!busy_) {
            DoDataExchange(true);
            DoDataExchange(false);
        }
    };
    connect(convert_, &QPushButton::clicked, this, [this] { OnConvert(); });
    connect(exit_, &QPushButton::clicked, this, [this] { reject(); });
    connect(edit_, &QPushButton::clicked, this, [this] { OnEdit(); });
    connect(settings_, &QPushButton::clicked, this, [this] { OnSettings(); });
    connect(browseIn_, &QPushButton::clicked, this, guarded(&CKvltoRinexDlg::OnBrowseInput));
    connect(browseOut_, &QPushButton::clicked, this, guarded(&CKvltoRinexDlg::OnBrowseOutput));
    connect(copyInOut_, &QPushButton::clicked, this, guarded(&CKvltoRinexDlg::OnCopyInputToOutput));
    connect(inputList_, &QListWidget::itemSelectionChanged, this, [this] { OnInputSelChange(); });
    connect(selectAll_, &QPushButton::clicked, this, guarded(&CKvltoRinexDlg::OnSelectAll));
    connect(clearSel_, &QPushButton::clicked, this, [this] { OnClearSelection(); });
    for (QCheckBox* box : {remember_, systemBoxes_[kGlonass], systemBoxes_[kGalileo], systemBoxes_[kSbas],
                           systemBoxes_[kBds], systemBoxes_[kGps], systemBoxes_[kQzss], systemBoxes_[kIrnss]})
        connect(box, &QCheckBox::clicked, this, exchange);
    connect(follow_, &QCheckBox::clicked, this, guarded(&CKvltoRinexDlg::OnOutputFollowsInput));
    connect(fileType_, &QComboBox::activated, this, [this] { OnFileTypeChange(); });
    connect(timeAlign_, &QCheckBox::clicked, this, guarded(&CKvltoRinexDlg::OnTimeAlign));
    connect(autoDetect_, &QCheckBox::clicked, this, guarded(&CKvltoRinexDlg::OnAutoDetect));
    connect(hourSplit_, &QCheckBox::clicked, this, guarded(&CKvltoRinexDlg::OnHourSplit));
    connect(resample_, &QCheckBox::clicked, this, [this] {
        if (!busy_)
            DoDataExchange(true);
    });
    connect(interval_, &QComboBox::activated, this, [this] {
        DoDataExchange(true);
        DoDataExchange(false);
    });
    connect(version_, &QComboBox::activated, this, guarded(&CKvltoRinexDlg::OnVersionChange));
    connect(language_, &QComboBox::activated, this, [this] { OnLanguageChange(); });
}

void CKvltoRinexDlg::DoDataExchange(bool save)
{
    QCheckBox* const flags[] = {remember_, follow_, timeAlign_, autoDetect_, hourSplit_, resample_};
    int* const values[] = {&s_.rememberFolders, &s_.outputFollowsInput, &s_.timeAlign,
                           &s_.autoDetect,      &s_.hourSplit,          &s_.resample};
    if (save) {
        // The folders are not read back: their boxes show them escaped, and no text gives every name back.
        hint_ = hintLabel_->text().toStdString();
        for (size_t i = 0; i < std::size(flags); ++i)
            *values[i] = flags[i]->isChecked() ? 1 : 0;
        for (int k = 0; k < kSystemCount; ++k)
            systems_[k] = systemBoxes_[k]->isChecked() ? 1 : 0;
        s_.intervalIndex = interval_->currentIndex();
        s_.splitIndex = splitLength_->currentIndex();
        languageName_ = language_->currentText().toStdString();
        return;
    }
    inputEdit_->setText(Shown(inputFolder_));
    outputEdit_->setText(Shown(outputFolder_));
    hintLabel_->setText(QString::fromStdString(hint_));
    for (size_t i = 0; i < std::size(flags); ++i)
        SetChecked(flags[i], *values[i]);
    for (int k = 0; k < kSystemCount; ++k)
        SetChecked(systemBoxes_[k], systems_[k]);
    SelectIndex(interval_, s_.intervalIndex);
    SelectIndex(splitLength_, s_.splitIndex);
    SelectIndex(language_, language_->findText(QString::fromStdString(languageName_), Qt::MatchFixedString));
}

void CKvltoRinexDlg::SetVersionDefaults()
{
    s_.SetVersionDefaults();
}

void CKvltoRinexDlg::OnInitDialog()
{
    gybl_.programFolder = platform::FolderOf(programPath_);
    gybl_.settingsPath = SettingsPathFor(programPath_);
    SetVersionDefaults();
    DoDataExchange(false);
    window_ = platform::RegisterWindow("RinexConv4", [this](uint32_t message, uintptr_t w, intptr_t l) {
        intptr_t result = 0;
        OnDialogThread([&] { result = OnMessage(message, w, l); });
        return result;
    });
    platform::SetMainWindow(window_);
    writeMode_->setCurrentIndex(0);
    const SettingsSaid said = LoadSettingsFile(gybl_.settingsPath);
    unreadAtStart_ = said.unreadWhy;

    if (shownVersion_ < 0 || shownVersion_ >= s_.setCount)
        shownVersion_ = 0;
    std::copy(s_.systemSets[shownVersion_], s_.systemSets[shownVersion_] + kSystemCount, systems_);

    std::vector<std::string> languages = ListLanguageFiles(gybl_.programFolder);
    const std::string chosen = ChooseLanguage(languages, s_.useLang, SystemLanguageIsChinese());
    for (const std::string& name : languages)
        language_->addItem(QString::fromStdString(name));
    gybl_.languageName = languageName_ = chosen;
    gybl_.notChinese = chosen == "Chinese" ? 0 : 1;
    DoDataExchange(false);
    gybl_.LoadStrings();
    ApplyDialogTexts(gybl_, this, kDialogId);
    // A settings file passed over, and what one gives that the dialog cannot use, in the chosen language:
    // what it used is saved.
    using namespace dialogparts;
    if (!said.unreadWhy.empty())
        AddNote(QString::fromStdString(gybl_.PartOrBuiltIn(kSettingsTexts, 0))
                    .arg(Shown(gybl_.settingsPath), SettingsUnreadWhy(gybl_, said.unreadWhy)));
    for (const SettingLineNotUsed& n : said.lines)
        AddNote(QString::fromStdString(gybl_.PartOrBuiltIn(kSettingsTexts, kSettingLineNotUsed))
                    .arg(QString::number(n.line), QString::fromStdString(n.name), QString::number(n.before)));
    for (const SettingNotUsed& n : said.numbers)
        AddNote(Refusal(gybl_, kSettingNotUsed)
                    .arg(QString::fromStdString(n.key), NoteValue(n.value), QString::number(n.from),
                         QString::number(n.to), QString::number(n.used)));
    if (said.agency)
        AddNote(QString::fromStdString(gybl_.PartOrBuiltIn(kSettingsTexts, kSettingAgencyRefused))
                    .arg(NoteValue(*said.agency), AgencyRefusal(gybl_, QString::fromStdString(*said.agency)),
                         QString::fromStdString(s_.agency)));

    RefillTextCombos();
    version_->setCurrentIndex(shownVersion_);
    UpdateSystemChecks();
    if (s_.ObsTypeBits() == 0)
        s_.pseudorange = s_.carrierPhase = s_.doppler = 1;
    if (!s_.rememberFolders) {
        const std::string cwd = CurrentDirectory();
        if (!cwd.empty())
            inputFolder_ = outputFolder_ = cwd;
    }
    if (s_.outputFollowsInput)
        inputFolder_ = outputFolder_;
    EnableOutputButtons();
    DoDataExchange(false);
    if (FillInputList(inputFolder_, 1) == 0)
        NoteFolderNotEntered(inputFolder_);
    if (FillOutputList(outputFolder_) == -1) {
        outputFolder_ = inputFolder_;
        DoDataExchange(false);
        FillOutputList(outputFolder_);
    }
    reader_.SetCallBack(ProgressCallBack, nullptr);
    char caption[200];
    std::snprintf(caption, sizeof caption, "RinexConv4 %s%d(%d)", kProgramVersion, BuildDate(),
                  reader_.GetDLLVer(0));
    setWindowTitle(QString::fromUtf8(caption));
    busy_ = false;
    language_->setVisible(language_->count() > 1);
    convert_->setEnabled(false);
}

SettingsSaid CKvltoRinexDlg::LoadSettingsFile(const std::string& path)
{
    // A settings file that cannot be read within bounds leaves the defaults; the notes say why.
    SettingsSaid said;
    LoadSettings(path, s_, CurrentDirectory(), &said);
    SelectIndex(fileType_, FileTypeEntry(s_.fileType));
    SelectIndex(version_, s_.rinexType);
    SelectIndex(layout_, s_.rinex3Format);
    SelectIndex(writeMode_, s_.writeMode);
    shownVersion_ = s_.rinexType;
    inputFolder_ = s_.inputDir;
    outputFolder_ = s_.outputDir;
    return said;
}

QString CKvltoRinexDlg::SaveSettingsFile(const std::string& path)
{
    OnVersionChange();
    s_.useLang = gybl_.languageName;
    s_.fileType = StoredFileType(fileType_->currentIndex());
    s_.rinexType = version_->currentIndex();
    s_.rinex3Format = layout_->currentIndex();
    s_.writeMode = writeMode_->currentIndex();
    s_.inputDir = inputFolder_;
    s_.outputDir = outputFolder_;
    // A file passed over at the start was said then; one that cannot take the save now is said now.
    std::string why;
    if (SaveSettings(path, s_, &why) || (!unreadAtStart_.empty() && why == unreadAtStart_))
        return {};
    std::fprintf(stderr, "Note: the settings could not be saved to %s (%s); it keeps what it held\n",
                 platform::Escaped(path, platform::NameText::kShown).c_str(), why.c_str());
    return QString::fromStdString(gybl_.PartOrBuiltIn(kSettingsTexts, kSettingsNotSaved))
        .arg(Shown(path), SettingsUnreadWhy(gybl_, why));
}

QString CKvltoRinexDlg::StoreSettings()
{
    DoDataExchange(true);
    return SaveSettingsFile(gybl_.settingsPath);
}

void CKvltoRinexDlg::RefillTextCombos()
{
    // The split lengths and the versions keep no selection where they had none, as the settings give it.
    struct TextCombo {
        QComboBox* combo;
        int id;
        bool keepsNone;
    };
    for (const TextCombo& c :
         {TextCombo{writeMode_, 8, false}, TextCombo{layout_, 9, false},
          TextCombo{splitLength_, kSplitTexts, true}, TextCombo{version_, kVersionTexts, true}}) {
        const int selected = c.combo->currentIndex();
        c.combo->clear();
        for (int part = 0;; ++part) {
            const std::string text = gybl_.GetStringPart(c.id, part);
            if (text.empty())
                break;
            c.combo->addItem(QString::fromStdString(text));
        }
        c.combo->setCurrentIndex(selected >= 0 && selected < c.combo->count() ? selected
                                 : c.keepsNone && selected < 0                ? -1
                                                                              : 0);
    }
}

void CKvltoRinexDlg::UpdateSystemChecks()
{
    versionCode_ = VersionCodeOf(version_->currentIndex());
    const int c = versionCode_;
    systemBoxes_[kGalileo]->setEnabled(c != 10);
    systemBoxes_[kBds]->setEnabled(c == 11 || c >= 20);
    systemBoxes_[kQzss]->setEnabled(c == 11 || c >= 20);
    systemBoxes_[kIrnss]->setEnabled(c >= 21);
    layout_->setEnabled(c >= 20);
    layout_->setVisible(c >= 20);
}

void CKvltoRinexDlg::OnVersionChange()
{
    if (busy_)
        return;
    if (shownVersion_ >= 0 && shownVersion_ < s_.setCount)
        std::copy(systems_, systems_ + kSystemCount, s_.systemSets[shownVersion_]);
    DoDataExchange(true);
    const int index = version_->currentIndex();
    if (index >= 0 && index < s_.setCount)
        std::copy(s_.systemSets[index], s_.systemSets[index] + kSystemCount, systems_);
    UpdateSystemChecks();
    DoDataExchange(false);
    shownVersion_ = index;
}

void CKvltoRinexDlg::OnTimeAlign()
{
    DoDataExchange(true);
    if (s_.timeAlign)
        s_.hourSplit = 0;
    DoDataExchange(false);
}

void CKvltoRinexDlg::OnHourSplit()
{
    DoDataExchange(true);
    if (s_.hourSplit)
        s_.timeAlign = 0;
    DoDataExchange(false);
}

void CKvltoRinexDlg::OnAutoDetect()
{
    DoDataExchange(true);
    DoDataExchange(false);
    inputList_->clear();
    FillInputList(inputFolder_, 1);
}

void CKvltoRinexDlg::OnFileTypeChange()
{
    if (busy_)
        return; // the list is disabled during a run; a key press must not refill it either
    DoDataExchange(true);
    inputList_->clear();
    FillInputList(inputFolder_, 1);
}

void CKvltoRinexDlg::SetHint(int selected)
{
    hint_ = gybl_.GetStringPart(1, 0) + " " + std::to_string(selected) + " " + gybl_.GetStringPart(1, 1);
}

void CKvltoRinexDlg::OnInputSelChange()
{
    const int selected = static_cast<int>(inputList_->selectedItems().size());
    SetHint(selected);
    DoDataExchange(false);
    // A second run must not start while one goes on.
    convert_->setEnabled(selected > 0 && !busy_);
}

void CKvltoRinexDlg::OnSelectAll()
{
    DoDataExchange(true);
    {
        const QSignalBlocker block(inputList_);
        inputList_->selectAll();
    }
    OnInputSelChange();
}

void CKvltoRinexDlg::OnClearSelection()
{
    if (busy_)
        return;
    DoDataExchange(true);
    {
        const QSignalBlocker block(inputList_);
        inputList_->clearSelection();
    }
    OnInputSelChange();
}

void CKvltoRinexDlg::OnCopyInputToOutput()
{
    DoDataExchange(true);
    outputFolder_ = inputFolder_;
    DoDataExchange(false);
    FillOutputList(outputFolder_);
}

void CKvltoRinexDlg::OnOutputFollowsInput()
{
    DoDataExchange(true);
    if (s_.outputFollowsInput) {
        outputFolder_ = inputFolder_;
        DoDataExchange(false);
        FillInputList(inputFolder_, 1);
        FillOutputList(outputFolder_);
    }
    EnableOutputButtons();
}

void CKvltoRinexDlg::EnableOutputButtons()
{
    // The output folder cannot be chosen apart while it follows the input folder.
    copyInOut_->setEnabled(!s_.outputFollowsInput);
    browseOut_->setEnabled(!s_.outputFollowsInput);
}

void CKvltoRinexDlg::Browse(bool output)
{
    DoDataExchange(true);
    std::string& folder = output ? outputFolder_ : inputFolder_;
    const int title = output ? kOutputFolderTitle : kInputFolderTitle;
    const std::string picked =
        hooks_.pickFolder(this, gybl_, folder, QString::fromStdString(gybl_.GetStringPart(title, 0)));
    if (picked.empty())
        return;
    // A folder that cannot be listed (gone since it was picked) is said, and changes nothing.
    if (!CanEnterFolder(picked)) {
        NoteFolderNotEntered(picked);
        return;
    }
    folder = picked;
    if (s_.outputFollowsInput)
        (output ? inputFolder_ : outputFolder_) = folder;
    DoDataExchange(false);
    // The list of the folder chosen first, then the other.
    if (output)
        FillOutputList(outputFolder_);
    FillInputList(inputFolder_, 1);
    if (!output)
        FillOutputList(outputFolder_);
}

void CKvltoRinexDlg::OnBrowseInput()
{
    Browse(false);
}

void CKvltoRinexDlg::OnBrowseOutput()
{
    Browse(true);
}

void CKvltoRinexDlg::OnEdit()
{
    if (busy_)
        return;
    gybl_.headerRecords.clear();
    DoDataExchange(true);
    reader_.SetWorkInfo(1, 0, 0);
    // A file whose header cannot be read has no row: the notes say which, and why (a sidecar the conversion
    // refuses names its key and what it takes), in place of the last run's.
    std::vector<QString> leftOut;
    const std::vector<std::string> reasons = Reasons();
    for (int row = 0; row < inputList_->count(); ++row) {
        const QListWidgetItem& item = *inputList_->item(row);
        const std::string path = ResolveInFolder(inputFolder_, NameOf(item));
        const int32_t read = reader_.ReadData(path.c_str(), 1);
        if (read == 1 && reader_.Header())
            gybl_.headerRecords.push_back(*reader_.Header());
        else
            leftOut.push_back(dialogparts::Refusal(gybl_, dialogparts::kLeftOutOfHeaders)
                                  .arg(item.text(), Shown(FailureText(reader_, read, "", &reasons))));
    }
    if (!leftOut.empty()) {
        notes_->clear();
        for (const QString& line : leftOut)
            AddNote(line);
    }
    hooks_.headerInfo(this, gybl_, reader_);
}

void CKvltoRinexDlg::OnSettings()
{
    if (busy_)
        return;
    RinexSetValues v;
    v.agency = s_.agency;
    v.elevationCheck = s_.elevationCheck;
    v.elevationMask = s_.elevationMask;
    v.antennaReferencePoint = s_.antennaReferencePoint;
    v.pseudorange = s_.pseudorange;
    v.carrierPhase = s_.carrierPhase;
    v.doppler = s_.doppler;
    v.signalStrength = s_.signalStrength;
    v.qualityCheck = s_.qualityCheck;
    std::copy(s_.bands, s_.bands + kBandCount, v.bands);
    if (!hooks_.rinexSettings(this, gybl_, v))
        return;
    s_.agency = v.agency;
    s_.elevationCheck = v.elevationCheck;
    s_.elevationMask = v.elevationMask > kMaxElevationMask ? kDefaultElevationMask : v.elevationMask;
    s_.antennaReferencePoint = v.antennaReferencePoint;
    s_.pseudorange = v.pseudorange;
    s_.carrierPhase = v.carrierPhase;
    s_.doppler = v.doppler;
    s_.signalStrength = v.signalStrength;
    s_.qualityCheck = v.qualityCheck;
    std::copy(v.bands, v.bands + kBandCount, s_.bands);
    s_.bandMask = s_.BandMaskFromFlags();
}

void CKvltoRinexDlg::OnConvert()
{
    // One run at a time: the library and the progress bar serve one; Enter with nothing selected starts
    // none, as the disabled button does.
    if (busy_ || inputList_->selectedItems().isEmpty())
        return;
    DoDataExchange(true);
    std::vector<std::string> rtcm;
    std::map<std::string, QString> shown;
    for (QListWidgetItem* item : inputList_->selectedItems())
        if (const std::string name = NameOf(*item); gybl_.rtcmWeeks.count(name)) {
            rtcm.push_back(name);
            shown[name] = item->text();
        }
    if (!rtcm.empty()) {
        hooks_.rtcmWeek(this, gybl_, reader_, inputFolder_);
        // Whatever the week dialog ended with, a week of the local time is this conversion's day's; where it
        // cannot be stored the run does not start, rather than date those files by an older week.
        const std::vector<std::string> failed = TakeTodaysWeeks(gybl_, reader_, inputFolder_, rtcm);
        if (!failed.empty()) {
            QStringList names;
            for (const std::string& n : failed)
                names << shown[n];
            dialogparts::Warn(this, gybl_, windowTitle(),
                              QString::fromStdString(gybl_.GetStringPart(kWeekNotStored, 0))
                                  .arg(names.join(QStringLiteral(", "))));
            return;
        }
    }
    OnOK();
}

ConvertJob CKvltoRinexDlg::MakeJob() const
{
    ConvertJob job;
    job.inputFolder = inputFolder_;
    job.outputFolder = outputFolder_;
    // A week given for a file that is still to come is refused by the conversion itself, in the command
    // line's words.
    for (int row = 0; row < inputList_->count(); ++row) {
        const QListWidgetItem* item = inputList_->item(row);
        if (item->isSelected())
            job.files.push_back({item->text().toStdString(), NameOf(*item)});
    }
    job.layout = LayoutOf(layout_->currentIndex());
    job.versionCode = VersionCodeOf(version_->currentIndex());
    job.systemsMask = s_.timeAlign ? 1 : 0;
    for (int k = 0; k < kSystemCount; ++k)
        if (systems_[k])
            job.systemsMask |= 1 << kSystemBit[k];
    job.obsTypes = s_.ObsTypeBits();
    job.autoDetect = s_.autoDetect;
    job.hourSplit = s_.hourSplit;
    job.splitHours = FromTable(kSplitLengths, s_.splitIndex);
    job.resample = s_.resample;
    job.intervalSeconds = FromTable(kSamplingIntervals, s_.intervalIndex);
    job.elevationCheck = s_.elevationCheck;
    job.elevationMask = s_.elevationMask;
    job.antennaReferencePoint = s_.antennaReferencePoint;
    job.bandMask = s_.bandMask;
    job.agency = s_.agency;
    job.writingText = gybl_.GetStringPart(2, 0);
    job.reasons = Reasons();
    job.leftOutText = gybl_.GetStringPart(kRunTexts, 3);
    job.weekNotUsedText = gybl_.PartOrBuiltIn(kRunTexts, 4);
    job.weekLineNotUsedText = gybl_.PartOrBuiltIn(kRunTexts, 5);
    job.mergedText = gybl_.PartOrBuiltIn(kRunTexts, 6);
    job.weekAfter = {gybl_.PartOrBuiltIn(CGyBl::kWeekAfterString, 0),
                     gybl_.PartOrBuiltIn(CGyBl::kWeekAfterString, 1)};
    job.writeMode = writeMode_->currentIndex();
    return job;
}

std::vector<std::string> CKvltoRinexDlg::Reasons() const
{
    std::vector<std::string> reasons;
    for (int part = 0; !gybl_.GetStringPart(CGyBl::kReasonString, part).empty(); ++part)
        reasons.push_back(gybl_.GetStringPart(CGyBl::kReasonString, part));
    return reasons;
}

void CKvltoRinexDlg::NoteFolderNotEntered(const std::string& folder)
{
    if (!folder.empty())
        AddNote(dialogparts::Refusal(gybl_, dialogparts::kFolderNotEntered).arg(Shown(folder)));
}

void CKvltoRinexDlg::SetRunning(bool running)
{
    // What the run uses, the folders and the selection, and leaving the dialog wait for its end: greyed,
    // as none of them acts while the run goes on.
    QWidget* const controls[] = {edit_,       settings_,  browseIn_,  browseOut_, copyInOut_, selectAll_,
                                 clearSel_,   exit_,      writeMode_, fileType_,  interval_,  splitLength_,
                                 version_,    layout_,    language_,  remember_,  follow_,    timeAlign_,
                                 autoDetect_, hourSplit_, resample_};
    for (QWidget* w : controls)
        w->setEnabled(!running);
    for (QCheckBox* box : systemBoxes_)
        box->setEnabled(!running);
    if (!running) {
        UpdateSystemChecks(); // the systems and the layout list follow the version
        EnableOutputButtons();
    }
    convert_->setEnabled(!running && !inputList_->selectedItems().isEmpty());
}

void CKvltoRinexDlg::OnOK()
{
    DoDataExchange(true);
    busy_ = true;
    SetRunning(true);
    JoinWorker();
    standingAnswer_ = 0;
    std::fill(std::begin(outcomes_), std::end(outcomes_), 0);
    notes_->clear();
    workerEnded_ = false;
    worker_ = std::thread([this, job = MakeJob()] {
        Sink sink(this);
        ConvertProc(reader_, job, sink);
        workerEnded_ = true;
    });
    if (const QString unsaved = StoreSettings(); !unsaved.isEmpty())
        AddNote(unsaved);
}

void CKvltoRinexDlg::JoinWorker()
{
    if (worker_.joinable())
        worker_.join();
}

intptr_t CKvltoRinexDlg::OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    switch (message) {
    case WM_READ_PROGRESS: return OnReadProgress(wParam, lParam);
    case WM_SET_PROGRESS: progress_->SetPos(static_cast<int>(wParam)); return 0;
    case WM_CONVERT_DONE: OnConvertDone(); return 0;
    default: return 0;
    }
}

intptr_t CKvltoRinexDlg::OnReadProgress(uintptr_t code, intptr_t value)
{
    if (code == readraw::kReplaceQuestion)
        return AskReplace(static_cast<int>(value)) ? 1 : 0;
    if (code != readraw::kProgressCode)
        return 0;
    progress_->SetPos(static_cast<int>(value));
    if (value < 0) {
        // In the chosen language, as every text the dialog shows.
        const std::string text = value == readraw::kProgressNeedsPassword   ? gybl_.GetStringPart(6, 0)
                                 : value == readraw::kProgressWrongPassword ? gybl_.GetStringPart(7, 0)
                                                                            : std::string();
        hint_ = text;
        progress_->SetText(QString::fromStdString(text));
        progress_->SetPos(50);
    }
    return 0;
}

bool CKvltoRinexDlg::AskReplace(int existing)
{
    // "Yes to all" and "No to all" answer for the rest of the run.
    if (standingAnswer_ != 0)
        return standingAnswer_ > 0;
    auto text = [&](int part) { return QString::fromStdString(gybl_.GetStringPart(kReplaceTexts, part)); };
    // One file exists, not "1 of its files exist".
    const QString question = existing == 1
                                 ? QString::fromStdString(gybl_.PartOrBuiltIn(kReplaceTexts, 6))
                                       .arg(QString::fromStdString(runFile_))
                                 : text(0).arg(QString::fromStdString(runFile_), QString::number(existing));
    QMessageBox box(QMessageBox::Question, windowTitle(), question,
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::YesToAll | QMessageBox::NoToAll, this);
    int part = 2;
    for (QMessageBox::StandardButton b :
         {QMessageBox::Yes, QMessageBox::No, QMessageBox::YesToAll, QMessageBox::NoToAll})
        box.button(b)->setText(text(part++));
    box.setDefaultButton(QMessageBox::No);
    // Two buttons say no, so the box finds no answer for Esc or its close button by itself: both answer No
    // for this file.
    box.setEscapeButton(QMessageBox::No);
    const int answer = box.exec();
    if (answer == QMessageBox::YesToAll || answer == QMessageBox::NoToAll)
        standingAnswer_ = answer == QMessageBox::YesToAll ? 1 : -1;
    return answer == QMessageBox::Yes || answer == QMessageBox::YesToAll;
}

void CKvltoRinexDlg::OnFileDone(const std::string& shown, ConvertSink::Outcome outcome,
                                const std::string& detail)
{
    using Outcome = ConvertSink::Outcome;
    ++outcomes_[static_cast<int>(outcome)];
    const std::string text = outcome == Outcome::kSkipped  ? gybl_.GetStringPart(kReplaceTexts, 1)
                             : outcome == Outcome::kFailed ? gybl_.GetStringPart(kRunTexts, 1)
                                                           : gybl_.GetStringPart(kRunTexts, 0);
    AddNote(QString::fromStdString(text).arg(QString::fromStdString(shown), Shown(detail)));
}

void CKvltoRinexDlg::AddNote(const QString& text)
{
    // A paragraph of its own, plain text whatever it holds, its wrapped lines indented under its first.
    QTextDocument* document = notes_->document();
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    QTextBlockFormat format;
    const int indent = notes_->fontMetrics().horizontalAdvance(QLatin1Char('M')) * 2;
    format.setLeftMargin(indent);
    format.setTextIndent(-indent);
    if (document->isEmpty())
        cursor.setBlockFormat(format);
    else
        cursor.insertBlock(format);
    cursor.insertText(text);
    notes_->setTextCursor(cursor);
    notes_->ensureCursorVisible();
}

void CKvltoRinexDlg::OnConvertDone()
{
    busy_ = false;
    reader_.ClearData(0);
    FillOutputList(outputFolder_);
    OnClearSelection();
    // The notes stay until the next run starts, with the run's count after them.
    AddNote(QString::fromStdString(gybl_.GetStringPart(kRunTexts, 2))
                .arg(QString::number(outcomes_[static_cast<int>(ConvertSink::Outcome::kConverted)]),
                     QString::number(outcomes_[static_cast<int>(ConvertSink::Outcome::kSkipped)]),
                     QString::number(outcomes_[static_cast<int>(ConvertSink::Outcome::kFailed)])));
    DoDataExchange(false);
    progress_->SetText(QString());
    progress_->SetPos(0);
    progress_->StepIt();
    progress_->SetPos(0);
    SetRunning(false);
    if (pendingClose_) {
        // A close asked for during the run happens now, once the worker has returned.
        pendingClose_ = false;
        QTimer::singleShot(0, this, [this] { reject(); });
    }
}

void CKvltoRinexDlg::OnLanguageChange()
{
    if (busy_)
        return;
    DoDataExchange(true);
    gybl_.languageName = languageName_;
    gybl_.notChinese = 1;
    // The built-in texts are the Chinese ones: a Chinese file that lacks a text gets those, not the texts
    // of the language shown before.
    if (languageName_ == "Chinese")
        for (QWidget* w : findChildren<QWidget*>())
            if (const int controlId = ControlId(w); templateTexts_.count(controlId))
                SetControlText(w, templateTexts_[controlId]);
    gybl_.LoadStrings();
    ApplyDialogTexts(gybl_, this, kDialogId);
    RefillTextCombos();
    OnInputSelChange();
    DoDataExchange(false);
}

void CKvltoRinexDlg::reject()
{
    if (busy_) {
        pendingClose_ = true;
        return;
    }
    // Closing is the last moment the user can hear of settings that were not kept.
    if (const QString unsaved = StoreSettings(); !unsaved.isEmpty())
        dialogparts::Warn(this, gybl_, windowTitle(), unsaved);
    QDialog::reject();
}

void CKvltoRinexDlg::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        OnConvert();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace kvlapp
