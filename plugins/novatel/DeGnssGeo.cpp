// BDS GEO D2 sub-frames of log 1695: pages gathered per satellite and sub-frame, checked for sequence,
// and decoded into the correction record (sub-frames 2 to 4) or the ionospheric grid (sub-frame 5).
#include "DeGnss.h"
#include "rtcm/BitReader.h"

namespace {
// Gathers the BDS GEO D2 pages of log 1695 in pages[sat][subframe] for satellites 1..5, checks
// that sub-frame 2 and 5 page numbers arrive in order from 1, and decodes a set once it is
// complete. DecodeGeoSubframe points the result block's aux slot at geoResult on every call. When
// a six-page set of sub-frames 2 to 4 or page 120 of sub-frame 5 completes, it calls
// DecodeGeoCorrection or DecodeGeoGrid. Those rebuild the shared geoCorrection or geoGrid, and
// geoResult.record then points at it. All page reads go through PageBits, which keeps them inside
// the page.
constexpr int kPagesOfCorrection = 6;
constexpr int kPagesOfGrid = 120;
constexpr int kGridEntries = 18;
constexpr int kGridPoints = 320;
constexpr int16_t kGeoKind = 4;

// A reader over one page from a byte of it; reads that would leave the page's 224 bits yield nothing.
class PageBits {
public:
    // A start byte past the page is clamped to its end, so the reader is empty and every read
    // reports short.
    PageBits(const DeGnss::Page& page, size_t startByte, int skip)
    {
        const size_t from = startByte < page.size() ? startByte : page.size();
        bits_.Start(page.data() + from, page.size() - from);
        bits_.Skip(skip);
    }
    uint32_t U(int n) { return static_cast<uint32_t>(bits_.U(n)); }
    int32_t S(int n) { return static_cast<int32_t>(bits_.S(n)); }
    void Skip(int n) { bits_.Skip(n); }
    bool Short() const { return bits_.IsShort(); }

private:
    rtcm::BitReader bits_;
};

// Each set bit i adds firstNumber + i; for example, bits 101 from 61 add 61 and 63. Bits read
// after the page runs out are not added.
void AppendMask(PageBits& b, int bits, int firstNumber, std::vector<int32_t>& list)
{
    for (int i = 0; i < bits; ++i)
        if (b.U(1) && !b.Short())
            list.push_back(firstNumber + i);
}

// One V and D pair; a pair that would run past its page keeps its presets.
void ReadCorrection(PageBits& b, DeGnss::GeoCorrection& c, size_t index)
{
    // V is 4 bits and D is a signed 13-bit count of tenths (raw -25 gives -2.5). Both are read
    // before the check, so the reader moves 17 bits whether or not the pair is kept.
    const auto v = static_cast<uint8_t>(b.U(4));
    const double d = b.S(13) * 0.1;
    if (b.Short() || index >= c.v.size())
        return;
    c.v[index] = v;
    c.d[index] = d;
}
} // namespace

