// The main dialog driven as a user would: folders chosen, files selected, options set, runs started and
// waited for; the RINEX written, the settings kept, the languages switched, and the rules during a run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fstream>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "EditInfo.h"
#include "EditInfoRtcm.h"
#include "FileLists.h"
#include "GradientProgress.h"
#include "GridUserPath.h"
#include "GyBl.h"
#include "KvltoRinexSet.h"
#include "MainDialog.h"
#include "ReadGpsData.h"
#include "TestTools.h"
#include "platform/Ini.h"
#include "testsupport/Setup.h"

using kvlapp::CKvltoRinexDlg;
using testtools::TempDir;
namespace fs = std::filesystem;

namespace {
const std::string kBin = KVL_BIN_DIR;
const std::string kData = KVL_DATA_DIR;
const std::string kFakes = KVL_FAKE_READERS;

bool HaveData()
{
    return fs::exists(kData + "/ubx/20230919-114418.ubx");
}

// A program folder of its own (settings and language files) and a binding of a reading library.
struct Program {
    TempDir dir;
    std::string path = dir / "KvltoRinex";
    std::vector<std::string> messages;
    std::unique_ptr<kvlapp::CReadGpsData> reader;
    kvlapp::CGyBl gybl;

    // With the real library, or with the stand-in that logs its calls (in this folder's calls.log).
    explicit Program(bool fake = false)
    {
        fs::copy_file(kBin + "/L_RINEX_English.INI", dir / "L_RINEX_English.INI");
        std::string libraryBeside = kBin + "/KvltoRinex";
        if (fake) {
            fs::copy_file(kFakes + "/fake_reader_normal.so", dir / "X64PH15ReadRawData40RSH.so");
            libraryBeside = path;
        }
        reader = std::make_unique<kvlapp::CReadGpsData>(
            libraryBeside, [this](const std::string& m) { messages.push_back(m); });
    }
    std::unique_ptr<CKvltoRinexDlg> Open()
    {
        auto d = std::make_unique<CKvltoRinexDlg>(*reader, gybl, path);
        d->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(d.get()));
        return d;
    }
    std::string Calls() { return testtools::ReadText(dir / "calls.log"); }
    void Settings(const std::string& text) { testtools::WriteText(dir / "KvltoRinex.INI", text); }
};

template <typename W> W* Get(const CKvltoRinexDlg& d, int id)
{
    auto* w = qobject_cast<W*>(d.Control(id));
    EXPECT_NE(w, nullptr) << id;
    return w;
}

void Click(const CKvltoRinexDlg& d, int id)
{
    // A check box takes clicks on its box and text only, not on the rest of its cell.
    QWidget* w = d.Control(id);
    const QPoint at = qobject_cast<QCheckBox*>(w) ? QPoint(8, w->height() / 2) : w->rect().center();
    QTest::mouseClick(w, Qt::LeftButton, {}, at);
}

// Clicks a dialog's default button (OK), or with `ok` false its other ones (Cancel).
void ClickButton(QWidget& dialog, bool ok)
{
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
        if (button->isDefault() == ok)
            QTest::mouseClick(button, Qt::LeftButton);
}

void Choose(const CKvltoRinexDlg& d, int id, int index)
{
    auto* combo = Get<QComboBox>(d, id);
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

// Picks folder in the next folder picker.
void NextFolder(CKvltoRinexDlg& d, const std::string& folder)
{
    d.Hooks().pickFolder = [folder](QWidget*, kvlapp::CGyBl&, const std::string&, const QString&) {
        return folder;
    };
}

std::vector<std::string> Entries(const CKvltoRinexDlg& d, int id)
{
    std::vector<std::string> names;
    auto* list = Get<QListWidget>(d, id);
    for (int i = 0; i < list->count(); ++i)
        names.push_back(list->item(i)->text().toStdString());
    return names;
}

void SelectEntry(const CKvltoRinexDlg& d, const std::string& name)
{
    auto* list = Get<QListWidget>(d, 1006);
    const auto found = list->findItems(QString::fromStdString(name), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << name;
    list->scrollToItem(found[0]);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found[0]).center());
}

// Picks a row of a drop-down list as a user does: a click opens the list, a click on the row chooses it.
// What went wrong, or empty.
std::string PickRow(const CKvltoRinexDlg& d, int id, const std::string& text)
{
    auto* combo = Get<QComboBox>(d, id);
    const int row = combo->findText(QString::fromStdString(text), Qt::MatchExactly);
    if (row < 0)
        return "no row " + text;
    // Two clicks in a row on one spot would make a double click.
    QTest::qWait(QApplication::doubleClickInterval());
    QTest::mouseClick(combo, Qt::LeftButton);
    QAbstractItemView* list = combo->view();
    if (!QTest::qWaitFor([&] { return list->isVisible() && QApplication::activePopupWidget(); }) ||
        !QTest::qWaitForWindowExposed(list->window()))
        return "the list did not open";
    // A list takes no click on its rows in the moment after it opened (the opening click's release).
    QTest::qWait(QApplication::doubleClickInterval());
    const QRect rect = list->visualRect(list->model()->index(row, 0));
    QWidget* window = list->viewport()->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                      list->viewport()->mapTo(window, rect.center()));
    if (!QTest::qWaitFor([&] { return !QApplication::activePopupWidget(); }))
        return "the list stayed open";
    return combo->currentIndex() == row ? "" : "row " + std::to_string(combo->currentIndex()) + " chosen";
}

bool WaitForRun(const CKvltoRinexDlg& d)
{
    return QTest::qWaitFor([&] { return !d.Busy(); }, 120000);
}

std::string Text(const CKvltoRinexDlg& d, int id)
{
    return kvlapp::ControlText(d.Control(id)).toStdString();
}

// The lines of the notes under the file list.
std::vector<std::string> Notes(const CKvltoRinexDlg& d)
{
    std::vector<std::string> lines;
    auto* notes = Get<QTextEdit>(d, 1041);
    for (QTextBlock b = notes->document()->begin(); b.isValid(); b = b.next())
        if (!b.text().isEmpty())
            lines.push_back(b.text().toStdString());
    return lines;
}

// The files of a folder (names and text) without the lines that name the program, agency and date.
std::map<std::string, std::string> RinexOf(const std::string& folder, const std::string& leaveOut = "")
{
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name == leaveOut || name.rfind(".", 0) == 0)
            continue;
        std::istringstream in(testtools::ReadText(e.path().string()));
        std::string line, kept;
        while (std::getline(in, line))
            if (line.find("PGM / RUN BY / DATE") == std::string::npos && line.find("Converted by") != 0)
                kept += line + "\n";
        files[name] = kept;
    }
    return files;
}

// A file of two RTCM 3 stations' observations (a recording of station 0, then one of station 633).
std::vector<uint8_t> TwoStations()
{
    auto bytes = testtools::ReadBytes(kData + "/rtcm3/testglo.rtcm3");
    const auto other = testtools::ReadBytes(kData + "/rtcm3/rtcm3.2.log");
    bytes.insert(bytes.end(), other.begin(), other.end());
    return bytes;
}

// What the command line writes from a raw file converted alone in a folder of its own, as RinexOf reads it.
std::map<std::string, std::string> CommandLineRinex(const std::string& raw, const std::string& name)
{
    TempDir cli;
    fs::copy_file(raw, cli / name);
    const auto r = testtools::Run(kBin + "/KvltoRinex", {cli / name}, cli.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return RinexOf(cli.path(), name);
}

// Every file listed, the input and output folders picked as a user does.
void PickFolders(CKvltoRinexDlg& d, const std::string& in, const std::string& out)
{
    Choose(d, 1013, 3); // "*.*"
    NextFolder(d, in);
    Click(d, 1000);
    NextFolder(d, out);
    Click(d, 1001);
}
} // namespace

TEST(MainDialog, ConvertsTheSelectedRecordingsAsTheCommandLineDoes)
{
    if (!HaveData())
        KVL_SKIP_MISSING_SETUP() << "real recordings missing: " << kData;
    Program p;
    // All four observation types, as the command line writes them.
    p.Settings("[Rinex]\nOBS_TYPE=15\n");
    TempDir in, out;
    fs::copy_file(kData + "/ubx/20230919-114418.ubx", in / "20230919-114418.ubx");
    fs::copy_file(kData + "/rtcm3/20190529hiroshima.rtcm", in / "hiroshima.rtcm");
    testtools::WriteText(in / "notes.txt", "not a recording");
    fs::create_directory(in / "sub.ubx");
    auto d = p.Open();
    int weekDialogs = 0;
    d->Hooks().rtcmWeek = [&](QWidget*, kvlapp::CGyBl& g, kvlapp::CReadGpsData&, const std::string& folder) {
        ++weekDialogs;
        EXPECT_EQ(folder, in.path());
        EXPECT_EQ(g.rtcmWeeks.count("hiroshima.rtcm"), 1u);
        return true;
    };
    std::vector<std::pair<int, std::string>> seen;
    d->Progress()->SetObserver(
        [&](int pos, const QString& text) { seen.emplace_back(pos, text.toStdString()); });

    PickFolders(*d, in.path(), out.path());
    EXPECT_EQ(Entries(*d, 1006), (std::vector<std::string>{"20230919-114418.UBX", "HIROSHIMA.RTCM"}));
    EXPECT_EQ(Get<QLineEdit>(*d, 1003)->text().toStdString(), out.path());
    Choose(*d, 1033, 5); // RINEX 3.04
    Choose(*d, 1034, 0);
    SelectEntry(*d, "20230919-114418.UBX");
    SelectEntry(*d, "HIROSHIMA.RTCM");
    EXPECT_EQ(Text(*d, 1009), "Selected 2 file(s)");
    ASSERT_TRUE(Get<QPushButton>(*d, 1)->isEnabled());
    Click(*d, 1);
    EXPECT_TRUE(d->Busy());
    ASSERT_TRUE(WaitForRun(*d));
    EXPECT_EQ(weekDialogs, 1);

    // The same files as the command line writes beside each recording, line for line but the program's.
    std::map<std::string, std::string> expected;
    for (const char* name : {"20230919-114418.ubx", "hiroshima.rtcm"})
        expected.merge(CommandLineRinex(in / name, name));
    const auto written = RinexOf(out.path());
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.size(), expected.size());
    for (const auto& [file, text] : expected) {
        ASSERT_EQ(written.count(file), 1u) << file;
        EXPECT_TRUE(written.at(file) == text) << file;
    }
    const std::string header = testtools::ReadText(out / written.begin()->first);
    EXPECT_NE(header.find("KAVEL GNSS 4.0"), std::string::npos);

    // The bar reached 100 while it showed the file's name, then said it was writing.
    EXPECT_NE(std::find(seen.begin(), seen.end(), std::pair<int, std::string>{100, "20230919-114418.UBX"}),
              seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), std::pair<int, std::string>{0, "Writing data"}),
              seen.end());
    // After the run: the observation files listed, the selection cleared, Convert waiting for the next, the
    // bar empty.
    std::set<std::string> writtenUpper;
    for (const auto& [file, text] : written)
        writtenUpper.insert(kvlapp::UpperName(file));
    const auto listed = Entries(*d, 1010);
    EXPECT_FALSE(listed.empty());
    for (const std::string& name : listed)
        EXPECT_EQ(writtenUpper.count(name), 1u) << name;
    EXPECT_TRUE(Get<QListWidget>(*d, 1006)->selectedItems().empty());
    EXPECT_EQ(Text(*d, 1009), "Selected 0 file(s)");
    EXPECT_FALSE(Get<QPushButton>(*d, 1)->isEnabled());
    EXPECT_EQ(d->Progress()->Pos(), 0);
    EXPECT_EQ(d->Progress()->Text().toStdString(), "");
    // Each file told as converted with the very files written from it, and the run's count.
    const auto notes = Notes(*d);
    ASSERT_EQ(notes.size(), 3u);
    size_t named = 0;
    for (size_t k = 0; k < 2; ++k) {
        const std::string shown = k == 0 ? "20230919-114418.UBX" : "HIROSHIMA.RTCM";
        const std::string raw = k == 0 ? "20230919-114418.ubx" : "hiroshima.rtcm";
        const std::string prefix = shown + " converted: ";
        ASSERT_EQ(notes[k].rfind(prefix, 0), 0u) << notes[k];
        std::set<std::string> told;
        std::istringstream list(notes[k].substr(prefix.size()));
        for (std::string name; std::getline(list >> std::ws, name, ',');)
            told.insert(name);
        std::set<std::string> fromRaw;
        for (const auto& [file, text] : written)
            if (text.find("From " + raw + " ") != std::string::npos)
                fromRaw.insert(file);
        EXPECT_FALSE(told.empty());
        EXPECT_EQ(told, fromRaw) << notes[k];
        named += told.size();
    }
    EXPECT_EQ(named, written.size());
    EXPECT_EQ(notes[2], "Converted: 2, skipped: 0, failed: 0");
}

// Raw files of the longest names, 249, 252 and 255 bytes, whose sidecars no file name can hold: each
// converts in the dialog (the week dialog of the RTCM 3 ones shown and confirmed without a word), with the
// files the command line writes from it.
TEST(MainDialog, TheLongestNamesConvertAsOnTheCommandLine)
{
    if (!HaveData())
        KVL_SKIP_MISSING_SETUP() << "real recordings missing: " << kData;
    Program p;
    p.Settings("[Rinex]\nOBS_TYPE=15\n");
    TempDir in, out;
    const std::pair<const char*, std::string> files[] = {
        {"/ubx/20230919-114418.ubx", std::string(245, 'u') + ".ubx"},
        {"/rtcm3/20190529hiroshima.rtcm", std::string(247, 'r') + ".rtcm"},
        {"/rtcm3/testglo.rtcm3", std::string(249, 'g') + ".rtcm3"},
    };
    std::map<std::string, std::string> expected;
    for (const auto& [source, name] : files) {
        fs::copy_file(kData + source, in / name);
        expected.merge(CommandLineRinex(kData + source, name));
    }
    auto d = p.Open();
    PickFolders(*d, in.path(), out.path());
    ASSERT_EQ(Entries(*d, 1006).size(), 3u);
    Choose(*d, 1033, 5); // RINEX 3.04
    Choose(*d, 1034, 0);
    int weekDialogs = 0;
    QStringList boxes;
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal); box && box->isVisible()) {
            boxes << box->text();
            QTest::keyClick(box, Qt::Key_Return);
        } else if (auto* weeks = dynamic_cast<kvlapp::CEditInfoRtcm*>(modal); weeks && weeks->isVisible()) {
            ++weekDialogs;
            EXPECT_EQ(weeks->Grid().GetRootCount(), 2);
            ClickButton(*weeks, true);
        }
    });
    answer.start();
    Click(*d, 1007); // Select all
    Click(*d, 1);
    ASSERT_TRUE(WaitForRun(*d));
    answer.stop();
    EXPECT_EQ(weekDialogs, 1);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("; ").toStdString();
    const auto notes = Notes(*d);
    ASSERT_EQ(notes.size(), 4u);
    for (size_t k = 0; k < 3; ++k)
        EXPECT_NE(notes[k].find(" converted: "), std::string::npos) << notes[k];
    EXPECT_EQ(notes[3], "Converted: 3, skipped: 0, failed: 0");
    EXPECT_FALSE(expected.empty());
    EXPECT_TRUE(RinexOf(out.path()) == expected);
}

TEST(MainDialog, ARunSendsTheDialogsOptionsAndReadsFilesByTheirOwnNames)
{
    Program p(true);
    TempDir in;
    testtools::WriteText(in / "a.kvl", "x");
    testtools::WriteText(in / "B.KVL", "x");
    testtools::WriteText(in / "c.txt", "x");
    // 3.04 with layout 1; GPS and GLONASS with time alignment; resampling every 15 s; the split length
    // index beyond its table, as a hand edit could leave it.
    p.Settings("[Rinex]\nRinexType=5\nRinex3Format=1\nRinexSetNum=6\nSatSYS-5=34\n[SYSTEM]\nInputDIR=" +
               in.path() + "\nOutputDIR=" + in.path() + "\nOtherSet40=1 0 0 0 1 1 3 0 9 \n");
    auto d = p.Open();
    EXPECT_EQ(Entries(*d, 1006), (std::vector<std::string>{"A.KVL", "B.KVL"}));
    // Selecting shows the count and enables Convert; clearing disables it again.
    SelectEntry(*d, "A.KVL");
    SelectEntry(*d, "B.KVL");
    EXPECT_EQ(Text(*d, 1009), "Selected 2 file(s)");
    Click(*d, 1008);
    EXPECT_EQ(Text(*d, 1009), "Selected 0 file(s)");
    EXPECT_FALSE(Get<QPushButton>(*d, 1)->isEnabled());
    Click(*d, 1007);
    EXPECT_TRUE(Get<QPushButton>(*d, 1)->isEnabled());
    testtools::WriteText(p.dir / "calls.log", "");
    QTest::keyClick(d.get(), Qt::Key_Return);
    ASSERT_TRUE(WaitForRun(*d));
    const std::string run =
        "SetWorkInfo 1 1 0 0\nSetWorkInfo 1 2 0 1\nSetWorkInfo 1 3 1 15\nSetWorkInfo 1 4 0 13\n"
        "SetWorkInfo 1 5 0 0\nSetWorkInfo 1 6 1 65535\nSetWorkInfo 1 13 1 0\nSetWorkInfo 1 14 0 0\n"
        "SetWorkInfo 1 15 1 0\nClearData 1 0\n";
    const std::string file = "ClearData 1 0\nSetPrintRinexMode 1 [" + in.path() + "] 35 22 7 1\nReadData 1 " +
                             in.path() + "/%s 0\nPrintRinex 1 [" + in.path() +
                             "] 0 35 22 7 1 [KAVEL GNSS 4.0] [KavelGnss]\n";
    auto fileCalls = [&](const std::string& name) {
        std::string f = file;
        return f.replace(f.find("%s"), 2, name);
    };
    EXPECT_EQ(p.Calls().substr(0, run.size() + fileCalls("a.kvl").size() * 2),
              run + fileCalls("a.kvl") + fileCalls("B.KVL"));
}

