#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::FindFiles;
using platform::FoundFile;

TEST(PathParts, SplitAtTheLastSlash) {
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
    };
    const Case cases[] = {
        {"/opt/kvl/bin/decoder.so", "/opt/kvl/bin/", "decoder.so"},
        {"decoder.so", "", "decoder.so"},
        {"/decoder.so", "/", "decoder.so"},
        {"/opt/kvl/", "/opt/kvl/", ""},
        {"./a.b/c", "./a.b/", "c"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::FolderOf(c.path), c.folder) << c.path;
        EXPECT_EQ(platform::FileNameOf(c.path), c.name) << c.path;
    }
}

// A name in a message keeps what prints (UTF-8 letters, spaces) and escapes what would act on a terminal or
// break the line: controls of every range, the line separators, and bytes that are no UTF-8; '%' is escaped
// as well, so that a name never looks like another's escaped form. In an ASCII file only visible ASCII
// stands.
TEST(EscapedNames, ShownAsTextOrAsAscii) {
    using platform::NameText;
    struct Case {
        std::string name;
        const char* shown;
        const char* ascii;
    };
    const Case cases[] = {
        {"site 100%.ubx", "site 100%25.ubx", "site%20100%25.ubx"},
        {"a%1B.ubx", "a%251B.ubx", "a%251B.ubx"},
        {"x\x1b[31m\nfake.log", "x%1B[31m%0Afake.log", "x%1B[31m%0Afake.log"},
        {"a\rb\tc\x7f", "a%0Db%09c%7F", "a%0Db%09c%7F"},
        {std::string("nul\0end", 7), "nul%00end", "nul%00end"},
        {"Gr\xc3\xb6\xc3\x9f"
         "e\xe2\x82\xac\xf0\x9f\x98\x80",
         "Gr\xc3\xb6\xc3\x9f"
         "e\xe2\x82\xac\xf0\x9f\x98\x80",
         "Gr%C3%B6%C3%9Fe%E2%82%AC%F0%9F%98%80"},
        {"c1\xc2\x9b"
         "1m\xc2\x85",
         "c1%C2%9B1m%C2%85", "c1%C2%9B1m%C2%85"}, // CSI, NEL
        {"line\xe2\x80\xa8sep\xe2\x80\xa9", "line%E2%80%A8sep%E2%80%A9", "line%E2%80%A8sep%E2%80%A9"},
        {"\xef\xbb\xbf" "bom", "%EF%BB%BFbom", "%EF%BB%BFbom"}, // a byte-order mark shows as nothing
        {"latin\xf6\x9b", "latin%F6%9B", "latin%F6%9B"},                            // no UTF-8
        {"over\xc0\x8a\xe0\x80\x8a", "over%C0%8A%E0%80%8A", "over%C0%8A%E0%80%8A"}, // overlong
        {"sur\xed\xa0\x80", "sur%ED%A0%80", "sur%ED%A0%80"},                        // a surrogate
        {"cut\xe2\x82", "cut%E2%82", "cut%E2%82"},
        {"back\\slash", "back\\slash", "back%5Cslash"},
    };
    std::set<std::string> shown;
    for (const Case& c : cases) {
        EXPECT_EQ(platform::Escaped(c.name, NameText::kShown), c.shown) << c.shown;
        EXPECT_EQ(platform::Escaped(c.name, NameText::kAscii), c.ascii) << c.ascii;
        // Where something was escaped, the shown name shown again is told from it: no name is shown as
        // another's escaped form is.
        if (c.shown != c.name) {
            EXPECT_NE(platform::Escaped(c.shown, NameText::kShown), c.shown) << c.shown;
        }
        shown.insert(c.shown);
    }
    EXPECT_EQ(shown.size(), std::size(cases));
}

// Names that differ only where one holds a byte and the other that byte's escaped form are never shown alike.
TEST(EscapedNames, TwoNamesAreNeverShownAlike)
{
    using platform::NameText;
    const std::pair<std::string, std::string> pairs[] = {
        {"a%1B.ubx", "a\x1b.ubx"},
        {"b%FF", "b\xff"},
        {"%25", "%"},
        {"c%E2%80%A8", "c\xe2\x80\xa8"},
    };
    for (const auto& [one, other] : pairs) {
        EXPECT_NE(platform::Escaped(one, NameText::kShown), platform::Escaped(other, NameText::kShown))
            << one;
        EXPECT_NE(platform::Escaped(one, NameText::kAscii), platform::Escaped(other, NameText::kAscii))
            << one;
    }
}

// A fresh folder under /tmp, removed with all it holds.
class TempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/platform_paths_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string At(const std::string& name) const { return dir_ + "/" + name; }
    void MakeFile(const std::string& name) const { std::ofstream(At(name)) << "x"; }

    std::string dir_;
};

std::vector<std::string> NamesOf(const std::vector<FoundFile>& found) {
    std::vector<std::string> names;
    for (const FoundFile& f : found)
        names.push_back(f.name);
    return names;
}

