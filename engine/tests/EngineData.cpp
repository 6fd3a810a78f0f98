/*
 * Reads recorded test files into engine structures: GPS RINEX 2 navigation records, parsed RINEX 3
 * navigation records, RINEX 2 observations and ionosphere header parameters, SP3 precise orbits,
 * RINEX clock biases and IONEX TEC maps. Every parser reads fixed columns through Num. Satellite
 * ids go through SatNumber, which gives the framework's satellite number and 0 for an unknown
 * system. Kepler-style navigation records share one field order through KeplerRecord, and callers
 * fill in health and the fields specific to their layout. Most readers throw when the file cannot
 * be opened, but ReadRinex2Iono returns false instead.
 */
#include "EngineData.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "framework/SVm_SV.h"

namespace enginetest {
namespace {

// Returns 0 when the column lies past the line end or the text is unparsable; substr shortens a
// field that the line end cuts, and D exponents become E, so "0.123D+01" reads as 1.23.
double Num(const std::string& line, std::size_t col, std::size_t width)
{
    if (col >= line.size())
        return 0.0;
    std::string s = line.substr(col, width);
    for (char& c : s)
        if (c == 'D' || c == 'd')
            c = 'E';
    return std::strtod(s.c_str(), nullptr);
}

std::ifstream Open(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    return in;
}

GnssTime Head(const testsupport::RinexCalendar& c)
{
    GnssTime t{};
    t.year = c.year;
    t.month = c.month;
    t.day = c.day;
    t.hour = c.hour;
    t.minute = c.minute;
    t.second = c.second;
    testsupport::CalendarToWeek(c, t.week, t.secondsOfWeek);
    return t;
}

// Out-of-range indices and NaN read as 0, so short or truncated records leave their trailing
// fields zero.
double At(const std::vector<double>& f, std::size_t i)
{
    return i < f.size() && !std::isnan(f[i]) ? f[i] : 0.0;
}

// Kepler fields in the common order of GPS, Galileo, BDS and QZSS navigation records.
GnssEph KeplerRecord(int32_t sat, const GnssTime& toc, const std::vector<double>& f)
{
    // Indices 0-2 come from the epoch line, then four per continuation line; 20, 22 and 24 are not
    // read here, and both callers set health from 24.
    GnssEph e{};
    e.toc = toc;
    e.sat = sat;
    e.tocSow = toc.secondsOfWeek;
    e.af0 = At(f, 0), e.af1 = At(f, 1), e.af2 = At(f, 2);
    e.IODE = At(f, 3), e.Crs = At(f, 4), e.deltaN = At(f, 5), e.M0 = At(f, 6);
    e.Cuc = At(f, 7), e.e = At(f, 8), e.Cus = At(f, 9), e.sqrtA = At(f, 10);
    e.toe = At(f, 11), e.Cic = At(f, 12), e.OMEGA0 = At(f, 13), e.Cis = At(f, 14);
    e.i0 = At(f, 15), e.Crc = At(f, 16), e.omega = At(f, 17), e.OMEGAdot = At(f, 18);
    e.IDOT = At(f, 19), e.weekD = At(f, 21), e.accuracy = At(f, 23);
    e.TGD = At(f, 25), e.TGD2 = At(f, 26), e.ttm = At(f, 27);
    return e;
}

bool Blank(const std::string& s)
{
    return s.find_first_not_of(' ') == std::string::npos;
}

// RINEX 2 type as a RINEX 3 code: C1 -> C1C, P1 -> C1P, P2 -> C2P, L2 -> L2P.
std::string Rinex3Type(const std::string& t)
{
    // A second character of 2 always takes P, so D2 becomes D2P and S2 becomes S2P, while L1 stays
    // L1C; other lengths pass through unchanged.
    if (t.size() != 2)
        return t;
    const char kind = t[0] == 'P' ? 'C' : t[0];
    const char attribute = t[0] == 'P' || t[1] == '2' ? 'P' : 'C';
    return std::string{kind, t[1], attribute};
}

} // namespace

std::string DataPath(const std::string& relative)
{
    return std::string(KVL_DATA_DIR) + "/" + relative;
}

bool HaveData(const std::string& relative)
{
    return std::ifstream(DataPath(relative)).good();
}

int16_t SystemOfLetter(char c)
{
    switch (c) {
    case 'G': return SysGps;
    case 'R': return SysGlonass;
    case 'E': return SysGalileo;
    case 'C': return SysBds;
    case 'J': return SysQzss;
    default: return SysUnknown;
    }
}

int32_t SatNumber(const std::string& id)
{
    // Expects a letter and a PRN such as G05; atoi reads the PRN digits, and an unknown letter
    // gives 0, which the navigation and SP3 readers skip.
    if (id.size() < 3)
        return 0;
    m_SV sv{};
    sv.system = SystemOfLetter(id[0]);
    if (sv.system == SysUnknown)
        return 0;
    sv.PRN = static_cast<int16_t>(std::atoi(id.c_str() + 1));
    // The framework's numbering, as the engine reads it.
    int32_t number = 0;
    SVm_SV().m_SVConvertTOSV(&sv, &number);
    return number;
}

EphemerisStore ReadRinex2GpsNav(const std::string& path)
{
    std::ifstream in = Open(path);
    std::string line;
    // Header lines are discarded; only records after END OF HEADER are read.
    while (std::getline(in, line) && line.find("END OF HEADER") == std::string::npos) {
    }
    EphemerisStore store;
    while (std::getline(in, line)) {
        if (line.size() < 22)
            continue;
        testsupport::RinexCalendar c;
        const int prn = static_cast<int>(Num(line, 0, 2));
        const int yy = static_cast<int>(Num(line, 3, 2));
        // Two-digit years pivot at 80: 10 gives 2010 and 95 gives 1995.
        c.year = yy < 80 ? 2000 + yy : 1900 + yy;
        c.month = static_cast<int>(Num(line, 6, 2));
        c.day = static_cast<int>(Num(line, 9, 2));
        c.hour = static_cast<int>(Num(line, 12, 2));
        c.minute = static_cast<int>(Num(line, 15, 2));
        c.second = Num(line, 17, 5);
        std::vector<double> f;
        // Three fields on the epoch line plus up to seven lines of four give at most 31 values;
        // EOF mid-record leaves fewer, which At then reads as 0.
        for (int k = 0; k < 3; ++k)
            f.push_back(Num(line, 22 + 19 * k, 19));
        for (int l = 0; l < 7 && std::getline(in, line); ++l)
            for (int k = 0; k < 4; ++k)
                f.push_back(Num(line, 3 + 19 * k, 19));
        GnssEph e = KeplerRecord(prn, Head(c), f);
        e.health = static_cast<int32_t>(At(f, 24));
        // Index 26 holds IODC in this layout, so the TGD2 that KeplerRecord took from it is
        // cleared.
        e.IODC = At(f, 26);
        e.TGD2 = 0;
        store.records.push_back(e);
    }
    return store;
}

EphemerisStore ToEphemerisStore(const testsupport::RinexNavFile& nav)
{
    EphemerisStore store;
    // Leap seconds default to 18 when the file has none, and GLONASS records carry them in toe.
    const int leap = nav.leapSeconds.value_or(18);
    for (const auto& [id, records] : nav.records) {
        const int32_t sat = SatNumber(id);
        if (sat == 0)
            continue;
        for (const testsupport::RinexNavRecord& r : records) {
            const std::vector<double>& f = r.fields;
            GnssEph e{};
            // GLONASS fields fill Kepler-named slots in record order; index 0 is negated into
            // tocSow, and all but indices 0-2, 6 and 10 are scaled by 1000.
            if (id[0] == 'R') {
                e.toc = Head(r.toc);
                e.sat = sat;
                e.toe = leap;
                e.tocSow = -At(f, 0);
                e.weekD = At(f, 1);
                e.af2 = At(f, 2);
                e.af1 = At(f, 3) * 1000, e.af0 = At(f, 4) * 1000, e.M0 = At(f, 5) * 1000;
                e.health = static_cast<int32_t>(At(f, 6));
                e.deltaN = At(f, 7) * 1000, e.e = At(f, 8) * 1000, e.sqrtA = At(f, 9) * 1000;
                e.OMEGA0 = At(f, 10);
                e.OMEGAdot = At(f, 11) * 1000, e.i0 = At(f, 12) * 1000, e.IDOT = At(f, 13) * 1000;
            } else {
                e = KeplerRecord(sat, Head(r.toc), f);
                // Galileo health: signal flags; BDS: SatH1; both read as healthy when zero.
                e.health = static_cast<int32_t>(At(f, 24));
            }
            store.records.push_back(e);
        }
    }
    return store;
}

testsupport::RinexObsFile ReadRinex2Obs(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    testsupport::RinexObsFile file;
    std::vector<std::string> types;
    std::string line;
    while (std::getline(in, line)) {
        const std::string label = line.size() > 60 ? line.substr(60) : "";
        // Header labels are matched from column 60; each TYPES OF OBSERV line, continuations
        // included, appends up to nine types from columns 10, 16, ..., 58.
        if (label.rfind("RINEX VERSION / TYPE", 0) == 0)
            file.version = Num(line, 0, 9);
        else if (label.rfind("# / TYPES OF OBSERV", 0) == 0)
            for (std::size_t c = 10; c + 2 <= 60 && c + 2 <= line.size(); c += 6)
                if (!Blank(line.substr(c, 2)))
                    types.push_back(line.substr(c, 2));
        if (label.rfind("END OF HEADER", 0) == 0)
            break;
    }
    // Every system gets the same type list, because RINEX 2 declares one list for the whole file.
    for (char s : {'G', 'R', 'E', 'J', 'C'})
        for (const std::string& t : types)
            file.obsTypes[s].push_back(Rinex3Type(t));

    while (std::getline(in, line)) {
        if (line.size() < 32 || Blank(line))
            continue;
        const int flag = static_cast<int>(Num(line, 28, 1));
        const int count = static_cast<int>(Num(line, 29, 3));
        // Event flags above 1 are followed by count special lines, which are skipped; flags 0 and
        // 1 are read as epochs.
        if (flag > 1) {
            for (int i = 0; i < count && std::getline(in, line); ++i) {
            }
            continue;
        }
        testsupport::RinexObsEpoch epoch;
        const int yy = static_cast<int>(Num(line, 1, 2));
        epoch.time = {yy < 80 ? 2000 + yy : 1900 + yy,    static_cast<int>(Num(line, 4, 2)),
                      static_cast<int>(Num(line, 7, 2)),  static_cast<int>(Num(line, 10, 2)),
                      static_cast<int>(Num(line, 13, 2)), Num(line, 15, 11)};
        testsupport::CalendarToWeek(epoch.time, epoch.week, epoch.secondsOfWeek);
        std::vector<std::string> sats;
        std::string satLine = line;
        for (int i = 0; i < count; ++i) {
            // Twelve satellite ids fit on each line from column 32, so every twelfth id reads a
            // continuation line.
            if (i > 0 && i % 12 == 0 && !std::getline(in, satLine))
                break;
            std::string id = satLine.substr(32 + 3 * (i % 12), 3);
            // A blank letter becomes G and a blank tens digit becomes 0, so "  5" reads as G05.
            if (id[0] == ' ')
                id[0] = 'G';
            if (id[1] == ' ')
                id[1] = '0';
            sats.push_back(id);
        }
        for (const std::string& id : sats) {
            testsupport::RinexSatObs& obs = epoch.sats[id];
            std::string values;
            // Five values fit on each 80-column line, so seven types take two lines; padding to 80
            // keeps trailing blank fields readable.
            for (std::size_t k = 0; k < types.size(); k += 5) {
                std::getline(in, line);
                line.resize(80, ' ');
                values += line;
            }
            for (std::size_t k = 0; k < types.size(); ++k) {
                const std::string field = values.substr(16 * k, 14);
                if (!Blank(field))
                    obs[Rinex3Type(types[k])].value = Num(field, 0, 14);
            }
        }
        file.epochs.push_back(std::move(epoch));
    }
    return file;
}

bool ReadRinex2Iono(const std::string& path, double params[8])
{
    std::ifstream in(path);
    std::string line;
    int found = 0;
    // Reads header lines only; a missing file leaves the loop unrun and the function returns
    // false.
    while (std::getline(in, line) && line.find("END OF HEADER") == std::string::npos) {
        const int offset = line.find("ION ALPHA") != std::string::npos  ? 0
                           : line.find("ION BETA") != std::string::npos ? 4
                                                                        : -1;
        if (offset < 0)
            continue;
        // ION ALPHA fills params 0-3 and ION BETA fills 4-7, as four 12-column values from column
        // 2.
        for (int k = 0; k < 4; ++k)
            params[offset + k] = Num(line, 2 + 12 * k, 12);
        ++found;
    }
    // True only when exactly two matching lines were found.
    return found == 2;
}

PreciseOrbitTable ReadSp3(const std::string& path)
{
    std::ifstream in = Open(path);
    PreciseOrbitTable table;
    std::string line;
    while (std::getline(in, line)) {
        // The ## line gives the epoch interval; each "* " line opens an epoch, and the first also
        // sets start; P lines before any epoch are ignored.
        if (line.rfind("##", 0) == 0) {
            table.interval = Num(line, 24, 14);
        } else if (line.rfind("* ", 0) == 0) {
            testsupport::RinexCalendar c;
            std::istringstream s(line.substr(2));
            s >> c.year >> c.month >> c.day >> c.hour >> c.minute >> c.second;
            PreciseOrbitEpoch epoch{};
            epoch.time = Head(c);
            if (table.epochs.empty())
                table.start = epoch.time;
            table.epochs.push_back(epoch);
        } else if (line.rfind("P", 0) == 0 && !table.epochs.empty()) {
            const int32_t sat = SatNumber(line.substr(1, 3));
            // Satellites of unknown systems are dropped; x, y, z and clock are stored as written,
            // missing markers included.
            if (sat != 0)
                table.epochs.back().sats[sat] = {Num(line, 4, 14), Num(line, 18, 14), Num(line, 32, 14),
                                                 Num(line, 46, 14)};
        }
    }
    // PreparePrecise indexes epochs by count and interval, so the epochs must be evenly spaced and
    // in file order.
    table.epochCount = static_cast<int32_t>(table.epochs.size());
    return table;
}

ClockFile ReadRinexClock(const std::string& path)
{
    std::ifstream in = Open(path);
    ClockFile clocks;
    std::string line;
    while (std::getline(in, line)) {
        // Only AS lines are read; all other lines are skipped.
        if (line.rfind("AS ", 0) != 0)
            continue;
        std::istringstream s(line.substr(3));
        std::string id;
        testsupport::RinexCalendar c;
        int n = 0;
        double bias = 0;
        s >> id >> c.year >> c.month >> c.day >> c.hour >> c.minute >> c.second >> n >> bias;
        int week = 0;
        double sow = 0;
        testsupport::CalendarToWeek(c, week, sow);
        // Keyed by satellite and by absolute seconds, week x 604800 + seconds of week; ids of
        // unknown systems collect under satellite 0.
        clocks[SatNumber(id)][week * 604800.0 + sow] = bias;
    }
    return clocks;
}

IonoGridRecord ReadIonex(const std::string& path)
{
    std::ifstream in = Open(path);
    IonoGridRecord rec;
    // Defaults to -1 when the header has none; values then pass through unchanged, since 10^-1 x
    // 10 = 1.
    double exponent = -1;
    std::string line;
    TecGrid* map = nullptr;
    int row = -1;
    std::vector<double> values;
    // Writes the collected values into the current row, ignoring rows outside the grid and any
    // surplus values, then clears them.
    auto flushRow = [&] {
        if (map && row >= 0 && row < map->rows)
            for (int j = 0; j < map->cols && j < static_cast<int>(values.size()); ++j)
                map->values[row][j] = values[j] * std::pow(10.0, exponent) * 10.0; // 0.1 TECU
        values.clear();
    };
    // Only START OF TEC MAP sets inTec; any other START OF block clears it, so that block's
    // numbers are not read as TEC.
    bool inTec = false;
    while (std::getline(in, line)) {
        const std::string label = line.size() > 60 ? line.substr(60) : "";
        if (label.rfind("BASE RADIUS", 0) == 0)
            rec.earthRadius = Num(line, 0, 8) * 1000;
        else if (label.rfind("HGT1", 0) == 0)
            rec.shellHeight = Num(line, 2, 6) * 1000;
        else if (label.rfind("LAT1", 0) == 0)
            rec.firstLat = Num(line, 2, 6), rec.lastLat = Num(line, 8, 6), rec.latStep = Num(line, 14, 6);
        else if (label.rfind("LON1", 0) == 0)
            rec.firstLon = Num(line, 2, 6), rec.lastLon = Num(line, 8, 6), rec.lonStep = Num(line, 14, 6);
        else if (label.rfind("EXPONENT", 0) == 0)
            exponent = Num(line, 0, 6);
        else if (label.rfind("END OF HEADER", 0) == 0) {
            // Counts are rounded: LAT1 87.5 to -87.5 with step -2.5 gives floor(70 + 1.5) = 71
            // rows.
            rec.rows = static_cast<int32_t>(std::floor((rec.lastLat - rec.firstLat) / rec.latStep + 1.5));
            rec.cols = static_cast<int32_t>(std::floor((rec.lastLon - rec.firstLon) / rec.lonStep + 1.5));
        } else if (label.rfind("START OF TEC MAP", 0) == 0)
            inTec = true;
        else if (label.rfind("START OF", 0) == 0)
            inTec = false;
        else if (label.rfind("EPOCH OF CURRENT MAP", 0) == 0 && inTec) {
            testsupport::RinexCalendar c;
            std::istringstream s(line.substr(0, 60));
            s >> c.year >> c.month >> c.day >> c.hour >> c.minute >> c.second;
            const GnssTime t = Head(c);
            // Maps are keyed by week and by milliseconds of week, rounded so that equal epochs
            // give one key.
            const TecEpochKey key{t.week, static_cast<int32_t>(std::lround(t.secondsOfWeek * 1000))};
            map = &rec.maps[key];
            map->Allocate(rec.rows, rec.cols);
            // The start fields come from the first map key added, and the end fields from the
            // latest epoch read.
            if (rec.maps.size() == 1)
                rec.startWeek = key.week, rec.startMs = key.ms;
            rec.endWeek = key.week, rec.endMs = key.ms;
            row = -1;
        } else if (label.rfind("LAT/LON1", 0) == 0 && inTec && map) {
            flushRow();
            // Flushing first completes the previous row; the new row index comes from this line's
            // latitude.
            row = static_cast<int>(std::lround((Num(line, 2, 6) - rec.firstLat) / rec.latStep));
        } else if (label.rfind("END OF TEC MAP", 0) == 0 && inTec) {
            flushRow();
            map = nullptr;
            inTec = false;
        } else if (inTec && map && row >= 0) {
            // At most sixteen five-column values per line, collected until the next LAT/LON1 or
            // END OF TEC MAP flushes them.
            for (std::size_t col = 0; col + 5 <= line.size() && col < 80; col += 5)
                values.push_back(Num(line, col, 5));
        }
    }
    return rec;
}

} // namespace enginetest
