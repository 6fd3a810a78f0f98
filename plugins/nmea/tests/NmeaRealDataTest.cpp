// Real NMEA logs decoded sentence by sentence and compared with an independent decode (gpsd's regression
// output, which interleaves the log's sentences with its JSON reports).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "DeNmea0183.h"
#include "GpsdReport.h"

namespace {
using gpsd::Num;
using gpsd::Satellites;
using gpsd::Text;

// What the core does before it hands a sentence over: the checksum between '$' and '*' checked and
// the sentence cut at the '*'. Empty when the checksum fails.
std::string AsTheCoreCuts(const std::string& line)
{
    std::string s = line;
    // Trailing CR and LF are stripped so that the two checksum digits end the text.
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n'))
        s.pop_back();
    const size_t star = s.find('*');
    // A line must start with '$' and have two characters after '*'.
    if (s.empty() || s[0] != '$' || star == std::string::npos || star + 3 > s.size())
        return {};
    unsigned x = 0;
    // The XOR of every byte between '$' and '*' must equal the two hexadecimal digits, e.g.
    // "$A*41" passes because 'A' is 0x41.
    for (size_t i = 1; i < star; ++i)
        x ^= static_cast<unsigned char>(s[i]);
    if (std::strtoul(s.substr(star + 1, 2).c_str(), nullptr, 16) != x)
        return {};
    return s.substr(0, star);
}

// gpsd's numbering: (system id, satellite id) of a GSV satellite by its talker.
bool GpsdId(const std::string& talker, int sat, int& gnssid, int& svid)
{
    // GL satellites are renumbered by subtracting 64, so 65 becomes svid 1. An unknown talker
    // returns false, and the caller skips that satellite.
    svid = sat;
    if (talker == "GP") {
        gnssid = sat <= 32 ? 0 : 1;
        if (gnssid == 1)
            svid = sat + 87; // NMEA 33-64 are SBAS PRN 120-151
    } else if (talker == "GL") {
        gnssid = 6;
        svid = sat - 64;
    } else if (talker == "GA") {
        gnssid = 2;
    } else if (talker == "GB" || talker == "BD") {
        gnssid = 3;
    } else if (talker == "GQ") {
        gnssid = 5;
    } else {
        return false;
    }
    return true;
}

// Tally counts compared values and differences, and keeps the text of the first difference for the
// failure message.
struct Tally {
    size_t values = 0;
    size_t differ = 0;
    std::string first;
    void Check(double ours, double ref, double tolerance, const std::string& what)
    {
        // A key missing from the reference reads as NaN and is not counted.
        if (std::isnan(ref))
            return;
        ++values;
        // The comparison is written as a negated <=, so a NaN of ours counts as a difference.
        if (!(std::fabs(ours - ref) <= tolerance)) {
            if (differ++ == 0)
                first = what + ": ours " + std::to_string(ours) + ", reference " + std::to_string(ref);
        }
    }
};

std::string TimeKey(int h, int m, double s)
{
    char key[32];
    // The key has the same form as characters 11 to 22 of the reference's time text, e.g.
    // 12:35:19.000.
    std::snprintf(key, sizeof key, "%02d:%02d:%06.3f", h, m, s);
    return key;
}

// gpsd's status by the GGA fix quality (1 and 0 have none printed).
double GpsdStatus(int quality)
{
    // Qualities without a mapping give NaN, so Check skips them.
    switch (quality) {
    case 2: return 2;
    case 4: return 3;
    case 5: return 4;
    case 6: return 5;
    default: return NAN;
    }
}
} // namespace

