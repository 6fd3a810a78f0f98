// UBX decoder: raw measurements (RXM-RAW, RXM-RAWX) and navigation data (RXM-SFRBX, RXM-EPH).
#include <algorithm>
#include <cstring>
#include <iterator>

#include "DeGnss.h"
#include "rtcm/Crc24q.h"

namespace {
enum System { Gps, Sbas, Galileo, Bds, Qzss, Glonass, Unknown };

System SystemOf(uint8_t gnssId)
{
    switch (gnssId) {
    case 0: return Gps;
    case 1: return Sbas;
    case 2: return Galileo;
    case 3: return Bds;
    case 5: return Qzss;
    case 6: return Glonass;
    default: return Unknown;
    }
}

int32_t SatNumberOf(System s, uint8_t svId)
{
    switch (s) {
    case Sbas: return svId + 1673;
    case Galileo: return svId + 1024;
    case Bds: return svId + 256;
    case Qzss: return svId + 1280;
    case Glonass: return svId + 37;
    default: return svId;
    }
}

// Internal signal code of a measurement, -1 for a signal that is not kept.
int32_t SignalCode(System s, uint8_t sigId)
{
    switch (s) {
    case Gps: return sigId == 0 ? 0 : sigId == 3 ? 18 : -1;
    case Sbas: return 0;
    // QZSS L1 C/A and L2 CL; other QZSS signals would overwrite them under one code, so they are skipped.
    case Qzss: return sigId == 0 ? 0 : sigId == 5 ? 18 : -1;
    case Galileo:
        switch (sigId) {
        case 0: return 0;
        case 1: return 2;
        case 5: return 10;
        case 6: return 11;
        default: return -1;
        }
    case Bds: return sigId <= 1 ? 0 : sigId <= 3 ? 10 : -1;
    case Glonass: return sigId == 0 ? 0 : sigId == 2 ? 10 : -1;
    default: return -1;
    }
}

[[maybe_unused]] uint32_t WordOf(const uint8_t* frame, int index)
{
    const uint8_t* p = frame + 6 + 8 + 4 * index;
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

[[maybe_unused]] void PutWordLe(uint8_t* slot, int index, uint32_t w)
{
    for (int b = 0; b < 4; ++b)
        slot[4 * index + b] = static_cast<uint8_t>(w >> (8 * b));
}

// Whether pages of this signal carry the message a page set is decoded from: LNAV on GPS and QZSS L1 C/A,
// I/NAV on Galileo E1-B and E5b-I, D1 on BDS B1I, B2I and B3I (signals 0, 2 and 4), the GLONASS strings on
// L1 and L2 OF. The other signals' pages (CNAV, F/NAV, E6, B-CNAV1/2, L1S, the BDS GEO satellites' D2 on
// signals 1, 3 and 10, ...) hold other messages in layouts of their own: read as these they give false
// ephemerides. Receivers that name no signal leave the byte 0, which is each system's L1 signal; for Galileo
// that is E1-B, whose pilot E1-C has no pages.
[[maybe_unused]] bool CarriesPageSetMessage(System s, uint8_t sigId)
{
    switch (s) {
    case Gps:
    case Qzss: return sigId == 0;
    case Galileo: return sigId == 0 || sigId == 1 || sigId == 5;
    case Bds: return sigId == 0 || sigId == 2 || sigId == 4;
    case Glonass: return sigId == 0 || sigId == 2;
    default: return false;
    }
}

// A nominal I/NAV page whose CRC-24Q holds: the even half in the first four words, the odd half in the
// next four, each starting with its even/odd bit and its page-type bit (1 for an alert page). The CRC
// covers the even half's first 114 bits and the odd half's first 82 and follows them.
[[maybe_unused]] bool SoundINavPage(ByteReader& r, size_t numWords)
{
    constexpr int kOdd = 128;
    if (numWords < 8)
        return false;
    auto bit = [&r](int k) { return (r.U32(8 + 4 * static_cast<size_t>(k / 32)) >> (31 - k % 32)) & 1u; };
    if (bit(0) != 0 || bit(kOdd) != 1 || bit(1) != 0 || bit(kOdd + 1) != 0)
        return false;
    // The 196 bits the CRC covers, after four zero bits (which leave a CRC-24Q as it is), in 25 bytes.
    uint8_t covered[25] = {};
    int at = 4;
    const auto put = [&](int from, int count) {
        for (int k = from; k < from + count; ++k, ++at)
            covered[at / 8] |= static_cast<uint8_t>(bit(k) << (7 - at % 8));
    };
    put(0, 114);
    put(kOdd, 82);
    uint32_t sent = 0;
    for (int k = kOdd + 82; k < kOdd + 106; ++k)
        sent = sent << 1 | bit(k);
    return rtcm::Crc24q(covered, sizeof covered) == sent;
}
} // namespace

void DeGnss::CompleteEpoch()
{
    UpdateSignalKeys();
    if ((optionBits_ & OptClockJumpRepair) && options_)
        RepairClockJump(options_->gloFreqNo);
}

// The week that broadcast week fields are read against (the smallest week at or above it): the
// measurements' week, a time message's, the host's; 0 when the stream has told none.
int32_t DeGnss::ReferenceWeek() const
{
    if (epoch.time.week > 0)
        return epoch.time.week;
    if (lastWeek > 0)
        return lastWeek;
    return options_ && options_->defaultWeek > 0 ? options_->defaultWeek : 0;
}

// The 10-bit GPS and QZSS week fields need a reference even then: the week nearest the whole week of the
// stream's last Galileo or BDS ephemeris, else the latest week not after today. A field is the week its
// subframe was sent in, which may be the week before the stream's: subframes sent in a week's last seconds
// are read after its end.
int32_t DeGnss::TenBitReferenceWeek() const
{
    constexpr int32_t kRollover = 1024;
    if (const int32_t known = ReferenceWeek(); known > 0)
        return known - 1;
    if (pageWeek_ > 0)
        return pageWeek_ - kRollover / 2;
    int32_t latest = gnsstime::CurrentGpsWeek() - (kRollover - 1);
    // Galileo was first broadcast after the rollover of 1999: a receiver that decodes it is younger, whatever
    // the system clock says.
    if (galileoPages_)
        latest = std::max(latest, kRollover);
    return std::max(latest, 0);
}

int DeGnss::RxmRaw(ByteReader& r)
{
    if (!r.Has(0, 8))
        return 1;
    const size_t numSv = r.U8(6);
    if (!r.Has(8, numSv * 24))
        return 1;
    ResetEpoch(epoch);
    ResetEpoch(epoch2);
    epoch.time.secondsOfWeek = r.I32(0) / 1000.0;
    epoch.time.week = r.I16(4);
    lastWeek = epoch.time.week;
    WSymds(&epoch.time);
    status_->resultCode = ResultEpoch;
    for (size_t i = 0; i < numSv; ++i) {
        const size_t o = 8 + i * 24;
        const uint8_t sv = r.U8(o + 20);
        const int32_t sat = sv < 120 ? sv : sv + 1673;
        std::map<int32_t, double>& k = FindOrAddSat(sat).obs[0];
        k[gnss::KindPhase] = r.F64(o);
        k[gnss::KindRange] = r.F64(o + 8);
        k[gnss::KindDoppler] = r.F32(o + 16);
        k[gnss::KindLockTime] = r.U8(o + 21);
        k[gnss::KindCnr] = r.U8(o + 22);
        k[gnss::KindLossOfLock] = r.U8(o + 23);
    }
    CompleteEpoch();
    return 1;
}

int DeGnss::RxmRawx(ByteReader& r)
{
    if (!r.Has(0, 16))
        return 1;
    const size_t numMeas = r.U8(11);
    if (!r.Has(16, numMeas * 32))
        return 1;
    ResetEpochs();
    epoch.time.secondsOfWeek = r.F64(0);
    epoch.time.week = r.U16(8);
    lastWeek = epoch.time.week;
    WSymds(&epoch.time);
    status_->resultCode = ResultEpoch;
    for (size_t i = 0; i < numMeas; ++i) {
        const size_t o = 16 + i * 32;
        const System sys = SystemOf(r.U8(o + 20));
        const int32_t code = SignalCode(sys, r.U8(o + 22));
        if (sys == Unknown || code < 0)
            continue;
        SatObs& s = FindOrAddSat(SatNumberOf(sys, r.U8(o + 21)));
        std::map<int32_t, double>& k = s.obs[code];
        // The receiver marks pseudorange and carrier phase it could not measure; those values are noise.
        const uint8_t trkStat = r.U8(o + 30);
        if (trkStat & 0x01)
            k[gnss::KindRange] = r.F64(o);
        if (trkStat & 0x02)
            k[gnss::KindPhase] = r.F64(o + 8);
        k[gnss::KindDoppler] = r.F32(o + 16);
        s.freqNo = static_cast<int8_t>(r.U8(o + 23) - 7);
        k[gnss::KindLockTime] = r.U16(o + 24);
        k[gnss::KindCnr] = r.U8(o + 26);
    }
    if (optionBits_ & OptCombinedSolution) {
        ResetSolRecord(nav.sol);
        for (const auto& [sat, so] : epoch.sats) {
            SatSolution& ss = nav.sol.sats[sat];
            for (const auto& [code, kinds] : so.obs) {
                auto cno = kinds.find(gnss::KindCnr);
                if (code < 0 || code >= 69 || cno == kinds.end())
                    continue;
                double& band = ss.cnoBand[code / 10];
                band = std::max(band, cno->second);
            }
        }
    }
    CompleteEpoch();
    return 1;
}

int DeGnss::RxmEph(ByteReader& r)
{
    if (!eph_ || !r.Has(0, 8))
        return 1;
    status_->resultCode = ResultEph;
    ResetEph(*eph_);
    eph_->sat = static_cast<int32_t>(r.U32(0));
    if (r.U32(4) == 0)
        return 0;
    if (!r.Has(8, 96)) {
        status_->resultCode = ResultNotHandled;
        return 0;
    }
    for (int i = 0; i < kGpsNavWords; ++i) {
        const uint32_t w = r.U32(8 + 4 * i) & 0xFFFFFF;
        gpsNavWords[i][0] = static_cast<uint8_t>(w >> 16);
        gpsNavWords[i][1] = static_cast<uint8_t>(w >> 8);
        gpsNavWords[i][2] = static_cast<uint8_t>(w);
    }
    // The hand-over word of subframe 1 comes with the words, in the same 24-bit form.
    DeGpsEph(eph_, TenBitReferenceWeek(), static_cast<int32_t>(r.U32(4) & 0xFFFFFF));
    WSymdsBySys(&eph_->toc);
    return 1;
}

#ifndef UBX_OLDER_MESSAGE_SET
// GPS: IODC (low 8 bits, subframe 1 word 8) and the IODE of subframes 2 and 3; Galileo: IODnav of word
// types 1 to 4. These are the first data bits of the words named.
bool DeGnss::IssuesAgree(const PageRecord& rec, int system)
{
    if (system == Galileo) {
        const uint32_t iod = (WordOf(rec.pages[0], 0) >> 14) & 0x3FF;
        for (int p = 1; p < 4; ++p)
            if (((WordOf(rec.pages[p], 0) >> 14) & 0x3FF) != iod)
                return false;
        return true;
    }
    const uint32_t iodc = (WordOf(rec.pages[0], 7) >> 22) & 0xFF;
    return ((WordOf(rec.pages[1], 2) >> 22) & 0xFF) == iodc && ((WordOf(rec.pages[2], 9) >> 22) & 0xFF) == iodc;
}

bool DeGnss::DecodePageSet(PageRecord& rec, int system)
{
    const System sys = static_cast<System>(system);
    eph_->sat = rec.sat;
    switch (sys) {
    case Gps:
    case Qzss:
        for (int sf = 0; sf < 3; ++sf)
            for (int w = 2; w < 10; ++w) {
                const uint32_t data = (WordOf(rec.pages[sf], w) >> 6) & 0xFFFFFF;
                uint8_t* out = gpsNavWords[sf * 8 + (w - 2)];
                out[0] = static_cast<uint8_t>(data >> 16);
                out[1] = static_cast<uint8_t>(data >> 8);
                out[2] = static_cast<uint8_t>(data);
            }
        DeGpsEph(eph_, TenBitReferenceWeek(),
                 static_cast<int32_t>((WordOf(rec.pages[0], 1) >> 6) & 0xFFFFFF));
        return true;
    case Bds:
        for (int sf = 0; sf < 3; ++sf) {
            std::memset(navPages[sf], 0, sizeof navPages[sf]);
            for (int w = 0; w < 10; ++w)
                PutWordLe(navPages[sf], w, WordOf(rec.pages[sf], w));
        }
        DeBdsEph(eph_, ReferenceWeek());
        pageWeek_ = static_cast<int32_t>(eph_->weekD);
        return true;
    case Galileo:
        for (int p = 0; p < 5; ++p) {
            std::memset(navPages[p], 0, sizeof navPages[p]);
            const int words = std::min(10, static_cast<int>(rec.pages[p][6 + 4]));
            for (int w = 0; w < words; ++w)
                PutWordLe(navPages[p], w, WordOf(rec.pages[p], w));
        }
        DeGalEph(eph_, ReferenceWeek());
        eph_->galSource = 0;
        pageWeek_ = static_cast<int32_t>(eph_->weekD);
        return true;
    case Glonass: {
        for (int p = 0; p < 5; ++p) {
            std::memset(navPages[p], 0, sizeof navPages[p]);
            for (int w = 0; w < 4; ++w)
                PutWordLe(navPages[p], w, WordOf(rec.pages[p], w));
        }
        DeGloEph(eph_);
        eph_->OMEGA0 = rec.freqId - 7;
        const double* leap = options_ ? decoderecords::LeapTableAfter(options_) : nullptr;
        eph_->toe = GetLeapSec(eph_->toc.secondsOfWeek, leap, eph_->toc.week);
        return true;
    }
    default: return false;
    }
}

int DeGnss::RxmSfrbx(ByteReader& r, const uint8_t* frame, int32_t length, uint8_t* rawBuffer,
                     int32_t* rawCapacity, int32_t* rawCount)
{
    if (!eph_ || !r.Has(0, 8))
        return 1;
    const size_t numWords = r.U8(4);
    if (!r.Has(8, numWords * 4))
        return 1;
    status_->resultCode = ResultEph;
    ResetEph(*eph_);
    const System sys = SystemOf(r.U8(0));
    galileoPages_ = galileoPages_ || sys == Galileo;
    const int32_t sat = SatNumberOf(sys, r.U8(1));
    // Pages are kept by satellite and signal: a receiver sends the pages of each signal it tracks, and only
    // the signals of the messages decoded here give pages to a set, a Galileo page only with its CRC. The
    // others pass by without touching any set.
    const uint8_t sigId = r.U8(2);
    if (!CarriesPageSetMessage(sys, sigId) || (sys == Galileo && !SoundINavPage(r, numWords))) {
        WSymdsBySys(&eph_->toc);
        return 0;
    }
    PageRecord& rec = pageStore[sat * 256 + sigId];
    rec.freqId = r.U8(3);
    if (rec.sat != sat) {
        rec.sat = sat;
        rec.pageCount = 0;
        std::fill(std::begin(rec.pageLen), std::end(rec.pageLen), 0);
    }

    int needed = 0;
    int page = 0;
    const uint32_t w0 = numWords > 0 ? r.U32(8) : 0;
    const uint32_t w1 = numWords > 1 ? r.U32(12) : 0;
    switch (sys) {
    case Gps:
    case Qzss:
        needed = 3;
        page = (w1 >> 8) & 7;
        break;
    case Bds:
        needed = 3;
        page = (w0 >> 12) & 7;
        break;
    case Galileo:
        needed = 5;
        page = (w0 >> 24) & 0x3F;
        break;
    case Glonass:
        needed = 5;
        page = (w0 >> 27) & 0xF;
        break;
    default: break;
    }
    // A frame longer than a page slot cannot be a navigation page: it restarts the set.
    const bool fits = length <= kPageSlot && numWords >= (sys == Glonass ? 4u : sys == Galileo ? 8u : 10u);
    if (needed == 0 || !fits) {
        rec.pageCount = 0;
        std::fill(std::begin(rec.pageLen), std::end(rec.pageLen), 0);
    } else if (sys == Gps || sys == Qzss || sys == Galileo) {
        // Subframes and word types are kept by number; the set is whole when every one is there and
        // their issue numbers agree (broadcast order puts them out of sequence).
        if (page >= 1 && page <= needed) {
            std::memcpy(rec.pages[page - 1], frame, static_cast<size_t>(length));
            rec.pageLen[page - 1] = length;
        }
        rec.pageCount = 0;
        while (rec.pageCount < needed && rec.pageLen[rec.pageCount] > 0)
            ++rec.pageCount;
        if (rec.pageCount == needed && !IssuesAgree(rec, sys))
            rec.pageCount = needed - 1;
    } else if (page < 1 || page > needed) {
        rec.pageCount = 0;
    } else if (page == rec.pageCount + 1) {
        // GLONASS strings and BDS subframes follow each other: they must come in ascending order.
        std::memcpy(rec.pages[rec.pageCount], frame, static_cast<size_t>(length));
        rec.pageLen[rec.pageCount] = length;
        ++rec.pageCount;
    } else if (page != rec.pageCount) {
        rec.pageCount = 0;
    }

    const bool bdsGeo = sys == Bds && bdsGeoSet.count(sat) != 0;
    if (needed == 0 || rec.pageCount < needed || bdsGeo) {
        WSymdsBySys(&eph_->toc);
        return 0;
    }
    DecodePageSet(rec, sys);
    WSymdsBySys(&eph_->toc);
    // The raw copy holds the frames the ephemeris was made of.
    if (rawCapacity && rawCount && rawBuffer) {
        *rawCount = 0;
        for (int i = 0; i < rec.pageCount; ++i)
            if (!etype::AppendRaw(rawBuffer, rawCapacity, rawCount, rec.pages[i], rec.pageLen[i]))
                break;
    }
    rec.pageCount = 0;
    std::fill(std::begin(rec.pageLen), std::end(rec.pageLen), 0);
    return 1;
}
#endif
