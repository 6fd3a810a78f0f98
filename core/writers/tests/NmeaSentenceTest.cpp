// The "$DUZO," sentences of GenKvlCmd: golden texts with their checksums, what the data must hold for
// each, and the sentences read back by the NMEA plug-in.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/DeHub.h"
#include "framework/NmeaRecord.h"
#include "framework/PluginInterface.h"

#include "ObsHarness.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180;
constexpr int32_t kPst = 1800, kGsi = 1801, kBsi = 1802, kTpi = 1803, kTri = 1804, kVcv = 1805, kEdp = 1806;

// The sentence as it must come out: the text, '*', its checksum (computed here) and CR LF.
std::string Framed(const std::string& text)
{
    // XOR of every character after the leading '$', which is the NMEA checksum. For example, "$AB"
    // gives 0x41 ^ 0x42 = 0x03, so the tail is "*03\r\n".
    unsigned sum = 0;
    for (size_t i = 1; i < text.size(); ++i)
        sum ^= static_cast<unsigned char>(text[i]);
    // Eight bytes hold '*', two hex digits, CR, LF and the terminator. %02X keeps the digits
    // uppercase with a leading zero.
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return text + tail;
}

// A navigation record with a solution at 48 12.3456789' N, 16 22.5' E, 250.1234 m on WGS-84, and a
// time that is 2018-05-06 05:07:09.50 UTC after 18 leap seconds.
struct Nav {
    explicit Nav(obstest::Core& core)
    {
        nav.flags = gnss::NavSolutionComplete;
        nav.time.week = 2000;
        // 5 h 7 min 9.5 s is 18429.5 s. The added 18 gives 18447.5 s of week 2000, which the
        // writer turns back into 050709.50 when the leap count passed to it is 18.
        nav.time.secondsOfWeek = 5 * 3600 + 7 * 60 + 9.5 + 18;
        Place(core, (48 + 12.3456789 / 60) * kDeg, (16 + 22.5 / 60) * kDeg, 250.1234, nav.sol);
        PosSolution& s = nav.sol;
        s.status = 4;
        s.numSv = 15;
        s.pdop = 1.234;
        s.hdop = 0.8;
        s.vdop = 12.5;
        // With no accuracy values set, the golden PST text's 0.0374 equals the root of the summed
        // squared sigmas below: sqrt(0.0001 + 0.0004 + 0.0009).
        s.acc3d = s.accH = s.accV = gnss::kNoValue;
        s.sigma[0] = 0.01;
        s.sigma[1] = 0.02;
        s.sigma[2] = 0.03;
        // The golden PST height 204.6234 is 250.1234 minus this separation, which the read-back
        // test also expects.
        s.geoidSep = 45.5;
        s.diffAge = 1.5;
        std::snprintf(s.baseIdText, sizeof s.baseIdText, "0042");
    }
    // Converts latitude and longitude in radians and the height in metres to Cartesian x, y, z
    // through the core's object. It is a template so that both the solution and the base record,
    // which share x, y, z members, can be placed.
    template <typename Record> static void Place(obstest::Core& core, double lat, double lon, double h, Record& r)
    {
        BLHTOXYZ(core.object, &lat, &lon, &h, &r.x, &r.y, &r.z);
    }
    GnssNav nav{};
};

std::string Write(obstest::Core& core, int32_t type, const void* src, const void* src2, int32_t leap, int& result)
{
    // leap goes by the address of this local copy, so the caller's value is left as given. The
    // returned text is read from the core after the call.
    result = GenKvlCmd(core.object, type, src, src2, &leap);
    return core.Text();
}

std::string Write(obstest::Core& core, int32_t type, const GnssNav& nav, int32_t leap = 18)
{
    int result = 0;
    const std::string text = Write(core, type, &nav, nullptr, leap, result);
    // Every call through this overload asserts the pairing of a written sentence with result 1 and
    // an empty text with result 0.
    EXPECT_EQ(result, text.empty() ? 0 : 1);
    return text;
}
} // namespace

