// Global state: the string table, language files, the language choice and the texts of dialogs.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include "GyBl.h"
#include "ReadGpsData.h"
#include "TestTools.h"
#include "platform/Ini.h"

using kvlapp::CGyBl;
using testtools::TempDir;

namespace {
struct Lang {
    TempDir dir;
    CGyBl g;
    explicit Lang(const std::string& name)
    {
        g.programFolder = dir.path() + "/";
        g.languageName = name;
        g.notChinese = name == "Chinese" ? 0 : 1;
    }
    std::string Get(const std::string& section, const std::string& key)
    {
        return platform::GetProfileString(g.LanguageFilePath(), section, key, "<none>", 1000);
    }
    void Put(const std::string& section, const std::string& key, const std::string& value)
    {
        platform::WriteProfileString(g.LanguageFilePath(), section, key, value);
    }
};
} // namespace

TEST(GyBl, ChineseStartRewritesEveryStringOfTheLanguageFile)
{
    Lang l("Chinese");
    l.Put("IDS", "IDS_8", "stale");
    l.g.LoadStrings();
    for (int id = 1; id <= CGyBl::kStringCount; ++id) {
        std::string expected = CGyBl::TableString(id);
        for (size_t at; (at = expected.find('\n')) != std::string::npos;)
            expected.replace(at, 1, "\\n");
        EXPECT_EQ(l.Get("IDS", "IDS_" + std::to_string(id)), expected) << id;
    }
    EXPECT_EQ(l.g.GetStringPart(1, 0), "选择文件");
    EXPECT_EQ(l.g.GetStringPart(1, 1), "个");
    EXPECT_EQ(l.g.GetStringPart(1, 2), ""); // a text ending in a separator has an empty last part
    EXPECT_EQ(l.g.GetStringPart(4, 5), "天线参考点(ARP)");
    EXPECT_EQ(l.g.GetStringPart(9, 5), "混合导航文件(O,P)");
    EXPECT_EQ(l.g.GetStringPart(99, 0), "");
}

// The English file that ships with the program has every text of the table, in as many parts: none of
// them falls back to Chinese.
TEST(GyBl, TheEnglishFileHasEveryTextOfTheTable)
{
    const std::string file = std::string(KVL_BIN_DIR) + "/L_RINEX_English.INI";
    auto parts = [](const std::string& text, const std::string& separator) {
        size_t n = 1;
        for (size_t at = 0; (at = text.find(separator, at)) != std::string::npos; at += separator.size())
            ++n;
        return n;
    };
    for (int id = 1; id <= CGyBl::kStringCount; ++id) {
        const std::string english =
            platform::GetProfileString(file, "IDS", "IDS_" + std::to_string(id), "", 1000);
        ASSERT_FALSE(english.empty()) << id;
        EXPECT_EQ(parts(english, "\\n"), parts(CGyBl::TableString(id), "\n")) << id;
    }
}

// A failed file's reason under English is the command line's own, for every result code the reading
// library gives: a code added to one table and not the other shows here.
TEST(GyBl, TheEnglishReasonsOfFailedFilesAreTheCommandLines)
{
    CGyBl g;
    g.programFolder = std::string(KVL_BIN_DIR) + "/";
    g.languageName = "English";
    g.notChinese = 1;
    g.LoadStrings();
    std::vector<std::string> reasons;
    for (int part = 0;; ++part) {
        std::string text = g.GetStringPart(CGyBl::kReasonString, part);
        if (text.empty())
            break;
        reasons.push_back(std::move(text));
    }
    for (int32_t code = readraw::kResultNoInstance; code >= readraw::kResultSidecarUnreadable; --code)
        EXPECT_EQ(kvlapp::ResultText(code, &reasons), kvlapp::ResultText(code)) << code;
    EXPECT_EQ(kvlapp::ResultText(-77, &reasons), kvlapp::ResultText(-77));
}

TEST(GyBl, AnotherLanguageReadsItsFileAndFillsWhatItLacksWithTheTable)
{
    Lang l("Deutsch");
    l.Put("IDS", "IDS_8", "Alle\\nKeine");
    l.Put("IDS", "IDS_3", "");
    l.g.LoadStrings();
    EXPECT_EQ(l.g.GetStringPart(8, 0), "Alle");
    EXPECT_EQ(l.g.GetStringPart(8, 1), "Keine");
    EXPECT_EQ(l.g.GetStringPart(8, 2), "");
    // Missing and empty keys get the Chinese text, joined by backslash-n.
    EXPECT_EQ(l.Get("IDS", "IDS_9"),
              "分卫星系统(RNX)\\n全卫星系统(RNX)\\n导航文件(O,N,G,L,C)\\n莱卡文件(O,N,G,L,F)"
              "\\n导航文件(O,N,G,L,R)\\n混合导航文件(O,P)");
    EXPECT_EQ(l.g.GetStringPart(3, 0), "文件名");
    EXPECT_EQ(l.Get("IDS", "IDS_8"), "Alle\\nKeine");

    // Switching from Chinese keeps the parts a shorter text does not overwrite.
    Lang c("Chinese");
    c.g.LoadStrings();
    c.g.languageName = "Deutsch";
    c.g.notChinese = 1;
    c.g.programFolder = l.g.programFolder;
    c.g.LoadStrings();
    EXPECT_EQ(c.g.GetStringPart(8, 1), "Keine");
    EXPECT_EQ(c.g.GetStringPart(8, 2), "提示覆盖");
}