TEST(MainDialog, CloseAndClearWaitForTheRunToEnd)
{
    Program p(true);
    TempDir in;
    for (const char* name : {"A.KVL", "B.KVL", "C.KVL"})
        testtools::WriteText(in / name, "x");
    p.Settings("[SYSTEM]\nInputDIR=" + in.path() + "\nOutputDIR=" + in.path() + "\nOtherSet40=1 0\n");
    auto d = p.Open();
    int settingsDialogs = 0;
    d->Hooks().rinexSettings = [&](QWidget*, kvlapp::CGyBl&, kvlapp::RinexSetValues&) {
        ++settingsDialogs;
        return false;
    };
    Click(*d, 1007);
    testtools::WriteText(p.dir / "calls.log", "");
    Click(*d, 1);
    ASSERT_TRUE(d->Busy());
    // What the run uses cannot be changed while it goes on.
    for (int id : {1, 2, 3, 4, 1008, 1005, 1013, 1030, 1031, 1033, 1035})
        EXPECT_FALSE(d->Control(id)->isEnabled()) << id;
    Click(*d, 1008);
    Click(*d, 4);
    EXPECT_EQ(Get<QListWidget>(*d, 1006)->selectedItems().size(), 3);
    EXPECT_EQ(settingsDialogs, 0);
    // Neither Enter nor a new selection starts a second run beside this one.
    QTest::keyClick(d.get(), Qt::Key_Return);
    SelectEntry(*d, "A.KVL");
    EXPECT_FALSE(Get<QPushButton>(*d, 1)->isEnabled());
    SelectEntry(*d, "A.KVL");
    // Closing waits for the run: the dialog stays until the run ends, then closes with its settings saved.
    d->close();
    EXPECT_TRUE(d->isVisible());
    ASSERT_TRUE(WaitForRun(*d));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !d->isVisible(); }, 10000));
    EXPECT_EQ(d->result(), QDialog::Rejected);
    const std::string calls = p.Calls();
    for (const char* name : {"A.KVL", "B.KVL", "C.KVL"})
        EXPECT_NE(calls.find("ReadData 1 " + in.path() + "/" + name + " 0"), std::string::npos) << name;
    EXPECT_NE(testtools::ReadText(p.dir / "KvltoRinex.INI").find("InputDIR=" + in.path()), std::string::npos);
    for (int id : {2, 3, 4, 1008, 1013, 1035})
        EXPECT_TRUE(d->Control(id)->isEnabled()) << id;
    EXPECT_FALSE(d->Control(1)->isEnabled()); // the run cleared the selection
    size_t runs = 0;
    for (size_t at = 0; (at = calls.find("SetWorkInfo 1 13 1 0", at)) != std::string::npos; ++at)
        ++runs;
    EXPECT_EQ(runs, 1u);
}

// During a run the folder buttons, the selection buttons and the options are greyed, since none of them acts
// until the run ends: clicked, they change nothing. After the run each is as it was before it, the output
// folder's buttons still greyed while the output folder follows the input folder, and they act again.
TEST(MainDialog, WhatCannotActDuringARunIsGreyedAndGivenBackAfterIt)
{
    const std::vector<int> inert = {1000, 1001, 1004, 1007, 1008, 1011, 1012, 1015, 1017,
                                    1018, 1020, 1021, 1022, 1023, 1024, 1025, 1026, 1027};
    for (const bool follow : {false, true}) {
        SCOPED_TRACE(follow ? "output follows input" : "output folder of its own");
        Program p(true);
        TempDir in, out, other;
        for (const char* name : {"A.KVL", "B.KVL", "C.KVL"})
            testtools::WriteText(in / name, "x");
        p.Settings("[Rinex]\nRinexType=3\n[SYSTEM]\nInputDIR=" + in.path() + "\nOutputDIR=" +
                   (follow ? in.path() : out.path()) + "\nOtherSet40=1 " + (follow ? "1" : "0") + "\n");
        auto d = p.Open();
        int pickers = 0;
        d->Hooks().pickFolder = [&](QWidget*, kvlapp::CGyBl&, const std::string&, const QString&) {
            ++pickers;
            return other.path();
        };
        std::map<int, bool> enabled, ticked;
        for (int id : inert) {
            enabled[id] = d->Control(id)->isEnabled();
            if (auto* box = qobject_cast<QCheckBox*>(d->Control(id)))
                ticked[id] = box->isChecked();
        }
        EXPECT_EQ(enabled[1001], !follow);
        EXPECT_EQ(enabled[1004], !follow);
        SelectEntry(*d, "B.KVL");
        Click(*d, 1);
        ASSERT_TRUE(d->Busy());
        for (int id : inert) {
            EXPECT_FALSE(d->Control(id)->isEnabled()) << id;
            Click(*d, id);
        }
        EXPECT_EQ(pickers, 0);
        EXPECT_EQ(Get<QLineEdit>(*d, 1002)->text().toStdString(), in.path());
        EXPECT_EQ(Get<QLineEdit>(*d, 1003)->text().toStdString(), follow ? in.path() : out.path());
        EXPECT_EQ(Get<QListWidget>(*d, 1006)->selectedItems().size(), 1);
        for (const auto& [id, on] : ticked)
            EXPECT_EQ(Get<QCheckBox>(*d, id)->isChecked(), on) << id;
        ASSERT_TRUE(WaitForRun(*d));
        for (int id : inert)
            EXPECT_EQ(d->Control(id)->isEnabled(), enabled[id]) << id;
        for (const auto& [id, on] : ticked)
            EXPECT_EQ(Get<QCheckBox>(*d, id)->isChecked(), on) << id;
        // They act again: Select all selects, Input folder opens the picker.
        Click(*d, 1007);
        EXPECT_EQ(Get<QListWidget>(*d, 1006)->selectedItems().size(), 3);
        Click(*d, 1000);
        EXPECT_EQ(pickers, 1);
        EXPECT_EQ(Get<QLineEdit>(*d, 1002)->text().toStdString(), other.path());
    }
}

TEST(MainDialog, AFolderThatCannotBeEnteredChangesNothing)
{
    if (!HaveData())
        KVL_SKIP_MISSING_SETUP() << "real recordings missing: " << kData;
    Program p;
    TempDir in;
    fs::copy_file(kData + "/rtcm3/20190529hiroshima.rtcm", in / "hiroshima.rtcm");
    p.Settings("[Settings]\nFileType=3\n[SYSTEM]\nInputDIR=" + in.path() + "\nOutputDIR=" + in.path() +
               "\nOtherSet40=1 0\n");
    auto d = p.Open();
    ASSERT_EQ(Entries(*d, 1006), (std::vector<std::string>{"HIROSHIMA.RTCM"}));
    ASSERT_EQ(p.gybl.rtcmWeeks.count("hiroshima.rtcm"), 1u);
    SelectEntry(*d, "HIROSHIMA.RTCM");
    NextFolder(*d, in / "gone");
    Click(*d, 1000);
    EXPECT_EQ(d->FillInputList(in / "gone", 1), 0);
    EXPECT_EQ(Entries(*d, 1006), (std::vector<std::string>{"HIROSHIMA.RTCM"}));
    EXPECT_EQ(p.gybl.rtcmWeeks.count("hiroshima.rtcm"), 1u);
    EXPECT_EQ(Text(*d, 1009), "Selected 1 file(s)");
    // The week dialog still opens for the RTCM file of the list.
    int weekDialogs = 0;
    d->Hooks().rtcmWeek = [&](QWidget*, kvlapp::CGyBl&, kvlapp::CReadGpsData&, const std::string&) {
        ++weekDialogs;
        return false;
    };
    d->Hooks().pickFolder = [](QWidget*, kvlapp::CGyBl&, const std::string&, const QString&) {
        return std::string();
    };
    Click(*d, 1001); // a cancelled picker changes nothing
    EXPECT_EQ(Get<QLineEdit>(*d, 1003)->text().toStdString(), in.path());
    Click(*d, 1);
    ASSERT_TRUE(WaitForRun(*d));
    EXPECT_EQ(weekDialogs, 1);
}

TEST(MainDialog, SettingsSurviveARestart)
{
    Program p(true);
    TempDir in;
    {
        auto d = p.Open();
        EXPECT_EQ(Get<QComboBox>(*d, 1033)->currentIndex(), 0); // a first start: RINEX 2.10
        EXPECT_FALSE(Get<QCheckBox>(*d, 1017)->isEnabled());
        EXPECT_FALSE(d->Control(1034)->isVisible());
        NextFolder(*d, in.path());
        Click(*d, 1000);
        Click(*d, 1011);
        Choose(*d, 1013, 3);
        Choose(*d, 1033, 3); // RINEX 3.02: everything but IRNSS can be chosen
        EXPECT_TRUE(Get<QCheckBox>(*d, 1017)->isEnabled());
        EXPECT_FALSE(Get<QCheckBox>(*d, 1026)->isEnabled());
        EXPECT_TRUE(d->Control(1034)->isVisible());
        Click(*d, 1015); // GLONASS off for 3.02
        Choose(*d, 1034, 2);
        Click(*d, 1021);
        Click(*d, 1025); // whole-hour split clears time alignment ...
        EXPECT_FALSE(Get<QCheckBox>(*d, 1021)->isChecked());
        Click(*d, 1021); // ... and time alignment clears whole-hour split
        EXPECT_FALSE(Get<QCheckBox>(*d, 1025)->isChecked());
        Choose(*d, 1030, 4);
        Choose(*d, 1033, 0); // 2.10 shows its own set ...
        EXPECT_TRUE(Get<QCheckBox>(*d, 1015)->isChecked());
        Choose(*d, 1033, 3); // ... and 3.02 gets its own back
        EXPECT_FALSE(Get<QCheckBox>(*d, 1015)->isChecked());
        Choose(*d, 1035, Get<QComboBox>(*d, 1035)->findText("English"));
        QTest::keyClick(d.get(), Qt::Key_Escape); // saves and ends the dialog
        EXPECT_FALSE(d->isVisible());
    }
    auto d = p.Open();
    EXPECT_EQ(Get<QLineEdit>(*d, 1002)->text().toStdString(), in.path());
    EXPECT_TRUE(Get<QCheckBox>(*d, 1011)->isChecked());
    EXPECT_EQ(Get<QComboBox>(*d, 1013)->currentIndex(), 3);
    EXPECT_EQ(Get<QComboBox>(*d, 1033)->currentIndex(), 3);
    EXPECT_EQ(Get<QComboBox>(*d, 1034)->currentIndex(), 2);
    EXPECT_FALSE(Get<QCheckBox>(*d, 1015)->isChecked());
    EXPECT_TRUE(Get<QCheckBox>(*d, 1023)->isChecked());
    EXPECT_TRUE(Get<QCheckBox>(*d, 1021)->isChecked());
    EXPECT_EQ(Get<QComboBox>(*d, 1030)->currentIndex(), 4);
    EXPECT_EQ(Text(*d, 1), "Convert");
}

TEST(MainDialog, LanguagesSwitchToEnglishAndBack)
{
    Program p(true);
    p.Settings("[SYSTEM]\nUseLang=Chinese\n");
    testtools::WriteText(p.dir / "L_RINEX_Chinese.INI", "");
    auto d = p.Open();
    auto entries = [&](int id) {
        std::vector<std::string> texts;
        auto* combo = Get<QComboBox>(*d, id);
        for (int i = 0; i < combo->count(); ++i)
            texts.push_back(combo->itemText(i).toStdString());
        return texts;
    };
    EXPECT_EQ(Text(*d, 1), "转换");
    EXPECT_EQ(entries(1005), (std::vector<std::string>{"全部覆盖", "从不覆盖", "提示覆盖"}));
    EXPECT_EQ(entries(1034).size(), 6u);
    EXPECT_TRUE(d->Control(1035)->isVisibleTo(d.get()));
    // The Chinese start wrote every text of the table and the dialog into the Chinese file.
    const std::string zh = p.dir / "L_RINEX_Chinese.INI";
    EXPECT_EQ(platform::GetProfileString(zh, "String102", "IDC102_1", "", 100), "转换");
    EXPECT_EQ(platform::GetProfileString(zh, "IDS", "IDS_8", "", 100), "全部覆盖\\n从不覆盖\\n提示覆盖");

    Choose(*d, 1035, Get<QComboBox>(*d, 1035)->findText("English"));
    EXPECT_EQ(Text(*d, 1), "Convert");
    EXPECT_EQ(Text(*d, 1000), "Input folder");
    EXPECT_EQ(Text(*d, 1009), "Selected 0 file(s)");
    EXPECT_EQ(entries(1005),
              (std::vector<std::string>{"Overwrite all", "Never overwrite", "Ask before overwriting"}));
    EXPECT_EQ(entries(1034)[5], "Mixed navigation file (O,P)");
    EXPECT_EQ(entries(1031)[0], "1 Hour");
    EXPECT_EQ(entries(1033)[1], "Extend Rinex 2.11");

    Choose(*d, 1035, Get<QComboBox>(*d, 1035)->findText("Chinese"));
    EXPECT_EQ(Text(*d, 1), "转换");
    EXPECT_EQ(Text(*d, 1000), "输入路径");
    EXPECT_EQ(Text(*d, 1009), "选择文件 0 个");
    EXPECT_EQ(entries(1005), (std::vector<std::string>{"全部覆盖", "从不覆盖", "提示覆盖"}));
    EXPECT_EQ(entries(1031), (std::vector<std::string>{"1 小时", "2 小时", "4 小时", "8 小时", "24 小时"}));
    EXPECT_EQ(entries(1033)[1], "扩展 Rinex 2.11");
    d->close();
    EXPECT_NE(testtools::ReadText(p.dir / "KvltoRinex.INI").find("UseLang=Chinese"), std::string::npos);
}

