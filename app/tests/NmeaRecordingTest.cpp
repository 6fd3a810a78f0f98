// NMEA recordings: KvltoRinex recognises them and says that they hold nothing to write; what their
// sentences give of the station reaches the reading library's records.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <string>

#include "NmeaRecords.h"
#include "TestTools.h"

using testtools::TempDir;

namespace {
// Path of the program under test, taken from the KVL_PROGRAM compile-time definition.
const std::string kProgram = KVL_PROGRAM;
// Degrees-to-radians factor, used by Ecef and to store the PST angles in radians as the record
// holds them.
constexpr double kRad = 3.14159265358979323846 / 180.0;

// WGS-84 geodetic to ECEF by the closed formula.
void Ecef(double latDeg, double lonDeg, double h, double out[3])
{
    // WGS-84 semi-major axis in metres and first eccentricity squared.
    const double a = 6378137.0, e2 = 0.0818191908426215 * 0.0818191908426215;
    const double lat = latDeg * kRad, lon = lonDeg * kRad;
    // Prime-vertical radius of curvature at this latitude, which scales all three ECEF
    // coordinates.
    const double n = a / std::sqrt(1 - e2 * std::sin(lat) * std::sin(lat));
    out[0] = (n + h) * std::cos(lat) * std::cos(lon);
    out[1] = (n + h) * std::cos(lat) * std::sin(lon);
    out[2] = (n * (1 - e2) + h) * std::sin(lat);
}
} // namespace

TEST(NmeaRecording, SentencesAloneAreRecognisedAndNoEmptyRinexIsWritten)
{
    // Each name is a real recording in the nmea data folder; a missing one fails the test rather
    // than skipping it.
    for (const char* name : {"nmea-rtk.log", "ublox-zed-f9p-nmea.log", "unicore-um621.log"}) {
        const std::string source = std::string(KVL_DATA_DIR) + "/nmea/" + name;
        if (access(source.c_str(), R_OK) != 0)
            GTEST_FAIL() << "real recordings missing: " << source << " (set KVL_DATA_DIR)";
        // The recording is linked into a fresh folder so that whatever the program writes lands
        // there and can be counted.
        TempDir dir;
        const std::string link = dir / name;
        ASSERT_EQ(symlink(source.c_str(), link.c_str()), 0);
        const auto run = testtools::Run(kProgram, {link}, dir.path());
        EXPECT_NE(run.exitCode, 0) << name;
        EXPECT_NE(run.err.find("no observations or ephemerides to write"), std::string::npos) << run.err;
        // The link is the folder's only entry, so no empty RINEX or other file was left behind.
        EXPECT_EQ(dir.Names().size(), 1u) << name << ": only the recording itself";
    }
}

TEST(NmeaRecording, PositionsAndTheBaseStationReachTheRecords)
{
    // Expected GGA latitude is negated for 'S', and its height is altitude plus geoid separation
    // (14.2 + 1.8 = 16.0 m); PST height is 500.0 + 46.9 = 546.9 m.
    struct Case {
        uint32_t flags;
        int quality;
        bool position;
        double lat, lon, h; // expected, degrees and metres
        const char* station;
    } cases[] = {
        {NmeaGga, 4, true, -(45 + 52.65403 / 60), 170 + 30.00668 / 60, 14.2 + 1.8, ""},
        {NmeaGga, 0, false, 0, 0, 0, ""}, // no fix
        {NmeaDuzo | NmeaDuzoPst, 0, true, 48.1173, -11.5, 500.0 + 46.9, ""},
        {NmeaDuzo | NmeaDuzoBsi, 0, false, 0, 0, 0, "BASE1"},
        {NmeaRmc, 1, false, 0, 0, 0, ""}, // RMC carries no height
    };
    for (const Case& c : cases) {
        // With only sizeof(NmeaResult) declared, no position and an empty station are expected
        // whatever the flags.
        for (const size_t recordSize : {sizeof(NmeaResultFull), sizeof(NmeaResult)}) {
            // A plug-in that declares the flags word alone: nothing past it is read.
            const bool whole = recordSize == sizeof(NmeaResultFull);
            // Every sentence part is filled in each pass, so only the flags and the declared size
            // decide what TakeNmea takes.
            NmeaResultFull s;
            s.flags = static_cast<int32_t>(c.flags);
            s.gga.quality = c.quality;
            s.gga.latitude = 45 + 52.65403 / 60;
            s.gga.ns = 'S';
            s.gga.longitude = 170 + 30.00668 / 60;
            s.gga.ew = 'E';
            s.gga.altitude = 14.2;
            s.gga.geoidSeparation = 1.8;
            s.pst.latitude = 48.1173 * kRad;
            s.pst.longitude = -11.5 * kRad;
            s.pst.altitude = 500.0;
            s.pst.geoidSeparation = 46.9;
            std::snprintf(s.bsi.station, sizeof s.bsi.station, "BASE1");
            readraw::RawDataSet out;
            readraw::TakeNmea(s, recordSize, out);
            EXPECT_EQ(out.havePosition, whole && c.position) << c.flags << " " << recordSize;
            if (whole && c.position) {
                double xyz[3];
                // The expected position goes through the same closed formula and must match to 0.1
                // mm per axis.
                Ecef(c.lat, c.lon, c.h, xyz);
                for (int i = 0; i < 3; ++i)
                    EXPECT_NEAR(out.position[i], xyz[i], 1e-4) << c.flags << " " << i;
            }
            EXPECT_EQ(out.stationName, whole ? c.station : "") << c.flags << " " << recordSize;
        }
    }
}
