// Legacy observations, ephemerides and station messages of real RTCM 3 recordings through the decoding
// core, against the observation and navigation files an independent decoder made of them.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "Rtcm3Harness.h"
#include "core/DeHub.h"
#include "testsupport/DecodedRecords.h"
#include "testsupport/Rinex.h"

namespace {
constexpr double kWeek = testsupport::kSecondsPerWeek;

std::string DataPath(const std::string& file)
{
    return std::string(KVL_DATA_DIR) + "/rtcm3/" + file;
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Stem(const std::string& file)
{
    return DataPath(file.substr(0, file.rfind('.')));
}

// A core object fed with a recording in uneven pieces; every decoded frame goes to the callback with
// the core's status and block. The default week is the lower bound for ephemeris weeks.
class CoreFeed {
public:
    // basePath: a folder whose plug-ins the core loads; null for the core's own.
    explicit CoreFeed(int32_t defaultWeek, const char* basePath = nullptr)
    {
        EXPECT_EQ(GetGpsDataPointer(&core, basePath, &status, &options, nullptr, nullptr), 1);
        if (options)
            options->defaultWeek = defaultWeek;
    }
    ~CoreFeed() { FreeDataPointer(core); }
    CoreFeed(const CoreFeed&) = delete;
    CoreFeed& operator=(const CoreFeed&) = delete;

    void Run(const std::vector<uint8_t>& data, const std::function<void(DecodeResultBlock&)>& onFrame)
    {
        DecodeResultBlock block{};
        size_t fed = 0, piece = 1;
        while (fed < data.size()) {
            const size_t n = std::min(piece, data.size() - fed);
            AppendData(core, data.data() + fed, static_cast<int32_t>(n));
            fed += n;
            piece = piece * 7 % 4093 + 1;
            while (DeGnssData(core, nullptr, nullptr, &block) != 0)
                onFrame(block);
        }
    }
    const RtcmMsgRecord& Msg(const DecodeResultBlock& b) const
    {
        return *static_cast<const RtcmMsgRecord*>(b.slot[DecodeResultBlock::SlotMsg]);
    }

    void* core = nullptr;
    DecodeStatus* status = nullptr;
    DecodeOptions* options = nullptr;
};

// The header line of a RINEX file with the given label, without the label; empty when absent.
std::string HeaderLine(const std::string& path, const std::string& label)
{
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.find("END OF HEADER") != std::string::npos)
            break;
        if (line.size() > 60 && line.compare(60, label.size(), label) == 0)
            return line.substr(0, 60);
    }
    return {};
}

std::string Trim(std::string s)
{
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    while (!s.empty() && s.front() == ' ')
        s.erase(s.begin());
    return s;
}

template <typename Epoch> void KeepSystems(std::vector<Epoch>& epochs, const std::string& systems)
{
    for (Epoch& e : epochs)
        std::erase_if(e.sats, [&](const auto& s) { return systems.find(s.first[0]) == std::string::npos; });
    std::erase_if(epochs, [](const Epoch& e) { return e.sats.empty(); });
}

// The week that puts seconds of week nearest to a time (s since the start of GPS time).
int32_t WeekNear(double secondsOfWeek, double near)
{
    return static_cast<int32_t>(std::lround((near - secondsOfWeek) / kWeek));
}
} // namespace

