// The NMEA decoder on small sentences: recognition and splitting, the standard parsers, the GSV
// sequence and one table per proprietary sentence family, each with a malformed line.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <string>
#include <vector>

#include "DeNmea0183.h"
#include "rtcm/Crc24q.h"

namespace {
// Each test builds a fresh Decoder, so state that carries across sentences stays inside one test.
// That state includes the open GSV sequence and the last accepted GGA. target receives what TPI
// payloads decode to.
struct Decoder {
    CDeNmea0183 d;
    RtcmMsgRecord target{};
    // Returns the decoder's own result: 1 when the sentence is taken, 0 when it is refused or a
    // sequence is still open. It also checks that the result pointer handed back is the decoder's
    // own Result(), so every test reads fields through R() instead of keeping the pointer.
    int Feed(const std::string& s, int gsvMode = 0)
    {
        NmeaResult* r = nullptr;
        const int result = d.DeNema0183(s.c_str(), &r, &target, gsvMode);
        EXPECT_EQ(r, &d.Result());
        return result;
    }
    uint32_t Flags() const { return static_cast<uint32_t>(d.Result().flags); }
    const NmeaResultFull& R() const { return d.Result(); }
};

// DUZO PST and BSI report positions in radians, so the expected degrees are multiplied by this
// before comparing.
constexpr double kRad = 3.141592653589793 / 180;
} // namespace

TEST(NmeaRecognition, AddressFieldPicksTheParserAndFieldsAreKept)
{
    // One row per sentence: the flag the address sets, the decode result and the number of
    // comma-split fields, address included. A P-prefixed address with no known family is flagged
    // unknown but still returns 1 with its fields kept. A GSV or RMC too short to parse is flagged
    // but returns 0.
    struct Case {
        const char* sentence;
        uint32_t flags;
        int result;
        size_t fields;
    } cases[] = {
        {"$GPGGA,1,2,3,4,5,6,7,8,9,10,11,12,13,14", NmeaGga, 1, 15},
        {"$GNGGA,1,2,3,4,5,6,7,8,9,10,11,12,13,14", NmeaGga, 1, 15},
        {"$PGGA,1", NmeaUnknown, 1, 2},
        {"$GPGSV,1,1,0", NmeaGsv, 0, 4},
        {"$GPSGSV,1,1,0,,,,", NmeaGsv, 1, 8},
        {"$PXYZ,1", NmeaUnknown, 1, 2},
        {"$GPXXX,a,,b", NmeaXxx, 1, 4},
        {"$PTNL,PJK,x", NmeaPtnl, 1, 3},
        {"$PASHR,POS,1,", NmeaPashr, 1, 4},
        {"$GPRMC,,", NmeaRmc, 0, 3},
    };
    // A new decoder per row keeps one row's result from leaking into the next.
    for (const Case& c : cases) {
        Decoder d;
        EXPECT_EQ(d.Feed(c.sentence), c.result) << c.sentence;
        EXPECT_EQ(d.Flags(), c.flags) << c.sentence;
        EXPECT_EQ(d.R().fields.size(), c.fields) << c.sentence;
    }
    // Fields are stored verbatim: the address stays as field 0 and an empty field between commas
    // stays an empty string.
    Decoder d;
    d.Feed("$GPXXX,a,,b");
    EXPECT_EQ(d.R().fields, (std::vector<std::string>{"$GPXXX", "a", "", "b"}));
}