TEST(MainDialog, PasswordReportsAreInTheChosenLanguage)
{
    struct Case {
        const char* language;
        intptr_t value;
        const char* text;
    } cases[] = {{"Chinese", -1, "文件需要密码"},
                 {"Chinese", -2, "文件密码错误"},
                 {"English", -1, "The file needs a password"},
                 {"English", -2, "Wrong file password"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        Program p(true);
        p.Settings(std::string("[SYSTEM]\nUseLang=") + c.language + "\n");
        auto d = p.Open();
        kvlapp::ProgressCallBack(nullptr, nullptr, readraw::kProgressCode, static_cast<int32_t>(c.value));
        EXPECT_EQ(d->Progress()->Text().toStdString(), c.text);
        EXPECT_EQ(d->Progress()->Pos(), 50);
    }
    Program p(true);
    auto d = p.Open();
    kvlapp::ProgressCallBack(nullptr, nullptr, readraw::kProgressCode, -1);
    kvlapp::ProgressCallBack(nullptr, nullptr, 1, 70); // other reports are not acted on
    EXPECT_EQ(d->Progress()->Pos(), 50);
    kvlapp::ProgressCallBack(nullptr, nullptr, readraw::kProgressCode, 70);
    EXPECT_EQ(d->Progress()->Pos(), 70);
}

TEST(MainDialog, SettingsAndHeaderDialogsWorkOnWhatTheDialogHolds)
{
    Program p(true);
    TempDir in, out;
    for (const char* name : {"A.KVL", "b.kvl"})
        testtools::WriteText(in / name, "x");
    // Output follows input: the input folder takes the stored output folder, and the output buttons wait.
    p.Settings("[SYSTEM]\nInputDIR=" + out.path() + "\nOutputDIR=" + in.path() + "\nOtherSet40=1 1\n");
    auto d = p.Open();
    EXPECT_EQ(Get<QLineEdit>(*d, 1002)->text().toStdString(), in.path());
    EXPECT_FALSE(d->Control(1001)->isEnabled());
    EXPECT_FALSE(d->Control(1004)->isEnabled());

    // Settings: the values shown are the dialog's; a mask above 50 comes back as 13, B2A off clears bit 15.
    kvlapp::RinexSetValues shown;
    d->Hooks().rinexSettings = [&](QWidget*, kvlapp::CGyBl&, kvlapp::RinexSetValues& v) {
        shown = v;
        v.elevationCheck = 1;
        v.elevationMask = 60;
        v.bands[15] = 0;
        v.agency = "Survey";
        return true;
    };
    Click(*d, 4);
    EXPECT_EQ(shown.agency, "KavelGnss");
    EXPECT_EQ(shown.elevationMask, 13);
    EXPECT_EQ(shown.pseudorange + shown.carrierPhase + shown.doppler + shown.signalStrength, 3);
    EXPECT_EQ(shown.bands[15], 1);

    // Edit: every header of the list, selected or not, read with automatic detection off.
    size_t headers = 0;
    d->Hooks().headerInfo = [&](QWidget*, kvlapp::CGyBl& g, kvlapp::CReadGpsData&) {
        headers = g.headerRecords.size();
        return true;
    };
    testtools::WriteText(p.dir / "calls.log", "");
    Click(*d, 3);
    EXPECT_EQ(headers, 2u);
    EXPECT_EQ(p.Calls(), "SetWorkInfo 1 1 0 0\nReadData 1 " + in.path() + "/A.KVL 1\nReadData 1 " +
                             in.path() + "/b.kvl 1\n");

    SelectEntry(*d, "B.KVL");
    Click(*d, 1);
    ASSERT_TRUE(WaitForRun(*d));
    const std::string calls = p.Calls();
    EXPECT_NE(calls.find("SetWorkInfo 1 4 1 13\n"), std::string::npos) << calls;
    EXPECT_NE(calls.find("SetWorkInfo 1 6 1 32767\n"), std::string::npos) << calls;
    EXPECT_NE(calls.find("[KAVEL GNSS 4.0] [Survey]\n"), std::string::npos) << calls;
}

TEST(MainDialog, FileTypesListTheFilesTheyName)
{
    Program p(true);
    TempDir in;
    for (const char* name : {"x.23o", "Y.RNX", "z.kvl", "w.dat", "v.23n"})
        testtools::WriteText(in / name, "x");
    fs::create_directory(in / "d.23O");
    p.Settings("[SYSTEM]\nInputDIR=" + in.path() + "\nOutputDIR=" + in.path() + "\nOtherSet40=1 0\n");
    auto d = p.Open();
    EXPECT_EQ(Entries(*d, 1010), (std::vector<std::string>{"X.23O", "Y.RNX"}));
    struct Case {
        int type;
        std::vector<std::string> listed;
    } cases[] = {
        {0, {"Z.KVL"}},
        {1, {"X.23O", "Y.RNX"}},
        {2, {"X.23O", "Y.RNX", "Z.KVL"}},
        {3, {"V.23N", "W.DAT", "X.23O", "Y.RNX", "Z.KVL"}},
        {4, {"W.DAT"}},
    };
    for (const Case& c : cases) {
        Choose(*d, 1013, c.type);
        EXPECT_EQ(Entries(*d, 1006), c.listed) << c.type;
    }
    // Types 1 and 2 ask about bare names in the folder made current, the others about full paths; automatic
    // detection refills the list with the library asked in its detecting mode.
    Choose(*d, 1013, 1);
    testtools::WriteText(p.dir / "calls.log", "");
    Click(*d, 1022);
    EXPECT_EQ(p.Calls(), "GetDataVer 1 x.23o 1\nGetDataVer 1 Y.RNX 1\n");
    Choose(*d, 1013, 4);
    EXPECT_NE(p.Calls().find("GetDataVer 1 " + in.path() + "/w.dat 1\n"), std::string::npos) << p.Calls();
}

TEST(MainDialog, SwitchingToChineseGivesTheBuiltInTextsWithoutAChineseFile)
{
    Program p(true);
    auto d = p.Open(); // English: the system's language is not Chinese and English ships
    ASSERT_EQ(Text(*d, 1), "Convert");
    Choose(*d, 1035, Get<QComboBox>(*d, 1035)->findText("Chinese"));
    EXPECT_EQ(Text(*d, 1), "转换");
    EXPECT_EQ(Text(*d, 1025), "整点分割");
    // The new Chinese file gets the Chinese texts, not those shown before.
    const std::string zh = p.dir / "L_RINEX_Chinese.INI";
    EXPECT_EQ(platform::GetProfileString(zh, "String102", "IDC102_1", "", 100), "转换");
    EXPECT_EQ(platform::GetProfileString(zh, "IDS", "IDS_1", "", 100), "选择文件\\n个\\n");
}

namespace {
// The RINEX files of a folder converted from one raw file (named in their "From" comment), with their bytes.
std::map<std::string, std::string> OutputsOf(const std::string& folder, const std::string& raw)
{
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string text = testtools::ReadText(e.path().string());
        if (text.find("From " + raw + " ") != std::string::npos)
            files[e.path().filename().string()] = text;
    }
    return files;
}

// Answers the questions of a run as they come, by clicking the buttons named (NoButton: by Esc; Close: by
// closing the question's window), and keeps what they said and whether the files of the file asked about
// were still as before at the time.
struct Answerer {
    std::vector<QMessageBox::StandardButton> answers;
    std::function<bool(size_t question)> fileUnchanged; // the files of the file asked about
    std::vector<std::string> questions;
    bool unchangedWhenAsked = true;
    bool leftOpen =
        false; // a question stayed open after Esc or a close (and was then answered No by its button)
    QTimer timer;
    Answerer()
    {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || box->property("answered").toBool())
                return;
            box->setProperty("answered", true);
            questions.push_back(box->text().toStdString());
            const size_t n = questions.size() - 1;
            unchangedWhenAsked = unchangedWhenAsked && fileUnchanged(n);
            const QMessageBox::StandardButton answer = n < answers.size() ? answers[n] : QMessageBox::No;
            if (answer == QMessageBox::NoButton || answer == QMessageBox::Close) {
                // Esc as the keyboard hands it to the question's window, or the close its title bar asks for.
                if (answer == QMessageBox::NoButton)
                    QTest::keyClick(box->windowHandle(), Qt::Key_Escape);
                else
                    box->close();
                if (QTest::qWaitFor([box] { return !box->isVisible(); }, 5000))
                    return;
                leftOpen = true;
            }
            QAbstractButton* button = box->button(box->button(answer) ? answer : QMessageBox::No);
            QTest::mouseClick(box->windowHandle(), Qt::LeftButton, {},
                              button->mapTo(box, button->rect().center()));
        });
        timer.start();
    }
};
} // namespace

// A second conversion into a folder with the first one's files, under each write mode chosen in its list:
// the earlier files replaced, kept byte for byte and told as skipped, or asked about file by file before
// anything of that file is written.
TEST(MainDialog, WriteModesDecideAboutEarlierFiles)
{
    if (!HaveData())
        KVL_SKIP_MISSING_SETUP() << "real recordings missing: " << kData;
    using B = QMessageBox;
    const std::vector<std::string> raws = {"20230919-114418.ubx", "ubx_20080526.ubx"};
    struct Case {
        const char* mode;
        std::vector<B::StandardButton> answers;
        size_t questions;
        std::vector<bool> replaced; // by raw file
    } cases[] = {
        {"Overwrite all", {}, 0, {true, true}},
        {"Never overwrite", {}, 0, {false, false}},
        {"Ask before overwriting", {B::Yes, B::No}, 2, {true, false}},
        {"Ask before overwriting", {B::YesToAll}, 1, {true, true}},
        {"Ask before overwriting", {B::NoToAll}, 1, {false, false}},
        // Esc, then a close: each No for that file only.
        {"Ask before overwriting", {B::NoButton, B::Close}, 2, {false, false}},
    };
    TempDir in, first;
    for (const std::string& raw : raws)
        fs::copy_file(kData + "/ubx/" + raw, in / raw);
    auto settings = [&](Program& p, const std::string& out) {
        p.Settings("[Settings]\nFileType=3\n[SYSTEM]\nInputDIR=" + in.path() + "\nOutputDIR=" + out +
                   "\nOtherSet40=1 0\n");
    };
    {
        Program p;
        settings(p, first.path());
        auto d = p.Open();
        ASSERT_EQ(Get<QComboBox>(*d, 1005)->currentText().toStdString(), "Overwrite all");
        Click(*d, 1007);
        Click(*d, 1);
        ASSERT_TRUE(WaitForRun(*d));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.answers.size()));
        Program p;
        TempDir out;
        // The earlier files, marked so that a replacement shows.
        std::vector<std::map<std::string, std::string>> earlier;
        for (const std::string& raw : raws) {
            earlier.push_back(OutputsOf(first.path(), raw));
            ASSERT_FALSE(earlier.back().empty()) << raw;
            for (auto& [name, text] : earlier.back()) {
                text += "earlier\n";
                testtools::WriteText(out / name, text);
            }
        }
        settings(p, out.path());
        auto d = p.Open();
        ASSERT_EQ(PickRow(*d, 1005, c.mode), "");
        Answerer answerer;
        answerer.answers = c.answers;
        answerer.fileUnchanged = [&](size_t k) { return OutputsOf(out.path(), raws[k]) == earlier[k]; };
        Click(*d, 1007);
        Click(*d, 1);
        ASSERT_TRUE(WaitForRun(*d));

        ASSERT_EQ(answerer.questions.size(), c.questions);
        EXPECT_TRUE(answerer.unchangedWhenAsked);
        EXPECT_FALSE(answerer.leftOpen) << "Esc or a close left the question open";
        for (size_t k = 0; k < c.questions; ++k)
            EXPECT_EQ(answerer.questions[k].rfind(kvlapp::UpperName(raws[k]) + ": ", 0), 0u)
                << answerer.questions[k];
        std::string hint;
        for (const std::string& line : Notes(*d))
            hint += line + "\n";
        for (size_t k = 0; k < raws.size(); ++k) {
            const auto now = OutputsOf(out.path(), raws[k]);
            ASSERT_EQ(now.size(), earlier[k].size()) << raws[k];
            const std::string told = kvlapp::UpperName(raws[k]) + " skipped";
            if (c.replaced[k]) {
                for (const auto& [name, text] : now)
                    EXPECT_EQ(text.find("earlier\n"), std::string::npos) << name;
                EXPECT_EQ(hint.find(told), std::string::npos) << hint;
                continue;
            }
            EXPECT_TRUE(now == earlier[k]) << raws[k]; // byte for byte
            EXPECT_NE(hint.find(told), std::string::npos) << hint;
            for (const auto& [name, text] : now)
                EXPECT_NE(hint.find(name), std::string::npos) << hint;
        }
        // The mode is kept for the next start.
        d->close();
        d.reset();
        auto again = p.Open();
        EXPECT_EQ(Get<QComboBox>(*again, 1005)->currentText().toStdString(), c.mode);
    }
}