TEST(DuzoSentences, GoldenTexts)
{
    obstest::Core core;
    Nav n(core);
    // PST prints latitude and longitude minutes with eight decimals, while BSI below uses seven.
    EXPECT_EQ(Write(core, kPst, n.nav),
              Framed("$DUZO,PST,20180506,050709.50,4812.34567890,N,01622.50000000,E,04,15,1.23,0.80,12.50,0.0374,"
                     "0.0100,0.0200,0.0300,204.6234,45.5000,1.50,0042"));

    GnssNav base = n.nav;
    base.flags = gnss::NavBasePosition;
    std::snprintf(base.base.id, sizeof base.base.id, "REF7");
    // The base gets the solution's own position, so BSI's coordinates can be compared with PST's.
    Nav::Place(core, (48 + 12.3456789 / 60) * kDeg, (16 + 22.5 / 60) * kDeg, 250.1234, base.base);
    base.sol.baseKind = 3;
    base.sol.baseFields[1] = 12;
    // The base record's own integers: bytes 12-15 (behind its identifier) and 44-47.
    const int32_t kind = 5, status = -2;
    // Written byte-wise at raw offsets, these come out as the two integers 5 and -2 ahead of the
    // identifier REF7.
    std::memcpy(reinterpret_cast<uint8_t*>(&base.base) + 12, &kind, sizeof kind);
    std::memcpy(reinterpret_cast<uint8_t*>(&base.base) + 44, &status, sizeof status);
    EXPECT_EQ(Write(core, kBsi, base),
              Framed("$DUZO,BSI,050709.50,4812.3456789,N,01622.5000000,E,250.1234,5,-2,REF7"));
    // From the solution, whose base position holds no value: zeros.
    base.flags = gnss::NavSolutionComplete;
    base.sol.baseX = gnss::kNoValue;
    // With NavBasePosition cleared, baseKind 3 and baseFields[1] 12 fill the two integers, and
    // baseIdText supplies 0042 in place of REF7.
    EXPECT_EQ(Write(core, kBsi, base),
              Framed("$DUZO,BSI,050709.50,0000.0000000,N,00000.0000000,E,0.0000,3,12,0042"));

    GnssNav cov = n.nav;
    cov.flags = gnss::NavCovariance;
    // Aggregate order is a leading 2, then eight floats printed with four decimals (1e-4 becomes
    // 0.0001), then 7. The sentence ends with an empty field.
    cov.covariance = {2, {0.5f, -1.25f, 2, 0, 0.125f, 3, -4, 1e-4f}, 7};
    EXPECT_EQ(Write(core, kVcv, cov),
              Framed("$DUZO,VCV,20180506,050709.50,2,0.5000,-1.2500,2.0000,0.0000,0.1250,3.0000,-4.0000,0.0001,7,"));

    GnssNav rel = n.nav;
    rel.flags = gnss::NavRelativePosition;
    rel.relPosKind = -3;
    rel.relPos[0] = 1.25;
    rel.relPos[1] = -2.5;
    rel.relPos[2] = 0.125;
    // The kind prints as a signed integer and each offset with four decimals.
    EXPECT_EQ(Write(core, kEdp, rel), Framed("$DUZO,EDP,20180506,050709.50,-3,1.2500,-2.5000,0.1250,"));

    // No time: the fixed text, whatever date the record carries.
    GnssNav untimed = n.nav;
    // Only the time is replaced, yet none of the solution's fields, still set, reach the expected
    // text.
    untimed.time = GnssTime{2024, 3, 5, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(
        Write(core, kPst, untimed),
        Framed(
            "$DUZO,PST,20160527,000000.00,0000.0000000,N,0000.0000000,E,0,0,0.0,0.0,0,0,0,0,0,0.0000,0.0000,"
            "99,9999"));
}

TEST(DuzoSentences, BytesAndTransformedPosition)
{
    obstest::Core core;
    int result = 0;
    // The array is 481 long, so a count of 481 stays within it. Only the first two bytes are
    // non-zero.
    const uint8_t bytes[481] = {0x0A, 0xFF};
    int32_t count = 2;
    // Each byte becomes two uppercase hex digits: 0x0A and 0xFF give 0AFF.
    EXPECT_EQ(Write(core, kTpi, bytes, &count, 0, result), Framed("$DUZO,TPI,0AFF"));
    EXPECT_EQ(result, 1);
    count = 0;
    // An empty byte run still makes a sentence, with an empty field.
    EXPECT_EQ(Write(core, kTpi, bytes, &count, 0, result), Framed("$DUZO,TPI,"));
    count = 481;
    // 481 bytes are refused, giving no text and result 0.
    EXPECT_EQ(Write(core, kTpi, bytes, &count, 0, result), "");
    EXPECT_EQ(result, 0);

    // A set on WGS-84 without a shift: the position comes back as it went in.
    RtcmTransform set{};
    // Both ellipsoids end up with the axes printed in the expected text, 6378137.0000 and
    // 6356752.3140.
    set.helmert.addAs = set.helmert.addAt = 8137;
    set.helmert.addBs = set.helmert.addBt = 6752.314;
    GnssNav nav{};
    nav.flags = gnss::NavPosition;
    nav.time.week = 2000;
    // 18 s of week 2000 minus 18 leap seconds is the week's start: 000000.00 on 20180506.
    nav.time.secondsOfWeek = 18;
    nav.pos.x = 4000000.125;
    nav.pos.y = 1000000.5;
    nav.pos.z = 4800000.25;
    EXPECT_EQ(Write(core, kTri, &set, &nav, 18, result),
              Framed("$DUZO,TRI,20180506,000000.00,0,6378137.0000,6356752.3140,4000000.1250,1000000.5000,"
                     "4800000.2500,"));
    set.helmert.computation = 2; // a set that cannot be applied still reports its status
    // Status 1 replaces 0, and every number field after it turns to zero.
    EXPECT_EQ(Write(core, kTri, &set, &nav, 18, result),
              Framed("$DUZO,TRI,20180506,000000.00,1,0.0000,0.0000,0.0000,0.0000,0.0000,"));
}

TEST(DuzoSentences, TimesAndAnglesCarry)
{
    // Leap seconds borrow from the week, rounded seconds and minutes carry, a negative angle keeps its
    // minutes and takes the other hemisphere's letter.
    struct Case {
        const char* name;
        int32_t week;
        double seconds;
        int32_t leap;
        double latDeg, lonDeg;
        const char* fields; // date, time, latitude and longitude with their letters
    } kCases[] = {
        {"plain", 2000, 0, 0, 10.5, 20.25, "20180506,000000.00,1030.00000000,N,02015.00000000,E"},
        {"leap seconds before the week's start", 2000, 10, 18, 10.5, 20.25,
         "20180505,235952.00,1030.00000000,N,02015.00000000,E"},
        {"59.996 s rounds into the next day", 2000, 86399.996, 0, 10.5, 20.25,
         "20180507,000000.00,1030.00000000,N,02015.00000000,E"},
        {"minutes that round to 60", 2000, 0, 0, 47 + 59.9999999999 / 60, -(9 + 59.99999999999 / 60),
         "20180506,000000.00,4800.00000000,N,01000.00000000,W"},
        {"half a degree south", 2000, 0, 0, -0.5, 0.25, "20180506,000000.00,0030.00000000,S,00015.00000000,E"},
    };
    obstest::Core core;
    // Traces: 10 s less 18 leap seconds is -8 s, giving 20180505 235952.00. 86399.996 s rounds at
    // two decimals to 86400.00, the next day's 000000.00. 59.9999999999 minutes round at eight
    // decimals to 60 and carry into 48 degrees. -0.5 degrees prints 0030.00000000 with S.
    for (const Case& c : kCases) {
        // A fresh record each round, so no case sees an earlier case's position or time.
        Nav n(core);
        n.nav.time.week = c.week;
        n.nav.time.secondsOfWeek = c.seconds;
        // Overwrites the constructor's position with the case's, at 100 m height.
        Nav::Place(core, c.latDeg * kDeg, c.lonDeg * kDeg, 100, n.nav.sol);
        const std::string text = Write(core, kPst, n.nav, c.leap);
        // Only a prefix is compared. 10 is the length of "$DUZO,PST,", so the remaining fields and
        // the checksum are ignored.
        EXPECT_EQ(text.substr(0, 10 + std::strlen(c.fields)), std::string("$DUZO,PST,") + c.fields) << c.name;
    }
}

TEST(DuzoSentences, SatellitesFourToASentence)
{
    obstest::Core core;
    GnssNav nav{};
    nav.flags = gnss::NavSolutionComplete;
    // In ascending order these appear in the expected text as G03, G12, R01, R03, C05, C06, E01,
    // E06 and S20.
    const int32_t kSats[] = {3, 12, 38, 40, 261, 262, 1025, 1030, 1793};
    for (int32_t sat : kSats) {
        SatSolution& s = nav.sol.sats[sat];
        s.elevation = 45.9;
        s.azimuth = 123.4;
        s.used = 1;
        // Only two bands are set, so the third prints as 00.
        s.cnoBand[0] = 40.7;
        s.cnoBand[1] = 38.2;
    }
    int result = 0;
    const std::string text = Write(core, kGsi, &nav, nullptr, 0, result);
    EXPECT_EQ(result, 1);
    // Elevation 45.9 and azimuth 123.4 are cut to 45 and 123, used 1 prints as 01, C/N0 values
    // 40.7 and 38.2 become 40 and 38, and the unset band prints 00.
    const std::string sat = ",45,123,01,40,38,00";
    // The header holds the total number of sentences, this sentence's number and the satellite
    // count. Nine satellites at four to a sentence make three sentences.
    EXPECT_EQ(text, Framed("$DUZO,GSI,3,1,9,G03" + sat + ",G12" + sat + ",R01" + sat + ",R03" + sat) +
                        Framed("$DUZO,GSI,3,2,9,C05" + sat + ",C06" + sat + ",E01" + sat + ",E06" + sat) +
                        Framed("$DUZO,GSI,3,3,9,S20" + sat)); // 1793, SBAS PRN 120

    nav.sol.sats.clear();
    EXPECT_EQ(Write(core, kGsi, &nav, nullptr, 0, result), "");
    EXPECT_EQ(result, 1); // GSI reports success even without satellites
}

TEST(DuzoSentences, NothingWithoutTheirData)
{
    obstest::Core core;
    Nav n(core);
    GnssNav none = n.nav;
    none.flags = 0;
    RtcmTransform set{};
    GnssNav untimed = n.nav;
    // Every record flag is set but week is 0, so in these cases the time check alone keeps the
    // sentence out.
    untimed.flags = gnss::NavSolutionComplete | gnss::NavBasePosition | gnss::NavCovariance |
                    gnss::NavRelativePosition;
    untimed.time.week = 0;
    const struct {
        const char* name;
        int32_t type;
        const void* src;
        const void* src2;
    } kCases[] = {
        {"PST without a solution", kPst, &none, nullptr},  {"BSI without a base", kBsi, &none, nullptr},
        {"BSI without time", kBsi, &untimed, nullptr},     {"TRI without a position", kTri, &set, &none},
        {"TRI without time", kTri, &set, &untimed},        {"VCV without its record", kVcv, &none, nullptr},
        {"VCV without time", kVcv, &untimed, nullptr},     {"EDP without its record", kEdp, &none, nullptr},
        {"EDP without time", kEdp, &untimed, nullptr},
    };
    for (const auto& c : kCases) {
        // Starting at -1 proves that the call itself wrote the 0.
        int result = -1;
        EXPECT_EQ(Write(core, c.type, c.src, c.src2, 18, result), "") << c.name;
        EXPECT_EQ(result, 0) << c.name;
    }
}

namespace {
// The NMEA plug-in of this build, beside the core in bin/.
class NmeaPlugin {
public:
    // Finds the plug-in in the bin directory two levels above the running test binary, via
    // /proc/self/exe. RTLD_NOW resolves all symbols at load, and RTLD_LOCAL keeps them out of the
    // global scope.
    NmeaPlugin()
    {
        const std::string path =
            (std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "bin" /
             "X32PF08DeNmeaLinesR.so")
                .string();
        module_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module_)
            return;
        auto get = reinterpret_cast<NmeaGetFunPointerFn>(dlsym(module_, "GetFunPointer"));
        free_ = reinterpret_cast<FreeFunPointerFn>(dlsym(module_, "FreeFunPointer"));
        decode_ = reinterpret_cast<DeNema0183Fn>(dlsym(module_, "DeNema0183"));
        // An instance is made only when all three entry points exist, so Ready also vouches for
        // free_ and decode_.
        if (get && free_ && decode_)
            get(&instance_);
    }
    ~NmeaPlugin()
    {
        // The instance is freed through the plug-in before dlclose unmaps the code that frees it.
        if (instance_)
            free_(instance_);
        if (module_)
            dlclose(module_);
    }
    // A copy would free the instance and close the module a second time.
    NmeaPlugin(const NmeaPlugin&) = delete;
    NmeaPlugin& operator=(const NmeaPlugin&) = delete;

    bool Ready() const { return instance_ != nullptr; }

    // Each framed sentence of the text as the core hands it over: from '$' to before the '*'.
    const NmeaResultFull* Read(const std::string& text, int& result, RtcmMsgRecord* target = nullptr)
    {
        NmeaResult* r = nullptr;
        // Each sentence goes in without its '*', checksum and CR LF. r and result are overwritten
        // by every call, so the caller sees those of the last sentence, where a multi-sentence
        // group completes.
        for (size_t at = 0; at < text.size();) {
            const size_t star = text.find('*', at);
            std::string sentence = text.substr(at, star - at);
            // Decoded message data goes into target, or into the member scratch_ when none is
            // given.
            result = decode_(instance_, sentence.data(), &r, target ? target : &scratch_, 0);
            // Moves past the checksum and LF to the next sentence's '$'.
            at = text.find('\n', star) + 1;
        }
        // The plug-in's result pointer is taken as the full record type.
        return static_cast<const NmeaResultFull*>(r);
    }

private:
    void* module_ = nullptr;
    void* instance_ = nullptr;
    FreeFunPointerFn free_ = nullptr;
    DeNema0183Fn decode_ = nullptr;
    RtcmMsgRecord scratch_;
};
} // namespace

