// EF receiver records 1900-1909 and their twins 1990-1999: status, information texts, keyed values, the
// text record, a free text and the receiver and antenna record.
#include <cstring>

#include "DeGnss.h"

namespace {
constexpr size_t kInfoText = 32;
constexpr int kInfoEntries = 3;
constexpr int kInfoTexts = 5;
static_assert(sizeof(ReceiverInfo) == kInfoEntries * kInfoTexts * kInfoText);
static_assert(sizeof(GnssTime) == sizeof(ReceiverAntennaRecord::head));

// Copies count bytes of the frame into a field; false when they are not all in the frame.
bool Copy(ByteReader& r, size_t at, size_t count, void* to)
{
    const uint8_t* p = count == 0 ? nullptr : r.Ptr(at, count);
    if (count != 0 && !p)
        return false;
    if (count != 0)
        std::memcpy(to, p, count);
    return true;
}
} // namespace

void DeGnss::RxStatusRecord(ByteReader& r)
{
    for (size_t i = 0; i < 5; ++i)
        rxStatus.values[i] = r.I16(20 + 2 * i) * 0.01;
    rxStatus.integer = r.I32(30);
    rxStatus.byte = r.U8(34);
}

void DeGnss::RxInfo(ByteReader& r)
{
    auto* texts = reinterpret_cast<char*>(&nav.receiver);
    std::memset(texts, 0, sizeof nav.receiver);
    const size_t end = r.size();
    size_t at = kHeadLength;
    for (int entry = 0; entry < kInfoEntries; ++entry) {
        char* first = texts + entry * kInfoTexts * kInfoText;
        for (int t = 0; t < kInfoTexts; ++t) {
            const size_t n = r.U8(at) & 31;
            // A text that runs past the frame is not read.
            if (at >= end || !Copy(r, at + 1, n, first + t * kInfoText)) {
                std::memset(first, 0, kInfoTexts * kInfoText);
                return;
            }
            at += 1 + n;
            if (t == 3 && at >= end) {
                std::memset(first, 0, kInfoTexts * kInfoText);
                return;
            }
            if (t == 4 && at >= end)
                return;
        }
    }
}

void DeGnss::RxKeyedValues(ByteReader& r)
{
    rxValues.time = GnssTime{};
    rxValues.time.week = head_.week;
    rxValues.time.secondsOfWeek = head_.seconds;
    rxValues.values.clear();
    const int32_t count = r.I16(20);
    // Only whole pairs inside the frame are read, whatever the count says.
    const size_t room = (r.size() - 22) / 6;
    for (size_t i = 0; count > 0 && i < static_cast<size_t>(count) && i < room; ++i)
        rxValues.values[r.I16(22 + 6 * i)] = r.F32(24 + 6 * i);
}

void DeGnss::RxTextRecord(ByteReader& r)
{
    rxText = RxText{};
    Copy(r, 20, sizeof rxText.text, rxText.text);
    rxText.integer1 = r.I32(80);
    rxText.integer2 = r.I32(84);
    rxText.byte1 = r.U8(88);
    rxText.byte2 = r.U8(89);
    rxText.integer3 = r.I32(102);
    rxText.integer4 = r.I32(90);
    rxText.integer5 = r.I32(94);
    rxText.integer6 = r.I32(98);
}

void DeGnss::RxMessage(ByteReader& r)
{
    const size_t n = r.U16(20);
    // The text is as long as its count says only when the frame holds that many bytes.
    if (!r.Has(22, n)) {
        status_->resultCode = ResultNotHandled;
        return;
    }
    rxMessage.assign(n, '\0');
    Copy(r, 22, n, rxMessage.data());
    ext.kind = 1;
    ext.record = rxMessage.data();
}

void DeGnss::RxAntenna(ByteReader& r)
{
    ReceiverAntennaRecord& a = nav.antenna;
    std::memset(&a, 0, sizeof a);
    GnssTime t{};
    t.week = head_.week;
    t.secondsOfWeek = head_.seconds;
    WSymds(&t);
    std::memcpy(a.head, &t, sizeof t);
    nav.time = t;
    a.heightMethod = r.I32(20);
    Copy(r, 36, 24, a.other1);
    Copy(r, 60, sizeof a.antennaName, a.antennaName);
    a.antennaHeight = r.F64(28);
    a.antennaCode = r.I32(24);
}
