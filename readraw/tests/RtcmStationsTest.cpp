// RTCM 3 streams that carry the observations of several reference stations, made from real recordings: one
// observation file holds one station, whose epochs and values are those of its own recording converted
// alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <tuple>

#include "RawData.h"
#include "RtcmEncoder.h"
#include "TestTools.h"

using namespace readraw;
using testtools::TempDir;

namespace {
using Bytes = std::vector<uint8_t>;
constexpr int kOther = 278;

// The frames of a recording that pass their checks, in order (the bytes between them left out).
std::vector<Bytes> FramesOf(const Bytes& d)
{
    std::vector<Bytes> out;
    for (size_t i = 0; i + 6 <= d.size();) {
        const size_t n = 6 + ((d[i + 1] & 3u) << 8 | d[i + 2]);
        if (d[i] != 0xD3 || (d[i + 1] & 0xFC) != 0 || i + n > d.size() ||
            rtcmtest::Crc24qBitwise(d.data() + i, n - 3) !=
                (uint32_t{d[i + n - 3]} << 16 | uint32_t{d[i + n - 2]} << 8 | d[i + n - 1])) {
            ++i;
            continue;
        }
        out.emplace_back(d.begin() + static_cast<long>(i), d.begin() + static_cast<long>(i + n));
        i += n;
    }
    return out;
}

uint64_t Field(const Bytes& body, size_t at, size_t bits)
{
    uint64_t v = 0;
    for (size_t i = at; i < at + bits; ++i)
        v = v << 1 | ((body[i / 8] >> (7 - i % 8)) & 1u);
    return v;
}

void SetField(Bytes& body, size_t at, size_t bits, uint64_t v)
{
    for (size_t i = 0; i < bits; ++i) {
        const size_t b = at + i;
        const auto mask = static_cast<uint8_t>(0x80 >> (b % 8));
        body[b / 8] =
            static_cast<uint8_t>(((v >> (bits - 1 - i)) & 1u) ? body[b / 8] | mask : body[b / 8] & ~mask);
    }
}

int NumberOf(const Bytes& frame)
{
    return frame[3] << 4 | frame[4] >> 4;
}

bool Observation(int n)
{
    return (n >= 1001 && n <= 1004) || (n >= 1009 && n <= 1012) ||
           (n >= 1071 && n <= 1127 && n % 10 >= 1 && n % 10 <= 7);
}

// The frame as a second receiver beside the first would send it: of that station, its ranges and phases
// one whole ambiguity step further (1004: 1 light-ms, 1012: 2 light-ms, MSM4-7: each satellite's rough range
// 1 ms), its reference point (1005, 1006) a metre further along X. Other messages stay as they are.
Bytes AsOtherStation(const Bytes& frame, int station = kOther)
{
    const int n = NumberOf(frame);
    if (!Observation(n) && n != 1005 && n != 1006)
        return frame;
    Bytes body(frame.begin() + 3, frame.end() - 3);
    SetField(body, 12, 12, static_cast<uint64_t>(station));
    auto step = [&](size_t at, size_t bits) { SetField(body, at, bits, Field(body, at, bits) + 1); };
    if (n == 1004)
        for (size_t k = 0, sats = Field(body, 55, 5); k < sats; ++k)
            step(64 + 125 * k + 58, 8);
    else if (n == 1012)
        for (size_t k = 0, sats = Field(body, 52, 5); k < sats; ++k)
            step(61 + 130 * k + 64, 7);
    else if (n >= 1071 && n % 10 >= 4) {
        size_t sats = 0, signals = 0;
        for (size_t i = 0; i < 64; ++i)
            sats += Field(body, 73 + i, 1);
        for (size_t i = 0; i < 32; ++i)
            signals += Field(body, 137 + i, 1);
        for (size_t k = 0; k < sats; ++k)
            if (const size_t at = 169 + sats * signals + 8 * k; Field(body, at, 8) < 254)
                step(at, 8);
    } else if (n == 1005 || n == 1006) {
        SetField(body, 34, 38, Field(body, 34, 38) + 10000); // 0.1 mm units
    }
    return rtcmtest::Frame(body);
}

Bytes Joined(const std::vector<Bytes>& frames)
{
    Bytes out;
    for (const Bytes& f : frames)
        out.insert(out.end(), f.begin(), f.end());
    return out;
}

// (week, ms of week, satellite, signal code, kind) -> value
using Values = std::map<std::tuple<int32_t, int64_t, int, int, int>, double>;

struct Converted {
    Values values;
    size_t epochs = 0;
    size_t ephemerides = 0;
    std::map<std::tuple<int32_t, int32_t, int64_t>, int> records; // (satellite, week, s of toc) -> how often
    std::vector<double> position;
    std::vector<std::pair<int32_t, int64_t>> stations; // every station with its epochs, when several
};

Converted Convert(const TempDir& dir, const Bytes& bytes, const std::string& name = "stream.rtcm3")
{
    const std::string path = dir / name;
    EXPECT_TRUE(testtools::WriteBytes(path, bytes));
    RawDataSet data;
    EXPECT_EQ(DecodeFile(path, DecodeSettings{}, data, nullptr), kResultOk);
    Converted c;
    EpochStore::Reader r(data.epochs);
    StoredEpoch e;
    while (r.Next(e)) {
        ++c.epochs;
        for (const StoredSat& s : e.sats)
            for (uint32_t i = 0; i < s.valueCount; ++i)
                c.values[{e.time.week, std::llround(e.time.secondsOfWeek * 1000), s.sat, e.Values(s)[i].code,
                          e.Values(s)[i].kind}] = e.Values(s)[i].value;
    }
    c.ephemerides = data.ephemerides.size();
    for (const GnssEph& e : data.ephemerides)
        ++c.records[{e.sat, e.toc.week, std::llround(e.toc.secondsOfWeek)}];
    if (data.havePosition)
        c.position.assign(std::begin(data.position), std::end(data.position));
    for (const StationEpochs& s : data.stations)
        c.stations.emplace_back(s.station, s.epochs);
    return c;
}

// Values of the file that differ from those of the station's recording alone, or that it lacks.
size_t Foreign(const Values& got, const Values& alone)
{
    size_t n = 0;
    for (const auto& [key, value] : got) {
        const auto it = alone.find(key);
        n += it == alone.end() || it->second != value ? 1 : 0;
    }
    return n;
}

Bytes Recording(const std::string& name)
{
    return testtools::ReadBytes(std::string(KVL_DATA_DIR) + "/rtcm3/" + name);
}
} // namespace

