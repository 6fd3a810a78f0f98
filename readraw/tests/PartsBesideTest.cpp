// Files whose parts stand beside parts of any other format, built at test time from real recordings: each
// gives the union of its parts' epochs and ephemerides, each part converted alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FormatMatrix.h"
#include "TestTools.h"
#include "UbxFrames.h"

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

namespace {
// The first message of a GREIS log whose id is `id`, without its line end.
Bytes GreisMessage(formatmatrix::Matrix& matrix, const std::string& path, const char* id)
{
    const Bytes d = testtools::ReadBytes(std::string(KVL_DATA_DIR) + "/" + path);
    for (const size_t s : matrix.FrameStarts("GREIS", path)) {
        const auto at = d.begin() + static_cast<long>(s);
        if (at[0] == static_cast<uint8_t>(id[0]) && at[1] == static_cast<uint8_t>(id[1]))
            return Bytes(at, at + 5 + static_cast<long>(std::stoul(std::string(at + 2, at + 5), nullptr, 16)));
    }
    return {};
}
} // namespace

// A frame or two of another format in front of a recording, as receivers send them before their stream (a
// u-blox receiver's acknowledgement of a command, or its empty measurement message, before it streams RTCM 3)
// or a log's first frames of another stream: too few to make a part, they cost the recording nothing, whatever
// the two formats. The recording gives every epoch from its first, with its satellites, values and lock flags,
// and its ephemerides, as it gives alone.
TEST(PartsBeside, AFrameOrTwoOfAnotherFormatInFrontCostTheRecordingNothing)
{
    formatmatrix::Matrix matrix(KVL_DATA_DIR, 0);
    std::string missing;
    ASSERT_TRUE(matrix.Complete(missing)) << "missing recording (KVL_DATA_DIR): " << missing;
    const std::string rtcm = "rtcm3/20221213-010900.rtcm", sbf = "sbf/log_0000.sbf";
    const Bytes ack = ubxtest::Frame(0x05, 0x01, {0x06, 0x01}); // ACK-ACK of a CFG-MSG
    const Bytes noMeasurements = ubxtest::Frame(0x02, 0x15, {}); // RXM-RAWX without its payload
    Bytes ackAndNoMeasurements = ack;
    ackAndNoMeasurements.insert(ackAndNoMeasurements.end(), noMeasurements.begin(), noMeasurements.end());
    // A receiver's position sentence, its line end with it.
    const Bytes nmea = testtools::ReadBytes(std::string(KVL_DATA_DIR) + "/nmea/ublox-zed-f9p-nmea.log");
    const std::string position = "$GNGGA";
    const auto gga = std::search(nmea.begin(), nmea.end(), position.begin(), position.end());
    ASSERT_NE(gga, nmea.end());
    const Bytes sentence(gga, std::find(gga, nmea.end(), '\n') + 1);
    struct Prefix {
        const char* format;
        const char* name;
        Bytes bytes;
    };
    const Prefix prefixes[] = {
        {"u-blox", "a u-blox ACK-ACK", ack},
        {"u-blox", "an empty u-blox RXM-RAWX", noMeasurements},
        {"u-blox", "a u-blox ACK-ACK and an empty RXM-RAWX", ackAndNoMeasurements},
        {"SBF", "one SBF block", matrix.FrameRun("SBF", sbf, 0, 1)},
        {"SBF", "two SBF blocks", matrix.FrameRun("SBF", sbf, 0, 2)},
        {"GREIS", "a GREIS GPS time (12 bytes)", GreisMessage(matrix, "javad/greis-raw-2m.log", "GT")},
        {"GREIS", "a GREIS receiver date", GreisMessage(matrix, "javad/greis-def.log", "RD")},
        {"RTCM 3", "the first RTCM 3 frame of a recording", matrix.FrameRun("RTCM 3", rtcm, 0, 1)},
        {"RTCM 3", "the first two RTCM 3 frames of a recording", matrix.FrameRun("RTCM 3", rtcm, 0, 2)},
        {"NovAtel", "a NovAtel frame", matrix.FrameRun("NovAtel", "novatel/oemv_200911218.gps", 0, 1)},
        {"RT17", "an RT17 frame", matrix.FrameRun("RT17", "rt17/rt17e_20140706.rt17", 0, 1)},
        {"NMEA", "an NMEA sentence", sentence},
    };
    struct Recording {
        const char* format;
        const char* path;
    };
    const Recording recordings[] = {
        {"RTCM 3", "rtcm3/20190529hiroshima.rtcm"},  {"RTCM 3", "rtcm3/rtcm3.2.log"},
        {"RTCM 3", "rtcm3/GMSD7_20121014.rtcm3"},    {"GREIS", "javad/greis-def.log"},
        {"GREIS", "javad/javad_20110115.jps"},       {"GREIS", "javad/greis-raw-2m.log"},
        {"u-blox", "ubx/ublox-neo-m8t.log"},         {"u-blox", "ubx/20230919-114418.ubx"},
        {"SBF", "sbf/log_0000.sbf"},                 {"NovAtel", "novatel/oemv_200911218.gps"},
        {"RT17", "rt17/rt17e_20140706.rt17"},        {"Crescent", "hemisphere/cres_20080526.bin"},
        {"SuperStar II", "ss2/ss2_20080517.log"},
    };
    testtools::TempDir folder;
    for (const Prefix& p : prefixes) {
        ASSERT_FALSE(p.bytes.empty()) << p.name;
        for (const Recording& r : recordings) {
            if (std::string(p.format) == r.format)
                continue; // frames of the same format are the stream's own
            const Bytes recording = testtools::ReadBytes(std::string(KVL_DATA_DIR) + "/" + r.path);
            Bytes file = p.bytes;
            file.insert(file.end(), recording.begin(), recording.end());
            const formatmatrix::Outcome o = matrix.Against(file, recording, folder.path());
            EXPECT_TRUE(o.Passed() && o.expected > 0) << p.name << " in front of " << r.path << ": " << o.Text();
        }
    }
}