TEST(GyBl, ATextKeepsAtMostFortyParts)
{
    Lang l("Many");
    std::string text;
    for (int i = 0; i < 45; ++i)
        text += (i ? "\\n" : "") + std::to_string(i);
    l.Put("IDS", "IDS_5", text);
    l.g.LoadStrings();
    EXPECT_EQ(l.g.GetStringPart(5, 0), "0");
    EXPECT_EQ(l.g.GetStringPart(5, 38), "38");
    EXPECT_EQ(l.g.GetStringPart(5, 39), "39\\n40\\n41\\n42\\n43\\n44");
}

TEST(GyBl, LanguageChoiceMatchesWholeNames)
{
    struct Case {
        std::vector<std::string> offered;
        const char* configured;
        bool systemChinese;
        const char* chosen;
        size_t offeredAfter;
    } cases[] = {
        {{"English", "Chinese"}, "english", true, "English", 2},
        {{"English"}, "English", false, "English", 2}, // the built-in texts stay a choice
        {{"English"}, "", false, "English", 2},        // "Chinese" is added
        {{"English"}, "", true, "Chinese", 2},
        {{"English", "Chinese"}, "E", false, "English", 2}, // a prefix is no match; the system decides
        {{"English", "Chinese"}, "E", true, "Chinese", 2},
        {{"Englisch"}, "Engl", true, "Chinese", 2},
        {{}, "Deutsch", false, "Chinese", 1},
    };
    for (Case& c : cases) {
        EXPECT_EQ(kvlapp::ChooseLanguage(c.offered, c.configured, c.systemChinese), c.chosen) << c.configured;
        EXPECT_EQ(c.offered.size(), c.offeredAfter) << c.configured;
    }
}

TEST(GyBl, LanguageFilesAreListedByTheirNames)
{
    TempDir dir;
    testtools::WriteText(dir / "L_RINEX_English.INI", "");
    testtools::WriteText(dir / "L_RINEX_english.ini", "");
    testtools::WriteText(dir / "l_rinex_Deutsch.ini", "");
    testtools::WriteText(dir / "L_RINEX_x.txt", "");
    std::filesystem::create_directory(dir / "L_RINEX_Dir.INI");
    auto names = kvlapp::ListLanguageFiles(dir.path() + "/");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Deutsch", "English"}));
    // A language's texts are read from and written to the file it was listed from.
    CGyBl g;
    g.programFolder = dir.path() + "/";
    for (const auto& [language, file] : {std::pair{"Deutsch", "l_rinex_Deutsch.ini"},
                                         {"English", "L_RINEX_English.INI"},
                                         {"Dansk", "L_RINEX_Dansk.INI"}}) {
        g.languageName = language;
        EXPECT_EQ(g.LanguageFilePath(), dir / file);
    }
}

TEST(GyBl, DialogTextsAreReadFromTheLanguageFileOrWrittenThere)
{
    QDialog dialog;
    dialog.setWindowTitle("Rinex  Setting");
    auto* ok = new QPushButton("确认", &dialog);
    auto* label = new QLabel("Static", &dialog);
    auto* check = new QCheckBox("伪距", &dialog);
    auto* progress = new QWidget(&dialog);
    progress->setWindowTitle("Progress1");
    kvlapp::SetControlId(ok, 1);
    kvlapp::SetControlId(label, 1038);
    kvlapp::SetControlId(check, 1034);
    kvlapp::SetControlId(progress, 1014);

    Lang zh("Chinese");
    kvlapp::ApplyDialogTexts(zh.g, &dialog, 132);
    EXPECT_EQ(zh.Get("String132", "IDD132_Title"), "Rinex  Setting");
    EXPECT_EQ(zh.Get("String132", "IDC132_1"), "确认");
    EXPECT_EQ(zh.Get("String132", "IDC132_1038"), "<none>"); // "Static" is never written
    EXPECT_EQ(zh.Get("String132", "IDC132_1014"), "Progress1");

    Lang en("English");
    en.Put("String132", "IDD132_Title", "Settings");
    en.Put("String132", "IDC132_1", "OK");
    kvlapp::ApplyDialogTexts(en.g, &dialog, 132);
    EXPECT_EQ(dialog.windowTitle(), "Settings");
    EXPECT_EQ(ok->text(), "OK");
    // Texts the file lacks are written for the translator.
    EXPECT_EQ(en.Get("String132", "IDC132_1034"), "伪距");
    EXPECT_EQ(check->text(), "伪距");

    // The main dialog's caption is never taken from a language file.
    en.Put("String102", "IDD102_Title", "Other");
    dialog.setWindowTitle("");
    kvlapp::ApplyDialogTexts(en.g, &dialog, 102);
    EXPECT_EQ(dialog.windowTitle(), "");
    kvlapp::ApplyDialogTexts(zh.g, &dialog, 133);
    EXPECT_EQ(zh.Get("String133", "IDD133_Title"), "1234");
}
