// Files whose parts stand beside parts of any other format, built at test time from real recordings: each
// gives the union of its parts' epochs and ephemerides, each part converted alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FormatMatrix.h"
#include "TestTools.h"

namespace {
using formatmatrix::Bytes;

// Whole RTCM 3 messages of one number, the first `count` of them, one after the other.
Bytes RtcmMessages(const Bytes& d, int number, size_t count)
{
    Bytes out;
    for (size_t at = 0, n = 0; at + 6 <= d.size() && n < count;) {
        const size_t length = static_cast<size_t>((d[at + 1] & 3) << 8 | d[at + 2]) + 6;
        if (d[at] != 0xD3 || at + length > d.size()) {
            ++at;
            continue;
        }
        if ((d[at + 3] << 4 | d[at + 4] >> 4) == number) {
            out.insert(out.end(), d.begin() + static_cast<long>(at), d.begin() + static_cast<long>(at + length));
            ++n;
        }
        at += length;
    }
    return out;
}

// Where the first GREIS message of id `id` at or after byte `from` of a log ends (its checksum, the line end
// behind it not counted); 0 when none does.
size_t GreisMessageEnd(const Bytes& d, const char* id, size_t from)
{
    for (size_t at = 0; at + 5 <= d.size();) {
        const std::string digits(d.begin() + static_cast<long>(at) + 2, d.begin() + static_cast<long>(at) + 5);
        if (d[at] == '\r' || d[at] == '\n' || digits.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos) {
            ++at; // a line end, or bytes before the first message
            continue;
        }
        const size_t length = std::stoul(digits, nullptr, 16) + 5;
        if (at >= from && d[at] == static_cast<uint8_t>(id[0]) && d[at + 1] == static_cast<uint8_t>(id[1]))
            return at + length;
        at += length;
    }
    return 0;
}
} // namespace

// Parts of two second-generation formats side by side with a third format, junk between, in several orders;
// ephemerides in a format no observation part uses; a short GREIS part inside a u-blox log; a few Crescent
// frames (whose sync starts with a '$', as a sentence does) inside SBF and inside GREIS; a GREIS log that
// starts inside its first epoch, after its satellite list, appended to itself; a GREIS log split between a
// message and its line end.
TEST(PartsBeside, AnyFormatsGiveTheUnionOfTheirParts)
{
    const std::string data = KVL_DATA_DIR;
    auto read = [&](const std::string& name) { return testtools::ReadBytes(data + "/" + name); };
    Bytes junk(70000);
    uint32_t state = 12345;
    for (uint8_t& b : junk) {
        state = state * 1103515245u + 12345u;
        b = static_cast<uint8_t>(state >> 23);
    }
    const std::string rtcm = "rtcm3/20221213-010900.rtcm", novatel = "novatel/oemv_200911218.gps",
                      rt17 = "rt17/rt17c_20140706.rt17", ubx2008 = "ubx/ubx_20080526.ubx",
                      ubx2023 = "ubx/20230919-114418.ubx", m8t = "ubx/ublox-neo-m8t.log",
                      gmsd = "rtcm3/GMSD7_20121014.rtcm3", greis = "javad/greis-def.log",
                      jps = "javad/javad_20110115.jps";
    using formatmatrix::Piece;
    auto whole = [&](const std::string& name) { return Piece{read(name), true, name}; };
    const Piece gap{junk, false, {}};
    const Bytes gps1019 = RtcmMessages(read(gmsd), 1019, 3);
    ASSERT_EQ(gps1019.size(), 3u * 67) << gmsd;
    const Bytes greisLog = read(greis), jpsLog = read(jps);
    ASSERT_GT(greisLog.size(), 6781u) << greis;
    // A log cut after its first satellite list starts inside its first epoch.
    const size_t cut = GreisMessageEnd(jpsLog, "SI", 0);
    ASSERT_GT(cut, 0u) << jps;
    const Piece fourEpochs{Bytes(greisLog.begin(), greisLog.begin() + 6781), true, greis};
    // Split behind the Dopplers of an epoch in the middle, before their line end: the message is whole, and
    // the log goes on after the SBF part as it would without it.
    const size_t split = GreisMessageEnd(greisLog, "DC", greisLog.size() / 2);
    ASSERT_GT(split, 0u) << greis;
    // Five Crescent frames (two position messages, a GPS ephemeris, two raw observation messages) without the
    // Bin 1 that dates them.
    const std::string crescent = "hemisphere/cres_20080526.bin";
    const Bytes cres = read(crescent);
    ASSERT_GT(cres.size(), 784u) << crescent;
    const Piece fiveCrescentFrames{Bytes(cres.begin() + 64, cres.begin() + 784), true, crescent};
    const Piece insideFirstEpoch{Bytes(jpsLog.begin() + static_cast<long>(cut), jpsLog.end()), true, jps};
    const std::vector<formatmatrix::Case> cases = {
        {"three", "RTCM 3, NovAtel, RT17", {whole(rtcm), gap, whole(novatel), gap, whole(rt17)}},
        {"three", "RT17, RTCM 3, NovAtel", {whole(rt17), gap, whole(rtcm), gap, whole(novatel)}},
        {"three", "u-blox, RT17, NovAtel", {whole(ubx2008), gap, whole(rt17), gap, whole(novatel)}},
        {"ephemerides", "three GPS ephemerides of RTCM 3 between u-blox logs",
         {whole(ubx2008), {gps1019, true, gmsd}, whole(ubx2023)}},
        {"short", "four GREIS epochs between u-blox logs", {whole(ubx2023), fourEpochs, whole(m8t)}},
        {"short", "five Crescent frames inside SBF",
         {whole("sbf/log_0000.sbf"), fiveCrescentFrames, whole("sbf/pygpsdata_x5_measurements.log")}},
        {"short", "five Crescent frames inside GREIS", {whole(greis), fiveCrescentFrames, whole(jps)}},
        {"split",
         "GREIS / SBF / GREIS, before the Dopplers' line end",
         {{Bytes(greisLog.begin(), greisLog.begin() + static_cast<long>(split)), true, greis},
          whole("sbf/log_0000.sbf"),
          {Bytes(greisLog.begin() + static_cast<long>(split), greisLog.end()), true, greis}}},
    };
    formatmatrix::Matrix matrix(data, 0);
    testtools::TempDir folder;
    for (const formatmatrix::Case& c : cases) {
        const formatmatrix::Outcome o = matrix.Run(c, folder.path());
        EXPECT_TRUE(o.Passed()) << c.name << ": " << o.Text();
    }
    // The epochs of a log appended to itself from inside its first epoch are those it gives alone. (Its
    // ephemerides before a receiver date are dated by the copy before it, which the log alone lacks.)
    const formatmatrix::Outcome o =
        matrix.Run({"appended", "a GREIS log from inside its first epoch, twice", {insideFirstEpoch, insideFirstEpoch}},
                   folder.path());
    EXPECT_TRUE(o.built && o.error.empty() && o.lost == 0 && o.added == 0 && o.moved == 0 && o.differing == 0)
        << o.Text();
}