// The folder pickers that the folder buttons open are titled in the language chosen, the built-in texts being
// Chinese: the input folder's says it is the input folder, the output folder's that it is the target.
TEST(MainDialog, TheFolderPickerIsTitledInTheChosenLanguage)
{
    Program p(true);
    auto d = p.Open();
    struct Case {
        const char* language;
        int button;
        const char* title;
    } cases[] = {
        {"English", 1000, "Choose the input folder"},
        {"Chinese", 1000, "选择输入目录"},
        {"Chinese", 1001, "选择目标目录"},
        {"English", 1001, "Choose the target folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + std::to_string(c.button));
        ASSERT_EQ(PickRow(*d, 1035, c.language), "");
        std::string title;
        std::vector<std::string> labels;
        QTimer::singleShot(0, [&] {
            QWidget* picker = nullptr;
            if (!QTest::qWaitFor([&] {
                    picker = QApplication::activeModalWidget();
                    return picker && picker != d.get() && picker->isVisible();
                }))
                return;
            title = picker->windowTitle().toStdString();
            for (QLabel* label : picker->findChildren<QLabel*>())
                labels.push_back(label->text().toStdString());
            QTest::keyClick(picker->windowHandle(), Qt::Key_Escape);
        });
        const std::string before = Get<QLineEdit>(*d, c.button + 2)->text().toStdString();
        Click(*d, c.button);
        EXPECT_EQ(title, c.title);
        // The line under the title bar says it too.
        EXPECT_EQ(std::count(labels.begin(), labels.end(), c.title), 1);
        EXPECT_EQ(Get<QLineEdit>(*d, c.button + 2)->text().toStdString(), before); // Esc chose nothing
    }
}

// The language list stays after a restart in the language chosen, as long as more than one language is
// there (the built-in texts count as one, with or without a file of theirs).
TEST(MainDialog, TheLanguageListStaysAcrossRestarts)
{
    Program p(true);
    for (const char* language : {"English", "Chinese", "English"}) {
        SCOPED_TRACE(language);
        auto d = p.Open();
        auto* combo = Get<QComboBox>(*d, 1035);
        ASSERT_TRUE(combo->isVisibleTo(d.get()));
        EXPECT_EQ(combo->count(), 2);
        ASSERT_EQ(PickRow(*d, 1035, language), "");
        EXPECT_EQ(Text(*d, 1), language == std::string("English") ? "Convert" : "转换");
        QTest::keyClick(d.get(), Qt::Key_Escape); // saves and ends the dialog
        ASSERT_FALSE(d->isVisible());
    }
    auto d = p.Open();
    EXPECT_TRUE(d->Control(1035)->isVisibleTo(d.get()));
    EXPECT_EQ(Get<QComboBox>(*d, 1035)->currentText().toStdString(), "English");
}

// A batch where one file converts, one is refused (the RINEX 2 names of another raw file of that station
// and day are taken) and one is of no known format (a RINEX file listed under "*.*"): a line for each, the
// failures in the command line's words, and the run's count.
TEST(MainDialog, EachFileOfARunEndsWithALineAndTheRunWithItsCount)
{
    if (!HaveData())
        KVL_SKIP_MISSING_SETUP() << "real recordings missing: " << kData;
    Program p;
    TempDir in, out;
    for (const char* name : {"base1.ubx", "base2.ubx"})
        fs::copy_file(kData + "/ubx/20230919-114418.ubx", in / name);
    fs::copy_file(kData + "/ubx/20230919-114418.ref.obs", in / "old.23O");
    p.Settings("[Settings]\nFileType=3\n[SYSTEM]\nInputDIR=" + in.path() + "\nOutputDIR=" + out.path() +
               "\nOtherSet40=1 0\n");
    auto d = p.Open();
    ASSERT_EQ(Entries(*d, 1006), (std::vector<std::string>{"BASE1.UBX", "BASE2.UBX", "OLD.23O"}));
    ASSERT_EQ(PickRow(*d, 1033, "Rinex 2.11"), "");
    for (const char* name : {"BASE1.UBX", "BASE2.UBX", "OLD.23O"})
        SelectEntry(*d, name);
    Click(*d, 1);
    ASSERT_TRUE(WaitForRun(*d));

    const auto written = OutputsOf(out.path(), "base1.ubx");
    ASSERT_FALSE(written.empty());
    std::string names;
    for (const auto& [name, text] : written)
        names += (names.empty() ? "" : ", ") + name;
    const auto notes = Notes(*d);
    ASSERT_EQ(notes.size(), 4u);
    // The files of one raw file are named in the order they were put in place: compare them as a set.
    ASSERT_EQ(notes[0].rfind("BASE1.UBX converted: ", 0), 0u) << notes[0];
    std::vector<std::string> told;
    std::istringstream list(notes[0].substr(std::string("BASE1.UBX converted: ").size()));
    for (std::string name; std::getline(list >> std::ws, name, ',');)
        told.push_back(name);
    std::sort(told.begin(), told.end());
    std::vector<std::string> expected;
    for (const auto& [name, text] : written)
        expected.push_back(name);
    EXPECT_EQ(told, expected);
    EXPECT_EQ(fs::path(expected.front()).stem().string().substr(0, 4), "base"); // RINEX 2 names
    // The command line's words for the refusal, which names the file taken and the raw file it holds.
    const std::string refused =
        "BASE2.UBX failed: " + kvlapp::ResultText(readraw::kResultOtherRawFile) + ": ";
    ASSERT_EQ(notes[1].rfind(refused, 0), 0u) << notes[1];
    EXPECT_NE(notes[1].find("was written from base1.ubx"), std::string::npos) << notes[1];
    EXPECT_TRUE(OutputsOf(out.path(), "base2.ubx").empty());
    // The command line says the same about the RINEX file, after its path.
    const auto cli = testtools::Run(kBin + "/KvltoRinex", {in / "old.23O"}, in.path());
    ASSERT_NE(cli.exitCode, 0);
    const std::string cliPrefix = "Error: " + (in / "old.23O") + ": ";
    ASSERT_EQ(cli.err.rfind(cliPrefix, 0), 0u) << cli.err;
    EXPECT_EQ(notes[2],
              "OLD.23O failed: " + cli.err.substr(cliPrefix.size(), cli.err.find('\n') - cliPrefix.size()));
    EXPECT_EQ(notes[3], "Converted: 1, skipped: 0, failed: 2");
}

// Files listed, then changed before the run: each fails with its reason in the chosen language, as the run's
// count does.
TEST(MainDialog, TheReasonsOfFailedFilesAreInTheChosenLanguage)
{
    if (!HaveData())
        KVL_SKIP_MISSING_SETUP() << "real recordings missing: " << kData;
    struct Case {
        const char* language;
        const char* unknown; // replaced by text
        const char* empty;   // emptied
        const char* missing; // deleted
        const char* count;
    } cases[] = {
        {"English", "A.UBX failed: no known raw data format in the file", "B.UBX failed: the file is empty",
         "C.UBX failed: the file is missing, not a regular file, or cannot be read",
         "Converted: 0, skipped: 0, failed: 3"},
        {"Chinese", "A.UBX 转换失败：文件中没有已知的原始数据格式", "B.UBX 转换失败：文件为空",
         "C.UBX 转换失败：文件不存在、不是普通文件或无法读取", "已转换 0 个，跳过 0 个，失败 3 个"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        Program p;
        TempDir in, out;
        for (const char* name : {"a.ubx", "b.ubx", "c.ubx"})
            fs::copy_file(kData + "/ubx/20230919-114418.ubx", in / name);
        p.Settings(std::string("[Settings]\nFileType=3\n[SYSTEM]\nUseLang=") + c.language +
                   "\nInputDIR=" + in.path() + "\nOutputDIR=" + out.path() + "\nOtherSet40=1 0\n");
        auto d = p.Open();
        ASSERT_EQ(Entries(*d, 1006), (std::vector<std::string>{"A.UBX", "B.UBX", "C.UBX"}));
        for (const char* name : {"A.UBX", "B.UBX", "C.UBX"})
            SelectEntry(*d, name);
        ASSERT_TRUE(testtools::WriteText(in / "a.ubx", std::string(20000, 'n')));
        ASSERT_TRUE(testtools::WriteText(in / "b.ubx", ""));
        fs::remove(in / "c.ubx");
        Click(*d, 1);
        ASSERT_TRUE(WaitForRun(*d));
        EXPECT_EQ(Notes(*d), (std::vector<std::string>{c.unknown, c.empty, c.missing, c.count}));
        EXPECT_TRUE(fs::is_empty(out.path()));
    }
}

// A file named with an escape sequence and a line break is read by its own name, and its note shows the name
// escaped, on one line.
TEST(MainDialog, NotesShowNamesEscapedOnOneLine)
{
    if (!HaveData())
        KVL_SKIP_MISSING_SETUP() << "real recordings missing: " << kData;
    Program p;
    TempDir in, out;
    const std::string name = "a\x1b[31m\nb.ubx", entry = "A%1B[31M%0AB.UBX";
    fs::copy_file(kData + "/ubx/20230919-114418.ubx", in / name);
    p.Settings("[Settings]\nFileType=3\n[SYSTEM]\nUseLang=English\nInputDIR=" + in.path() +
               "\nOutputDIR=" + out.path() + "\nOtherSet40=1 0\n");
    auto d = p.Open();
    ASSERT_EQ(Entries(*d, 1006), (std::vector<std::string>{entry}));
    SelectEntry(*d, entry);
    ASSERT_TRUE(testtools::WriteText(in / name, std::string(20000, 'n')));
    Click(*d, 1);
    ASSERT_TRUE(WaitForRun(*d));
    EXPECT_EQ(Notes(*d), (std::vector<std::string>{"A%1B[31M%0AB.UBX failed: no known raw data format in the file",
                                                   "Converted: 0, skipped: 0, failed: 1"}));
}

namespace {
// The texts a grid shows in a column, row by row.
std::vector<std::string> GridColumn(const SuperGrid::CSuperGridCtrl& grid, int column)
{
    std::vector<std::string> texts;
    for (int row = 0; row < grid.model()->rowCount(); ++row)
        texts.push_back(grid.model()->index(row, column).data().toString().toStdString());
    return texts;
}
} // namespace

// Names that hold marks of substitution (%1, %2), ESC, a line break or bytes that are no UTF-8, in both
// languages: the file list, the header and week dialogs, the progress bar, the overwrite question and the
// notes show each name as the notes do, one row or line each, with the counts that belong to it; every file
// of them converts as on the command line.
TEST(MainDialog, NamesOfAnyBytesAreShownOnOneLineAndConvertAsOnTheCommandLine)
{
    if (!HaveData())
        KVL_SKIP_MISSING_SETUP() << "real recordings missing: " << kData;
    struct Name {
        std::string raw, shown, escaped, recording; // shown: in the list's upper case
    } const names[] = {
        // In the list's order.
        {"\xff\xfe.ubx", "%FF%FE.UBX", "%FF%FE.ubx", "ubx/pygpsdata-RXMRAWX.log"},
        {"a%1b%2.rtcm", "A%251B%252.RTCM", "a%251b%252.rtcm", "rtcm3/20190529hiroshima.rtcm"},
        {"ctl\x1b[31mred%1.rtcm", "CTL%1B[31MRED%251.RTCM", "ctl%1B[31mred%251.rtcm",
         "rtcm3/pygpsdata-NTRIP-USCL00CHL0.log"},
        {"line\nbreak.ubx", "LINE%0ABREAK.UBX", "line%0Abreak.ubx", "ubx/ublox-neo-m8t.log"},
    };
    const size_t n = std::size(names);
    // What the command line writes for each file, in a folder of its own.
    TempDir in, cli;
    std::vector<std::string> cliFolders;
    for (const Name& name : names) {
        fs::copy_file(kData + "/" + name.recording, in / name.raw);
        cliFolders.push_back(cli / std::to_string(cliFolders.size()));
        fs::create_directory(cliFolders.back());
        const std::string raw = cliFolders.back() + "/" + name.raw;
        fs::copy_file(in / name.raw, raw);
        const auto r = testtools::Run(kBin + "/KvltoRinex", {raw}, cliFolders.back());
        ASSERT_EQ(r.exitCode, 0) << name.shown << ": " << r.err;
        fs::remove(raw);
    }
    struct Language {
        const char* name;
        std::string selected, question, questionOfOne, converted, count;
    } const languages[] = {
        {"English", "Selected 4 file(s)",
         ": # of its RINEX files exist in the output folder. Overwrite them?",
         ": one of its RINEX files exists in the output folder. Overwrite it?",
         " converted: ", "Converted: 4, skipped: 0, failed: 0"},
        {"Chinese", "选择文件 4 个", "：输出文件夹中已有它的#个RINEX文件，是否覆盖？",
         "：输出文件夹中已有它的1个RINEX文件，是否覆盖？", " 已转换：", "已转换 4 个，跳过 0 个，失败 0 个"},
    };
    for (const Language& language : languages) {
        SCOPED_TRACE(language.name);
        Program p;
        TempDir out;
        // The command line's files are in the output folder: each file is asked about, with their count.
        std::vector<size_t> earlier;
        for (const std::string& folder : cliFolders) {
            earlier.push_back(0);
            for (const auto& e : fs::directory_iterator(folder))
                if (e.path().filename().string()[0] != '.') {
                    testtools::WriteText(out / e.path().filename().string(),
                                         testtools::ReadText(e.path().string()) + "earlier\n");
                    ++earlier.back();
                }
        }
        ASSERT_EQ(std::count(earlier.begin(), earlier.end(), 0), 0);
        p.Settings(std::string("[Settings]\nFileType=3\n[Rinex]\nOBS_TYPE=15\nRinexType=5\nRinex3Format=0\n"
                               "[SYSTEM]\nUseLang=") +
                   language.name + "\nInputDIR=" + in.path() + "\nOutputDIR=" + out.path() +
                   "\nOtherSet40=1 0 2\n");
        auto d = p.Open();
        auto* list = Get<QListWidget>(*d, 1006);
        std::vector<std::string> shown;
        for (const Name& name : names)
            shown.push_back(name.shown);
        ASSERT_EQ(Entries(*d, 1006), shown);
        for (int row = 0; row < list->count(); ++row)
            EXPECT_LT(list->visualItemRect(list->item(row)).height(), 2 * list->fontMetrics().lineSpacing())
                << shown[row];
        Click(*d, 1007);
        EXPECT_EQ(list->selectedItems().size(), qsizetype(n));
        EXPECT_EQ(Text(*d, 1009), language.selected);

        // The dialogs and questions, as they come: the header dialog is cancelled, the week dialog taken as
        // it is, every question answered Yes.
        std::vector<std::string> headerNames, headerPaths, weekNames, questions;
        QTimer modals;
        modals.setInterval(20);
        QObject::connect(&modals, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible() || modal->property("answered").toBool())
                return;
            modal->setProperty("answered", true);
            if (auto* header = dynamic_cast<kvlapp::CEditInfo*>(modal)) {
                headerNames = GridColumn(header->Grid(), 0);
                headerPaths = GridColumn(header->Grid(), 8);
                ClickButton(*header, false);
            } else if (auto* week = dynamic_cast<kvlapp::CEditInfoRtcm*>(modal)) {
                weekNames = GridColumn(week->Grid(), 0);
                ClickButton(*week, true);
            } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                questions.push_back(box->text().toStdString());
                QAbstractButton* yes = box->button(QMessageBox::Yes);
                QTest::mouseClick(box->windowHandle(), Qt::LeftButton, {},
                                  yes->mapTo(box, yes->rect().center()));
            }
        });
        modals.start();
        std::set<std::string> bar;
        d->Progress()->SetObserver([&](int, const QString& text) { bar.insert(text.toStdString()); });
        Click(*d, 3);
        Click(*d, 1);
        ASSERT_TRUE(WaitForRun(*d));

        std::vector<std::string> files, paths, rtcm, asked;
        for (size_t k = 0; k < n; ++k) {
            const std::string& raw = names[k].raw;
            files.push_back(names[k].escaped);
            paths.push_back(in / names[k].escaped);
            if (raw.find(".rtcm") != std::string::npos)
                rtcm.push_back(names[k].shown);
            std::string question =
                names[k].shown + (earlier[k] == 1 ? language.questionOfOne : language.question);
            if (earlier[k] != 1)
                question.replace(question.find('#'), 1, std::to_string(earlier[k]));
            asked.push_back(question);
            EXPECT_EQ(bar.count(names[k].shown), 1u) << names[k].shown;
        }
        EXPECT_EQ(headerNames, files);
        EXPECT_EQ(headerPaths, paths);
        EXPECT_EQ(weekNames, rtcm);
        EXPECT_EQ(questions, asked);
        for (const std::string& text : bar)
            EXPECT_TRUE(std::none_of(text.begin(), text.end(), [](char c) { return c >= 0 && c < 0x20; }))
                << text;
        const auto notes = Notes(*d);
        ASSERT_EQ(notes.size(), n + 1);
        for (size_t k = 0; k < n; ++k)
            EXPECT_EQ(notes[k].rfind(names[k].shown + language.converted, 0), 0u) << notes[k];
        EXPECT_EQ(notes[n], language.count);
        // Every file replaced by what the command line writes.
        std::map<std::string, std::string> fromCli;
        for (const std::string& folder : cliFolders)
            fromCli.merge(RinexOf(folder));
        EXPECT_TRUE(RinexOf(out.path()) == fromCli);
    }
}

namespace {
// Whether the whole line of block k of the notes is in view.
bool NoteInView(QTextEdit& notes, int k)
{
    QTextCursor cursor(notes.document()->findBlockByNumber(k));
    const QRect first = notes.cursorRect(cursor);
    cursor.movePosition(QTextCursor::EndOfBlock);
    const QRect last = notes.cursorRect(cursor);
    return first.top() >= 0 && last.bottom() <= notes.viewport()->height();
}

// Clicks the arrow at the end of a scroll bar.
void ClickScrollArrow(QScrollBar& bar, bool down)
{
    QStyleOptionSlider option;
    option.initFrom(&bar);
    option.subControls = QStyle::SC_All;
    option.orientation = bar.orientation();
    option.minimum = bar.minimum();
    option.maximum = bar.maximum();
    option.sliderPosition = option.sliderValue = bar.value();
    option.singleStep = bar.singleStep();
    option.pageStep = bar.pageStep();
    const QRect arrow =
        bar.style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                    down ? QStyle::SC_ScrollBarAddLine : QStyle::SC_ScrollBarSubLine, &bar);
    QTest::mouseClick(&bar, Qt::LeftButton, {}, arrow.center());
}
} // namespace

// Twelve files kept by the write mode: twelve notes and the count, each read in full by scrolling the notes,
// while the file list keeps its rows; after the run Convert waits for a selection, and the notes stay until
// the next run starts.
TEST(MainDialog, TheNotesOfManyFilesScrollUnderAUsableList)
{
    Program p(true);
    TempDir in;
    std::vector<std::string> raws, shown;
    for (int k = 1; k <= 12; ++k) {
        raws.push_back("kept" + std::to_string(100 + k).substr(1) + "_with_a_long_name.kvl");
        testtools::WriteText(in / raws.back(), "x");
        shown.push_back(kvlapp::UpperName(raws.back()));
    }
    p.Settings("[SYSTEM]\nInputDIR=" + in.path() + "\nOutputDIR=" + in.path() + "\nOtherSet40=1 0\n");
    auto d = p.Open();
    Click(*d, 1007);
    Click(*d, 1);
    ASSERT_TRUE(WaitForRun(*d));

    const auto notes = Notes(*d);
    ASSERT_EQ(notes.size(), 13u);
    for (size_t k = 0; k < shown.size(); ++k)
        EXPECT_EQ(notes[k], shown[k] + " skipped, its RINEX files exist and were kept: " + raws[k] + ".O, " +
                                raws[k] + ".N");
    EXPECT_EQ(notes[12], "Converted: 0, skipped: 12, failed: 0");
    // The file list shows at least eight of its rows.
    auto* files = Get<QListWidget>(*d, 1006);
    EXPECT_GE(files->viewport()->height(), 8 * files->sizeHintForRow(0));
    // Down from the top by the scroll bar's arrow: every line comes into view whole.
    auto* view = Get<QTextEdit>(*d, 1041);
    QScrollBar* bar = view->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    while (bar->value() > bar->minimum())
        ClickScrollArrow(*bar, false);
    std::set<int> seen;
    for (int clicks = 0; clicks < 200; ++clicks) {
        for (int k = 0; k < view->document()->blockCount(); ++k)
            if (NoteInView(*view, k) && !view->document()->findBlockByNumber(k).text().isEmpty())
                seen.insert(k);
        if (bar->value() == bar->maximum())
            break;
        ClickScrollArrow(*bar, true);
    }
    EXPECT_EQ(seen.size(), 13u);

    // Nothing selected: Convert is disabled and the count says so; neither a click nor Enter starts a run.
    EXPECT_EQ(Text(*d, 1009), "Selected 0 file(s)");
    EXPECT_FALSE(Get<QPushButton>(*d, 1)->isEnabled());
    testtools::WriteText(p.dir / "calls.log", "");
    Click(*d, 1);
    QTest::keyClick(d.get(), Qt::Key_Return);
    EXPECT_FALSE(d->Busy());
    EXPECT_EQ(p.Calls(), "");
    EXPECT_EQ(Notes(*d), notes);
    // A selection enables it; the next run replaces the notes.
    SelectEntry(*d, shown[0]);
    EXPECT_EQ(Text(*d, 1009), "Selected 1 file(s)");
    EXPECT_EQ(Notes(*d), notes);
    ASSERT_TRUE(Get<QPushButton>(*d, 1)->isEnabled());
    Click(*d, 1);
    ASSERT_TRUE(WaitForRun(*d));
    EXPECT_EQ(Notes(*d), (std::vector<std::string>{notes[0], "Converted: 0, skipped: 1, failed: 0"}));
}

// The GPS weeks of the first epochs of the mixed observation files written from raw (-1 for one without an
// epoch).
std::vector<int> FirstEpochWeeks(const std::string& folder, const std::string& raw)
{
    std::vector<int> weeks;
    for (const auto& [name, text] : OutputsOf(folder, raw)) {
        if (name.find("MO.rnx") == std::string::npos)
            continue;
        const size_t epoch = text.find("\n> ");
        int y = 0, m = 0, day = 0;
        const bool dated = epoch != std::string::npos &&
                           std::sscanf(text.c_str() + epoch + 3, "%d %d %d", &y, &m, &day) == 3;
        weeks.push_back(dated ? kvlapp::GpsWeekOfDate(y, m, day) : -1);
    }
    return weeks;
}

// An RTCM 3 recording in `in` whose week is that of the local time, chosen three weeks ago, to be converted
// into `out`; returns today's week.
int ChosenWeeksAgo(Program& p, const TempDir& in, const TempDir& out)
{
    fs::copy_file(kData + "/rtcm3/20190529hiroshima.rtcm", in / "hiroshima.rtcm");
    const QDate today = QDateTime::currentDateTimeUtc().date();
    const int week = kvlapp::GpsWeekOfDate(today.year(), today.month(), today.day());
    RtcmWeekInfo chosen{};
    chosen.localDate = 1;
    chosen.week = week - 3;
    EXPECT_EQ(p.reader->WriteHeadInfoRTCM((in / "hiroshima.rtcm").c_str(), &chosen), 1);
    p.Settings("[Settings]\nFileType=3\n[Rinex]\nRinexType=5\n[SYSTEM]\nInputDIR=" + in.path() +
               "\nOutputDIR=" + out.path() + "\nOtherSet40=1 0\n");
    return week;
}

// A file whose week is that of the local time, chosen weeks ago: the week dialog before the conversion shows
// that type with today's week, and even when it is cancelled the conversion dates the epochs in today's
// week, not in the one of the day the type was chosen; in the week before where today's would put them
// after the moment of conversion (the recording's first epoch is a Wednesday, 03:38:15.991 GPS time).
TEST(MainDialog, TheWeekOfTheLocalTimeIsTheConversionsOwnDays)
{
    if (!HaveData())
        KVL_SKIP_MISSING_SETUP() << "real recordings missing: " << kData;
    Program p;
    TempDir in, out;
    const int week = ChosenWeeksAgo(p, in, out);
    auto d = p.Open();
    std::vector<std::string> row;
    QTimer cancel;
    cancel.setInterval(20);
    QObject::connect(&cancel, &QTimer::timeout, [&] {
        auto* dialog = dynamic_cast<kvlapp::CEditInfoRtcm*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || !row.empty())
            return;
        const SuperGrid::CItemInfo& info = *dialog->Grid().GetRootAt(0)->info;
        row = {info.GetItemText(), info.GetSubItem(0), info.GetSubItem(1)};
        ClickButton(*dialog, false);
    });
    cancel.start();
    SelectEntry(*d, "HIROSHIMA.RTCM");
    Click(*d, 1);
    ASSERT_TRUE(WaitForRun(*d));
    EXPECT_EQ(row,
              (std::vector<std::string>{"HIROSHIMA.RTCM", "Week of the local time", std::to_string(week)}));
    const auto notes = Notes(*d);
    ASSERT_EQ(notes.size(), 2u);
    ASSERT_EQ(notes[0].rfind("HIROSHIMA.RTCM converted: ", 0), 0u) << notes[0];
    constexpr qint64 kGpsEpochUnix = 315964800, kLeapSeconds = 18, kFirstEpochSeconds = 3 * 86400 + 13096;
    const qint64 gpsNow = QDateTime::currentSecsSinceEpoch() - kGpsEpochUnix + kLeapSeconds;
    const int dataWeek = gpsNow % 604800 >= kFirstEpochSeconds ? week : week - 1;
    EXPECT_EQ(FirstEpochWeeks(out.path(), "hiroshima.rtcm"), std::vector<int>{dataWeek});
}