// 1004 and 1012 assembled by the core into epochs, as a host does: a message whose synchronous flag is
// 0 ends its epoch. The reference shifts legacy phases by whole 1500-cycle steps, so phases are
// compared by their change between epochs; it rounds C/N0 to 0.25 dB-Hz.
TEST(Rtcm3RealLegacy, GpsAndGlonassEpochsThroughTheCore)
{
    const std::string file = "testglo.rtcm3";
    const auto data = ReadFile(DataPath(file));
    if (data.empty())
        GTEST_FAIL() << "missing recording " << DataPath(file);
    auto reference = testsupport::ReadRinexObs(Stem(file) + ".ref.obs");
    ASSERT_FALSE(reference.epochs.empty());

    CoreFeed feed(reference.epochs.front().week);
    double last = reference.epochs.front().week * kWeek + reference.epochs.front().secondsOfWeek;
    bool open = false;
    double openTime = 0;
    std::vector<testsupport::DecodedEpoch> ours;
    size_t messages = 0;
    auto flush = [&] {
        if (!open)
            return;
        DecodeResultBlock b{};
        CopyRtcmv3TOGnssData(feed.core, -2, &b);
        GnssEpoch40* c = nullptr;
        CopyTOGnssEpoch40(feed.core, static_cast<const ObsEpoch*>(b.slot[DecodeResultBlock::SlotEpoch]), &c);
        if (c)
            ours.push_back(testsupport::FromContainer(*c));
        CopyRtcmv3TOGnssData(feed.core, -1, &b);
        open = false;
    };
    feed.Run(data, [&](DecodeResultBlock& block) {
        if (feed.status->resultCode != ResultStandard)
            return;
        const RtcmMsgRecord& r = feed.Msg(block);
        const int32_t number = r.rtcm3.messageNumber;
        if (number != 1004 && number != 1012)
            return;
        ++messages;
        EXPECT_EQ(r.rtcm3.legacy.size(), static_cast<size_t>(r.rtcm3.numSats));
        if (number == 1004) {
            const double sow = r.rtcm3.towMs / 1000.0;
            const double t = WeekNear(sow, last) * kWeek + sow;
            if (open && std::fabs(t - openTime) > 0.001)
                flush();
            last = t;
            openTime = t;
        } else {
            // GLONASS time of day (Moscow) is the GPS time of day of the open epoch, less the leap
            // seconds of 2009 (15 s).
            const double gpsDay = std::fmod(r.rtcm3.towMs / 1000.0 - 10800.0 + 15.0 + 86400.0, 86400.0);
            EXPECT_NEAR(gpsDay, std::fmod(openTime, 86400.0), 0.001) << "GLONASS epoch of another time";
        }
        CopyRtcmv3TOGnssData(feed.core, WeekNear(r.rtcm3.towMs / 1000.0, last), &block);
        open = true;
        if (r.legacyHead.syncFlag == 0)
            flush();
    });
    flush();

    // SBAS satellites of 1004 (ids 40 on) reach the core as numbers 120 on, which it does not place in
    // a system: only GPS and GLONASS are compared.
    KeepSystems(ours, "GR");
    KeepSystems(reference.epochs, "GR");
    testsupport::CompareOptions options;
    options.phaseBetweenEpochs = true;
    options.snrStep = 0.25;
    const auto report = testsupport::CompareObs(ours, reference.epochs, options);
    EXPECT_TRUE(report.Clean()) << report.Text();
    EXPECT_EQ(report.matchedEpochs, reference.epochs.size());
    EXPECT_GE(report.comparedValues, 15000u) << report.Text();
    std::printf("%s: %zu legacy messages, %zu epochs, %zu values compared\n", file.c_str(), messages,
                report.matchedEpochs, report.comparedValues);
}

// 1002 is not assembled by the core (only 1004 and 1012 are): its records are compared as they are, GPS
// and SBAS, with the L1 C/A code.
TEST(Rtcm3RealLegacy, Message1002RecordsOfGpsAndSbas)
{
    const std::string file = "20190529hiroshima.rtcm";
    const auto data = ReadFile(DataPath(file));
    if (data.empty())
        GTEST_FAIL() << "missing recording " << DataPath(file);
    auto reference = testsupport::ReadRinexObs(Stem(file) + ".ref.obs");
    ASSERT_FALSE(reference.epochs.empty());

    CoreFeed feed(reference.epochs.front().week);
    const double start = reference.epochs.front().week * kWeek + reference.epochs.front().secondsOfWeek;
    std::vector<testsupport::DecodedEpoch> ours;
    feed.Run(data, [&](DecodeResultBlock& block) {
        const RtcmMsgRecord& r = feed.Msg(block);
        if (feed.status->resultCode != ResultStandard || r.rtcm3.messageNumber != 1002)
            return;
        testsupport::DecodedEpoch e;
        e.secondsOfWeek = r.rtcm3.towMs / 1000.0;
        e.week = WeekNear(e.secondsOfWeek, start);
        for (const RtcmLegacySat& s : r.rtcm3.legacy) {
            EXPECT_EQ(s.l1Code, 0);
            EXPECT_EQ(s.l2Phase, 0.0);
            char name[16];
            std::snprintf(name, sizeof name, "%c%02d", s.sat < 40 ? 'G' : 'S',
                          s.sat < 40 ? s.sat : s.sat - 100);
            auto& o = e.sats[name];
            o["C1C"] = s.l1Range;
            o["L1C"] = s.l1Phase;
            if (s.l1Cnr != -1.0)
                o["S1C"] = s.l1Cnr;
        }
        ours.push_back(e);
    });

    // The reference starts one epoch after the recording does (its MSM epochs too), and the recording
    // is cut inside its last 1002.
    ASSERT_FALSE(ours.empty());
    EXPECT_LT(ours.front().week * kWeek + ours.front().secondsOfWeek, start);
    ours.erase(ours.begin());
    KeepSystems(reference.epochs, "GS");
    testsupport::CompareOptions options;
    options.phaseBetweenEpochs = true;
    options.snrStep = 0.25;
    const auto report = testsupport::CompareObs(ours, reference.epochs, options);
    EXPECT_TRUE(report.Clean()) << report.Text();
    EXPECT_GE(report.comparedValues, 1000u) << report.Text();
    std::printf("%s: %zu epochs of 1002, %zu values compared\n", file.c_str(), report.matchedEpochs,
                report.comparedValues);
}