TEST(DuzoSentences, ReadBackByTheNmeaPlugin)
{
    NmeaPlugin plugin;
    ASSERT_TRUE(plugin.Ready()) << "the NMEA plug-in X32PF08DeNmeaLinesR.so is not built beside the core";
    obstest::Core core;
    Nav n(core);
    int result = 0;

    const NmeaResultFull* r = plugin.Read(Write(core, kPst, n.nav), result);
    ASSERT_EQ(result, 1);
    EXPECT_TRUE(r->flags & NmeaDuzoPst);
    EXPECT_EQ(r->pst.year, 2018);
    EXPECT_EQ(r->pst.month, 5);
    EXPECT_EQ(r->pst.day, 6);
    EXPECT_EQ(r->pst.hour, 5);
    EXPECT_EQ(r->pst.minute, 7);
    EXPECT_DOUBLE_EQ(r->pst.second, 9.5);
    EXPECT_NEAR(r->pst.latitude, (48 + 12.3456789 / 60) * kDeg, 1e-12);
    EXPECT_NEAR(r->pst.longitude, (16 + 22.5 / 60) * kDeg, 1e-12);
    // The read altitude is the written height less the geoid separation: 204.6234 m.
    EXPECT_NEAR(r->pst.altitude, 250.1234 - 45.5, 1e-9);
    EXPECT_EQ(r->pst.status, 4);
    EXPECT_EQ(r->pst.satellites, 15);
    // In order, these are the PST fields after the satellite count, from 1.23 to 0.0300.
    const double kValues[7] = {1.23, 0.80, 12.50, 0.0374, 0.01, 0.02, 0.03};
    for (int i = 0; i < 7; ++i)
        EXPECT_DOUBLE_EQ(r->pst.values[i], kValues[i]) << i;
    EXPECT_DOUBLE_EQ(r->pst.geoidSeparation, 45.5);
    EXPECT_DOUBLE_EQ(r->pst.age, 1.5);
    EXPECT_STREQ(r->pst.station, "0042");

    GnssNav base = n.nav;
    base.flags = gnss::NavBasePosition;
    std::snprintf(base.base.id, sizeof base.base.id, "REF7");
    // A southern, western position checks that S and W come back as negative angles.
    Nav::Place(core, -33.5 * kDeg, -70.25 * kDeg, 600.5, base.base);
    const int32_t kind = 3, status = 12;
    std::memcpy(reinterpret_cast<uint8_t*>(&base.base) + 12, &kind, sizeof kind);
    std::memcpy(reinterpret_cast<uint8_t*>(&base.base) + 44, &status, sizeof status);
    r = plugin.Read(Write(core, kBsi, base), result);
    ASSERT_EQ(result, 1);
    EXPECT_TRUE(r->flags & NmeaDuzoBsi);
    EXPECT_EQ(r->bsi.hour, 5);
    EXPECT_EQ(r->bsi.minute, 7);
    EXPECT_DOUBLE_EQ(r->bsi.second, 9.5);
    EXPECT_NEAR(r->bsi.latitude, -33.5 * kDeg, 1e-11);
    EXPECT_NEAR(r->bsi.longitude, -70.25 * kDeg, 1e-11);
    // Height carries four decimals in the sentence, hence the 1e-4 tolerance.
    EXPECT_NEAR(r->bsi.height, 600.5, 1e-4);
    EXPECT_EQ(r->bsi.first, 3);
    EXPECT_EQ(r->bsi.second2, 12);
    EXPECT_STREQ(r->bsi.station, "REF7");

    GnssNav sats{};
    sats.flags = gnss::NavSolutionComplete;
    // (SBAS is left out: the framework names satellite 1793 "S20", which this reader takes for 1812.)
    const int32_t kSats[] = {3, 38, 261, 1025, 1030};
    for (int32_t sat : kSats)
        sats.sol.sats[sat] = SatSolution{30.2, 271.9, {44.9, 41.1, 0.5}, 1, {}};
    r = plugin.Read(Write(core, kGsi, sats), result);
    ASSERT_EQ(result, 1); // the sequence of two sentences completes
    // r gathers the satellites of both sentences in ascending number, four from the first and one
    // from the second.
    ASSERT_EQ(r->gsv.sats.size(), std::size(kSats));
    for (size_t i = 0; i < std::size(kSats); ++i) {
        const NmeaSatRecord& s = r->gsv.sats[i];
        EXPECT_EQ(s.sat, kSats[i]);
        EXPECT_EQ(s.elevation, 30);
        EXPECT_EQ(s.azimuth, 271);
        EXPECT_EQ(s.status, 1);
        EXPECT_EQ(s.strength[0], 44);
        EXPECT_EQ(s.strength[1], 41);
        EXPECT_EQ(s.strength[2], 0);
    }

    RtcmTransform set{};
    set.helmert.addAs = set.helmert.addAt = 8137;
    set.helmert.addBs = set.helmert.addBt = 6752.314;
    // Write sets result as an argument first, and Read then overwrites it with the decode outcome.
    r = plugin.Read(Write(core, kTri, &set, &n.nav, 18, result), result);
    ASSERT_EQ(result, 1);
    EXPECT_TRUE(r->flags & NmeaDuzoTri);
}