// Today's week that cannot be stored beside the recording (something else stands at the name of the file
// that holds it) does not let the run start: the conversion would date the epochs by the week stored weeks
// ago. The user is told which file, in the chosen language, and nothing is converted.
TEST(MainDialog, ARunWhoseWeekOfTheLocalTimeCannotBeStoredDoesNotStart)
{
    if (!HaveData())
        KVL_SKIP_MISSING_SETUP() << "real recordings missing: " << kData;
    Program p;
    TempDir in, out;
    ChosenWeeksAgo(p, in, out);
    auto d = p.Open();
    bool weekShown = false;
    QString warning;
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal); box && box->isVisible()) {
            warning = box->text();
            QTest::keyClick(box, Qt::Key_Return);
            return;
        }
        auto* dialog = dynamic_cast<kvlapp::CEditInfoRtcm*>(modal);
        if (!dialog || !dialog->isVisible() || weekShown)
            return;
        weekShown = true;
        // The week's file is replaced by a folder that holds a file: no write takes its name.
        const std::string sidecar = in / "hiroshima.rtcm.kvlhdr";
        fs::remove(sidecar);
        fs::create_directory(sidecar);
        std::ofstream(sidecar + "/x") << "x";
        ClickButton(*dialog, false);
    });
    answer.start();
    SelectEntry(*d, "HIROSHIMA.RTCM");
    Click(*d, 1);
    for (int i = 0; i < 500 && warning.isEmpty(); ++i)
        QTest::qWait(10);
    answer.stop();
    EXPECT_TRUE(weekShown);
    EXPECT_EQ(warning.toStdString(), "Today's week could not be stored for HIROSHIMA.RTCM; nothing was converted.");
    QTest::qWait(100);
    EXPECT_TRUE(Notes(*d).empty());
    EXPECT_TRUE(fs::is_empty(out.path()));
}

// Weeks given for three copies of an RTCM 3 recording: one far ahead and the week after today's kept beside
// their files from before (the week dialog refuses them when typed), today's typed in the week dialog before
// the run. A week still to come cannot be the data's: the week dialog marks the rows of those files as the
// conversion will refuse them, and each is refused for its file alone, with the command line's reason (said
// wholly in the chosen language) and nothing written from it, while the file of today's week converts.
// Today's week is derived from the day (the run with the clock pinned keeps it from turning meanwhile).
TEST(MainDialog, AWeekTypedInAfterTodaysIsRefusedForItsFileAlone)
{
    if (!HaveData())
        KVL_SKIP_MISSING_SETUP() << "real recordings missing: " << kData;
    struct Case {
        const char* language;
        const char* refused; // %1 the file, %2 the week, %3 today's week
        const char* marked;  // %1 the week, %2 today's week
        const char* converted;
        const char* count;
    } cases[] = {
        {"English",
         "%1 failed: an argument was refused: the week given for the file (%2) is after this week (%3) and "
         "cannot be the data's; nothing was converted",
         "refused: the week given for the file (%1) is after this week (%2) and cannot be the data's",
         "C.RTCM converted: ", "Converted: 1, skipped: 0, failed: 2"},
        {"Chinese",
         "%1 转换失败：参数被拒绝: 为文件给定的星期数（%2）晚于本周（%3），不可能是数据的星期数；未转换任何文件",
         "被拒绝：为文件给定的星期数（%1）晚于本周（%2），不可能是数据的星期数",
         "C.RTCM 已转换：", "已转换 1 个，跳过 0 个，失败 2 个"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        Program p;
        TempDir in, out;
        for (const char* name : {"a.rtcm", "b.rtcm", "c.rtcm"})
            fs::copy_file(kData + "/rtcm3/20190529hiroshima.rtcm", in / name);
        p.Settings(std::string("[Settings]\nFileType=3\n[Rinex]\nRinexType=5\n[SYSTEM]\nUseLang=") +
                   c.language + "\nInputDIR=" + in.path() + "\nOutputDIR=" + out.path() +
                   "\nOtherSet40=1 0\n");
        const QDate day = QDateTime::currentDateTimeUtc().date();
        const int today = kvlapp::GpsWeekOfDate(day.year(), day.month(), day.day());
        const int typed[] = {99999, today + 1, today};
        for (int k = 0; k < 2; ++k) {
            const std::string raw = in / (k == 0 ? "a.rtcm" : "b.rtcm");
            DataFormatInfo* format = nullptr;
            RtcmWeekInfo* found = nullptr;
            ASSERT_EQ(p.reader->GetDataVer(raw.c_str(), &format, &found, 0), 1);
            RtcmWeekInfo given = *found;
            given.mode = 0;
            given.localDate = 0;
            given.week = typed[k];
            ASSERT_EQ(p.reader->WriteHeadInfoRTCM(raw.c_str(), &given), 1);
        }
        auto d = p.Open();
        bool driven = false;
        QString failed;
        std::vector<std::string> types, marks;
        QTimer driver;
        driver.setInterval(20);
        QObject::connect(&driver, &QTimer::timeout, [&] {
            auto* dialog = dynamic_cast<kvlapp::CEditInfoRtcm*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible() || driven)
                return;
            driven = true;
            kvlapp::CEditInfoRtcmCtrl& grid = dialog->Grid();
            types = GridColumn(grid, 1);
            marks = GridColumn(grid, 3);
            const QString typedIn = QString::fromStdString(grid.names[kvlapp::CEditInfoRtcmCtrl::kTyped]);
            gridpath::Run(grid, 2,
                          "click 1; pick " + typedIn + "; click 2; key Ctrl+A; type " +
                              QString::number(typed[2]) + "; key Return",
                          &failed);
            ClickButton(*dialog, true);
        });
        driver.start();
        Click(*d, 1007);
        Click(*d, 1);
        ASSERT_TRUE(WaitForRun(*d));
        driver.stop();
        ASSERT_TRUE(driven);
        ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
        const QDate after = QDateTime::currentDateTimeUtc().date();
        if (kvlapp::GpsWeekOfDate(after.year(), after.month(), after.day()) != today)
            GTEST_SKIP() << "the week turned during the run";

        // The rows of the weeks still to come show them as typed in, marked.
        const std::string typedIn = p.gybl.GetStringPart(11, 0);
        EXPECT_EQ(types[0], typedIn);
        EXPECT_EQ(types[1], typedIn);
        ASSERT_EQ(marks.size(), 3u);
        for (int k = 0; k < 2; ++k)
            EXPECT_EQ(marks[k], QString::fromUtf8(c.marked).arg(typed[k]).arg(today).toStdString());
        EXPECT_EQ(marks[2], "");
        const auto notes = Notes(*d);
        ASSERT_EQ(notes.size(), 4u);
        for (int k = 0; k < 2; ++k)
            EXPECT_EQ(notes[k], QString::fromUtf8(c.refused)
                                    .arg(k == 0 ? "A.RTCM" : "B.RTCM")
                                    .arg(typed[k])
                                    .arg(today)
                                    .toStdString());
        EXPECT_EQ(notes[2].rfind(c.converted, 0), 0u) << notes[2];
        EXPECT_EQ(notes[3], c.count);
        EXPECT_TRUE(OutputsOf(out.path(), "a.rtcm").empty());
        EXPECT_TRUE(OutputsOf(out.path(), "b.rtcm").empty());
        // The file of today's week is dated in it.
        EXPECT_EQ(FirstEpochWeeks(out.path(), "c.rtcm"), std::vector<int>{today});
    }
}

// The worker's own memory running out in one file's conversion fails that file with the memory reason; the
// run goes on with the next file and ends: nothing is thrown past the worker thread, which would end the
// program.
TEST(MainDialog, AFailedAllocationOfTheWorkerFailsItsFileAndTheRunGoesOn)
{
    Program p(true);
    struct Sink : kvlapp::ConvertSink {
        std::vector<std::string> lines;
        bool ended = false;
        void SetRange(int, int) override {}
        void SetStep(int) override {}
        void SetText(const std::string&) override {}
        void SetPos(int) override {}
        void StepIt() override {}
        void Converting(const std::string& shown) override
        {
            if (shown == "A.UBX")
                throw std::bad_alloc();
        }
        void FileDone(const std::string& shown, Outcome outcome, const std::string& detail) override
        {
            lines.push_back(shown + (outcome == Outcome::kFailed ? " failed: " : " done: ") + detail);
        }
        void Done() override { ended = true; }
    } sink;
    kvlapp::ConvertJob job;
    job.inputFolder = job.outputFolder = p.dir.path();
    for (const char* name : {"A.UBX", "B.UBX"}) {
        testtools::WriteText(p.dir / name, "raw");
        job.files.push_back({name, name});
    }
    EXPECT_NO_THROW(kvlapp::ConvertProc(*p.reader, job, sink));
    ASSERT_EQ(sink.lines.size(), 2u);
    EXPECT_EQ(sink.lines[0], "A.UBX failed: " + kvlapp::ResultText(readraw::kResultOutOfMemory));
    EXPECT_EQ(sink.lines[1].rfind("B.UBX ", 0), 0u) << sink.lines[1];
    EXPECT_TRUE(sink.ended);
}

// An RTCM 3 file of two stations' observations (a recording of station 0 with one of station 633 after it):
// its line says, in the chosen language, how many epochs of which station were left out and which station
// the observation file holds.
TEST(MainDialog, TheLineOfAFileOfTwoStationsSaysWhatWasLeftOut)
{
    if (!HaveData())
        KVL_SKIP_MISSING_SETUP() << "real recordings missing: " << kData;
    const std::pair<const char*, const char*> cases[] = {
        {"English",
         "; 24 epochs of station(s) 633 were left out: one observation file holds one station (0)"},
        {"Chinese", "; 测站 633 的 24 个历元未写入：一个观测文件只含一个测站（0）"},
    };
    for (const auto& [language, said] : cases) {
        SCOPED_TRACE(language);
        Program p;
        TempDir in, out;
        ASSERT_TRUE(testtools::WriteBytes(in / "site.rtcm", TwoStations()));
        p.Settings(std::string("[Settings]\nFileType=3\n[Rinex]\nRinexType=5\n[SYSTEM]\nUseLang=") +
                   language + "\nInputDIR=" + in.path() + "\nOutputDIR=" + out.path() + "\nOtherSet40=1 0\n");
        auto d = p.Open();
        // The week dialog that comes first keeps what it shows.
        QTimer accept;
        accept.setInterval(20);
        QObject::connect(&accept, &QTimer::timeout, [&] {
            auto* dialog = dynamic_cast<kvlapp::CEditInfoRtcm*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            ClickButton(*dialog, true);
        });
        accept.start();
        Click(*d, 1007);
        Click(*d, 1);
        ASSERT_TRUE(WaitForRun(*d));
        accept.stop();
        const auto notes = Notes(*d);
        ASSERT_EQ(notes.size(), 2u);
        const std::string line = notes[0];
        ASSERT_GE(line.size(), std::strlen(said));
        EXPECT_EQ(line.substr(line.size() - std::strlen(said)), said) << line;
    }
}

// Memory refused to the worker, exactly: the n-th of its last allocations, from before the set of a file of
// two RTCM 3 stations is put in place to the run's end. Whatever allocation is refused, the file's line says
// it converted when its new set is in place (with what was left out), and failed for want of memory when the
// folder holds nothing of it; the run ends with its count. Each run is a child of this test, under the
// preloaded fault library.
// Each entry takes every third of the run's last allocations, so that each meets both sides of the set's
// putting in place while the dialog runs in three entries rather than one long one.
class WorkerAllocations : public ::testing::TestWithParam<int> {};

TEST_P(WorkerAllocations, TheLineOfAFileIsTrueWhateverAllocationIsRefused)
{
    if (const char* result = std::getenv("KVL_DIALOG_CHILD")) {
        Program p;
        p.Settings(std::string("[Settings]\nFileType=3\n[Rinex]\nRinexType=5\n[SYSTEM]\nUseLang=English\n"
                               "InputDIR=") +
                   std::getenv("KVL_DIALOG_IN") + "\nOutputDIR=" + std::getenv("KVL_DIALOG_OUT") +
                   "\nOtherSet40=1 0\n");
        auto d = p.Open();
        QTimer accept;
        accept.setInterval(20);
        QObject::connect(&accept, &QTimer::timeout, [&] {
            auto* dialog = dynamic_cast<kvlapp::CEditInfoRtcm*>(QApplication::activeModalWidget());
            if (dialog && dialog->isVisible())
                ClickButton(*dialog, true);
        });
        accept.start();
        Click(*d, 1007);
        Click(*d, 1);
        std::string lines = WaitForRun(*d) ? "" : "the run did not end\n";
        for (const std::string& line : Notes(*d))
            lines += line + "\n";
        testtools::WriteText(result, lines);
        return;
    }
    if (!HaveData())
        KVL_SKIP_MISSING_SETUP() << "real recordings missing: " << kData;
    const auto bytes = TwoStations();
    const char* asan = std::getenv("ASAN_OPTIONS");
    const auto* self = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + self->test_suite_name() + "." + self->name();
    struct Run {
        std::string notes;
        std::map<std::string, std::string> files;
        long calls = 0;
    };
    auto run = [&](long n) {
        TempDir in, out, capture;
        EXPECT_TRUE(testtools::WriteBytes(in / "site.rtcm", bytes));
        testtools::Run(
            "/proc/self/exe",
            {filter},
            capture.path(), "", -1,
            {{"KVL_DIALOG_CHILD", capture / "notes"},
             {"KVL_DIALOG_IN", in.path()},
             {"KVL_DIALOG_OUT", out.path()},
             {"LD_PRELOAD", KVL_FAULT_SHIM},
             {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"},
             {"KVL_FAULT_CALL", "new-worker"},
             {"KVL_FAULT_AT", std::to_string(n)},
             {"KVL_FAULT_COUNT", capture / "count"}});
        const std::string count = testtools::ReadText(capture / "count");
        return Run{testtools::ReadText(capture / "notes"), RinexOf(out.path()),
                   count.empty() ? 0 : std::stol(count)};
    };
    const Run plain = run(0);
    const std::string converted = "SITE.RTCM converted: ", count = "\nConverted: 1, skipped: 0, failed: 0\n";
    const std::string leftOut = "24 epochs of station(s) 633 were left out: one observation file holds one "
                                "station (0)";
    ASSERT_EQ(plain.notes.rfind(converted, 0), 0u) << plain.notes;
    ASSERT_FALSE(plain.files.empty());
    ASSERT_GT(plain.calls, 100);
    // The run's last allocations, from well before the set is put in place on (about 20 before the end of a
    // run, whose count varies by a few, more on a busy machine).
    int inPlace = 0, failed = 0;
    std::string met = "of " + std::to_string(plain.calls) + " allocations, refused:";
    for (long n = plain.calls - 44 + GetParam(); n <= plain.calls; n += 3) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " of about " + std::to_string(plain.calls));
        const Run r = run(n);
        met += " " + std::to_string(n) + (r.files.empty() ? " failed" : r.calls >= n ? " in place" : " not met");
        if (r.files.empty()) {
            ++failed;
            EXPECT_EQ(r.notes.rfind("SITE.RTCM failed: memory could not be had", 0), 0u) << r.notes;
            EXPECT_NE(r.notes.find("\nConverted: 0, skipped: 0, failed: 1\n"), std::string::npos) << r.notes;
            continue;
        }
        inPlace += r.calls >= n;
        EXPECT_TRUE(r.files == plain.files);
        // The names written, or without them what was left out.
        EXPECT_TRUE(r.notes == plain.notes || r.notes == converted + leftOut + count) << r.notes;
    }
    // Both sides of the set's putting in place were met.
    EXPECT_GT(failed, 0) << met;
    EXPECT_GT(inPlace, 0) << met;
}

INSTANTIATE_TEST_SUITE_P(Thirds, WorkerAllocations, ::testing::Values(0, 1, 2));

namespace {
// Hands each modal window that comes up to handle, again whenever it is active once more after another
// (a dialog after the message box it showed); one at a time.
class Modals {
public:
    explicit Modals(std::function<void(QWidget*)> handle) : handle_(std::move(handle))
    {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (busy_ || !modal || !modal->isVisible() || modal == last_)
                return;
            busy_ = true;
            last_ = modal;
            handle_(modal);
            busy_ = false;
        });
        timer_.start();
    }

private:
    std::function<void(QWidget*)> handle_;
    QTimer timer_;
    QWidget* last_ = nullptr;
    bool busy_ = false;
};

// Answers a message box with its default button, and gives its text.
std::string AnswerBox(QWidget* modal)
{
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (!box)
        return {};
    const std::string text = box->text().toStdString();
    QTest::keyClick(box, Qt::Key_Return);
    return text;
}

// Edit pressed, and the header dialog cancelled: the names of its rows, or another column of them.
std::vector<std::string> HeaderRowsOfEdit(const CKvltoRinexDlg& d, int column = 0)
{
    std::vector<std::string> rows;
    Modals modals([&](QWidget* modal) {
        if (auto* header = dynamic_cast<kvlapp::CEditInfo*>(modal)) {
            rows = GridColumn(header->Grid(), column);
            ClickButton(*header, false);
        }
    });
    Click(d, 3);
    return rows;
}

// English texts, every file listed, the folders kept.
void EnglishEveryFile(Program& p, const TempDir& in, const TempDir& out)
{
    p.Settings("[Settings]\nFileType=3\n[SYSTEM]\nUseLang=English\nInputDIR=" + in.path() +
               "\nOutputDIR=" + out.path() + "\nOtherSet40=1 0\n");
}