namespace {
std::string NameOf(int32_t sat)
{
    static SVm_SV sv;
    m_SV id{};
    sv.SVConvertTOm_SV(&sat, &id);
    return id.text;
}

bool SameCalendar(const GnssTime& t, const testsupport::RinexCalendar& c)
{
    return t.year == c.year && t.month == c.month && t.day == c.day && t.hour == c.hour &&
           t.minute == c.minute && std::fabs(t.second - c.second) < 0.5;
}

// RINEX prints twelve significant digits.
bool Near(double ours, double ref)
{
    return std::fabs(ours - ref) <= std::max(1e-11 * std::fabs(ref), 1e-18);
}

// The fields of one ephemeris that differ from the reference record, by name.
std::vector<std::string> Differences(const GnssEph& e, const testsupport::RinexNavRecord& ref)
{
    const auto& f = ref.fields;
    std::vector<std::pair<std::string, std::pair<double, double>>> pairs;
    auto add = [&](const char* name, double ours, size_t index) {
        if (index < f.size())
            pairs.push_back({name, {ours, f[index]}});
        else
            pairs.push_back({std::string(name) + " (no field)", {ours, NAN}});
    };
    const char system = ref.sat[0];
    if (system == 'R') {
        add("-tau", -e.tocSow, 0);
        add("gamma", e.weekD, 1);
        add("X", e.af1 / 1000, 3);
        add("Xdot", e.af0 / 1000, 4);
        add("Xddot", e.M0 / 1000, 5);
        add("health", e.health, 6);
        add("Y", e.deltaN / 1000, 7);
        add("Ydot", e.e / 1000, 8);
        add("Yddot", e.sqrtA / 1000, 9);
        add("k", e.OMEGA0, 10);
        add("Z", e.OMEGAdot / 1000, 11);
        add("Zdot", e.i0 / 1000, 12);
        add("Zddot", e.IDOT / 1000, 13);
    } else {
        const double kepler[] = {e.af0, e.af1, e.af2, e.IODE,  e.Crs,      e.deltaN, e.M0,
                                 e.Cuc, e.e,   e.Cus, e.sqrtA, e.toe,      e.Cic,    e.OMEGA0,
                                 e.Cis, e.i0,  e.Crc, e.omega, e.OMEGAdot, e.IDOT};
        for (size_t k = 0; k < std::size(kepler); ++k)
            add(("field " + std::to_string(k)).c_str(), kepler[k], k);
        add("week", system == 'C' ? e.weekD - 1356 : e.weekD, 21);
        add("health", e.health, 24);
        add("TGD", e.TGD, 25);
        if (system == 'G')
            add("IODC", e.IODC, 26);
        if (system == 'C' || system == 'E')
            add("TGD2", e.TGD2, 26);
        if (system == 'C')
            add("AODC", e.IODC, 28);
    }
    std::vector<std::string> out;
    for (const auto& [name, v] : pairs)
        if (!Near(v.first, v.second))
            out.push_back(name + ": " + std::to_string(v.first) + " vs " + std::to_string(v.second));
    return out;
}

struct EphRecording {
    const char* file;
    const char* systems; // of the messages decoded here: G 1019, R 1020, C 1042, E 1046
    size_t minRecords;
    bool rtcmOnly = false; // the stream mixes formats
    size_t unnumbered = 0; // GLONASS ephemerides of slots above 24
};
void PrintTo(const EphRecording& r, std::ostream* os)
{
    *os << r.file;
}
} // namespace