TEST(NmeaStandard, PositionTimeAndDegrees)
{
    Decoder d;
    // Time 123519.50 splits as 12 h, 35 min, 19.5 s. Latitude 4807.038 reads as 48 degrees plus
    // 7.038 minutes, which is 48.1173. The last field is kept as the station text.
    ASSERT_EQ(d.Feed("$GPGGA,123519.50,4807.038,N,01131.000,E,4,08,0.9,545.4,M,46.9,M,1.5,0133"), 1);
    const auto& g = d.R().gga;
    EXPECT_EQ(g.hour, 12);
    EXPECT_EQ(g.minute, 35);
    EXPECT_DOUBLE_EQ(g.second, 19.5);
    EXPECT_NEAR(g.latitude, 48.1173, 1e-12);
    EXPECT_NEAR(g.longitude, 11 + 31.0 / 60, 1e-12);
    EXPECT_EQ(g.ns, 'N');
    EXPECT_EQ(g.quality, 4);
    EXPECT_EQ(g.satellites, 8);
    EXPECT_DOUBLE_EQ(g.altitude, 545.4);
    EXPECT_DOUBLE_EQ(g.geoidSeparation, 46.9);
    EXPECT_DOUBLE_EQ(g.age, 1.5);
    EXPECT_STREQ(g.station, "0133");
    // A refused GGA keeps the last accepted one; a short time field gives 0.
    EXPECT_EQ(d.Feed("$GPGGA,1,2"), 0);
    EXPECT_NEAR(d.R().gga.latitude, 48.1173, 1e-12);
    // A five-character time gives hour 0 and second 0 here. The latitude 512.34 still reads as 5 +
    // 12.34/60 because the degrees end two places before the dot.
    ASSERT_EQ(d.Feed("$GPGGA,12345,512.34,S,,,1,,,,,,,,"), 1);
    EXPECT_EQ(d.R().gga.hour, 0);
    EXPECT_DOUBLE_EQ(d.R().gga.second, 0);
    EXPECT_NEAR(d.R().gga.latitude, 5 + 12.34 / 60, 1e-12);

    // RMC: textual degrees, the date, a short latitude that leaves the value.
    ASSERT_EQ(d.Feed("$GPRMC,12345,A,512.34,N,01131.000,E,0.5,54.7,230394"), 1);
    const auto& r = d.R().rmc;
    EXPECT_EQ(r.hour, 12);
    EXPECT_EQ(r.minute, 34);
    EXPECT_DOUBLE_EQ(r.second, 5);
    EXPECT_NEAR(r.latitude, 51 + 2.34 / 60, 1e-12);
    EXPECT_EQ(r.year, 2094);
    EXPECT_EQ(r.month, 3);
    EXPECT_EQ(r.day, 23);
    // r is a reference into the result, so it sees the new sentence. A two-character latitude
    // leaves the old value, and the four-character date leaves year 0.
    ASSERT_EQ(d.Feed("$GPRMC,123456,A,48,N,01131.000,E,0.5,54.7,1203"), 1);
    EXPECT_NEAR(r.latitude, 51 + 2.34 / 60, 1e-12);
    EXPECT_EQ(r.year, 0);
    // An empty status field refuses the sentence.
    EXPECT_EQ(d.Feed("$GPRMC,123456,,48,N,01131.000,E,0.5,54.7,1203"), 0);
    // Numbers too long for a field are held at nine digits: the century added to them stays in range.
    ASSERT_EQ(d.Feed("$GPRMC,123456,A,48,N,01131.000,E,0.5,54.7,01019999999999999"), 1);
    EXPECT_EQ(r.year, 999999999 + 2000);

    // Time 225444 gives hour 22. With the time field empty, the sentence is refused.
    ASSERT_EQ(d.Feed("$GPGLL,4807.038,N,01131.000,E,225444,A"), 1);
    EXPECT_NEAR(d.R().gll.latitude, 48 + 7.038 / 60, 1e-12);
    EXPECT_NEAR(d.R().gll.longitude, 11 + 31.0 / 60, 1e-12);
    EXPECT_EQ(d.R().gll.hour, 22);
    EXPECT_EQ(d.Feed("$GPGLL,4807.038,N,01131.000,E,,A"), 0);

    // ZDA takes day from field 2 and year from field 4. GST takes orientation from field 5 and the
    // altitude error from the last field. VTG takes the magnetic course from field 3 and km/h from
    // field 7.
    ASSERT_EQ(d.Feed("$GPZDA,201530.00,04,07,2002,00,00"), 1);
    EXPECT_EQ(d.R().zda.year, 2002);
    EXPECT_EQ(d.R().zda.day, 4);
    ASSERT_EQ(d.Feed("$GPGST,024603.00,3.2,6.6,4.7,47.3,5.8,5.6,22.0"), 1);
    EXPECT_DOUBLE_EQ(d.R().gst.orientation, 47.3);
    EXPECT_DOUBLE_EQ(d.R().gst.altError, 22.0);
    ASSERT_EQ(d.Feed("$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K"), 1);
    EXPECT_DOUBLE_EQ(d.R().vtg.courseMagnetic, 34.4);
    EXPECT_DOUBLE_EQ(d.R().vtg.kmh, 10.2);
}