TEST(DuzoSentences, TransformationSetThroughTpi)
{
    NmeaPlugin plugin;
    ASSERT_TRUE(plugin.Ready()) << "the NMEA plug-in X32PF08DeNmeaLinesR.so is not built beside the core";
    // The first 1021 of a broadcaster's transformation stream (66 bytes with its CRC), behind the
    // recording's comment lines.
    const std::string path = std::string(KVL_DATA_DIR) + "/rtcm3/rtcm3_102x135.log";
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "the real recording " << path << " is missing (KVL_DATA_DIR)";
    const std::vector<uint8_t> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    size_t at = 0;
    // Searches for an RTCM 3 frame: preamble 0xD3, then the 12-bit message number spanning byte 3
    // and the high nibble of byte 4. The at + 66 bound keeps every read inside data.
    while (at + 66 <= data.size() && !(data[at] == 0xD3 && ((data[at + 3] << 4) | (data[at + 4] >> 4)) == 1021))
        ++at;
    // This holds only when the search stopped on a match.
    ASSERT_LE(at + 66, data.size());
    // The frame length is the 10-bit payload length from bytes 1 and 2, plus 3 header bytes and 3
    // CRC bytes.
    const int32_t count = 6 + (((data[at + 1] & 3) << 8) | data[at + 2]);
    ASSERT_EQ(count, 66);

    obstest::Core core;
    int result = 0;
    // The whole frame, CRC included, goes through TPI as hex digits.
    const std::string text = Write(core, kTpi, &data[at], &count, 0, result);
    ASSERT_EQ(result, 1);
    RtcmMsgRecord target;
    // The decoded message lands in target rather than in the plug-in's scratch record.
    const NmeaResultFull* r = plugin.Read(text, result, &target);
    ASSERT_EQ(result, 1);
    EXPECT_TRUE(r->flags & NmeaDuzoTpi);
    EXPECT_EQ(target.rtcm3.messageNumber, 1021);
    // The expected values are those carried by that recording's frame.
    EXPECT_STREQ(target.transform.helmert.source, "5001");
    EXPECT_STREQ(target.transform.helmert.target, "4001");
    EXPECT_DOUBLE_EQ(target.transform.helmert.dx, -577.326);
    EXPECT_DOUBLE_EQ(target.transform.helmert.addBt, 6078.963);
}