class Rtcm3RealEphemerides : public ::testing::TestWithParam<EphRecording> {};

// Every ephemeris message of a recording gives a record that the reference has, field for field, and
// every reference record of the systems compared comes from one of them.
TEST_P(Rtcm3RealEphemerides, EqualTheReferenceRecords)
{
    const EphRecording& rec = GetParam();
    const auto data = ReadFile(DataPath(rec.file));
    if (data.empty())
        GTEST_FAIL() << "missing recording " << DataPath(rec.file);
    const auto reference = testsupport::ReadRinexNav(Stem(rec.file) + ".ref.nav");
    const auto obs = testsupport::ReadRinexObs(Stem(rec.file) + ".ref.obs");
    // The default week is the lower bound of ephemeris weeks: a few weeks before the data.
    int32_t week = 0;
    if (!obs.epochs.empty())
        week = obs.epochs.front().week - 4;

    // A stream that mixes formats goes to a core that knows only the RTCM 3 plug-in.
    rtcmtest::RtcmOnlyFolder folder;
    ASSERT_FALSE(rec.rtcmOnly && folder.BasePath().empty());
    CoreFeed feed(week, rec.rtcmOnly ? folder.BasePath().c_str() : nullptr);
    std::vector<GnssEph> ephs;
    feed.Run(data, [&](DecodeResultBlock& block) {
        if (feed.status->resultCode == ResultEph)
            ephs.push_back(*static_cast<const GnssEph*>(block.slot[DecodeResultBlock::SlotEph]));
    });

    auto compared = [&](const std::string& sat, const testsupport::RinexNavRecord& r) {
        if (std::string(rec.systems).find(sat[0]) == std::string::npos)
            return false;
        // GLONASS slots above 24 have no satellite number in this numbering.
        if (sat[0] == 'R' && std::stoi(sat.substr(1)) > 24)
            return false;
        // Galileo F/NAV records (data source bit 1) come from 1045, which is not decoded.
        return sat[0] != 'E' || (r.fields.size() > 20 && (static_cast<int>(r.fields[20]) & 1));
    };
    size_t checked = 0, unnumbered = 0;
    for (const GnssEph& e : ephs) {
        const std::string sat = NameOf(e.sat);
        if (sat == "XXX" && e.sat > 61) {
            ++unnumbered;
            continue;
        }
        const testsupport::RinexNavRecord* match = nullptr;
        auto it = reference.records.find(sat);
        if (it != reference.records.end())
            for (const auto& r : it->second)
                if (compared(sat, r) && SameCalendar(e.toc, r.toc))
                    match = &r;
        if (!match) {
            ADD_FAILURE() << rec.file << ": " << sat << " " << e.toc.year << "-" << e.toc.month << "-"
                          << e.toc.day << " " << e.toc.hour << ":" << e.toc.minute << " not in the reference";
            continue;
        }
        ++checked;
        for (const std::string& d : Differences(e, *match))
            ADD_FAILURE() << rec.file << ": " << sat << " " << d;
    }
    size_t referenceRecords = 0;
    for (const auto& [sat, records] : reference.records)
        for (const auto& r : records) {
            if (!compared(sat, r))
                continue;
            ++referenceRecords;
            const bool found = std::any_of(ephs.begin(), ephs.end(), [&](const GnssEph& e) {
                return NameOf(e.sat) == sat && SameCalendar(e.toc, r.toc);
            });
            EXPECT_TRUE(found) << rec.file << ": no ephemeris for the reference's " << sat;
        }
    EXPECT_GE(referenceRecords, rec.minRecords);
    EXPECT_EQ(unnumbered, rec.unnumbered);
    std::printf("%s: %zu ephemeris messages equal the reference, %zu reference records\n", rec.file, checked,
                referenceRecords);
}