// A folder with copies of a small recording, and the sidecars beside some of them (name, text).
void RecordingsWithSidecars(const TempDir& in, const std::string& recording,
                            const std::vector<std::pair<std::string, std::string>>& files)
{
    for (const auto& [name, sidecar] : files) {
        fs::copy_file(kData + "/" + recording, in / name);
        if (!sidecar.empty()) {
            ASSERT_TRUE(testtools::WriteText(in / name + ".kvlhdr", sidecar));
        }
    }
}
} // namespace

// Edit lists the files whose headers can be read; each file left out is named under the list, with why: the
// sidecar's key the conversion refuses and what it takes.
TEST(MainDialog, EditNamesEachFileLeftOutOfTheHeaderDialogAndWhy)
{
    if (!HaveData())
        KVL_SKIP_MISSING_SETUP() << "real recordings missing: " << kData;
    Program p;
    TempDir in, out;
    RecordingsWithSidecars(in, "ubx/pygpsdata-RXMRAWX.log",
                           {{"a.ubx", ""},
                            {"b.ubx", "[Header]\nAntennaMethod=9\n"},
                            {"c.ubx", "[Header]\nStationName=SITE\nMeasuredHeight=-1\n"},
                            {"d.ubx", "[Header]\nStationName=D\n"}});
    EnglishEveryFile(p, in, out);
    auto d = p.Open();
    ASSERT_EQ(Entries(*d, 1006), (std::vector<std::string>{"A.UBX", "B.UBX", "C.UBX", "D.UBX"}));
    EXPECT_EQ(HeaderRowsOfEdit(*d), (std::vector<std::string>{"a.ubx", "d.ubx"}));
    const std::vector<std::string> notes = Notes(*d);
    ASSERT_EQ(notes.size(), 2u);
    const struct {
        std::string shown, sidecar, key;
    } leftOut[] = {{"B.UBX", "b.ubx.kvlhdr", "refuses: line 2: AntennaMethod takes"},
                   {"C.UBX", "c.ubx.kvlhdr", "refuses: line 3: MeasuredHeight takes"}};
    for (size_t k = 0; k < std::size(leftOut); ++k) {
        EXPECT_EQ(notes[k].rfind(leftOut[k].shown + " is not in the header dialog: ", 0), 0u) << notes[k];
        EXPECT_NE(notes[k].find(in / leftOut[k].sidecar), std::string::npos) << notes[k];
        EXPECT_NE(notes[k].find(leftOut[k].key), std::string::npos) << notes[k];
    }
}

// The week dialog's row of a file whose stored week record is refused says so and why; OK with a week typed
// for it says why it cannot be stored, and names the row it stored.
TEST(MainDialog, TheWeekDialogSaysWhichStoredRecordIsRefusedAndWhyOkCannotStoreIt)
{
    if (!HaveData())
        KVL_SKIP_MISSING_SETUP() << "real recordings missing: " << kData;
    Program p;
    TempDir in, out;
    RecordingsWithSidecars(in, "rtcm3/20190529hiroshima.rtcm",
                           {{"bad.rtcm", "[RtcmWeek]\nRecord=0102\n"}, {"good.rtcm", ""}});
    EnglishEveryFile(p, in, out);
    auto d = p.Open();
    std::vector<std::string> titles, names, notes;
    std::vector<std::string> boxes;
    int weekDialogs = 0;
    bool inView = false;
    Modals modals([&](QWidget* modal) {
        auto* week = dynamic_cast<kvlapp::CEditInfoRtcm*>(modal);
        if (!week) {
            boxes.push_back(AnswerBox(modal));
            return;
        }
        if (weekDialogs++ > 0) {
            ClickButton(*week, false); // Cancel keeps what OK stored
            return;
        }
        auto& grid = week->Grid();
        for (int c = 0; c < grid.ColumnCount(); ++c)
            titles.push_back(grid.model()->headerData(c, Qt::Horizontal).toString().toStdString());
        names = GridColumn(grid, 0);
        notes = GridColumn(grid, 3);
        // In view, or reached by the grid's scroll bar where the screen is narrower than the dialog.
        for (int click = 0; click < 1000 && !inView; ++click) {
            inView = grid.visualRect(grid.model()->index(0, 3)).right() < grid.viewport()->width();
            QScrollBar* bar = grid.horizontalScrollBar();
            if (!inView && bar->isVisible() && bar->value() < bar->maximum())
                ClickScrollArrow(*bar, true);
            else
                break;
        }
        for (int row : {0, 1})
            ASSERT_TRUE(gridpath::Run(grid, row, "click 2; key Ctrl+A; type 2100; key Return"));
        ClickButton(*week, true);
    });
    Click(*d, 1007);
    Click(*d, 1);
    ASSERT_TRUE(WaitForRun(*d));
    EXPECT_EQ(weekDialogs, 2);
    EXPECT_EQ(titles,
              (std::vector<std::string>{"File name", "Week type", "Week", "Record stored beside the file"}));
    EXPECT_EQ(names, (std::vector<std::string>{"BAD.RTCM", "GOOD.RTCM"}));
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].rfind("refused: bad.rtcm.kvlhdr ", 0), 0u) << notes[0];
    EXPECT_NE(notes[0].find("Record takes"), std::string::npos) << notes[0];
    EXPECT_EQ(notes[1], "");
    EXPECT_TRUE(inView) << "the column that says why is out of view";
    ASSERT_EQ(boxes.size(), 1u);
    const std::string said = boxes[0];
    const std::string stored = "Stored beside their files: GOOD.RTCM. Cancel does not undo these.\n";
    const std::string notStored =
        "BAD.RTCM: the changes cannot be stored beside the file; it keeps what it held: ";
    EXPECT_EQ(said.rfind(stored + notStored + (in / "bad.rtcm.kvlhdr"), 0), 0u) << said;
    EXPECT_NE(said.find("Record takes"), std::string::npos) << said;
    EXPECT_EQ(p.gybl.rtcmWeeks["good.rtcm"].week, 2100);
    EXPECT_NE(testtools::ReadText(in / "good.rtcm.kvlhdr").find("[RtcmWeek]"), std::string::npos);
    EXPECT_EQ(testtools::ReadText(in / "bad.rtcm.kvlhdr"), "[RtcmWeek]\nRecord=0102\n");
}

namespace {
// Clicks a folder button and, in the folder picker it opens, opens the folder selected (the one in the box),
// clicks the folder shown as `shown` in its list, does `then` and presses Choose. False when the picker did
// not show, or did not list the folder.
bool PickInPicker(CKvltoRinexDlg& d, int button, const QString& shown, const std::function<void()>& then = {})
{
    bool picked = false;
    QTimer::singleShot(0, [&] {
        QWidget* picker = nullptr;
        if (!QTest::qWaitFor([&] {
                picker = QApplication::activeModalWidget();
                return picker && picker != &d && picker->isVisible();
            }))
            return;
        for (QAbstractItemView* view : picker->findChildren<QAbstractItemView*>()) {
            if (!view->isVisible() || !view->model() || picked)
                continue;
            QTest::keyClick(view, Qt::Key_Right); // opens the folder selected
            const QModelIndexList found =
                view->model()->match(view->model()->index(0, 0), Qt::DisplayRole, shown, -1,
                                     Qt::MatchExactly | Qt::MatchRecursive);
            if (found.size() != 1)
                continue;
            view->scrollTo(found[0]);
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(found[0]).center());
            if (then)
                then();
            for (QPushButton* b : picker->findChildren<QPushButton*>())
                if (b->isDefault())
                    QTest::mouseClick(b, Qt::LeftButton);
            picked = true;
        }
        if (picker->isVisible())
            picker->close();
    });
    Click(d, button);
    return picked;
}
} // namespace

// An input folder whose name holds a byte that is no UTF-8 and a control character, picked in the folder
// picker: it shows escaped, its files are listed and convert as on the command line, and it is the input
// folder of the next start. A folder picked in the picker and gone before Choose is said under the list and
// changes nothing.
TEST(MainDialog, AFolderNamedWithBytesThatAreNoTextIsShownListedAndConverted)
{
    if (!HaveData())
        KVL_SKIP_MISSING_SETUP() << "real recordings missing: " << kData;
    Program p;
    TempDir root, out;
    const std::string folder = root / "fold\xff\x1bX";
    ASSERT_TRUE(fs::create_directory(folder));
    ASSERT_TRUE(fs::create_directory(root / "gone\x1b"));
    const std::string recording = kData + "/ubx/pygpsdata-RXMRAWX.log";
    fs::copy_file(recording, folder + "/rec.ubx");
    p.Settings("[Settings]\nFileType=3\n[Rinex]\nOBS_TYPE=15\nRinexType=5\nRinex3Format=0\n[SYSTEM]\n"
               "UseLang=English\nInputDIR=" +
               root.path() + "\nOutputDIR=" + out.path() + "\nOtherSet40=1 0\n");
    auto d = p.Open();
    EXPECT_TRUE(Entries(*d, 1006).empty());
    ASSERT_TRUE(PickInPicker(*d, 1000, "fold%FF%1BX"));
    EXPECT_EQ(Get<QLineEdit>(*d, 1002)->text().toStdString(), root.path() + "/fold%FF%1BX");
    ASSERT_EQ(Entries(*d, 1006), (std::vector<std::string>{"REC.UBX"}));
    Click(*d, 1007);
    EXPECT_EQ(Text(*d, 1009), "Selected 1 file(s)");
    Click(*d, 1);
    ASSERT_TRUE(WaitForRun(*d));
    EXPECT_EQ(Notes(*d).back(), "Converted: 1, skipped: 0, failed: 0");
    EXPECT_TRUE(RinexOf(out.path()) == CommandLineRinex(recording, "rec.ubx"));

    // A folder gone between its click and Choose: said, and the folder and its list stay.
    ASSERT_TRUE(PickInPicker(*d, 1000, "gone%1B", [&] { fs::remove(root / "gone\x1b"); }));
    EXPECT_EQ(Notes(*d).back(),
              root.path() +
                  "/gone%1B: the folder cannot be opened or listed; the lists keep what they held.");
    EXPECT_EQ(Get<QLineEdit>(*d, 1002)->text().toStdString(), root.path() + "/fold%FF%1BX");
    EXPECT_EQ(Get<QLineEdit>(*d, 1003)->text().toStdString(), out.path());
    EXPECT_EQ(Entries(*d, 1006), (std::vector<std::string>{"REC.UBX"}));

    // Remembered, the folder is the input folder of the next start.
    d->close();
    d.reset();
    auto again = p.Open();
    EXPECT_EQ(Get<QLineEdit>(*again, 1002)->text().toStdString(), root.path() + "/fold%FF%1BX");
    EXPECT_EQ(Entries(*again, 1006), (std::vector<std::string>{"REC.UBX"}));
}

// A name that holds what another's escaped form looks like ('%' and two hex digits) is shown apart from it:
// in the list, the header dialog and the notes.
TEST(MainDialog, TwoNamesAreNeverShownAlike)
{
    if (!HaveData())
        KVL_SKIP_MISSING_SETUP() << "real recordings missing: " << kData;
    Program p;
    TempDir in, out;
    RecordingsWithSidecars(in, "ubx/pygpsdata-RXMRAWX.log", {{"a%1B.ubx", ""}, {"a\x1b.ubx", ""}});
    EnglishEveryFile(p, in, out);
    auto d = p.Open();
    ASSERT_EQ(Entries(*d, 1006), (std::vector<std::string>{"A%1B.UBX", "A%251B.UBX"}));
    std::vector<std::string> rows = HeaderRowsOfEdit(*d);
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<std::string>{"a%1B.ubx", "a%251B.ubx"}));
    Click(*d, 1007);
    Click(*d, 1);
    ASSERT_TRUE(WaitForRun(*d));
    const std::vector<std::string> notes = Notes(*d);
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].rfind("A%1B.UBX converted: ", 0), 0u) << notes[0];
    EXPECT_EQ(notes[1].rfind("A%251B.UBX converted: ", 0), 0u) << notes[1];
}

// Names that differ in case only are two files: each listed with its own name beside the upper-case one, in
// the list, the week dialog and the notes; the week dialog has a row for each RTCM 3 file, and the week typed
// in a row is stored beside that row's file.
TEST(MainDialog, NamesThatDifferInCaseOnlyAreTwoFilesWithAWeekEach)
{
    if (!HaveData())
        KVL_SKIP_MISSING_SETUP() << "real recordings missing: " << kData;
    Program p;
    TempDir in, out;
    RecordingsWithSidecars(in, "rtcm3/20190529hiroshima.rtcm", {{"k.rtcm", ""}, {"K.RTCM", ""}});
    RecordingsWithSidecars(in, "ubx/pygpsdata-RXMRAWX.log", {{"c.ubx", ""}, {"C.UBX", ""}});
    EnglishEveryFile(p, in, out);
    auto d = p.Open();
    const std::vector<std::string> shown = {"C.UBX (C.UBX)", "C.UBX (c.ubx)", "K.RTCM (K.RTCM)",
                                            "K.RTCM (k.rtcm)"};
    ASSERT_EQ(Entries(*d, 1006), shown);
    std::vector<std::string> rows;
    QString failed;
    Modals modals([&](QWidget* modal) {
        auto* week = dynamic_cast<kvlapp::CEditInfoRtcm*>(modal);
        if (!week)
            return;
        rows = GridColumn(week->Grid(), 0);
        for (int row : {0, 1})
            if (!gridpath::Run(week->Grid(), row,
                               "click 2; key Ctrl+A; type " + QString::number(2100 + row) + "; key Return",
                               &failed))
                break;
        ClickButton(*week, true);
    });
    Click(*d, 1007);
    Click(*d, 1);
    ASSERT_TRUE(WaitForRun(*d));
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
    EXPECT_EQ(rows, (std::vector<std::string>{"K.RTCM (K.RTCM)", "K.RTCM (k.rtcm)"}));
    // Each week beside its own file, as the conversion reads it.
    for (const auto& [name, week] : {std::pair<std::string, int>{"K.RTCM", 2100}, {"k.rtcm", 2101}}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(p.gybl.rtcmWeeks[name].week, week);
        DataFormatInfo* format = nullptr;
        RtcmWeekInfo* found = nullptr;
        ASSERT_EQ(p.reader->GetDataVer((in / name).c_str(), &format, &found, 0), 1);
        EXPECT_EQ(found->week, week);
        EXPECT_EQ(found->mode, 0);
    }
    const std::vector<std::string> notes = Notes(*d);
    ASSERT_EQ(notes.size(), 5u);
    for (size_t k = 0; k < shown.size(); ++k)
        EXPECT_EQ(notes[k].rfind(shown[k] + " ", 0), 0u) << notes[k];
}

// A settings file that is no regular file (a FIFO would hang the start, /dev/zero fill the memory) leaves
// the dialog at its defaults, and its notes say which file was passed over.
// The note is in the chosen language: with no language file beside the program, the built-in Chinese.
TEST(MainDialog, ASettingsFileThatCannotBeReadLeavesTheDefaultsAndANote)
{
    const struct Case {
        bool fifo;
        bool chinese;
        const char* note; // %1 the settings file
    } cases[] = {
        {true, false,
         "the settings file %1 could not be read (it is a FIFO, not a regular file): the defaults are used"},
        {false, false,
         "the settings file %1 could not be read (it is a device, not a regular file): the defaults are "
         "used"},
        {true, true, "设置文件 %1 无法读取（它是FIFO，不是普通文件）：使用默认设置"},
        {false, true, "设置文件 %1 无法读取（它是设备，不是普通文件）：使用默认设置"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fifo ? "FIFO" : "link to /dev/zero") + (c.chinese ? " in Chinese" : ""));
        Program p(true);
        if (c.chinese)
            fs::remove(p.dir / "L_RINEX_English.INI");
        const fs::path settings = p.dir / "KvltoRinex.INI";
        if (c.fifo)
            ASSERT_EQ(mkfifo(settings.c_str(), 0600), 0);
        else
            fs::create_symlink("/dev/zero", settings);
        auto d = p.Open();
        EXPECT_EQ(Notes(*d),
                  std::vector<std::string>{QString::fromUtf8(c.note).arg(settings.c_str()).toStdString()});
        EXPECT_EQ(Get<QComboBox>(*d, 1033)->currentIndex(), 0);
        EXPECT_EQ(Text(*d, 1), c.chinese ? "转换" : "Convert");
    }
}

// A set of bands in the settings file that the dialog cannot use (beyond 16 bits, or wrapped into 32) is said
// in its notes; the run takes every band, as the dialog says, and that is what it saves, so the next start
// uses the same without a word.
TEST(MainDialog, ABandSetItCannotUseIsSaidAndSavedAsUsed)
{
    for (const std::string band : {"65536", "2147483648", "-2147483648"}) {
        SCOPED_TRACE(band);
        Program p(true);
        TempDir in;
        testtools::WriteText(in / "a.kvl", "x");
        p.Settings("[Rinex]\nBand2=" + band + "\n[SYSTEM]\nUseLang=English\nInputDIR=" + in.path() +
                   "\nOutputDIR=" + in.path() + "\nOtherSet40=1 0\n");
        auto d = p.Open();
        EXPECT_EQ(Notes(*d), (std::vector<std::string>{"Band2=" + band + " in the settings file is no whole "
                                                       "number from 0 to 65535: 65535 is used."}));
        SelectEntry(*d, "A.KVL");
        testtools::WriteText(p.dir / "calls.log", "");
        Click(*d, 1);
        ASSERT_TRUE(WaitForRun(*d));
        EXPECT_NE(p.Calls().find("SetWorkInfo 1 6 1 65535\n"), std::string::npos) << p.Calls();
        d->close();
        EXPECT_NE(testtools::ReadText(p.dir / "KvltoRinex.INI").find("Band2=65535 \n"), std::string::npos);
        auto again = p.Open();
        EXPECT_EQ(Notes(*again), std::vector<std::string>{});
    }
}