// Two receivers' messages interleaved per epoch, the second's values offset: the file gives the epochs and
// values of the station that gives most epochs (the first on a tie), as its own recording converted alone,
// and its reference point; the other's epochs are counted as left out. Legacy 1004/1012 and MSM7.
TEST(RtcmStations, InterleavedPerEpochGiveOneStationsRecordingAlone)
{
    struct Case {
        const char* name;
        const char* recording;
        bool otherFirst;      // the second receiver's message before the first's
        bool otherFromMiddle; // the second receiver sends only from the middle of the recording on
        bool otherKept;
        bool cuts = true; // its cuts after its first epochs are dated as it is (its first frames date it)
    } cases[] = {
        {"legacy, station 0 first on a tie", "testglo.rtcm3", false, false, false},
        {"legacy, station 278 first on a tie", "testglo.rtcm3", true, false, true},
        {"MSM7, station 278 first but with fewer epochs", "20221213-010900.rtcm", true, true, false},
        // Its only dates are the records after the other's observations of their time.
        {"MSM7, station 0 first, its ephemerides after 278's observations", "20221213-010900.rtcm", false, false,
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::vector<Bytes> frames = FramesOf(Recording(c.recording));
        ASSERT_GT(frames.size(), 100u);
        std::vector<Bytes> mixed, other, otherPart;
        for (size_t i = 0; i < frames.size(); ++i) {
            const Bytes& f = frames[i];
            const bool second = (Observation(NumberOf(f)) || NumberOf(f) == 1005) &&
                                (!c.otherFromMiddle || i >= frames.size() / 2);
            if (second && c.otherFirst)
                mixed.push_back(AsOtherStation(f));
            mixed.push_back(f);
            if (second && !c.otherFirst)
                mixed.push_back(AsOtherStation(f));
            other.push_back(AsOtherStation(f));
            if (second || !Observation(NumberOf(f)))
                otherPart.push_back(AsOtherStation(f));
        }
        const Converted first = Convert(dir, Joined(frames), "first.rtcm3");
        const Converted second = Convert(dir, Joined(c.otherFromMiddle ? otherPart : other), "second.rtcm3");
        const Converted& alone = c.otherKept ? second : first;
        ASSERT_FALSE(alone.values.empty());
        ASSERT_NE(first.values, second.values); // the second receiver's values differ
        const Converted got = Convert(dir, Joined(mixed));
        EXPECT_EQ(got.values, alone.values);
        EXPECT_EQ(got.ephemerides, alone.ephemerides);
        EXPECT_EQ(got.position, alone.position);
        // Every station in the order its observations first come, with the epochs of its own recording.
        using Stations = std::vector<std::pair<int32_t, int64_t>>;
        Stations stations{{0, static_cast<int64_t>(first.epochs)},
                          {kOther, static_cast<int64_t>(second.epochs)}};
        if (c.otherFirst && !c.otherFromMiddle)
            std::swap(stations[0], stations[1]);
        EXPECT_EQ(got.stations, stations);
        if (c.otherKept || c.otherFromMiddle || !c.cuts)
            continue;
        // Cut after any message of its first epochs: the values given are the first station's.
        size_t bytes = 0;
        for (size_t i = 0; i < 40 && i < mixed.size(); ++i) {
            bytes += mixed[i].size();
            if (!Observation(NumberOf(mixed[i])))
                continue;
            const Bytes all = Joined(mixed);
            EXPECT_EQ(Foreign(Convert(dir, Bytes(all.begin(), all.begin() + static_cast<long>(bytes))).values,
                              alone.values),
                      0u)
                << "cut after frame " << i;
        }
    }
}

// Another station's recording put between two messages of one epoch (the first half of a recording, another
// recording, the second half): the epoch stays whole, the file gives the recording's epochs and values as it
// does alone, and the other station's epochs are left out; its ephemerides are kept.
TEST(RtcmStations, ARecordingOfAnotherStationInsideAnEpochIsLeftOut)
{
    TempDir dir;
    const Bytes host = Recording("testglo.rtcm3");
    const Bytes inserted = Joined(FramesOf(Recording("rtcm3.2.log")));
    const std::vector<Bytes> frames = FramesOf(host);
    // After the 1004 of an epoch in the middle, before its 1012.
    size_t at = frames.size() / 2;
    while (NumberOf(frames[at]) != 1004)
        ++at;
    ASSERT_EQ(NumberOf(frames[at + 1]), 1012);
    Bytes join = Joined(std::vector<Bytes>(frames.begin(), frames.begin() + static_cast<long>(at + 1)));
    join.insert(join.end(), inserted.begin(), inserted.end());
    for (size_t i = at + 1; i < frames.size(); ++i)
        join.insert(join.end(), frames[i].begin(), frames[i].end());
    const Converted alone = Convert(dir, Joined(frames), "alone.rtcm3");
    const Converted other = Convert(dir, inserted, "other.rtcm3");
    const Converted got = Convert(dir, join);
    EXPECT_EQ(got.values, alone.values);
    EXPECT_EQ(got.epochs, alone.epochs);
    EXPECT_EQ(got.ephemerides, alone.ephemerides + other.ephemerides);
    using Stations = std::vector<std::pair<int32_t, int64_t>>;
    EXPECT_EQ(got.stations,
              (Stations{{0, static_cast<int64_t>(alone.epochs)}, {633, static_cast<int64_t>(other.epochs)}}));
}

// Two reference stations for the same epochs, as a caster's stream carries them: MSM7 of station 0 and legacy
// 1004/1012 of station 278, the legacy messages of each epoch sent inside the MSM ones (after its GPS
// message). Every value, and every value of a cut that ends between the two stations' messages, is the MSM
// station's as its recording alone gives it: no satellite takes some signals from one receiver and some
// from the other.
TEST(RtcmStations, MsmAndLegacyOfTwoStationsForTheSameEpochsGiveOneStation)
{
    TempDir dir;
    const std::vector<Bytes> msm = FramesOf(Recording("20221213-010900.rtcm"));
    std::vector<std::vector<Bytes>> legacy; // the legacy recording's epochs: a 1004 and what follows it
    for (const Bytes& f : FramesOf(Recording("testglo.rtcm3"))) {
        const int n = NumberOf(f);
        if (n == 1004)
            legacy.emplace_back();
        if ((n == 1004 || n == 1012) && !legacy.empty())
            legacy.back().push_back(f);
    }
    ASSERT_GT(legacy.size(), 20u);
    // A legacy epoch moved to a GPS time of week (ms) as station 278 would send it; GLONASS time runs 3 h
    // ahead of UTC, 18 s behind GPS time in 2022.
    const auto restamped = [](const std::vector<Bytes>& epoch, uint64_t towMs) {
        std::vector<Bytes> out;
        for (const Bytes& f : epoch) {
            Bytes body(f.begin() + 3, f.end() - 3);
            SetField(body, 12, 12, kOther);
            if (NumberOf(f) == 1004)
                SetField(body, 24, 30, towMs);
            else
                SetField(body, 24, 27, (towMs + 86400000 * 7 - 18000 + 10800000) % 86400000);
            out.push_back(rtcmtest::Frame(body));
        }
        return out;
    };
    std::vector<Bytes> mixed;
    size_t shared = 0;
    for (const Bytes& f : msm) {
        mixed.push_back(f);
        if (NumberOf(f) != 1077 || shared == legacy.size())
            continue;
        const Bytes body(f.begin() + 3, f.end() - 3);
        for (Bytes& l : restamped(legacy[shared++], Field(body, 24, 30)))
            mixed.push_back(std::move(l));
    }
    ASSERT_GT(shared, 20u);
    const Converted alone = Convert(dir, Joined(msm), "alone.rtcm3");
    ASSERT_FALSE(alone.values.empty());
    const Converted got = Convert(dir, Joined(mixed));
    EXPECT_EQ(got.values, alone.values);
    EXPECT_EQ(got.epochs, alone.epochs);
    EXPECT_EQ(got.ephemerides, alone.ephemerides);
    using Stations = std::vector<std::pair<int32_t, int64_t>>;
    EXPECT_EQ(got.stations,
              (Stations{{0, static_cast<int64_t>(alone.epochs)}, {kOther, static_cast<int64_t>(shared)}}));
    // Cuts after each message of the first epochs, between the two stations' messages among them: each as
    // the MSM station's messages of the cut alone.
    std::vector<Bytes> cut, own;
    for (size_t i = 0; i < 40 && i < mixed.size(); ++i) {
        cut.push_back(mixed[i]);
        const int n = NumberOf(mixed[i]);
        if (n != 1004 && n != 1012)
            own.push_back(mixed[i]);
        if (Observation(n)) {
            EXPECT_EQ(Convert(dir, Joined(cut)).values, Convert(dir, Joined(own), "own.rtcm3").values)
                << "cut after frame " << i;
        }
    }
}

namespace {
bool Dating(int n)
{
    return n == 1013 || n == 1019 || n == 1020 || (n >= 1041 && n <= 1046) || n == 63;
}

// GPS ms of week of an observation frame stamped in GPS time.
uint64_t TowMs(const Bytes& frame)
{
    return Field(Bytes(frame.begin() + 3, frame.end() - 3), 24, 30);
}

// The NTRIP log's 1013 (station 0) as a station sends it at a GPS time of week on day `mjd`: UTC seconds of
// day 18 s behind GPS time (2017 on), `station` its id.
Bytes SystemParameters(int mjd, double gpsSecondsOfWeek, int leap, int station)
{
    const std::vector<Bytes> ntrip = FramesOf(Recording("pygpsdata-NTRIP-USCL00CHL0.log"));
    const auto it =
        std::find_if(ntrip.begin(), ntrip.end(), [](const Bytes& f) { return NumberOf(f) == 1013; });
    Bytes body(it->begin() + 3, it->end() - 3);
    SetField(body, 12, 12, static_cast<uint64_t>(station));
    SetField(body, 24, 16, static_cast<uint64_t>(mjd));
    SetField(body, 40, 17, static_cast<uint64_t>(std::fmod(gpsSecondsOfWeek - leap + 7 * 86400.0, 86400.0)));
    return rtcmtest::Frame(body);
}

// An MSM observation frame `offset` seconds later (earlier where negative), GLONASS on its day of week.
Bytes Moved(const Bytes& frame, double offset)
{
    const int n = NumberOf(frame);
    Bytes body(frame.begin() + 3, frame.end() - 3);
    constexpr double kWeekMs = 604800000;
    const auto mod = [](double t, double period) { return std::fmod(std::fmod(t, period) + period, period); };
    if (n >= 1081 && n <= 1087) {
        const double t = mod(Field(body, 24, 3) * 86400000.0 + Field(body, 27, 27) + offset * 1000, kWeekMs);
        SetField(body, 24, 3, static_cast<uint64_t>(t / 86400000));
        SetField(body, 27, 27, static_cast<uint64_t>(mod(t, 86400000)));
    } else if (n >= 1071 && n <= 1137) {
        SetField(body, 24, 30, static_cast<uint64_t>(mod(Field(body, 24, 30) + offset * 1000, kWeekMs)));
    }
    return rtcmtest::Frame(body);
}

// The 2022-12-13 recording of station 0 (60 epochs from Tuesday 01:09:22, MSM7) without the messages that
// date it, but a 1013 of its own sent after its 30th epoch: that 1013 alone dates it.
std::vector<Bytes> DatedByIts1013()
{
    std::vector<Bytes> out;
    int epochs = 0;
    for (const Bytes& f : FramesOf(Recording("20221213-010900.rtcm"))) {
        if (Dating(NumberOf(f)))
            continue;
        if (NumberOf(f) == 1077 && ++epochs == 31)
            out.push_back(SystemParameters(59926, static_cast<double>(TowMs(f)) / 1000 - 1, 18, 0));
        out.push_back(f);
    }
    return out;
}
} // namespace

// Another station's recording of another time put inside an epoch of a station dated by its own 1013 alone,
// sent after it: the other's times going back or leaping ahead, and its own 1013 of another date, neither end
// nor date the station's recording, which converts as alone. The same day an hour earlier (its first 21
// epochs, undated), and 2016-04-06 20:38 with a 1013 of its own.
TEST(RtcmStations, AnotherStationsRecordingInsideAnEpochDoesNotDateTheRecording)
{
    TempDir dir;
    const std::vector<Bytes> host = DatedByIts1013();
    const Converted alone = Convert(dir, Joined(host), "alone.rtcm3");
    ASSERT_EQ(alone.epochs, 60u);
    ASSERT_EQ(std::get<0>(alone.values.begin()->first), 2240); // 2022-12-13, by its 1013
    std::vector<Bytes> earlier;
    int epochs = 0;
    for (const Bytes& f : host)
        if (Observation(NumberOf(f)) && !(NumberOf(f) == 1077 && ++epochs > 21))
            earlier.push_back(AsOtherStation(Moved(f, -4260)));
        else if (epochs > 21)
            break;
    std::vector<Bytes> otherDay = FramesOf(Recording("rtcm3.2.log"));
    const auto first =
        std::find_if(otherDay.begin(), otherDay.end(), [](const Bytes& f) { return NumberOf(f) == 1077; });
    otherDay.insert(otherDay.begin(),
                    SystemParameters(57484, static_cast<double>(TowMs(*first)) / 1000, 17, 633));
    for (const auto& [name, inserted] :
         {std::pair{"an hour earlier", earlier}, std::pair{"another day", otherDay}}) {
        SCOPED_TRACE(name);
        // After the 1077 of the 10th epoch, before its 1087.
        std::vector<Bytes> frames;
        epochs = 0;
        for (const Bytes& f : host) {
            frames.push_back(f);
            if (NumberOf(f) == 1077 && ++epochs == 10)
                frames.insert(frames.end(), inserted.begin(), inserted.end());
        }
        const Converted got = Convert(dir, Joined(frames));
        EXPECT_EQ(got.epochs, alone.epochs);
        EXPECT_EQ(got.values, alone.values);
        ASSERT_EQ(got.stations.size(), 2u);
    }
}

namespace {
// The test below for one station's recording (the epochs, ephemerides and 1013 of its own that it holds).
void InterleavedWithOtherTimes(const std::vector<Bytes>& host)
{
    TempDir dir;
    std::vector<Bytes> ownFirst = host;
    const auto own =
        std::find_if(ownFirst.begin(), ownFirst.end(), [](const Bytes& f) { return NumberOf(f) == 1013; });
    if (own != ownFirst.end())
        std::rotate(ownFirst.begin(), own, own + 1);
    // The station's epochs: those of its first (its GPS message cut off), then a 1077 and the observations
    // after it.
    std::vector<std::vector<Bytes>> epochs(1);
    for (const Bytes& f : host) {
        if (NumberOf(f) == 1077)
            epochs.emplace_back();
        if (Observation(NumberOf(f)))
            epochs.back().push_back(f);
    }
    using Stations = std::vector<std::pair<int32_t, int64_t>>;
    for (const bool before : {false, true}) {
        const std::vector<Bytes>& station = before ? ownFirst : host;
        const Converted alone = Convert(dir, Joined(station), "alone.rtcm3");
        ASSERT_EQ(alone.epochs, 60u);
        ASSERT_EQ(std::get<0>(alone.values.begin()->first), 2240); // 2022-12-13
        for (const double offset : {1.0, -1.0, 400.0, -400.0, 3600.0, -3600.0, 79200.0, -79200.0, 86400.0}) {
            SCOPED_TRACE(std::string(before ? "before" : "behind") + " the station's epochs, " +
                         std::to_string(offset) + " s off");
            // The other's copy of each epoch before it, or of the epoch before behind that one.
            std::vector<Bytes> frames;
            size_t epoch = 0;
            bool observed = false;
            for (const Bytes& f : station) {
                const bool opens = NumberOf(f) == 1077 || (Observation(NumberOf(f)) && !observed);
                observed = observed || Observation(NumberOf(f));
                if (opens) {
                    if (before ? epoch < 40 : epoch >= 2 && epoch <= 41)
                        for (const Bytes& o : epochs[before ? epoch : epoch - 1])
                            frames.push_back(AsOtherStation(Moved(o, offset)));
                    ++epoch;
                }
                frames.push_back(f);
            }
            const Converted got = Convert(dir, Joined(frames));
            EXPECT_EQ(got.epochs, alone.epochs);
            EXPECT_EQ(got.values, alone.values);
            EXPECT_EQ(got.stations,
                      before ? (Stations{{kOther, 40}, {0, 60}}) : (Stations{{0, 60}, {kOther, 40}}));
        }
    }
}
} // namespace

// Two stations interleaved per epoch, the other's epochs (fewer: 40 of the station's 60) a second to a day
// before or after the station's, which is dated by its own 1013 alone, or by its own ephemerides (sent from
// its 5th epoch on, after the other's first epochs): the other's epochs behind the station's, or before them,
// its first before the station's first observation (the station's 1013 then first in the file, before it).
// The station's epochs convert as its recording alone, whatever the other's times.
TEST(RtcmStations, InterleavedStationsOfOtherTimesDoNotDateTheKeptOne)
{
    for (const bool by1013 : {true, false}) {
        SCOPED_TRACE(by1013 ? "dated by its 1013" : "dated by its ephemerides");
        InterleavedWithOtherTimes(by1013 ? DatedByIts1013() : FramesOf(Recording("20221213-010900.rtcm")));
    }
}

// The first observation of the station read, read ahead (it dates the ephemerides a recording sends before
// it): another station's observations before it, of another time, are not it.
TEST(RtcmStations, TheFirstObservationReadAheadIsTheStationsOwn)
{
    TempDir dir;
    const std::vector<Bytes> host = DatedByIts1013();
    std::vector<Bytes> frames;
    for (const Bytes& f : host)
        if (NumberOf(f) >= 1071 && NumberOf(f) <= 1077 && frames.empty())
            frames.push_back(AsOtherStation(Moved(f, 3600)));
    frames.insert(frames.end(), host.begin(), host.end());
    const std::string path = dir / "first.rtcm3";
    ASSERT_TRUE(testtools::WriteBytes(path, Joined(frames)));
    const auto own = FirstRtcmObservation(path, 2240, 0, 0);
    ASSERT_TRUE(own);
    // Its first epoch opens with GLONASS and Galileo (its GPS message is cut off).
    const auto firstGps =
        std::find_if(host.begin(), host.end(), [](const Bytes& f) { return NumberOf(f) == 1097; });
    EXPECT_EQ(own->first, 2240);
    EXPECT_EQ(std::llround(own->second * 1000), static_cast<int64_t>(TowMs(*firstGps)));
}

// A caster's recording of four stations without a date of their own (the kept one, 175, gives most epochs:
// the 2022-12-13 recording without its dating messages, 60 epochs, moved to a Wednesday 19:38:17; 176 to 178
// its first 40, 30 and 20) and another station's recording of Wednesday 2016-04-06 20:38:17 dated by its own
// 1013 and ephemerides (station 0, 24 epochs; their times within a day of the kept station's), one after the
// other in both orders, and the other inside the four's, before the kept station's 31st epoch: the kept
// station's epochs are dated as the four stations' recording alone dates them, and the other's ephemerides
// are kept with the dates of their own recording.
TEST(RtcmStations, AnotherStationsDatedRecordingDatesNoneOfTheKeptOnesEpochs)
{
    TempDir dir;
    std::vector<Bytes> four;
    int epochs = 0;
    bool observed = false;
    size_t inside = 0; // the frames before the kept station's 31st epoch
    for (const Bytes& f : FramesOf(Recording("20221213-010900.rtcm"))) {
        if (Dating(NumberOf(f)))
            continue;
        if (NumberOf(f) == 1077 || (Observation(NumberOf(f)) && !observed))
            ++epochs;
        if (epochs == 31 && inside == 0)
            inside = four.size();
        observed = observed || Observation(NumberOf(f));
        const Bytes moved = Moved(f, 152935);
        four.push_back(AsOtherStation(moved, 175));
        for (const auto& [station, until] : {std::pair{176, 40}, std::pair{177, 30}, std::pair{178, 20}})
            if (Observation(NumberOf(f)) && epochs <= until)
                four.push_back(AsOtherStation(moved, station));
    }
    // Its observations of station 0, a 1013 first.
    std::vector<Bytes> other = FramesOf(Recording("rtcm3.2.log"));
    const auto gps =
        std::find_if(other.begin(), other.end(), [](const Bytes& f) { return NumberOf(f) == 1077; });
    const Bytes date = SystemParameters(57484, static_cast<double>(TowMs(*gps)) / 1000, 17, 0);
    for (Bytes& f : other)
        if (Observation(NumberOf(f))) {
            Bytes body(f.begin() + 3, f.end() - 3);
            SetField(body, 12, 12, 0);
            f = rtcmtest::Frame(body);
        }
    other.insert(other.begin(), date);
    const Converted alone = Convert(dir, Joined(four), "four.rtcm3");
    ASSERT_EQ(alone.epochs, 60u);
    const Converted dated = Convert(dir, Joined(other), "other.rtcm3");
    ASSERT_EQ(std::get<0>(dated.values.begin()->first), 1891); // 2016-04-06
    ASSERT_GT(dated.ephemerides, 0u);
    using Stations = std::vector<std::pair<int32_t, int64_t>>;
    const Stations stations{{175, 60}, {176, 40}, {177, 30}, {178, 20}};
    const auto at = [&](size_t k) {
        std::vector<Bytes> frames = four;
        frames.insert(frames.begin() + static_cast<long>(k), other.begin(), other.end());
        return Joined(frames);
    };
    for (const auto& [name, file] :
         {std::pair{"the four stations first", at(four.size())}, std::pair{"the other station first", at(0)},
          std::pair{"the other station inside", at(inside)}}) {
        SCOPED_TRACE(name);
        const Converted got = Convert(dir, file);
        EXPECT_EQ(got.epochs, alone.epochs);
        EXPECT_EQ(got.values, alone.values);
        EXPECT_EQ(got.ephemerides, dated.ephemerides);
        Stations expected = stations;
        expected.insert(file == at(0) ? expected.begin() : expected.end(),
                        {0, static_cast<int64_t>(dated.epochs)});
        EXPECT_EQ(got.stations, expected);
    }
}

namespace {
bool GpsRecords(int n)
{
    return n == 1019;
}

bool GlonassRecords(int n)
{
    return n == 1020;
}

bool GpsAndGlonassRecords(int n)
{
    return n == 1019 || n == 1020;
}

// The 2019-01-20 rover recording (station 1, Sunday from 21:01:20 GPS, 638 epochs of MSM7 a second apart, its
// GLONASS records with their four-year interval) kept to its observations and the ephemerides `keep` lets
// through, its first `minutes` minutes a minute each (a minute's records after its observations); as another
// receiver (station 77) sends it `weeks` weeks earlier at the same times of week: its GPS week fields and
// GLONASS days moved with it.
std::vector<std::vector<Bytes>> RoverMinutes(bool (*keep)(int), bool other, int weeks, size_t minutes)
{
    std::vector<std::vector<Bytes>> out(1);
    size_t epochs = 0;
    for (const Bytes& f : FramesOf(Recording("20190120_1956_rover.023"))) {
        const int n = NumberOf(f);
        if (Dating(n) && !keep(n))
            continue;
        if (n == 1077 && ++epochs % 60 == 0 && out.size() == minutes)
            break;
        if (n == 1077 && epochs % 60 == 0)
            out.emplace_back();
        Bytes body(f.begin() + 3, f.end() - 3);
        if (n == 1019)
            SetField(body, 18, 10, (Field(body, 18, 10) + 1024 - static_cast<uint64_t>(weeks)) % 1024);
        else if (n == 1020)
            SetField(body, 268, 11, Field(body, 268, 11) - 7 * static_cast<uint64_t>(weeks));
        const Bytes moved = rtcmtest::Frame(body);
        out.back().push_back(other ? AsOtherStation(moved, 77) : moved);
    }
    return out;
}

std::vector<Bytes> Flat(const std::vector<std::vector<Bytes>>& minutes)
{
    std::vector<Bytes> out;
    for (const auto& m : minutes)
        out.insert(out.end(), m.begin(), m.end());
    return out;
}
} // namespace

// Two receivers' recordings at the same times of week 28 weeks apart: the kept one (2019-01-20, all its 638
// epochs) dated by its GLONASS records alone or by its GPS ones alone, the other (2018-07-08, station 77, its
// first five minutes) by GPS and GLONASS records, one after the other in both orders and interleaved by
// minute (either first). A minute's records follow its observations: the other's date none of the kept
// station's, nor the kept station's any of the other's. The kept station's epochs convert as alone, and the
// file's records are those of both recordings alone, each written once at its own recording's date.
TEST(RtcmStations, AnotherStationsRecordsAtTheSameTimesOfWeekDateNoneOfTheKeptOnes)
{
    TempDir dir;
    const std::vector<std::vector<Bytes>> other = RoverMinutes(GpsAndGlonassRecords, true, 28, 5);
    const Converted otherAlone = Convert(dir, Joined(Flat(other)), "other.rtcm3");
    ASSERT_EQ(std::get<0>(otherAlone.values.begin()->first), 2037 - 28); // 2018-07-08
    ASSERT_FALSE(otherAlone.records.empty());
    using Keep = bool (*)(int);
    for (const auto& [name, keep] : {std::pair<const char*, Keep>{"dated by its GLONASS records", GlonassRecords},
                                     std::pair<const char*, Keep>{"dated by its GPS records", GpsRecords}}) {
        const std::vector<std::vector<Bytes>> kept = RoverMinutes(keep, false, 0, 11);
        const Converted alone = Convert(dir, Joined(Flat(kept)), "alone.rtcm3");
        ASSERT_EQ(alone.epochs, 638u);
        ASSERT_EQ(std::get<0>(alone.values.begin()->first), 2037); // 2019-01-20
        ASSERT_FALSE(alone.records.empty());
        std::vector<Bytes> interleaved[2];
        for (size_t m = 0; m < kept.size(); ++m)
            for (const bool keptFirst : {true, false})
                for (const auto* part : keptFirst ? std::array{&kept, &other} : std::array{&other, &kept})
                    if (m < part->size())
                        interleaved[keptFirst ? 0 : 1].insert(interleaved[keptFirst ? 0 : 1].end(),
                                                              (*part)[m].begin(), (*part)[m].end());
        std::vector<Bytes> keptFirst = Flat(kept), otherFirst = Flat(other);
        const std::vector<Bytes> o = Flat(other), k = Flat(kept);
        keptFirst.insert(keptFirst.end(), o.begin(), o.end());
        otherFirst.insert(otherFirst.end(), k.begin(), k.end());
        for (const auto& [order, frames] :
             {std::pair{"the kept first", keptFirst}, std::pair{"the other first", otherFirst},
              std::pair{"by minute, the kept first", interleaved[0]},
              std::pair{"by minute, the other first", interleaved[1]}}) {
            SCOPED_TRACE(std::string(name) + ", " + order);
            const Converted got = Convert(dir, Joined(frames));
            EXPECT_EQ(got.epochs, alone.epochs);
            EXPECT_TRUE(got.values == alone.values) << "first epoch week " << std::get<0>(got.values.begin()->first);
            // Each station's records once, at the date its own recording gives them, and nothing else.
            for (const auto& [station, records] :
                 {std::pair{"kept", &alone.records}, std::pair{"other", &otherAlone.records}})
                for (const auto& [record, count] : *records) {
                    const auto it = got.records.find(record);
                    EXPECT_EQ(it == got.records.end() ? 0 : it->second, 1)
                        << station << " station's satellite " << std::get<0>(record) << " week "
                        << std::get<1>(record) << " toc " << std::get<2>(record);
                }
            for (const auto& [record, count] : got.records)
                EXPECT_TRUE(alone.records.count(record) != 0 || otherAlone.records.count(record) != 0)
                    << "satellite " << std::get<0>(record) << " week " << std::get<1>(record) << " toc "
                    << std::get<2>(record) << " is of neither station's recording alone";
        }
    }
}
