/*
 * Tests of loading libraries by full path, binding their exports, freeing handles, the switch that
 * keeps libraries loaded to the exit, and finding the file that holds a code address. Most tests
 * load the fixture library through LoadedFixture, which frees the handle when the test ends.
 * KeepLibrariesToExit changes state for the whole process, so the unload check before it relies on
 * no earlier test in this process having called it.
 */
#include "platform/DynamicLibrary.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

using platform::FileNameOf;
using platform::ModuleHandle;

// The fixture's path comes from the build as a full path, since a bare name is refused (see the
// refusal test).
const std::string kFixture = PLATFORM_FIXTURE_LIB;
using TripleFn = int (*)(int);

// The handle may be null if loading failed; freeing null is allowed, as NullModuleFindsNothing
// checks.
struct LoadedFixture {
    ModuleHandle module = platform::LoadLibraryPath(kFixture);
    ~LoadedFixture() { platform::FreeLibraryHandle(module); }
};

TEST(DynamicLibrary, LoadsByFullPathAndBindsExport) {
    LoadedFixture lib;
    ASSERT_NE(lib.module, nullptr) << kFixture;
    auto triple = platform::BindSymbol<TripleFn>(lib.module, "platform_fixture_triple");
    ASSERT_NE(triple, nullptr);
    // The fixture returns three times its argument: 14 gives 42.
    EXPECT_EQ(triple(14), 42);
    EXPECT_EQ(platform::FindSymbol(lib.module, "platform_fixture_missing"), nullptr);
}

TEST(DynamicLibrary, NullModuleFindsNothing) {
    // A null handle must not turn into a search of every loaded object ("malloc" is surely loaded).
    EXPECT_EQ(platform::FindSymbol(nullptr, "malloc"), nullptr);
    // Freeing a null handle must do nothing and not fail.
    platform::FreeLibraryHandle(nullptr);
}

TEST(DynamicLibrary, RefusesWhatIsNotALibraryAtAFullPath) {
    char textFile[] = "/tmp/platform_notlib_XXXXXX";
    int fd = mkstemp(textFile);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "text", 4), 4);
    close(fd);

    struct Case {
        std::string path;
        const char* why;
    };
    const Case cases[] = {
        // Loadable through the search order, so only the bare-name rule refuses it.
        {"libc.so.6", "bare name of a loaded system library"},
        {FileNameOf(kFixture), "bare name of the fixture"},
        {"/nonexistent-folder/none.so", "missing file"},
        {textFile, "not a library"},
        {"", "empty path"},
    };
    // Each result is freed even though null is expected, so that a load that wrongly succeeds is
    // still released.
    for (const Case& c : cases) {
        ModuleHandle module = platform::LoadLibraryPath(c.path);
        EXPECT_EQ(module, nullptr) << c.why << ": " << c.path;
        platform::FreeLibraryHandle(module);
    }
    unlink(textFile);
}

// Freed handles unload their library until the process is said to end; from then on every library stays
// loaded, still usable, until the exit.
TEST(DynamicLibrary, LibrariesStayLoadedOnceTheProcessIsEnding)
{
    // RTLD_NOLOAD only reports whether the library is already resident; the probe's own handle
    // raises the count, so it is closed at once.
    const auto loaded = [] {
        void* handle = dlopen(kFixture.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (handle)
            dlclose(handle);
        return handle != nullptr;
    };
    // Before the switch, loading and then freeing the library must unload it.
    platform::FreeLibraryHandle(platform::LoadLibraryPath(kFixture));
    EXPECT_FALSE(loaded());

    platform::KeepLibrariesToExit();
    ModuleHandle module = platform::LoadLibraryPath(kFixture);
    ASSERT_NE(module, nullptr) << kFixture;
    auto triple = platform::BindSymbol<TripleFn>(module, "platform_fixture_triple");
    // The handle is freed before the check, yet the library stays loaded and the bound function
    // still works: 2 gives 6.
    platform::FreeLibraryHandle(module);
    EXPECT_TRUE(loaded());
    ASSERT_NE(triple, nullptr);
    EXPECT_EQ(triple(2), 6);
}

// An address in the test program itself, not in any library.
void ProgramFunction() {}

TEST(ModulePath, NamesTheLibraryThatHoldsAnAddress) {
    LoadedFixture lib;
    ASSERT_NE(lib.module, nullptr) << kFixture;
    void* triple = platform::FindSymbol(lib.module, "platform_fixture_triple");
    ASSERT_NE(triple, nullptr);

    std::string path = platform::ModulePathOf(triple);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/') << path;
    EXPECT_EQ(FileNameOf(path), FileNameOf(kFixture)) << path;
}

TEST(ModulePath, NamesTheProgramForItsOwnCode) {
    std::string program = platform::ProgramPath();
    ASSERT_FALSE(program.empty());
    EXPECT_EQ(program.front(), '/') << program;
    EXPECT_EQ(platform::ModulePathOf(reinterpret_cast<const void*>(&ProgramFunction)), program);
}

TEST(ModulePath, UnknownAddressGivesEmpty) {
    EXPECT_EQ(platform::ModulePathOf(nullptr), "");
    int onTheStack = 0;
    // A stack address lies in no loaded file.
    EXPECT_EQ(platform::ModulePathOf(&onTheStack), "");
}

} // namespace