TEST(NmeaStandard, DopAndUsedSatellites)
{
    Decoder d;
    // The PRN list stops at the first empty slot: 5,7,,9 keeps only 5 and 7, and count follows the
    // list.
    ASSERT_EQ(d.Feed("$GPGSA,A,3,5,7,,9,,,,,,,,,2.5,1.3,2.1"), 1);
    EXPECT_EQ(d.R().gsa.prns, (std::vector<int32_t>{5, 7}));
    EXPECT_EQ(d.R().gsa.count, 2);
    EXPECT_DOUBLE_EQ(d.R().gsa.vdop, 2.1);
    ASSERT_EQ(d.Feed("$GPGSA,A,3,1,2,3,4,5,6,7,8,9,10,11,12,2.5,1.3,2.1"), 1);
    EXPECT_EQ(d.R().gsa.count, 12);
    // Too few fields for the DOP values: refused.
    EXPECT_EQ(d.Feed("$GPGSA,A,3,1,2"), 0);
}

TEST(NmeaStandard, SatellitesInViewSequences)
{
    // Ten satellites in three messages of 4, 4 and 2. The last one has an empty strength field for
    // satellite 09.
    const std::string m1 = "$GPGSV,3,1,10,01,10,100,40,02,20,200,41,03,30,300,42,04,40,040,43";
    const std::string m2 = "$GPGSV,3,2,10,05,50,050,44,06,60,060,45,07,70,070,46,08,80,080,47";
    const std::string m3 = "$GPGSV,3,3,10,09,15,150,,10,25,250,30";
    {
        Decoder d;
        // In mode 0 only the message that closes the sequence returns 1. The list holds all ten
        // satellites collected across the three.
        EXPECT_EQ(d.Feed(m1), 0);
        EXPECT_EQ(d.Feed(m2), 0);
        EXPECT_EQ(d.Feed(m3), 1);
        const auto& list = d.R().gsv.sats;
        ASSERT_EQ(list.size(), 10u);
        EXPECT_EQ(list[9].sat, 10);
        EXPECT_EQ(list[9].elevation, 25);
        EXPECT_EQ(list[9].azimuth, 250);
        // Status has no field in GSV and reads -1. A second signal strength that is absent also
        // reads -1.
        EXPECT_EQ(list[9].status, -1);
        EXPECT_DOUBLE_EQ(list[9].strength[0], 30);
        EXPECT_DOUBLE_EQ(list[9].strength[1], -1);
    }
    {
        // A broken sequence costs the next one too.
        Decoder d;
        // Restarting with message 1 while a sequence is open yields nothing until a full 1-2-3 run
        // ends it.
        EXPECT_EQ(d.Feed(m1), 0);
        EXPECT_EQ(d.Feed(m2), 0);
        EXPECT_EQ(d.Feed(m1), 0);
        EXPECT_EQ(d.Feed(m2), 0);
        EXPECT_EQ(d.Feed(m1), 0);
        EXPECT_EQ(d.Feed(m2), 0);
        EXPECT_EQ(d.Feed(m3), 1);
    }
    {
        Decoder d;
        // A satellite count of 256 is refused.
        EXPECT_EQ(d.Feed("$GPGSV,1,1,256,01,10,100,40"), 0);
        // Mode 1: every sentence, its own satellites only.
        EXPECT_EQ(d.Feed(m1, 1), 1);
        EXPECT_EQ(d.Feed(m2, 1), 1);
        EXPECT_EQ(d.R().gsv.sats.size(), 4u);
        EXPECT_EQ(d.R().gsv.sats[0].sat, 5);
    }
    {
        Decoder d;
        // A single message announcing 3 satellites but carrying 2 still closes and keeps the 2 it
        // has.
        EXPECT_EQ(d.Feed("$GPGSV,1,1,3,01,10,100,40,02,20,200,41"), 1);
        EXPECT_EQ(d.R().gsv.sats.size(), 2u);
    }
}