// A number of the settings file is a whole number within its key's range, or said: text after the digits,
// hexadecimal, an exponent, a fraction or an empty value is no number (never its leading digits), and one out
// of range is not cut to it. The default stands for what is said, and that is what the dialog saves at exit,
// so the next start says nothing. A key not there, a number in range and Band2=0 (every band) are taken
// without a word.
TEST(MainDialog, TheSettingsFilesNumbersAreWholeNumbersOrSaid)
{
    const std::string mask = " in the settings file is no whole number from 0 to 50: 13 is used.";
    const std::string bands = " in the settings file is no whole number from 0 to 65535: 65535 is used.";
    const struct Case {
        std::string line;  // of [Rinex]
        std::string said;  // the note, empty for none
        std::string saved; // the line saved at exit
    } cases[] = {
        {"Angle=5abc", "Angle=5abc" + mask, "Angle=13 "},
        {"Angle=0x10", "Angle=0x10" + mask, "Angle=13 "},
        {"Angle=1e1", "Angle=1e1" + mask, "Angle=13 "},
        {"Angle=13.5", "Angle=13.5" + mask, "Angle=13 "},
        {"Angle=NaN", "Angle=NaN" + mask, "Angle=13 "},
        {"Angle=", "Angle=" + mask, "Angle=13 "},
        {"Angle=51", "Angle=51" + mask, "Angle=13 "},
        {"Angle=-1", "Angle=-1" + mask, "Angle=13 "},
        {"Angle= +50 ", "", "Angle=50 "},
        {"Angle=0", "", "Angle=0 "},
        {"Band2=5abc", "Band2=5abc" + bands, "Band2=65535 "},
        {"Band2=0x10", "Band2=0x10" + bands, "Band2=65535 "},
        {"Band2=1e1", "Band2=1e1" + bands, "Band2=65535 "},
        {"Band2=13.5", "Band2=13.5" + bands, "Band2=65535 "},
        {"Band2=", "Band2=" + bands, "Band2=65535 "},
        {"Band2=0", "", "Band2=65535 "},
        {"Band2=16", "", "Band2=16 "},
        {"", "", "Angle=13 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Program p(true);
        p.Settings("[Rinex]\n" + c.line + "\n[SYSTEM]\nUseLang=English\n");
        {
            auto d = p.Open();
            EXPECT_EQ(Notes(*d),
                      c.said.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.said});
            d->close();
        }
        const std::string saved = testtools::ReadText(p.dir / "KvltoRinex.INI");
        EXPECT_NE(saved.find("\n" + c.saved + "\n"), std::string::npos) << saved;
        auto again = p.Open();
        EXPECT_EQ(Notes(*again), std::vector<std::string>{});
    }
}

// With Remember folders on, the input and output folders are kept byte for byte whatever their length, at the
// start and at exit: past the 259 bytes a name field holds, and as long as a path the system takes (4095
// bytes; the input folder leaves room for the name of the file it lists).
TEST(MainDialog, RememberedFoldersAreKeptWholeAtStartAndAtExit)
{
    TempDir root;
    // A folder of `length` bytes under root, of names of at most 200 bytes, made of two-byte characters.
    const auto folder = [&](const std::string& name, size_t length) {
        std::string path = root / name;
        while (path.size() < length) {
            size_t room = std::min<size_t>(length - path.size() - 1, 200);
            if (length - path.size() - 1 - room == 1)
                --room; // a name of one byte at least comes after
            std::string part;
            while (part.size() + 2 <= room)
                part += "\xC3\xA9";
            path += "/" + part + std::string(room - part.size(), 'x');
        }
        fs::create_directories(path);
        return path;
    };
    const struct Case {
        size_t in, out;
    } cases[] = {{300, 301}, {4095 - 6, 4095}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        const std::string in = folder("in" + std::to_string(c.in), c.in);
        const std::string out = folder("out" + std::to_string(c.out), c.out);
        ASSERT_EQ(in.size(), c.in);
        ASSERT_EQ(out.size(), c.out);
        ASSERT_TRUE(testtools::WriteText(in + "/a.kvl", "x"));
        Program p(true);
        p.Settings("[Settings]\nFileType=3\n[SYSTEM]\nUseLang=English\nInputDIR=" + in +
                   "\nOutputDIR=" + out + "\nOtherSet40=1 0\n");
        for (int start = 0; start < 2; ++start) {
            SCOPED_TRACE(start);
            auto d = p.Open();
            EXPECT_EQ(Notes(*d), std::vector<std::string>{});
            EXPECT_EQ(Entries(*d, 1006), std::vector<std::string>{"A.KVL"});
            d->close();
            const std::string saved = testtools::ReadText(p.dir / "KvltoRinex.INI");
            EXPECT_NE(saved.find("\nInputDIR=" + in + "\n"), std::string::npos);
            EXPECT_NE(saved.find("\nOutputDIR=" + out + "\n"), std::string::npos);
        }
    }
}

// A Week line beside Mode=1 dates nothing (the data's own week dates them): the file converts, the end of its
// line in the notes says so in the chosen language, and the sidecar stays as it was.
TEST(MainDialog, AWeekLineBesideMode1IsSaidAtTheEndOfItsFilesLine)
{
    if (!HaveData())
        KVL_SKIP_MISSING_SETUP() << "real recordings missing: " << kData;
    const std::string sidecar = "[RtcmWeek]\nMode=1\nWeek=9999\n";
    const struct Case {
        const char* language;
        std::string converted, said;
    } cases[] = {
        {"English", "K.RTCM converted: ",
         "; Week=9999 kept beside the file ([RtcmWeek] of k.rtcm.kvlhdr) is not used: with Mode=1 the data's "
         "own week dates them"},
        {"Chinese", "K.RTCM 已转换：",
         "; 文件旁保存的 Week=9999（k.rtcm.kvlhdr 的 [RtcmWeek]）未使用：Mode=1 "
         "时以数据自身的星期数确定日期"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        Program p;
        TempDir in, out;
        RecordingsWithSidecars(in, "rtcm3/20190529hiroshima.rtcm", {{"k.rtcm", sidecar}});
        p.Settings(std::string("[Settings]\nFileType=3\n[SYSTEM]\nUseLang=") + c.language +
                   "\nInputDIR=" + in.path() + "\nOutputDIR=" + out.path() + "\nOtherSet40=1 0\n");
        auto d = p.Open();
        Modals modals([&](QWidget* modal) {
            if (auto* week = dynamic_cast<kvlapp::CEditInfoRtcm*>(modal))
                ClickButton(*week, false);
        });
        Click(*d, 1007);
        Click(*d, 1);
        ASSERT_TRUE(WaitForRun(*d));
        const auto notes = Notes(*d);
        ASSERT_EQ(notes.size(), 2u);
        EXPECT_EQ(notes[0].rfind(c.converted, 0), 0u) << notes[0];
        EXPECT_TRUE(notes[0].ends_with(c.said)) << notes[0];
        d->close();
        EXPECT_EQ(testtools::ReadText(in / "k.rtcm.kvlhdr"), sidecar);
    }
}

// The week dialog's OK stores the week typed beside a sidecar written by hand and keeps its other lines as
// they were: the comments, the blank line and the header's section. The week typed, 1, is one the dialog
// takes on any day (none after today's is).
TEST(MainDialog, TheWeekDialogKeepsTheOtherLinesOfAHandWrittenSidecar)
{
    if (!HaveData())
        KVL_SKIP_MISSING_SETUP() << "real recordings missing: " << kData;
    const std::string header = "; surveyed by the field team\n[Header]\n; pole\nStationName=ABCD\n\n";
    const struct Case {
        std::string before;
        std::string start, end; // of the sidecar after OK, around its record
    } cases[] = {
        {header + "[RtcmWeek]\n; from the log book\nWeek=2000\nMode=0\n; end\n",
         header + "[RtcmWeek]\n; from the log book\nWeek=1\nMode=0\nRecord=", "\n; end\n"},
        {header, header + "[RtcmWeek]\nMode=0\nWeek=1\nRecord=", "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        Program p;
        TempDir in, out;
        RecordingsWithSidecars(in, "rtcm3/20190529hiroshima.rtcm", {{"k.rtcm", c.before}});
        EnglishEveryFile(p, in, out);
        auto d = p.Open();
        QString failed;
        Modals modals([&](QWidget* modal) {
            auto* week = dynamic_cast<kvlapp::CEditInfoRtcm*>(modal);
            if (!week)
                return;
            gridpath::Run(week->Grid(), 0, "click 2; key Ctrl+A; type 1; key Return", &failed);
            ClickButton(*week, true);
        });
        Click(*d, 1007);
        Click(*d, 1);
        ASSERT_TRUE(WaitForRun(*d));
        ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
        d->close();
        const std::string after = testtools::ReadText(in / "k.rtcm.kvlhdr");
        EXPECT_EQ(after.rfind(c.start, 0), 0u) << after;
        EXPECT_TRUE(after.ends_with(c.end)) << after;
        EXPECT_EQ(after.size(), c.start.size() + 80 + c.end.size()) << after;
    }
}

// The file types each once, "*.*" the one that lists recordings named by other makers' extensions. A type
// stored by an earlier start, numbered as the list was when it held "*.DAT" twice, is the one shown, and a
// type picked is stored under the number it had then.
TEST(MainDialog, FileTypesAreListedOnceAndKeepTheirStoredNumbers)
{
    Program p(true);
    TempDir in;
    for (const char* name : {"a.ubx", "b.rtcm", "c.GPS", "d.dat"})
        testtools::WriteText(in / name, "x");
    struct Case {
        int stored;
        const char* shown;
        const char* picked;
        const char* saved;
    } cases[] = {
        {4, "*.DAT", "B*.*", "9"}, {6, "*.DAT", "*.ZHD", "7"}, {7, "*.ZHD", "*.HCN", "8"},
        {8, "*.HCN", "*.EPS", "5"}, {9, "B*.*", "*.*", "3"},
    };
    for (const Case& c : cases) {
        p.Settings("[Settings]\nFileType=" + std::to_string(c.stored) + "\n[SYSTEM]\nInputDIR=" + in.path() +
                   "\nOutputDIR=" + in.path() + "\nOtherSet40=1 0\n");
        auto d = p.Open();
        auto* combo = Get<QComboBox>(*d, 1013);
        std::vector<std::string> entries;
        for (int i = 0; i < combo->count(); ++i)
            entries.push_back(combo->itemText(i).toStdString());
        EXPECT_EQ(entries, (std::vector<std::string>{"*.KVL", "Rinex", "*.KVL  Rinex", "*.*", "*.DAT", "*.EPS",
                                                     "*.ZHD", "*.HCN", "B*.*"}));
        EXPECT_EQ(combo->currentText().toStdString(), c.shown) << c.stored;
        ASSERT_EQ(PickRow(*d, 1013, c.picked), "") << c.stored;
        if (std::string(c.picked) == "*.*")
            EXPECT_EQ(Entries(*d, 1006), (std::vector<std::string>{"A.UBX", "B.RTCM", "C.GPS", "D.DAT"}));
        d->close();
        EXPECT_EQ(platform::GetProfileString(p.dir / "KvltoRinex.INI", "Settings", "FileType", "", 100), c.saved)
            << c.stored;
    }
}

// Without a language kept in the settings file the dialog starts in English, unless the system's language
// (the first of LC_ALL, LC_MESSAGES and LANG that is set) is Chinese: then in the built-in texts.
TEST(MainDialog, AFirstStartIsEnglishUnlessTheSystemsLanguageIsChinese)
{
    struct Environment {
        std::vector<std::pair<const char*, std::optional<QByteArray>>> kept;
        Environment()
        {
            for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
                kept.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name))
                                                                          : std::nullopt);
        }
        ~Environment()
        {
            for (const auto& [name, value] : kept)
                value ? qputenv(name, *value) : qunsetenv(name);
        }
    } environment;
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* convert;
    } cases[] = {
        {"", "", "C.UTF-8", "Convert"},
        {"", "", "", "Convert"},
        {"", "", "zh_CN.UTF-8", "转换"},
        {"", "zh_TW.UTF-8", "en_US.UTF-8", "转换"},
        {"en_US.UTF-8", "", "zh_CN.UTF-8", "Convert"},
    };
    for (const Case& c : cases) {
        for (auto [name, value] : {std::pair{"LC_ALL", c.lcAll}, {"LC_MESSAGES", c.lcMessages}, {"LANG", c.lang}})
            *value ? qputenv(name, value) : qunsetenv(name);
        Program p(true);
        auto d = p.Open();
        EXPECT_EQ(Text(*d, 1), c.convert) << c.lcAll << " " << c.lcMessages << " " << c.lang;
    }
}

namespace {
// The RUN BY field of the observation file of a folder of RINEX 2 files.
std::string RunByOfObservations(const std::string& folder)
{
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.back() != 'O')
            continue;
        std::istringstream in(testtools::ReadText(e.path().string()));
        for (std::string line; std::getline(in, line);)
            if (line.find("PGM / RUN BY / DATE") == 60)
                return QString::fromStdString(line.substr(20, 20)).trimmed().toStdString();
    }
    return "no observation file";
}
} // namespace

// What the dialog's defaults write unlike the command line: RINEX 2.10 files of short names, the type letter
// in upper case (ssssddd0.yyO, .yyN, ...), RUN BY the agency of the settings; a blank agency, typed in the
// settings dialog, gives RUN BY the program's name.
TEST(MainDialog, ItsDefaultsWriteShortNamesAndTheAgencyOrTheProgramAsRunBy)
{
    if (!HaveData())
        KVL_SKIP_MISSING_SETUP() << "real recordings missing: " << kData;
    Program p;
    TempDir in, out;
    fs::copy_file(kData + "/ubx/20230919-114418.ubx", in / "base.ubx");
    p.Settings("[SYSTEM]\nUseLang=English\nInputDIR=" + in.path() + "\nOutputDIR=" + out.path() +
               "\nOtherSet40=1 0\n");
    auto d = p.Open();
    ASSERT_EQ(PickRow(*d, 1013, "*.*"), "");
    SelectEntry(*d, "BASE.UBX");
    Click(*d, 1);
    ASSERT_TRUE(WaitForRun(*d));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(out.path()))
        names.push_back(e.path().filename().string());
    ASSERT_FALSE(names.empty());
    const QRegularExpression shortName("^base\\d{3}0\\.\\d\\d[A-Z]$");
    for (const std::string& name : names)
        EXPECT_TRUE(shortName.match(QString::fromStdString(name)).hasMatch()) << name;
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.back() == 'O'; }),
              1);
    EXPECT_EQ(RunByOfObservations(out.path()), "KavelGnss");

    // The agency cleared in the settings dialog as a user does, and the file converted again.
    std::string failed = "the settings dialog did not show";
    Modals modals([&](QWidget* modal) {
        auto* settings = dynamic_cast<kvlapp::CKvltoRinexSet*>(modal);
        if (!settings || !settings->AgencyEdit()) {
            failed = "another window showed";
            return;
        }
        QLineEdit* agency = settings->AgencyEdit();
        QTest::mouseClick(agency, Qt::LeftButton);
        QTest::keyClick(agency, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(agency, Qt::Key_Delete);
        failed = agency->text().toStdString().empty() ? "" : "the agency was not cleared";
        ClickButton(*settings, true);
    });
    Click(*d, 4);
    ASSERT_EQ(failed, "");
    SelectEntry(*d, "BASE.UBX");
    Click(*d, 1);
    ASSERT_TRUE(WaitForRun(*d));
    EXPECT_EQ(RunByOfObservations(out.path()), "KAVEL GNSS 4.0");
}

namespace {
// A settings file of a user's: a comment, numbers, the agency and the folders, with a line of its own.
std::string UsersSettings(const std::string& folder)
{
    return "; kept by "
           "hand\n[Rinex]\nAngle=20\nBand2=3\nOwnKey=kept\n[SYSTEM]\nUseLang=English\nAgency=MYAGENCY\n"
           "InputDIR=" +
           folder + "\nOutputDIR=" + folder + "\nOtherSet40=1 0\n";
}

// The settings read back by a start of the dialog: what the RINEX settings show, the folder box, the notes.
std::string ReadBack(Program& p)
{
    auto d = p.Open();
    std::string shown;
    Modals modals([&](QWidget* modal) {
        if (auto* set = dynamic_cast<kvlapp::CKvltoRinexSet*>(modal)) {
            shown = set->AgencyEdit()->text().toStdString() + " " + set->MaskEdit()->text().toStdString() +
                    " " + std::to_string(set->BandBox(0)->isChecked()) +
                    std::to_string(set->BandBox(1)->isChecked()) +
                    std::to_string(set->BandBox(2)->isChecked());
            ClickButton(*set, false);
        }
    });
    Click(*d, 4);
    for (const std::string& note : Notes(*d))
        shown += "\n" + note;
    return shown + "\n" + Get<QLineEdit>(*d, 1002)->text().toStdString();
}
} // namespace