int DeGnss::DecodeGeoSubframe(ByteReader& r, int32_t)
{
    block_->slot[DecodeResultBlock::SlotAux] = &geoResult;
    geoResult.kind = kGeoKind;
    // A subframe of 0 marks the call as having decoded nothing until the page passes the checks
    // below.
    geoResult.subframe = 0;
    const uint32_t source = r.U32(36);
    const uint32_t sat = r.U32(32);
    const uint32_t subframe = r.U32(40);
    const uint8_t* bytes = r.Ptr(44, kPageBytes);
    // Index 0 of geoMarker and pages is never used, since satellite and sub-frame numbers start at
    // 1.
    if (source == 0 || sat < 1 || sat > 5 || subframe < 1 || subframe > 5 || !bytes)
        return 0;
    Page page;
    std::copy(bytes, bytes + kPageBytes, page.begin());

    int32_t number = -1;
    if (subframe == 2) {
        PageBits b(page, 4, 7);
        number = static_cast<int32_t>(b.U(4));
        geoMarker[sat] = number;
    } else if (subframe == 5) {
        // Seven-bit page number from the low bit of byte 4 and the top six bits of byte 5; an odd
        // byte 4 with byte 5 0xE0 gives 64 + 56 = 120.
        number = ((page[4] & 1) << 6) | (page[5] >> 2);
    }
    geoResult.subframe = static_cast<int32_t>(subframe);
    auto& list = pages[sat][subframe];
    if (subframe == 1 || subframe == 2 || subframe == 5) {
        // An out-of-order page drops the gathered list and is not kept itself, so gathering
        // resumes with the next page 1. A broken sub-frame 2 also drops sub-frames 3 and 4, which
        // are read page for page with it.
        if (number != static_cast<int32_t>(list.size()) + 1) {
            list.clear();
            if (subframe == 2) {
                pages[sat][3].clear();
                pages[sat][4].clear();
            }
            return 0;
        }
    }
    list.push_back(page);
    geoResult.sat = static_cast<int32_t>(sat);

    // Sub-frames 3 and 4 are not sequence-checked; their pages count in arrival order. All three
    // lists are cleared after every attempt.
    if (subframe == 4) {
        if (geoMarker[sat] != kPagesOfCorrection)
            return 0;
        const bool complete = pages[sat][2].size() == kPagesOfCorrection &&
                              pages[sat][3].size() == kPagesOfCorrection &&
                              pages[sat][4].size() == kPagesOfCorrection;
        if (complete)
            DecodeGeoCorrection(static_cast<int>(sat));
        for (int s = 2; s <= 4; ++s)
            pages[sat][s].clear();
        if (!complete)
            return 0;
        geoResult.record = &geoCorrection;
    } else if (subframe == 5 && number == kPagesOfGrid) {
        DecodeGeoGrid(static_cast<int>(sat));
        list.clear();
        geoResult.record = &geoGrid;
    } else {
        return 0;
    }
    geoResult.time.week = r.I16(14);
    geoResult.time.secondsOfWeek = r.I32(16) / 1000.0;
    WSymds(&geoResult.time);
    return 1;
}

void DeGnss::DecodeGeoCorrection(int sat)
{
    GeoCorrection& c = geoCorrection;
    c = GeoCorrection{};
    // Indices 1 to 90 are written below, 15 for each sub-frame 3 page k (k = 2 fills 16 to 30);
    // index 0 keeps 99.
    c.h.assign(91, 99.0);
    const auto& sf2 = pages[sat][2];
    const auto& sf3 = pages[sat][3];
    const auto& sf4 = pages[sat][4];
    {
        PageBits b(sf2[0], 5, 3);
        c.f = static_cast<uint8_t>(b.U(2));
        for (int list = 0; list < 3; ++list)
            AppendMask(b, 30, 1, c.satLists[list]);
        for (int i = 0; i < 18; ++i)
            c.u.push_back(static_cast<uint8_t>(b.U(4)));
        // Presets stay wherever a pair runs past its page.
        c.v.assign(18, 255);
        c.d.assign(18, 999.0);
        c.e.assign(18, 9.0);
        c.g.assign(18, 9.0);
        ReadCorrection(b, c, 0);
    }
    // Pages 2 and 3 extend the fourth list with numbers 1..30 and 31..60 and give pairs 3 and 6;
    // page 4 adds 61..63 and pair 9.
    for (int p = 1; p <= 2; ++p) {
        PageBits b(sf2[p], 13, 1);
        AppendMask(b, 30, 1 + 30 * (p - 1), c.satLists[3]);
        b.Skip(72);
        ReadCorrection(b, c, 3 * p);
    }
    {
        PageBits b(sf2[3], 13, 1);
        AppendMask(b, 3, 61, c.satLists[3]);
        c.flag = static_cast<uint8_t>(b.U(1));
        b.Skip(98);
        ReadCorrection(b, c, 9);
    }
    // The last corrections start in the page's last byte; what runs past the page keeps its presets.
    for (int p = 4; p <= 5; ++p) {
        PageBits b(sf2[p], 27, 1);
        ReadCorrection(b, c, 12 + 3 * (p - 4));
    }
    for (int k = 1; k <= kPagesOfCorrection; ++k) {
        PageBits b(sf3[k - 1], 4, 7);
        // Page k gives pairs 3k-2 and 3k-1 (k = 1 gives 1 and 2); together with the pairs from
        // sub-frame 2 they fill indices 0 to 17.
        ReadCorrection(b, c, 3 * k - 2);
        ReadCorrection(b, c, 3 * k - 1);
        if (k == 1)
            for (int i = 0; i < 18; ++i)
                c.w.push_back(static_cast<uint8_t>(b.U(4)));
        // Four-bit signed values in 128ths fill e from page 5 and g from page 6, only when the
        // flag is 1.
        if ((k == 5 || k == 6) && c.flag == 1) {
            b.Skip(48);
            auto& out = k == 5 ? c.e : c.g;
            for (int i = 0; i < 18; ++i)
                out[i] = b.S(4) / 128.0;
        }
        PageBits h(sf3[k - 1], 24, 4);
        for (int i = 0; i < 3; ++i)
            c.h[15 * k - 14 + i] = h.S(8) * 0.0625;
        c.h[15 * k - 11] = h.U(4);
        PageBits g(sf4[k - 1], 4, 7);
        c.h[15 * k - 11] = g.U(4) * 0.0625;
        for (int i = 0; i < 11; ++i)
            c.h[15 * k - 10 + i] = g.S(8) * 0.0625;
    }
}