TEST(NmeaRealData, DecodedFieldsEqualTheIndependentDecode)
{
    struct Case {
        const char* log;
        size_t minValues;
    } cases[] = {{"ublox-zed-f9p-nmea.log", 6000}, {"nmea-rtk.log", 1400}, {"unicore-um621.log", 4000}};
    for (const Case& c : cases) {
        const std::string path = std::string(KVL_DATA_DIR) + "/nmea/" + c.log + ".chk";
        std::ifstream in(path);
        if (!in)
            GTEST_FAIL() << "real recordings missing: " << path << " (set KVL_DATA_DIR)";
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        // The reference's positions and times by time of day.
        std::map<std::string, std::string> tpvByTime;
        // TPV reports are indexed by time of day, so a sentence finds its report by the time it
        // carries rather than by its place in the log.
        for (const auto& l : lines)
            if (l.rfind("{\"class\":\"TPV\"", 0) == 0 && !Text(l, "time").empty())
                tpvByTime[Text(l, "time").substr(11, 12)] = l;
        // The first report of a class after line i, before the next sentence.
        auto reportAfter = [&](size_t i, const char* cls, bool needSatellites = false) -> std::string {
            // Without needSatellites, the search stops at the next sentence, so a report counts
            // only for the sentence just before it. With needSatellites, it runs past later
            // sentences to the first SKY report that has satellites.
            for (size_t j = i + 1; j < lines.size(); ++j) {
                if (lines[j].rfind("{\"class\":\"" + std::string(cls) + "\"", 0) == 0 &&
                    (!needSatellites || lines[j].find("\"satellites\"") != std::string::npos))
                    return lines[j];
                if (!needSatellites && !lines[j].empty() && lines[j][0] == '$')
                    return {};
            }
            return {};
        };

        // A single decoder serves the whole log, so the GSV sequence state carries from sentence
        // to sentence.
        CDeNmea0183 d;
        Tally t;
        size_t sentences = 0, gsvSequences = 0;
        std::map<std::string, std::string> firstSignalOf;
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string s = AsTheCoreCuts(lines[i]);
            if (s.empty())
                continue;
            NmeaResult* out = nullptr;
            // With no target, a TPI frame is never decoded. Mode 0 makes GSV return 1 only for the
            // last sentence of a sequence, so the GSV check below sees whole lists.
            const int r = d.DeNema0183(s.c_str(), &out, nullptr, 0);
            ++sentences;
            const NmeaResultFull& res = d.Result();
            const uint32_t flags = static_cast<uint32_t>(res.flags);
            const std::string where = std::string(c.log) + ":" + std::to_string(i + 1);
            // Refused sentences and intermediate GSV sentences are counted but not compared.
            if (r != 1)
                continue;
            if (flags & NmeaGga) {
                const auto& g = res.gga;
                auto tpv = tpvByTime.find(TimeKey(g.hour, g.minute, g.second));
                // Only fixes with a quality above 0 are compared with the TPV report.
                if (tpv != tpvByTime.end() && g.quality > 0) {
                    // The sign is applied here from the hemisphere letter, because the reference
                    // holds signed degrees.
                    t.Check(g.latitude * (g.ns == 'S' ? -1 : 1), Num(tpv->second, "lat"), 6e-10, where + " lat");
                    t.Check(g.longitude * (g.ew == 'W' ? -1 : 1), Num(tpv->second, "lon"), 6e-10, where + " lon");
                    t.Check(g.altitude, Num(tpv->second, "altMSL"), 5e-5, where + " altMSL");
                    // The reference fills a separation the sentence leaves empty from its own model.
                    if (!res.fields[11].empty())
                        t.Check(g.geoidSeparation, Num(tpv->second, "geoidSep"), 5e-4, where + " geoidSep");
                    t.Check(GpsdStatus(g.quality), Num(tpv->second, "status"), 0, where + " quality");
                }
                // hdop and the number of satellites used come from the SKY report that follows
                // this sentence.
                const std::string sky = reportAfter(i, "SKY");
                t.Check(g.hdop, Num(sky, "hdop"), 0.005, where + " hdop");
                t.Check(g.satellites, Num(sky, "uSat"), 0, where + " satellites used");
            }
            if (flags & NmeaRmc) {
                const auto& m = res.rmc;
                auto tpv = tpvByTime.find(TimeKey(m.hour, m.minute, m.second));
                // Only RMC sentences with status 'A' are compared.
                if (tpv != tpvByTime.end() && m.status == 'A') {
                    const std::string date = Text(tpv->second, "time");
                    t.Check(m.year, std::atoi(date.substr(0, 4).c_str()), 0, where + " year");
                    t.Check(m.month, std::atoi(date.substr(5, 2).c_str()), 0, where + " month");
                    t.Check(m.day, std::atoi(date.substr(8, 2).c_str()), 0, where + " day");
                    t.Check(m.latitude * (m.ns == 'S' ? -1 : 1), Num(tpv->second, "lat"), 6e-10, where + " lat");
                    t.Check(m.longitude * (m.ew == 'W' ? -1 : 1), Num(tpv->second, "lon"), 6e-10, where + " lon");
                }
            }
            if (flags & NmeaZda) {
                const auto& z = res.zda;
                auto tpv = tpvByTime.find(TimeKey(z.hour, z.minute, z.second));
                if (tpv != tpvByTime.end()) {
                    const std::string date = Text(tpv->second, "time");
                    t.Check(z.year, std::atoi(date.substr(0, 4).c_str()), 0, where + " year");
                    // Only the year and day of ZDA are compared.
                    t.Check(z.day, std::atoi(date.substr(8, 2).c_str()), 0, where + " day");
                }
            }
            if (flags & NmeaGsa) {
                const std::string sky = reportAfter(i, "SKY");
                t.Check(res.gsa.pdop, Num(sky, "pdop"), 0.005, where + " pdop");
                t.Check(res.gsa.hdop, Num(sky, "hdop"), 0.005, where + " hdop");
                t.Check(res.gsa.vdop, Num(sky, "vdop"), 0.005, where + " vdop");
            }
            if (flags & NmeaGst) {
                const std::string gst = reportAfter(i, "GST");
                const auto& g = res.gst;
                t.Check(g.rms, Num(gst, "rms"), 0.0005, where + " rms");
                t.Check(g.semiMajor, Num(gst, "major"), 0.0005, where + " major");
                t.Check(g.semiMinor, Num(gst, "minor"), 0.0005, where + " minor");
                t.Check(g.orientation, Num(gst, "orient"), 0.0005, where + " orient");
                t.Check(g.latError, Num(gst, "lat"), 0.0005, where + " lat error");
                t.Check(g.lonError, Num(gst, "lon"), 0.0005, where + " lon error");
                t.Check(g.altError, Num(gst, "alt"), 0.0005, where + " alt error");
            }
            if (flags & NmeaGsv) {
                // A whole sequence: every satellite in the next sky view, by position and signal.
                ++gsvSequences;
                const std::string talker = s.substr(1, 2);
                // NMEA 4.1 ends each sentence with a signal id; the reference shows the strengths of the
                // signal each talker reports first.
                const bool signalId = (res.fields.size() - 4) % 4 == 1;
                const std::string signal = signalId ? res.fields.back() : std::string();
                // emplace keeps the first signal seen for each talker, so strengths are compared
                // only for sentences of that signal.
                const bool firstSignal = firstSignalOf.emplace(talker, signal).first->second == signal;
                const auto sky = Satellites(reportAfter(i, "SKY", true));
                for (const NmeaSatRecord& sat : res.gsv.sats) {
                    int gnssid = 0, svid = 0;
                    if (!GpsdId(talker, sat.sat, gnssid, svid))
                        continue;
                    for (const auto& e : sky) {
                        // Satellites are matched by the reference's system and satellite numbers,
                        // not by their place in the list.
                        if (Num(e, "gnssid") != gnssid || Num(e, "svid") != svid)
                            continue;
                        t.Check(sat.elevation, Num(e, "el"), 0, where + " el " + std::to_string(sat.sat));
                        t.Check(sat.azimuth, Num(e, "az"), 0, where + " az " + std::to_string(sat.sat));
                        // The reference prints no strength for an empty field, which reads as 0 here.
                        const double ss = Num(e, "ss");
                        if (firstSignal)
                            t.Check(sat.strength[0], std::isnan(ss) ? 0.0 : ss, 0, where + " ss " + std::to_string(sat.sat));
                        break;
                    }
                }
            }
        }
        // Any difference fails the case and shows the first one recorded.
        EXPECT_EQ(t.differ, 0u) << c.log << ": " << t.first;
        EXPECT_GE(t.values, c.minValues) << c.log;
        std::printf("%s: %zu sentences, %zu GSV sequences, %zu values equal the reference\n", c.log, sentences,
                    gsvSequences, t.values - t.differ);
    }
}
