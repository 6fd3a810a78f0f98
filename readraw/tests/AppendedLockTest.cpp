// Recordings appended one behind another, built at test time from real recordings: the later one gives
// the loss-of-lock indicators it gives alone, whatever recording came before it.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "FormatMatrix.h"
#include "TestTools.h"

namespace {
using formatmatrix::Bytes;

// A recording, or one of its halves: cut at its first frame (GREIS: message) past the middle.
struct Log {
    const char* path;
    int half = 0; // 0: whole, 1: up to the cut, 2: from it on
};

// The epochs of `got` at the times of `alone` that differ from them, as "time: satellite/signal LLI a -> b"
// (or the epoch missing), the first few.
std::string Differences(const formatmatrix::Epochs& alone, const formatmatrix::Epochs& got)
{
    std::string out;
    size_t count = 0;
    for (const auto& [t, values] : alone) {
        const auto g = got.find(t);
        if (g != got.end() && g->second == values)
            continue;
        if (++count > 4)
            continue;
        out += "\n  " + std::to_string(t) + ":";
        if (g == got.end()) {
            out += " missing";
            continue;
        }
        formatmatrix::Values both = values;
        both.insert(g->second.begin(), g->second.end());
        for (const auto& entry : both) {
            const auto& key = entry.first;
            const auto a = values.find(key), b = g->second.find(key);
            if (a != values.end() && b != g->second.end() && a->second == b->second)
                continue;
            const auto [sat, code, kind] = key;
            out += " " + std::to_string(sat) + "/" + std::to_string(code) +
                   (kind == 6 ? " LLI " : " kind " + std::to_string(kind) + " ") +
                   (a == values.end() ? "-" : std::to_string(a->second)) + " -> " +
                   (b == g->second.end() ? "-" : std::to_string(b->second));
        }
    }
    return count ? std::to_string(count) + " epochs differ:" + out : "";
}
} // namespace

// Each decoder keeps the lock times and slip counters of the epoch before to tell a lost lock: a recording
// appended behind another (another log of the format, the other half of the same log, with or without a
// recording of another format between) starts them afresh, as alone: no loss of lock on the satellites the
// recording before tracked at its end, and the receiver's own indicators (a half-cycle flag) as they come.
TEST(AppendedRecordings, KeepTheLossOfLockTheyGiveAlone)
{
    const char* const ubx2008 = "ubx/ubx_20080526.ubx";
    const char* const ubx2023 = "ubx/20230919-114418.ubx";
    const char* const m8t = "ubx/ublox-neo-m8t.log";
    const char* const rawx = "ubx/pygpsdata-RXMRAWX.log";
    const char* const oemv = "novatel/oemv_200911218.gps";
    const char* const greis = "javad/greis-def.log";
    const char* const jps = "javad/javad_20110115.jps";
    const char* const sbf = "sbf/log_0000.sbf";
    const char* const x5 = "sbf/pygpsdata_x5_measurements.log";
    const char* const cres = "hemisphere/cres_20080526.bin";
    const char* const ss2 = "ss2/ss2_20080517.log";
    const char* const ss2Later = "ss2/superstar2.log";
    const char* const rt17 = "rt17/rt17c_20140706.rt17";
    const char* const rt17Next = "rt17/rt17ce_20140706.rt17";
    struct Case {
        const char* format;
        Log before;
        const char* between; // a recording of another format between the two, or none
        Log later;
    } kCases[] = {
        {"u-blox", {ubx2023}, nullptr, {ubx2008}},
        {"u-blox", {m8t}, rt17, {ubx2008}},
        {"u-blox", {ubx2023}, nullptr, {rawx}},
        {"u-blox", {rawx}, oemv, {m8t}},
        {"NovAtel", {oemv, 2}, nullptr, {oemv, 1}},
        {"NovAtel", {oemv, 2}, m8t, {oemv, 1}},
        {"GREIS", {jps}, nullptr, {greis}},
        {"GREIS", {greis}, m8t, {jps}},
        {"GREIS", {greis, 2}, nullptr, {greis, 1}},
        {"SBF", {x5}, nullptr, {sbf}},
        {"SBF", {sbf}, m8t, {x5}},
        {"SBF", {sbf, 2}, nullptr, {sbf, 1}},
        {"Crescent", {cres, 2}, nullptr, {cres, 1}},
        {"Crescent", {cres, 2}, m8t, {cres, 1}},
        {"SuperStar II", {ss2Later}, nullptr, {ss2}},
        {"SuperStar II", {ss2Later}, m8t, {ss2}},
        // The same receiver's next log, 75 s on at 15 s steps: its lock goes on as the one before left it.
        {"RT17", {rt17}, nullptr, {rt17Next}},
    };
    const std::string data = KVL_DATA_DIR;
    formatmatrix::Matrix matrix(data, 0);
    auto bytes = [&](const char* format, const Log& log) {
        const Bytes d = testtools::ReadBytes(data + "/" + log.path);
        if (log.half == 0)
            return d;
        size_t cut = d.size();
        for (const size_t at : matrix.FrameStarts(format, log.path))
            if (at >= d.size() / 2) {
                cut = at;
                break;
            }
        return log.half == 1 ? Bytes(d.begin(), d.begin() + static_cast<long>(cut))
                             : Bytes(d.begin() + static_cast<long>(cut), d.end());
    };
    testtools::TempDir folder;
    for (const Case& c : kCases) {
        const std::string name = std::string(c.format) + ": " + c.later.path +
                                 (c.later.half ? " (a half)" : "") + " behind " + c.before.path +
                                 (c.between ? std::string(" and ") + c.between : "");
        const Bytes later = bytes(c.format, c.later);
        Bytes file = bytes(c.format, c.before);
        if (c.between) {
            const Bytes other = testtools::ReadBytes(data + "/" + c.between);
            file.insert(file.end(), other.begin(), other.end());
        }
        file.insert(file.end(), later.begin(), later.end());
        const formatmatrix::Epochs alone = formatmatrix::LockEpochs(later, folder.path());
        ASSERT_FALSE(alone.empty()) << name;
        EXPECT_EQ(Differences(alone, formatmatrix::LockEpochs(file, folder.path())), "") << name;
    }
}