void DeGnss::DecodeGeoGrid(int sat)
{
    GeoGrid& g = geoGrid;
    g = GeoGrid{};
    g.entries.assign(kGridEntries, GeoGridEntry{});
    g.points.assign(kGridPoints, GeoGridPoint{});
    const auto& list = pages[sat][5];
    // Maps a page number to list index number - 1; the list holds pages 1 to 120 here.
    auto page = [&](int number) -> const Page& { return list[static_cast<size_t>(number - 1)]; };
    {
        PageBits b(page(83), 5, 6);
        AppendMask(b, 63, 1, g.sats);
    }
    // Entries 1 to 18 run over pages 117 to 120; the third value of entries 5, 10 and 15 is split.
    auto value12 = [](int32_t raw) { return (raw & 0x800 ? raw - 0x1000 : raw) * 0.03125; };
    int entry = 0;
    int32_t upper = 0;
    int upperBits = 0;
    // The split entries chain across pages. Page 117 gives entries 0 to 3 and the first 10 bits of
    // entry 4's third value. Pages 118 and 119 finish the pending entry with 2 and 4 bits, then
    // leave 8 and 6 bits. Page 120 finishes entry 14 with 6 bits and adds entries 15 to 17, so all
    // 18 entries are filled.
    for (int p = 117; p <= 120; ++p) {
        PageBits b(page(p), 5, 6);
        if (upperBits) {
            const int lowerBits = 12 - upperBits;
            // The joined 12 bits are sign-extended; raw 0xFFF gives -1, or -0.03125.
            g.entries[entry].values[2] = value12((upper << lowerBits) | static_cast<int32_t>(b.U(lowerBits)));
            ++entry;
        }
        const int whole = p == 120 ? 3 : 4;
        for (int i = 0; i < whole; ++i, ++entry)
            for (double& v : g.entries[entry].values)
                v = b.S(12) * 0.03125;
        if (p < 120) {
            g.entries[entry].values[0] = b.S(12) * 0.03125;
            g.entries[entry].values[1] = b.S(12) * 0.03125;
            upperBits = 10 - 2 * (p - 117);
            upper = static_cast<int32_t>(b.U(upperBits));
        } else {
            for (int i = 0; i < 16; ++i)
                g.entries[i].code = static_cast<uint8_t>(b.U(4));
        }
    }
    {
        // Codes of entries 17 and 18 come from page 31; page 120 gives the first 16.
        PageBits b(page(31), 26, 6);
        g.entries[16].code = static_cast<uint8_t>(b.U(4));
        g.entries[17].code = static_cast<uint8_t>(b.U(4));
    }
    auto points = [&](int number, int first, int count) {
        PageBits b(page(number), 5, 6);
        for (int i = 0; i < count; ++i) {
            GeoGridPoint& pt = g.points[static_cast<size_t>(first + i)];
            pt.delay = b.U(9) * 0.125;
            pt.givei = static_cast<uint8_t>(b.U(4));
        }
    };
    // Thirteen points per page. Pages 1 to 12 give points 0 to 155 and page 13 gives 156 to 159;
    // pages 61 to 72 give 160 to 315 and page 73 gives 316 to 319. Delay is in eighths, so raw 511
    // gives the preset 63.875.
    for (int p = 1; p <= 12; ++p)
        points(p, 13 * (p - 1), 13);
    points(13, 156, 4);
    for (int p = 61; p <= 72; ++p)
        points(p, 160 + 13 * (p - 61), 13);
    points(73, 316, 4);
}