INSTANTIATE_TEST_SUITE_P(
    Real, Rtcm3RealEphemerides,
    ::testing::Values(
        EphRecording{"testglo.rtcm3", "GR", 21}, EphRecording{"20190529hiroshima.rtcm", "G", 20},
        // Its first 1020 come before any 1019, after 1046 that give the reception week: dated by it.
        EphRecording{"20221213-010900.rtcm", "GRCE", 50}, EphRecording{"20190120_1956_rover.023", "GRCE", 38},
        EphRecording{"rtcm3.2.log", "GRE", 60, false, 1}, EphRecording{"ublox-zed-f9r.log", "GRCE", 60, true},
        EphRecording{"pygpsdata-NTRIP-USCL00CHL0.log", "GRCE", 4},
        EphRecording{"GMSD7_20121014.rtcm3", "GR", 31}),
    [](const auto& info) {
        std::string n = info.param.file;
        for (char& c : n)
            if (!isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return n;
    });

namespace {
struct StationRecording {
    const char* file;
    int arpMessages;        // 1005 and 1006
    int descriptorMessages; // 1033
    bool rtcmOnly = false;
};
void PrintTo(const StationRecording& r, std::ostream* os)
{
    *os << r.file;
}

// Columns of a RINEX header line: [from, from + width), trimmed.
std::string Column(const std::string& line, size_t from, size_t width)
{
    return line.size() > from ? Trim(line.substr(from, width)) : std::string();
}
} // namespace

class Rtcm3RealStation : public ::testing::TestWithParam<StationRecording> {};

// The reference's header takes the marker name (station id), the approximate position and antenna
// height from the last 1005/1006 (a rover's position moves), and the receiver and antenna lines from
// 1033.
TEST_P(Rtcm3RealStation, EqualsTheReferenceHeader)
{
    const StationRecording& rec = GetParam();
    const auto data = ReadFile(DataPath(rec.file));
    if (data.empty())
        GTEST_FAIL() << "missing recording " << DataPath(rec.file);
    const std::string refPath = Stem(rec.file) + ".ref.obs";
    std::istringstream xyz(HeaderLine(refPath, "APPROX POSITION XYZ"));
    double x = 0, y = 0, z = 0, h = 0;
    xyz >> x >> y >> z;
    std::istringstream delta(HeaderLine(refPath, "ANTENNA: DELTA H/E/N"));
    delta >> h;
    const int marker = std::stoi(Column(HeaderLine(refPath, "MARKER NAME"), 0, 20));
    const std::string receiverLine = HeaderLine(refPath, "REC # / TYPE / VERS");
    const std::string antennaLine = HeaderLine(refPath, "ANT # / TYPE");

    rtcmtest::RtcmOnlyFolder folder;
    CoreFeed feed(0, rec.rtcmOnly ? folder.BasePath().c_str() : nullptr);
    int arps = 0, descriptors = 0;
    RtcmStationArp last{};
    feed.Run(data, [&](DecodeResultBlock& block) {
        const RtcmMsgRecord& r = feed.Msg(block);
        if (feed.status->resultCode != ResultStandard)
            return;
        const int32_t number = r.rtcm3.messageNumber;
        if (number == 1005 || number == 1006) {
            ++arps;
            EXPECT_EQ(r.arp.stationId, marker);
            last = r.arp;
        }
        if (number == 1033) {
            ++descriptors;
            const RtcmReceiverDesc& d = r.receiverDesc;
            EXPECT_EQ(d.stationId, marker);
            EXPECT_EQ(d.receiverSerial, Column(receiverLine, 0, 20));
            EXPECT_EQ(d.receiver, Column(receiverLine, 20, 20));
            EXPECT_EQ(d.firmware, Column(receiverLine, 40, 20));
            EXPECT_EQ(d.antennaSerial, Column(antennaLine, 0, 20));
            EXPECT_EQ(d.antenna, Column(antennaLine, 20, 20));
            EXPECT_EQ(d.receiverLength, static_cast<int32_t>(std::strlen(d.receiver)));
        }
    });
    EXPECT_EQ(arps, rec.arpMessages);
    if (arps == 0)
        return; // the reference found its position elsewhere
    // RINEX prints 0.1 mm.
    EXPECT_NEAR(last.x, x, 5e-5);
    EXPECT_NEAR(last.y, y, 5e-5);
    EXPECT_NEAR(last.z, z, 5e-5);
    EXPECT_NEAR(last.antennaHeight, h, 5e-5);
    EXPECT_EQ(descriptors, rec.descriptorMessages);
}

INSTANTIATE_TEST_SUITE_P(Real, Rtcm3RealStation,
                         ::testing::Values(StationRecording{"testglo.rtcm3", 19, 0},
                                           StationRecording{"20190529hiroshima.rtcm", 4, 0},
                                           StationRecording{"20221213-010900.rtcm", 54, 54},
                                           StationRecording{"20190120_1956_rover.023", 638, 0},
                                           StationRecording{"pygpsdata-NTRIP-USCL00CHL0.log", 2, 1},
                                           StationRecording{"ublox-zed-f9r.log", 6, 6, true},
                                           StationRecording{"rtcm3.2.log", 0, 3}),
                         [](const auto& info) {
                             std::string n = info.param.file;
                             for (char& c : n)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return n;
                         });

// A recording with one message of each legacy number: the messages without ambiguity (1001, 1003, 1009,
// 1011) or without L2 (1010) give what the full message of their epoch gives, less whole ambiguity units
// in range and whole cycles in phase.
TEST(Rtcm3RealLegacy, EveryLegacyNumberAgreesWithTheFullMessage)
{
    const std::string file = "pygpsdata-NTRIP-USCL00CHL0.log";
    const auto data = ReadFile(DataPath(file));
    if (data.empty())
        GTEST_FAIL() << "missing recording " << DataPath(file);
    std::map<int32_t, std::vector<RtcmLegacySat>> byNumber;
    CoreFeed feed(0);
    feed.Run(data, [&](DecodeResultBlock& block) {
        const RtcmMsgRecord& r = feed.Msg(block);
        const int32_t n = r.rtcm3.messageNumber;
        if (feed.status->resultCode == ResultStandard && n >= 1001 && n <= 1012 && (n <= 1004 || n >= 1009))
            byNumber[n] = r.rtcm3.legacy;
    });
    ASSERT_EQ(byNumber.size(), 8u);
    size_t compared = 0;
    // 1001 and 1002 belong to the epoch after that of 1003 and 1004.
    const std::pair<int32_t, int32_t> pairs[] = {
        {1001, 1002}, {1003, 1004}, {1009, 1012}, {1010, 1012}, {1011, 1012}};
    for (const auto& [number, fullNumber] : pairs) {
        const bool glo = number >= 1009;
        const auto& full = byNumber[fullNumber];
        const auto& part = byNumber[number];
        ASSERT_EQ(part.size(), full.size()) << number;
        ASSERT_FALSE(part.empty());
        const bool ambiguity = number == 1002 || number == 1010;
        const bool dual = number == 1003 || number == 1011;
        for (size_t i = 0; i < part.size(); ++i) {
            const RtcmLegacySat& a = part[i];
            const RtcmLegacySat& b = full[i];
            SCOPED_TRACE(std::to_string(number) + " sat " + std::to_string(a.sat));
            ASSERT_EQ(a.sat, b.sat);
            const double unit = glo ? 599584.916 : 299792.458; // m per ambiguity step
            const int k = b.fcn - 7;
            // Cycles per ambiguity step on each carrier.
            const double cycles1 = glo ? 2 * (1602000.0 + 562.5 * k) : 1575420.0;
            const double cycles2 = glo ? 2 * (1246000.0 + 437.5 * k) : 1227600.0;
            auto sameModulo = [](double x, double y, double step) {
                const double d = std::remainder(x - y, step);
                return std::fabs(d) < 1e-6;
            };
            EXPECT_TRUE(ambiguity ? std::fabs(a.l1Range - b.l1Range) < 1e-6
                                  : sameModulo(a.l1Range, b.l1Range, unit));
            EXPECT_TRUE(sameModulo(a.l1Phase, b.l1Phase, ambiguity ? 1e9 : cycles1))
                << a.l1Phase << " " << b.l1Phase;
            EXPECT_EQ(a.l1Lock, b.l1Lock);
            EXPECT_EQ(a.l1Cnr, ambiguity ? b.l1Cnr : -1.0);
            EXPECT_EQ(a.l1Code, b.l1Code);
            if (dual) {
                EXPECT_TRUE(sameModulo(a.l2Range, b.l2Range, unit));
                EXPECT_TRUE(sameModulo(a.l2Phase, b.l2Phase, cycles2));
                EXPECT_EQ(a.l2Lock, b.l2Lock);
                EXPECT_EQ(a.l2Code, b.l2Code);
            } else {
                EXPECT_EQ(a.l2Phase, 0.0);
            }
            if (glo) {
                EXPECT_EQ(a.fcn, b.fcn);
            }
            ++compared;
        }
    }
    std::printf("%s: %zu legacy satellite records agree with the full messages\n", file.c_str(), compared);
}