TEST(NmeaDuzo, SatelliteListSentences)
{
    // Both GSI and GSV subtypes set the same flag pair, even when the sentence is refused. sats is
    // the list size left after the row.
    struct Case {
        const char* sentence;
        int result;
        size_t sats;
    } cases[] = {
        {"$DUZO,GSI,1,1,4,C05,10,100,0,40,41,42,R01,20,200,1,30,0,0,S20,30,300,0,35,0,0,G12,40,40,0,45,46,0",
         1, 4},
        {"$DUZO,GSV,1,1,1,G12,40,40,0,45,46,0", 1, 1},
        {"$DUZO,GSI,1,1,300,G12,40,40,0,45,46,0", 0, 0},
        {"$DUZO,GSI,2,2,1,G12,40,40,0,45,46,0", 0, 0}, // no first message
        {"$DUZO,GSI,1,1,1,G,40", 0, 0},               // too few fields
        {"$DUZO,GSI,1,1,1,G,40,40,0,45,46,0", 1, 1},  // a number field too short reads as 0
    };
    // Refused rows are a count of 300, a message 2 with no message 1, and a satellite block with
    // too few fields.
    for (const Case& c : cases) {
        Decoder d;
        EXPECT_EQ(d.Feed(c.sentence), c.result) << c.sentence;
        EXPECT_EQ(d.Flags(), NmeaDuzo | NmeaDuzoGsi) << c.sentence;
        EXPECT_EQ(d.R().gsv.sats.size(), c.sats) << c.sentence;
    }
    Decoder d;
    d.Feed(cases[0].sentence);
    const auto& s = d.R().gsv.sats;
    // The system letter and number combine into one satellite number: C05, R01, S20 and G12 give
    // the values checked here. A single letter with no number gives 0 and the sentence is still
    // taken.
    EXPECT_EQ(s[0].sat, 261);
    EXPECT_EQ(s[1].sat, 38);
    EXPECT_EQ(s[2].sat, 1812);
    EXPECT_EQ(s[3].sat, 12);
    // R01 carries status 1. The third strength value of C05 is 42.
    EXPECT_EQ(s[1].status, 1);
    EXPECT_DOUBLE_EQ(s[0].strength[2], 42);
}

TEST(NmeaDuzo, PositionAndStationSentences)
{
    Decoder d;
    // Date 20190412 and time 003956.50 give 2019, day 12, minute 39 and second 56.5. S negates the
    // latitude, and both angles come out in radians.
    const std::string pst = "$DUZO,PST,20190412,003956.50,4552.65403,S,17030.00668,E,4,12,1.1,0.6,0.8,0.01,0.02,"
                            "0.03,0.04,14.2,1.8,2.5,";
    ASSERT_EQ(d.Feed(pst + "STA1"), 1);
    EXPECT_EQ(d.Flags(), NmeaDuzo | NmeaDuzoPst);
    const auto& p = d.R().pst;
    EXPECT_EQ(p.year, 2019);
    EXPECT_EQ(p.day, 12);
    EXPECT_EQ(p.minute, 39);
    EXPECT_DOUBLE_EQ(p.second, 56.5);
    EXPECT_NEAR(p.latitude, -(45 + 52.65403 / 60) * kRad, 1e-14);
    EXPECT_NEAR(p.longitude, (170 + 30.00668 / 60) * kRad, 1e-14);
    EXPECT_EQ(p.status, 4);
    // values holds the seven numbers after the satellite count, so values[6] is 0.04. age is the
    // field before the station.
    EXPECT_DOUBLE_EQ(p.values[6], 0.04);
    EXPECT_DOUBLE_EQ(p.age, 2.5);
    EXPECT_STREQ(p.station, "STA1");
    // An empty hemisphere also negates; a station of 20 characters is dropped, of 19 kept.
    ASSERT_EQ(d.Feed("$DUZO,PST,2019,0039,4552.65403,,17030.00668,W,4,12,,,,,,,,,,," + std::string(20, 'x')), 1);
    EXPECT_LT(p.latitude, 0);
    EXPECT_LT(p.longitude, 0);
    EXPECT_EQ(p.year, 0);
    EXPECT_EQ(p.hour, 0);
    EXPECT_STREQ(p.station, "");
    ASSERT_EQ(d.Feed(pst + std::string(19, 'y')), 1);
    EXPECT_EQ(std::string(p.station), std::string(19, 'y'));
    // Cut after the time field: refused.
    EXPECT_EQ(d.Feed("$DUZO,PST,20190412,003956.50"), 0);

    // BSI reads 4807.038 as 48.1173 degrees in radians. W gives a negative longitude. The field
    // before the station is second2.
    ASSERT_EQ(d.Feed("$DUZO,BSI,123456.00,4807.038,N,01131.000,W,545.4,3,7,BASE"), 1);
    EXPECT_EQ(d.Flags(), NmeaDuzo | NmeaDuzoBsi);
    const auto& b = d.R().bsi;
    EXPECT_NEAR(b.latitude, 48.1173 * kRad, 1e-14);
    EXPECT_NEAR(b.longitude, -(11 + 31.0 / 60) * kRad, 1e-14);
    EXPECT_DOUBLE_EQ(b.height, 545.4);
    EXPECT_EQ(b.second2, 7);
    EXPECT_STREQ(b.station, "BASE");
    EXPECT_EQ(d.Feed("$DUZO,BSI,123456.00,4807.038"), 0);

    // Each of these returns 1. Only TRI adds a subtype flag. The lower-case tpi, a bare $DUZO and
    // an unknown subtype leave the family flag alone.
    struct Case {
        const char* sentence;
        uint32_t flags;
    } others[] = {{"$DUZO,TRI,1,2", NmeaDuzo | NmeaDuzoTri}, {"$DUZO,tpi,D3", NmeaDuzo}, {"$DUZO", NmeaDuzo},
                  {"$DUZO,XYZ", NmeaDuzo}};
    for (const Case& c : others) {
        EXPECT_EQ(d.Feed(c.sentence), 1) << c.sentence;
        EXPECT_EQ(d.Flags(), c.flags) << c.sentence;
    }
}

