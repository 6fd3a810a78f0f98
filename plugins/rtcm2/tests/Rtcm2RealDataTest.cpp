// Real RTCM 2 recordings decoded message by message and compared with an independent decode (gpsd's
// regression output beside each log).
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "DeGnss.h"
#include "GpsdReport.h"
#include "framework/PluginInterface.h"

namespace {
std::string DataPath(const std::string& name)
{
    // KVL_DATA_DIR is a macro; the logs and their .chk files sit under rtcm2 there.
    return std::string(KVL_DATA_DIR) + "/rtcm2/" + name;
}

std::vector<std::string> Lines(const std::string& path)
{
    // A missing file gives an empty list, which the test reports as missing recordings.
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

using gpsd::Num;
using gpsd::Satellites;

struct Decoded {
    std::vector<Rtcm2Block> blocks;
    int seqOfFirst = -1;
};

Decoded DecodeLog(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    DecodeStatus status{};
    DecodeResultBlock block{};
    // The decoder is built directly with its own status record; each call fills the block's slots.
    DeGnss decoder(&status);
    Decoded out;
    for (uint8_t b : bytes) {
        // The core hands over the data bytes only.
        if (b < 0x40 || b > 0x7F)
            continue;
        // Each decoded frame's block is copied, because the next frame overwrites the decoder's
        // record.
        if (decoder.DeRTCM23Data(b, &block) == 1)
            out.blocks.push_back(decoder.msg.rtcm2);
    }
    return out;
}

void ExpectNear(double ours, double ref, double tolerance, const std::string& what)
{
    EXPECT_NEAR(ours, ref, tolerance) << what;
}

// Types 1, 9 and 31: the records in message order.
template <typename Record, typename Eq>
void CompareCorrections(const std::vector<Record>& records, const std::vector<std::string>& sats, Eq& eq,
                        const std::string& where)
{
    // Records must match the reference in number and order; a failed ASSERT_EQ leaves only this
    // function.
    ASSERT_EQ(records.size(), sats.size()) << where;
    for (size_t i = 0; i < sats.size(); ++i) {
        const Record& c = records[i];
        // Integer fields have tolerance 0; prc and rrc must agree within 0.0005.
        eq(c.sat, "ident", 0, sats[i]);
        eq(c.udre, "udre", 0, sats[i]);
        eq(c.prc, "prc", 0.0005, sats[i]);
        eq(c.rrc, "rrc", 0.0005, sats[i]);
        // if constexpr picks the fields at compile time: GLONASS records are compared on the
        // change bit and tb instead of iod.
        if constexpr (std::is_same_v<Record, Rtcm2GlonassCorrection>) {
            eq(c.ephemerisChange, "change", 0, sats[i]);
            eq(c.tb, "tod", 0, sats[i]);
        } else {
            eq(c.iod, "iod", 0, sats[i]);
        }
    }
}

// Compares the fields our decoders fill with the reference's line for the same frame.
void CompareMessage(const Rtcm2Block& b, const std::string& ref, const std::string& where, size_t& values)
{
    // Each compared value is counted for the summary the test prints.
    auto eq = [&](double ours, const std::string& key, double tolerance, const std::string& text) {
        ExpectNear(ours, Num(text, key), tolerance, where + " " + key);
        ++values;
    };
    eq(b.stationId, "station_id", 0, ref);
    // The block keeps the raw z-count at 0.6 a step: raw 1000 is 600, compared within 0.05.
    eq(b.zCount * 0.6, "zcount", 0.05, ref);
    eq(b.wordCount, "length", 0, ref);
    eq(b.health, "station_health", 0, ref);
    const auto sats = Satellites(ref);
    // The reference lists the satellites of types 18 and 19 by number, not in message order.
    auto byIdent = [&](const Rtcm2SatHead& h) {
        // A satellite matches on both its number and its GLONASS flag.
        for (const auto& t : sats)
            if (Num(t, "ident") == h.sat && Num(t, "g") == h.glonass)
                return t;
        // A missing satellite fails the test, but the comparison goes on with an empty reference
        // text.
        ADD_FAILURE() << where << ": satellite " << h.sat << " not in the reference";
        return std::string();
    };
    switch (b.messageType) {
    case 1:
    case 9: CompareCorrections(b.corrections, sats, eq, where); break;
    case 31: CompareCorrections(b.glonassCorrections, sats, eq, where); break;
    case 3:
        eq(b.station[0], "x", 0.005, ref);
        eq(b.station[1], "y", 0.005, ref);
        eq(b.station[2], "z", 0.005, ref);
        break;
    case 22:
        eq(b.extended[0], "dx", 5e-7, ref);
        eq(b.extended[1], "dy", 5e-7, ref);
        eq(b.extended[2], "dz", 5e-7, ref);
        break;
    case 18:
        eq(b.phaseTime * 1e6, "tom", 0.5, ref);
        eq(b.phaseFrequency, "f", 0, ref);
        ASSERT_EQ(b.phaseCount, static_cast<int32_t>(sats.size())) << where;
        for (int i = 0; i < b.phaseCount; ++i) {
            const Rtcm2Phase& p = b.phases[i];
            const std::string t = byIdent(p.head);
            eq(p.head.multiple, "m", 0, t);
            eq(p.head.pCode, "pc", 0, t);
            eq(p.lossCount, "clc", 0, t);
            // Multiplying by 256 undoes the decoder's scale and gives the raw count, which must
            // match exactly.
            eq(p.phase * 256, "carrierphase", 0, t);
        }
        break;
    case 19:
        eq(b.rangeTime * 1e6, "tom", 0.5, ref);
        eq(b.rangeFrequency, "f", 0, ref);
        eq(b.rangeSmoothing, "sm", 0, ref);
        ASSERT_EQ(b.rangeCount, static_cast<int32_t>(sats.size())) << where;
        for (int i = 0; i < b.rangeCount; ++i) {
            const Rtcm2Range& r = b.ranges[i];
            const std::string t = byIdent(r.head);
            eq(r.head.multiple, "m", 0, t);
            eq(r.head.pCode, "pc", 0, t);
            // Back to raw 0.02 steps, rounded so that floating-point error does not count.
            eq(std::round(r.range / 0.02), "pseudorange", 0, t);
        }
        break;
    // Other types are compared only on the header fields above.
    default: break;
    }
}
} // namespace

// From the first frame both decodes hold, every frame we decode is found among the reference's, in the
// same order, with the same fields. Frames without data words are not decoded here; the reference lists
// them too.
TEST(Rtcm2RealData, MessageFieldsEqualTheIndependentDecode)
{
    struct Case {
        const char* log;
        size_t minMessages;
    } cases[] = {{"naujoks-rtcm2.log", 75}, {"rtcm2.bend.log", 150}};
    for (const Case& c : cases) {
        const auto refLines = Lines(DataPath(c.log) + ".chk");
        if (refLines.empty())
            GTEST_FAIL() << "real recordings missing: " << DataPath(c.log) << ".chk (set KVL_DATA_DIR)";
        std::vector<std::string> refs;
        for (const auto& l : refLines)
            if (l.find("\"class\":\"RTCM2\"") != std::string::npos && Num(l, "length") > 0)
                refs.push_back(l);
        ASSERT_FALSE(refs.empty());
        const Decoded ours = DecodeLog(DataPath(c.log));
        auto same = [&](const Rtcm2Block& b, const std::string& ref) {
            // Equal type, equal station and a z-count within 0.05 make two frames the same.
            return Num(ref, "type") == b.messageType && std::fabs(Num(ref, "zcount") - b.zCount * 0.6) < 0.05 &&
                   Num(ref, "station_id") == b.stationId;
        };
        // The two decoders lock at different frames: start at the first frame both hold.
        size_t i = 0, r = 0;
        // The steps of 0 leave i and r on the first matching pair; with no pair, both end at their
        // sizes and the check below fails.
        for (bool found = false; i < ours.blocks.size() && !found; i += found ? 0 : 1)
            for (r = 0; r < refs.size() && !found; r += found ? 0 : 1)
                found = same(ours.blocks[i], refs[r]);
        // The number of frames dropped on the two sides before the common start, which may be at
        // most 8.
        const size_t before = i + r;
        ASSERT_LE(before, 8u) << c.log << ": frames before the first frame both decodes hold";
        size_t values = 0, messages = 0, skipped = 0;
        for (; i < ours.blocks.size(); ++i) {
            const Rtcm2Block& b = ours.blocks[i];
            const size_t from = r;
            // Reference frames passed over here are ones we did not decode; they add to skipped.
            while (r < refs.size() && !same(b, refs[r]))
                ++r;
            ASSERT_LT(r, refs.size()) << c.log << ": message " << i << " type " << b.messageType
                                      << " not in the reference";
            skipped += r - from;
            CompareMessage(b, refs[r], std::string(c.log) + " #" + std::to_string(i), values);
            ++r;
            ++messages;
        }
        EXPECT_GE(messages, c.minMessages) << c.log;
        // After the common start every reference frame must be matched: none skipped and none left
        // at the end.
        EXPECT_EQ(skipped + (refs.size() - r), 0u) << c.log << ": reference frames we did not decode";
        std::printf("%s: %zu messages (%zu before the other's first), %zu values equal the reference\n",
                    c.log, messages, before, values);
    }
}

TEST(Rtcm2Plugin, EntryPoints)
{
    // RTLD_NOW resolves every symbol at load, so a missing one fails here.
    void* lib = dlopen(RTCM2_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto getFun = reinterpret_cast<Rtcm2GetFunPointerFn>(dlsym(lib, "GetFunPointer"));
    auto freeFun = reinterpret_cast<FreeFunPointerFn>(dlsym(lib, "FreeFunPointer"));
    auto ver = reinterpret_cast<FTypeGetDLLVerFn>(dlsym(lib, "GetDLLVer"));
    auto desc = reinterpret_cast<FTypeGetDLLDescriptionFn>(dlsym(lib, "GetDLLDescription"));
    auto data = reinterpret_cast<DeRTCM23DataFn>(dlsym(lib, "DeRTCM23Data"));
    ASSERT_TRUE(getFun && freeFun && ver && desc && data);
    DecodeStatus status{};
    void* instance = nullptr;
    EXPECT_EQ(getFun(&instance, &status), 1);
    ASSERT_NE(instance, nullptr);
    // Selector 3 gives the interface id and 0 the build date.
    EXPECT_EQ(ver(instance, 3), kRtcm2Interface);
    EXPECT_EQ(ver(instance, 0), CDeGnssComm::GetBuildDate());
    char text[128];
    EXPECT_EQ(desc(instance, text), 0);
    // Name and spaces, version string, build date and the type list, as given to the entry-point
    // macro.
    EXPECT_EQ(std::string(text), "RTCM 2.X      03.03.181113." + std::to_string(CDeGnssComm::GetBuildDate()) +
                                     " 1 3 9 18 19 31 59");
    DecodeResultBlock block{};
    // 0x55 is a data byte; during the hunt it completes nothing and returns 0, yet the message
    // slot is still filled.
    EXPECT_EQ(data(instance, 0x55, &block), 0);
    EXPECT_NE(block.slot[DecodeResultBlock::SlotMsg], nullptr);
    EXPECT_EQ(freeFun(instance), 1);
    // Freeing a null instance also reports 1.
    EXPECT_EQ(freeFun(nullptr), 1);
    dlclose(lib);
}