// The settings file is saved whole or not at all, whatever the moment of a stop: the dialog, closed with Esc
// after a box was ticked, is killed at each call of its save that touches the file or the one written aside
// (the n-th of each system call, made to fail by strace), and leaves the earlier file or the new one, which a
// start reads back whole. A file written aside by a save that was stopped is taken over by the next.
TEST(MainDialog, ASaveOfTheSettingsStoppedAtAnyCallLeavesTheEarlierFileOrTheNewOne)
{
    if (const char* folder = std::getenv("KVL_SETTINGS_CHILD")) {
        kvlapp::CReadGpsData reader(std::string(folder) + "/KvltoRinex", [](const std::string&) {});
        kvlapp::CGyBl gybl;
        CKvltoRinexDlg d(reader, gybl, std::string(folder) + "/KvltoRinex");
        d.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
        Click(d, 1022); // Auto detect: the save differs from the file
        QTest::keyClick(&d, Qt::Key_Escape);
        EXPECT_FALSE(d.isVisible());
        return;
    }
    if (system("strace -V >/dev/null 2>&1") != 0)
        KVL_SKIP_MISSING_SETUP() << "strace missing";
    Program p(true);
    TempDir in;
    const std::string before = UsersSettings(in.path());
    const std::string settings = p.dir / "KvltoRinex.INI", aside = p.dir / ".KvltoRinex.INI.new";
    const std::string self = fs::read_symlink("/proc/self/exe");
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    TempDir capture;
    // The dialog's run, killed at the n-th call of `call` (none with n = 0); true when it was killed.
    auto run = [&](const std::string& call, int n) {
        std::vector<std::string> args = {"-f", "-qq", "-o", "/dev/null", "-P", settings, "-P", aside};
        if (n > 0)
            args.insert(args.end(), {"-e", "trace=" + call, "-e",
                                     "inject=" + call + ":signal=SIGKILL:when=" + std::to_string(n)});
        args.insert(args.end(), {self, filter});
        // The leak check stops the process's threads by tracing them, which a traced process cannot have.
        const char* asan = std::getenv("ASAN_OPTIONS");
        const auto r = testtools::Run(
            "/usr/bin/strace", args, capture.path(), "", -1,
            {{"KVL_SETTINGS_CHILD", p.dir.path()},
             {"QT_QPA_PLATFORM", "offscreen"},
             {"ASAN_OPTIONS", std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0"}});
        // strace ends by the signal that ended the dialog: no exit code.
        EXPECT_TRUE(r.exitCode == 0 || (n > 0 && r.exitCode == -1)) << r.exitCode << r.out << r.err;
        return r.exitCode != 0;
    };
    p.Settings(before);
    ASSERT_FALSE(run("", 0));
    const std::string after = testtools::ReadText(settings);
    ASSERT_NE(after, before);
    EXPECT_EQ(after.rfind("; kept by hand\n", 0), 0u) << after;
    EXPECT_NE(after.find("\nOwnKey=kept\n"), std::string::npos) << after;
    EXPECT_NE(after.find("\nAutoCheck=1\n"), std::string::npos) << after;
    EXPECT_FALSE(fs::exists(aside));
    int stops = 0, earlier = 0;
    for (const std::string call : {"openat", "flock", "ftruncate", "write", "fsync", "rename", "close"})
        for (int n = 1; n < 20; ++n) {
            SCOPED_TRACE(call + " " + std::to_string(n));
            p.Settings(before);
            if (!run(call, n))
                break;
            ++stops;
            const std::string left = testtools::ReadText(settings);
            EXPECT_TRUE(left == before || left == after) << left;
            earlier += left == before;
        }
    // Stops before the rename and after it were met, each at an exact call.
    EXPECT_GT(earlier, 3);
    EXPECT_GT(stops - earlier, 0);
    // A file aside left by the last stop before a rename is taken over.
    p.Settings(before);
    ASSERT_TRUE(run("write", 1)); // the save's one write, into the file aside
    ASSERT_TRUE(fs::exists(aside));
    ASSERT_FALSE(run("", 0));
    EXPECT_EQ(testtools::ReadText(settings), after);
    EXPECT_FALSE(fs::exists(aside));
    EXPECT_EQ(ReadBack(p), "MYAGENCY 20 110\n" + in.path());
}

// A settings file near the 64 KiB it is read to, read whole at the start: a save that would make it longer
// keeps it as it was, and the close says so in a message; the next start reads it whole.
TEST(MainDialog, ASaveLongerThanTheSettingsFileIsReadToKeepsTheEarlierFileAndSaysSo)
{
    Program p(true);
    TempDir in;
    const std::string keys = UsersSettings(in.path());
    const std::string before = "; " + std::string(65353 - keys.size() - 3, 'x') + "\n" + keys;
    ASSERT_EQ(before.size(), 65353u);
    p.Settings(before);
    {
        auto d = p.Open();
        EXPECT_EQ(Notes(*d), std::vector<std::string>{});
        std::string said;
        Modals modals([&](QWidget* modal) { said = AnswerBox(modal); });
        QTest::keyClick(d.get(), Qt::Key_Escape);
        EXPECT_FALSE(d->isVisible());
        const std::string settings = p.dir / "KvltoRinex.INI";
        EXPECT_EQ(said.rfind("The settings could not be saved to " + settings + " (it would hold ", 0), 0u)
            << said;
        EXPECT_TRUE(said.ends_with(" bytes, more than the 65536 it is read to): it keeps what it held."))
            << said;
    }
    EXPECT_EQ(testtools::ReadText(p.dir / "KvltoRinex.INI"), before);
    EXPECT_EQ(ReadBack(p), "MYAGENCY 20 110\n" + in.path());
}

// Remembered folders whose names a plain line would not keep (blanks or control characters at their ends,
// quotes around them), picked in the folder picker, come back byte for byte at the next start.
TEST(MainDialog, RememberedFoldersOfAnyEndsComeBackByteForByte)
{
    const struct Case {
        std::string name, shown;
    } cases[] = {{"in ", "in "}, {" in", " in"}, {"in\v", "in%0B"}, {"\tin", "%09in"}, {"\"in\"", "\"in\""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        Program p(true);
        TempDir root;
        ASSERT_TRUE(fs::create_directory(root / c.name));
        ASSERT_TRUE(testtools::WriteText(root / c.name + "/a.kvl", "x"));
        p.Settings("[SYSTEM]\nUseLang=English\nInputDIR=" + root.path() + "\nOutputDIR=" + root.path() +
                   "\nOtherSet40=1 1\n");
        {
            auto d = p.Open();
            ASSERT_TRUE(PickInPicker(*d, 1000, QString::fromStdString(c.shown)));
            EXPECT_EQ(Entries(*d, 1006), std::vector<std::string>{"A.KVL"});
            d->close();
        }
        auto again = p.Open();
        EXPECT_EQ(Notes(*again), std::vector<std::string>{});
        EXPECT_EQ(Get<QLineEdit>(*again, 1002)->text().toStdString(), root.path() + "/" + c.shown);
        EXPECT_EQ(Entries(*again, 1006), std::vector<std::string>{"A.KVL"});
    }
}

// Every number of the settings file is a whole number within its key's range, or said, the default used and
// saved; a key given twice is said, the first used and saved alone; an agency the RINEX settings would refuse
// is said and not used. The next start says nothing.
TEST(MainDialog, EveryNumberOfTheSettingsFileIsReadWholeAndAKeyGivenTwiceIsSaid)
{
    const auto no = [](const std::string& line, const char* range, const char* used) {
        return line + " in the settings file is no whole number from " + range + ": " + used + " is used.";
    };
    const std::string agency5000(5000, 'A');
    const struct Case {
        std::string text;  // of [Rinex] unless it names its section
        std::string said;  // the note, empty for none
        std::string saved; // a line saved, with the line break before it
    } cases[] = {
        {"RinexType=5abc", no("RinexType=5abc", "-1 to 5", "0"), "\nRinexType=0\n"},
        {"RinexType=6", no("RinexType=6", "-1 to 5", "0"), "\nRinexType=0\n"},
        {"RinexType=-1", "", "\nRinexType=0\n"}, // no entry selected: the dialog shows the first
        {"Data_QC=99999999999999999999", no("Data_QC=99999999999999999999", "0 to 1", "0"), "\nData_QC=0\n"},
        {"AutoCheck=0x1", no("AutoCheck=0x1", "0 to 1", "0"), "\nAutoCheck=0\n"},
        {"Rinex3Format=", no("Rinex3Format=", "-1 to 5", "1"), "\nRinex3Format=1\n"},
        {"OBS_TYPE=16", no("OBS_TYPE=16", "0 to 15", "0"), "\nOBS_TYPE=7\n"},
        {"[Settings]\nFileType=-2147483648", no("FileType=-2147483648", "-1 to 9", "0"), "\nFileType=0\n"},
        {"RinexSetNum=7\nSatSYS-0=2", no("RinexSetNum=7", "0 to 6", "0"), "\nSatSYS-0=42\n"},
        {"RinexSetNum=1\nSatSYS-0=256", no("SatSYS-0=256", "0 to 255", "0"), "\nSatSYS-0=42\n"},
        {"RinexSetNum=1\nSatSYS-0=2", "", "\nSatSYS-0=2\n"},
        {"[SYSTEM]\nOtherSet40=0 0 3 1x",
         no("OtherSet40 (number 3)=3", "0 to 2", "0") + "\n" + no("OtherSet40 (number 4)=1x", "0 to 3", "0"),
         "\nOtherSet40=0 0 0 0 0 0 0 0 0 \n"},
        {"Angle=5\nAngle=7",
         "Line 4 of the settings file is not used: [Rinex] Angle is given before it, on line 3.",
         "\nAngle=5 \n"},
        {"Angle=5\n[Rinex]\nAngle=7",
         "Line 5 of the settings file is not used: [Rinex] is given before it, on line 2.", "\nAngle=5 \n"},
        {"[SYSTEM]\nAgency=" + agency5000,
         "Agency=" + std::string(60, 'A') +
             "... in the settings file is not used: Agency: a RINEX header holds at most 20 characters here. "
             "KavelGnss is used.",
         "\nAgency=KavelGnss\n"},
        {"[SYSTEM]\nAgency=Z\xc3\xbcrich",
         "Agency=Z\xc3\xbcrich in the settings file is not used: Agency: a RINEX header holds only printable "
         "ASCII characters (space to ~), not: \xc3\xbc KavelGnss is used.",
         "\nAgency=KavelGnss\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        Program p(true);
        const bool system = c.text.rfind("[SYSTEM]", 0) == 0;
        p.Settings("; mine\n" + (c.text[0] == '[' ? c.text : "[Rinex]\n" + c.text) +
                   (system ? "\n" : "\n[SYSTEM]\n") + "UseLang=English\n");
        {
            auto d = p.Open();
            std::string notes;
            for (const std::string& line : Notes(*d))
                notes += (notes.empty() ? "" : "\n") + line;
            EXPECT_EQ(notes, c.said);
            d->close();
        }
        const std::string saved = testtools::ReadText(p.dir / "KvltoRinex.INI");
        EXPECT_NE(saved.find(c.saved), std::string::npos) << saved;
        EXPECT_EQ(saved.find("Angle=7"), std::string::npos) << saved;
        auto again = p.Open();
        EXPECT_EQ(Notes(*again), std::vector<std::string>{});
    }
}

namespace {
// An RTCM 3 recording behind a u-blox message and an NMEA sentence, as a receiver's port gives them: the
// command line reads it as RTCM 3.
std::string BehindAnotherFormat(const std::string& rtcm)
{
    std::string ubx = {'\x01', '\x07', '\x5c', '\x00'}; // NAV-PVT, 92 bytes
    ubx += std::string(92, '\0');
    uint8_t a = 0, b = 0;
    for (const char c : ubx) {
        a = static_cast<uint8_t>(a + static_cast<uint8_t>(c));
        b = static_cast<uint8_t>(b + a);
    }
    return "\xB5\x62" + ubx + std::string{static_cast<char>(a), static_cast<char>(b)} +
           "$GNGLL,4717.11364,N,00833.91565,E,092321.00,A,A*60\r\n" + testtools::ReadText(rtcm);
}
} // namespace

// A file the command line reads as RTCM 3, its recording behind a frame of another format, is named RTCM 3 in
// the header dialog and has its row in the week dialog, and the week given there dates its conversion as it
// does the command line's.
TEST(MainDialog, AFileReadAsRtcm3HasItsWeekRowAndIsNamedSo)
{
    if (!HaveData())
        KVL_SKIP_MISSING_SETUP() << "real recordings missing: " << kData;
    Program p;
    TempDir in, out;
    ASSERT_TRUE(
        testtools::WriteText(in / "port.log", BehindAnotherFormat(kData + "/rtcm3/20190529hiroshima.rtcm")));
    EnglishEveryFile(p, in, out);
    auto d = p.Open();
    ASSERT_EQ(Entries(*d, 1006), std::vector<std::string>{"PORT.LOG"});
    const std::vector<std::string> versions = HeaderRowsOfEdit(*d, 6);
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_EQ(versions[0].rfind("RTCM 3", 0), 0u) << versions[0];
    std::vector<std::string> rows;
    QString failed;
    Modals modals([&](QWidget* modal) {
        if (auto* week = dynamic_cast<kvlapp::CEditInfoRtcm*>(modal)) {
            rows = GridColumn(week->Grid(), 0);
            gridpath::Run(week->Grid(), 0, "click 2; key Ctrl+A; type 2055; key Return", &failed);
            ClickButton(*week, true);
        }
    });
    Click(*d, 1007);
    Click(*d, 1);
    ASSERT_TRUE(WaitForRun(*d));
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
    EXPECT_EQ(rows, std::vector<std::string>{"PORT.LOG"});
    EXPECT_NE(testtools::ReadText(in / "port.log.kvlhdr").find("\nWeek=2055\n"), std::string::npos);
    EXPECT_EQ(Notes(*d).back(), "Converted: 1, skipped: 0, failed: 0");
}

// Under Mode=1 the week dialog shows the week the data give, not a Week line beside it, and OK stores that
// week: from then on the conversion dates the data by it and says nothing of the Week line, which the program
// wrote. Cancel leaves the line, and the run says it is not used.
TEST(MainDialog, UnderMode1TheWeekDialogShowsAndStoresTheDatasWeek)
{
    if (!HaveData())
        KVL_SKIP_MISSING_SETUP() << "real recordings missing: " << kData;
    const std::string sidecar = "[RtcmWeek]\nMode=1\nWeek=9999\n";
    for (const bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        Program p;
        TempDir in, out;
        RecordingsWithSidecars(in, "rtcm3/20190529hiroshima.rtcm", {{"k.rtcm", sidecar}});
        EnglishEveryFile(p, in, out);
        auto d = p.Open();
        std::vector<std::string> types, weeks;
        Modals modals([&](QWidget* modal) {
            if (auto* week = dynamic_cast<kvlapp::CEditInfoRtcm*>(modal)) {
                types = GridColumn(week->Grid(), 1);
                weeks = GridColumn(week->Grid(), 2);
                ClickButton(*week, ok);
            }
        });
        Click(*d, 1007);
        Click(*d, 1);
        ASSERT_TRUE(WaitForRun(*d));
        EXPECT_EQ(types, std::vector<std::string>{"Week of 1013 or ephemerides"});
        EXPECT_EQ(weeks, std::vector<std::string>{"2055"});
        const auto notes = Notes(*d);
        ASSERT_EQ(notes.size(), 2u);
        const std::string stored = testtools::ReadText(in / "k.rtcm.kvlhdr");
        if (!ok) {
            EXPECT_EQ(stored, sidecar);
            EXPECT_TRUE(
                notes[0].ends_with("; Week=9999 kept beside the file ([RtcmWeek] of k.rtcm.kvlhdr) is not "
                                   "used: with Mode=1 the data's own week dates them"))
                << notes[0];
            continue;
        }
        EXPECT_EQ(stored.rfind("[RtcmWeek]\nMode=1\nWeek=2055\nRecord=", 0), 0u) << stored;
        EXPECT_EQ(notes[0].find("not used"), std::string::npos) << notes[0];
        const auto r = testtools::Run(kBin + "/KvltoRinex", {in / "k.rtcm"}, out.path());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err.find("not used"), std::string::npos) << r.err;
    }
}

// Words as the README gives them: one RINEX file of a file's that exists is asked about as one.
TEST(MainDialog, OneRinexFileThatExistsIsAskedAboutAsOne)
{
    if (!HaveData())
        KVL_SKIP_MISSING_SETUP() << "real recordings missing: " << kData;
    Program p;
    TempDir in, out;
    fs::copy_file(kData + "/ubx/pygpsdata-RXMRAWX.log", in / "rec.ubx");
    EnglishEveryFile(p, in, out);
    auto d = p.Open();
    ASSERT_EQ(PickRow(*d, 1005, "Ask before overwriting"), "");
    Click(*d, 1007);
    Click(*d, 1);
    ASSERT_TRUE(WaitForRun(*d));
    ASSERT_EQ(Entries(*d, 1010).size(), 1u);
    Answerer answerer;
    answerer.answers = {QMessageBox::No};
    answerer.fileUnchanged = [](size_t) { return true; };
    Click(*d, 1007);
    Click(*d, 1);
    ASSERT_TRUE(WaitForRun(*d));
    EXPECT_EQ(answerer.questions,
              std::vector<std::string>{
                  "REC.UBX: one of its RINEX files exists in the output folder. Overwrite it?"});
}

// A week kept beside data that carry their own dates is said with the format named once.
TEST(MainDialog, AWeekBesideDataThatDateThemselvesIsSaidWithTheFormatNamedOnce)
{
    if (!fs::exists(kData + "/novatel/oemv_200911218.gps"))
        KVL_SKIP_MISSING_SETUP() << "real recordings missing: " << kData;
    Program p;
    TempDir in, out;
    RecordingsWithSidecars(in, "novatel/oemv_200911218.gps", {{"x.gps", "[RtcmWeek]\nMode=0\nWeek=1000\n"}});
    EnglishEveryFile(p, in, out);
    auto d = p.Open();
    Click(*d, 1007);
    Click(*d, 1);
    ASSERT_TRUE(WaitForRun(*d));
    const auto notes = Notes(*d);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_TRUE(
        notes[0].ends_with("; the week kept beside the file ([RtcmWeek] of x.gps.kvlhdr) is not used: "
                           "Novatel data carry their own dates"))
        << notes[0];
}