class FindFilesTest : public TempFolder {
protected:
    void SetUp() override {
        TempFolder::SetUp();
        for (const char* name : kFiles)
            MakeFile(name);
        ASSERT_EQ(mkdir(At("sub.dir").c_str(), 0700), 0);
        ASSERT_EQ(symlink(At("X32PADEoldR.so").c_str(), At("link.so").c_str()), 0);
        ASSERT_EQ(symlink(At("sub.dir").c_str(), At("dirlink").c_str()), 0);
    }

    static constexpr const char* kFiles[] = {
        "X32PE08DeUbxOldR.so",
        "x32pe08deabcr.SO",
        "X32PE08De.so",
        "X32PADEoldR.so",
        "X32PE08DeRtcmThreeR.so",
        "[ab]name.txt",
        "a",
        "ab",
        "alpha.txt",
    };
};

TEST_F(FindFilesTest, MatchesWildcardsWithoutRegardToCase) {
    struct Case {
        const char* pattern;
        std::vector<std::string> names; // sorted by byte value
    };
    const Case cases[] = {
        {"X32PE08?e*R.so", {"X32PE08DeRtcmThreeR.so", "X32PE08DeUbxOldR.so", "x32pe08deabcr.SO"}},
        {"X??P?DE*R.so", {"X32PADEoldR.so"}},
        {"x32pe08de.SO", {"X32PE08De.so"}},
        // The 'r' must be the last one before ".so": the first candidate is not enough.
        {"*r.so", {"X32PADEoldR.so", "X32PE08DeRtcmThreeR.so", "X32PE08DeUbxOldR.so", "x32pe08deabcr.SO"}},
        {"*e*e*e*r.so", {"X32PE08DeRtcmThreeR.so"}},
        {"a?", {"ab"}},
        {"a*", {"a", "ab", "alpha.txt"}},
        {"?", {"a"}},
        // '[' stands for itself, it opens no character set.
        {"[ab]*", {"[ab]name.txt"}},
        {"*.dir", {"sub.dir"}},
        {"*link*", {"dirlink", "link.so"}},
        {"nothing*", {}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NamesOf(FindFiles(dir_, c.pattern)), c.names) << c.pattern;
}

TEST_F(FindFilesTest, StarListsEverythingButDotEntriesSortedByName) {
    std::vector<std::string> expected(std::begin(kFiles), std::end(kFiles));
    expected.insert(expected.end(), {"sub.dir", "link.so", "dirlink"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(NamesOf(FindFiles(dir_, "*")), expected);
    EXPECT_EQ(NamesOf(FindFiles(dir_ + "/", "*")), expected);
}

TEST_F(FindFilesTest, ReportsKindAndFullPath) {
    struct Case {
        const char* name;
        bool isDirectory;
        bool isRegularFile;
    };
    // Symbolic links are neither, whatever they point to.
    const Case cases[] = {
        {"X32PADEoldR.so", false, true},
        {"sub.dir", true, false},
        {"link.so", false, false},
        {"dirlink", false, false},
    };
    for (const std::string& folder : {dir_, dir_ + "/"}) {
        for (const Case& c : cases) {
            std::vector<FoundFile> found = FindFiles(folder, c.name);
            ASSERT_EQ(found.size(), 1u) << c.name;
            EXPECT_EQ(found[0].fullPath, At(c.name));
            EXPECT_EQ(found[0].isDirectory, c.isDirectory) << c.name;
            EXPECT_EQ(found[0].isRegularFile, c.isRegularFile) << c.name;
        }
    }
}

TEST_F(FindFilesTest, MissingFolderGivesNothing) {
    EXPECT_TRUE(FindFiles(At("missing"), "*").empty());
    EXPECT_TRUE(FindFiles(At("a"), "*").empty()); // a file, not a folder
}

using RemoveRegularFileTest = TempFolder;

TEST_F(RemoveRegularFileTest, RemovesOnlyRegularFiles) {
    MakeFile("target.so");
    MakeFile("plain.so");
    ASSERT_EQ(mkdir(At("folder").c_str(), 0700), 0);
    ASSERT_EQ(symlink(At("target.so").c_str(), At("link.so").c_str()), 0);
    ASSERT_EQ(symlink(At("gone.so").c_str(), At("dangling.so").c_str()), 0);

    EXPECT_TRUE(platform::RemoveRegularFile(At("plain.so")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(At("plain.so"))));
    EXPECT_FALSE(platform::RemoveRegularFile(At("plain.so"))); // already gone

    for (const char* name : {"link.so", "dangling.so", "folder"}) {
        EXPECT_FALSE(platform::RemoveRegularFile(At(name))) << name;
        EXPECT_TRUE(fs::exists(fs::symlink_status(At(name)))) << name;
    }
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(At("target.so"))));
}

} // namespace
