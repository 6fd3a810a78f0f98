// The engine library loaded by name as a host loads it, with the host's windows registered in the host: the
// trace lines and the matrix progress reach them only when the library and the host share one platform
// layer (a static copy in the library would keep a registry of its own, empty).
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "EngineData.h"
#include "EngineHost.h"
#include "platform/Messages.h"
#include "platform/Paths.h"

using namespace enginetest;

namespace {

constexpr const char* kObs = "engine/07590920.05o";
constexpr const char* kNav = "engine/07590920.05n";
constexpr int32_t kTraceBit = 0x04;

// The definition a symbol of this program resolves to, and the library that holds it.
struct Definition {
    const void* address = nullptr;
    std::string name;
    std::string file;
};
Definition DefinitionOf(const void* address)
{
    Dl_info info{};
    if (dladdr(address, &info) == 0 || !info.dli_sname)
        return {};
    return {info.dli_saddr, info.dli_sname, info.dli_fname ? info.dli_fname : ""};
}

TEST(HostWindows, EngineSharesThePlatformRegistryWithTheHost)
{
    EngineHost host;
    ASSERT_TRUE(host.Loaded()) << "cannot load " << KVL_ENGINE_LIBRARY;
    // The registry's functions as the engine library binds them are the host's, from the platform library.
    const void* functions[] = {
        reinterpret_cast<const void*>(&platform::FindWindowByTitle),
        reinterpret_cast<const void*>(&platform::SendWindowMessage),
        reinterpret_cast<const void*>(&platform::MainWindow),
        reinterpret_cast<const void*>(&platform::RegisterWindow),
    };
    const std::string platformFile = platform::ModulePathOf(functions[0]);
    EXPECT_EQ(platform::FileNameOf(platformFile), "KvlPlatform.so");
    for (const void* f : functions) {
        const Definition ours = DefinitionOf(f);
        ASSERT_FALSE(ours.name.empty());
        EXPECT_EQ(ours.file, platformFile) << ours.name;
        EXPECT_EQ(dlsym(host.module, ours.name.c_str()), ours.address) << ours.name;
    }
}

TEST(HostWindows, TraceLinesAndMainWindowReachTheHost)
{
    if (!HaveData(kObs) || !HaveData(kNav))
        GTEST_FAIL() << "test data folder missing: " << DataPath("engine");
    EngineHost host;
    ASSERT_TRUE(host.Loaded()) << "cannot load " << KVL_ENGINE_LIBRARY;

    std::vector<std::string> lines;
    const platform::WindowHandle viewer =
        platform::RegisterWindow("ZEZOzedez", [&](uint32_t message, uintptr_t, intptr_t lParam) {
            EXPECT_EQ(message, platform::kCopyDataMessage);
            const auto* record = reinterpret_cast<const platform::CopyData*>(lParam);
            lines.emplace_back(static_cast<const char*>(record->data), record->length);
            return intptr_t{1};
        });
    std::vector<uint32_t> progress;
    const platform::WindowHandle main =
        platform::RegisterWindow("host", [&](uint32_t message, uintptr_t, intptr_t) {
            progress.push_back(message);
            return intptr_t{0};
        });
    platform::SetMainWindow(main);

    const testsupport::RinexObsFile obs = ReadRinex2Obs(DataPath(kObs));
    const EphemerisStore ephemerides = ReadRinex2GpsNav(DataPath(kNav));
    FixOptions options = DefaultOptions(0x01, 15.0);
    ASSERT_TRUE(ReadRinex2Iono(DataPath(kNav), options.gpsIono));
    options.ionoFlags = 1;
    options.flags |= FixMelbourneWuebbena;
    host.setDebugID(host.engine, "0759", kTraceBit);

    // Every MW12 value the store reports comes as one trace line, with the same satellite, mean, count
    // and flags.
    size_t expected = 0;
    for (size_t i = 0; i < obs.epochs.size(); ++i) {
        lines.clear();
        FixSolution solution{};
        const GnssEpoch40* store = nullptr;
        ASSERT_EQ(host.Solve(ToHostEpoch(obs.epochs[i], obs.glonassChannels), ephemerides, options, solution,
                             &store),
                  1)
            << i;
        size_t n = 0;
        for (const auto& [sat, entry] : store->sats) {
            const double mean = ValueOf(entry, 200, 90);
            if (std::isnan(mean))
                continue;
            char head[32];
            std::snprintf(head, sizeof head, "TXT[MW12_0759_G%02d]", sat);
            ASSERT_LT(n, lines.size()) << i << " " << head;
            const std::string& line = lines[n++];
            ASSERT_EQ(line.substr(0, std::strlen(head)), head) << i;
            double time, change, value, lineMean, sd;
            int count, flags;
            ASSERT_EQ(std::sscanf(line.c_str() + std::strlen(head), "%lf %lf %lf %lf %lf %d %d", &time,
                                  &change, &value, &lineMean, &sd, &count, &flags),
                      7)
                << line;
            EXPECT_NEAR(lineMean, mean, 1e-5) << line;
            EXPECT_EQ(count, ValueOf(entry, 200, 91)) << line;
            EXPECT_EQ(flags, ValueOf(entry, 200, 93)) << line;
        }
        EXPECT_EQ(n, lines.size()) << i;
        expected += n;
    }
    EXPECT_GT(expected, 7 * obs.epochs.size() / 2);

    // Without the bit no line is sent.
    lines.clear();
    host.setDebugID(host.engine, "0759", 0x03);
    FixSolution solution{};
    host.Solve(ToHostEpoch(obs.epochs[1], obs.glonassChannels), ephemerides, options, solution);
    EXPECT_TRUE(lines.empty());

    // Progress comes only from products of 201 rows or more; an epoch's equations are one row per
    // satellite, so a solve sends none (the main window's route is the one the first test checks).
    EXPECT_TRUE(progress.empty());

    platform::UnregisterWindow(viewer);
    platform::UnregisterWindow(main);
}

} // namespace