namespace {
// A frame around an RTCM 3 body as the sentence carries it: upper-case hexadecimal.
std::string TpiPayload(const std::vector<uint8_t>& body, bool breakCrc = false)
{
    // Header is the 0xD3 byte and the body length split high then low. The CRC covers the header
    // and body and is appended high byte first.
    std::vector<uint8_t> f = {0xD3, static_cast<uint8_t>(body.size() >> 8), static_cast<uint8_t>(body.size())};
    f.insert(f.end(), body.begin(), body.end());
    uint32_t crc = rtcm::Crc24q(f.data(), f.size());
    // Flipping the lowest bit makes the frame fail its CRC check.
    if (breakCrc)
        crc ^= 1;
    f.push_back(static_cast<uint8_t>(crc >> 16));
    f.push_back(static_cast<uint8_t>(crc >> 8));
    f.push_back(static_cast<uint8_t>(crc));
    std::string text;
    char hex[3];
    for (uint8_t b : f) {
        std::snprintf(hex, sizeof hex, "%02X", b);
        text += hex;
    }
    return text;
}
} // namespace

// Every row returns 1 whatever the payload. Success shows only as the TPI flag and a message
// number written into the target.
TEST(NmeaDuzo, TransformationPayloads)
{
    // 1005 (0x3ED): only kind and number.
    const std::vector<uint8_t> m1005 = {0x3E, 0xD0, 0, 0, 0, 0};
    // 1029: station 5, MJD 1, 0 s, 2 characters, 2 code units "Hi".
    const std::vector<uint8_t> m1029 = {0x40, 0x50, 0x05, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x48, 0x69};
    struct Case {
        std::string payload;
        bool decoded;
    } cases[] = {
        {TpiPayload(m1005), true},
        {TpiPayload(m1029), true},
        {TpiPayload(m1005, true), false},                 // CRC does not hold
        {TpiPayload(m1005).substr(0, 14), false},          // frame cut short
        {"D300" + std::string(2040, '0'), false},          // 2044 characters, no valid frame
        {std::string(2048, '0'), false},                   // too long to take
        {"", false},
    };
    for (const Case& c : cases) {
        Decoder d;
        // The -1 sentinel shows whether the decoder wrote a message into the target.
        d.target.rtcm3.messageNumber = -1;
        EXPECT_EQ(d.Feed("$DUZO,TPI," + c.payload), 1);
        EXPECT_EQ((d.Flags() & NmeaDuzoTpi) != 0, c.decoded) << c.payload.substr(0, 20);
        EXPECT_EQ(d.target.rtcm3.messageNumber != -1, c.decoded);
    }
    Decoder d;
    d.Feed("$DUZO,TPI," + TpiPayload(m1005));
    // A decoded 1005 sets target kind 1. The 1029 message leaves its two code units as the text
    // "Hi".
    EXPECT_EQ(d.target.kind, 1);
    EXPECT_EQ(d.target.rtcm3.messageNumber, 1005);
    d.Feed("$DUZO,TPI," + TpiPayload(m1029));
    EXPECT_EQ(d.target.rtcm3.messageNumber, 1029);
    EXPECT_STREQ(d.target.text.text, "Hi");
    // Without a field 2 nothing is decoded.
    EXPECT_EQ(d.Feed("$DUZO,TPI"), 1);
    EXPECT_EQ(d.Flags(), NmeaDuzo);
}

