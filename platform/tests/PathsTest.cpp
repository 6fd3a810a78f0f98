#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