TEST(NmeaAttitudeSentences, ValuesStatusAndDerivedElevation)
{
    // elevation is derived as 90 minus values[1]: 0 gives 90, 30 gives 60 and 90 gives 0. single
    // stays 0 in every accepted row.
    struct Case {
        const char* sentence;
        int result;
        double values[4];
        int32_t status;
        double elevation;
        uint32_t flag;
    } cases[] = {
        {"$PARH,1.5,0,0,4.5,3", 1, {1.5, 0, 0, 4.5}, 3, 90, NmeaParh},
        {"$PPARH,1,90,0,2,1", 1, {1, 90, 0, 2}, 1, 0, NmeaParh},
        {"$PARH,1,30,0,2", 1, {1, 30, 0, 2}, 0, 60, NmeaParh},    // no status field: 0
        {"$PARH,1,30,0", 1, {1, 30, 0, 0}, 0, 60, NmeaParh},      // four fields: value 4 reads empty
        {"$PARH,1,2", 0, {0, 0, 0, 0}, 0, 0, NmeaParh},
        {"$PPNFO,7,x,x,x,0,0,9,x,x,x,x,x,x,x,x,2", 1, {7, 0, 0, 9}, 2, 90, NmeaPpnfo},
        {"$PPNFO,7,x,x,x,0,0,9,x,x,x,x,x,x,x,x", 0, {0, 0, 0, 0}, 0, 0, NmeaPpnfo}, // 16 fields
    };
    for (const Case& c : cases) {
        Decoder d;
        EXPECT_EQ(d.Feed(c.sentence), c.result) << c.sentence;
        EXPECT_EQ(d.Flags(), c.flag) << c.sentence;
        if (c.result != 1)
            continue;
        const NmeaAttitude& a = d.d.Attitude();
        for (int i = 0; i < 4; ++i)
            EXPECT_DOUBLE_EQ(a.values[i], c.values[i]) << c.sentence;
        EXPECT_EQ(a.status, c.status) << c.sentence;
        EXPECT_NEAR(a.elevation, c.elevation, 1e-9) << c.sentence;
        EXPECT_EQ(a.single, 0.0f);
    }
}

TEST(NmeaPlugin, EntryPoints)
{
    // Loads the built plugin and resolves its five C entry points by name. GetFunPointer creates
    // the instance that every other call takes.
    void* lib = dlopen(NMEA_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto getFun = reinterpret_cast<NmeaGetFunPointerFn>(dlsym(lib, "GetFunPointer"));
    auto freeFun = reinterpret_cast<FreeFunPointerFn>(dlsym(lib, "FreeFunPointer"));
    auto ver = reinterpret_cast<FTypeGetDLLVerFn>(dlsym(lib, "GetDLLVer"));
    auto desc = reinterpret_cast<FTypeGetDLLDescriptionFn>(dlsym(lib, "GetDLLDescription"));
    auto decode = reinterpret_cast<DeNema0183Fn>(dlsym(lib, "DeNema0183"));
    ASSERT_TRUE(getFun && freeFun && ver && desc && decode);
    void* instance = nullptr;
    ASSERT_EQ(getFun(&instance), 1);
    // Selector 5 returns the interface number and selector 0 the build date.
    EXPECT_EQ(ver(instance, 5), kNmeaInterface);
    EXPECT_EQ(ver(instance, 0), CDeGnssComm::GetBuildDate());
    char text[64];
    EXPECT_EQ(desc(instance, text), 0);
    // The description is the padded name, the version prefix and the build date, with a trailing
    // space.
    EXPECT_EQ(std::string(text), "Nmea0183      03.03.181113." + std::to_string(CDeGnssComm::GetBuildDate()) + " ");
    char sentence[] = "$GPZDA,201530.00,04,07,2002,00,00";
    NmeaResult* result = nullptr;
    // Decoding through the C entry needs no RTCM target for ZDA. The returned base pointer can be
    // read as the full result.
    EXPECT_EQ(decode(instance, sentence, &result, nullptr, 0), 1);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->flags, static_cast<int32_t>(NmeaZda));
    EXPECT_EQ(static_cast<NmeaResultFull*>(result)->zda.year, 2002);
    EXPECT_EQ(freeFun(instance), 1);
    dlclose(lib);
}
