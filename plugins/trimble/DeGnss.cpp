/*
 * Decodes framed Trimble receiver packets. Decode checks the call through the framework's
 * BeginDecode, bounds the data field by its length byte and hands a big-endian BeReader to the
 * member decoder whose type byte matches in a route table. GSOF (0x40) and RAWDATA (0x57) messages
 * arrive in pages that share pageBuffer, pageCount and pagePrevious; pages are joined until the
 * last one, and then the assembled message is decoded. Decoders fill nav, epoch and the class's
 * own records and set status_->resultCode, so Decode must set status_, options_ and block_ before
 * any decoder runs.
 */
#include "DeGnss.h"

#include <cmath>
#include <cstdio>
#include <cstring>

using trimble::BeReader;

namespace {
using namespace trimble;
// Index in block->slot where packetF1 is published on every Decode call that has a block.
constexpr int32_t kSlotPacketF1 = 17;
constexpr double kGloBias = 19.06; // this receiver family's GLONASS code-phase bias, all four observables

// Frame: STX, status, type, length n, n data bytes, checksum, ETX.
constexpr int32_t kHead = 4;
// The four header bytes plus checksum and ETX, so a frame with n data bytes is n + 6 long; for
// example, 10 data bytes make a 16-byte frame.
constexpr int32_t kOverhead = 6;

// Packet dispatch: a new packet type is a row.
struct Route {
    uint8_t type;
    // Called with a reader that covers only the packet's data field.
    int (DeGnss::*decode)(BeReader&);
};
} // namespace

// Reinterprets the bits of the big-endian 32-bit value as a float; a short field gives 0 bits,
// which is 0.0f.
float trimble::BeReader::F32(size_t o)
{
    const uint32_t bits = U32(o);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

double trimble::BeReader::F64(size_t o)
{
    const uint64_t bits = U(o, 8);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

void trimble::BeReader::Bytes(size_t o, size_t n, void* dest)
{
    // A range that is not all present is zeroed in dest rather than partly copied.
    const uint8_t* p = r_.Ptr(o, n);
    if (p)
        std::memcpy(dest, p, n);
    else
        std::memset(dest, 0, n);
}

void trimble::BeReader::Text(size_t o, size_t n, char* dest)
{
    Bytes(o, n, dest);
    // dest must hold n + 1 bytes; the terminator goes at n even when the text has no zero of its
    // own.
    dest[n] = 0;
}

DeGnss::DeGnss()
{
    ResetPosRecord(nav.pos);
    ResetSolRecord(nav.sol);
    nav.time.week = 0;
    nav.time.secondsOfWeek = 0;
    // solState starts with resetPending set.
    solState.resetPending = 1;
    ResetPaging();
}

void DeGnss::ResetPaging()
{
    pageTotal = pageCurrent = pagePrevious = 0;
    pageCount = 0;
    assembledLength = 0;
    // With -1, any RT27 reply number (0 to 255) counts as new after a reset.
    lastReplyNumber = -1;
}

int DeGnss::FillDescriptor(PluginDescriptor* d, DeGnss*)
{
    // One sync pattern of one byte, STX; the zero length disables the second pattern.
    d->sync[0][0] = 0x02;
    d->syncLen[0] = 1;
    d->syncLen[1] = 0;
    d->headerLen[0] = kHead;
    d->lenAdd[0] = kOverhead;
    d->keepBytes = 0;
    std::snprintf(d->name, sizeof d->name, "%s", "Trimble");
    d->typeId = 10;
    std::snprintf(d->messages, sizeof d->messages, "%s", "CMR RT17 RT27");
    // The build date is zero-padded to six digits after the fixed version text.
    std::snprintf(d->version, sizeof d->version, "%s%06d", "03.03.200415.", GetBuildDate());
    return 1;
}

int DeGnss::CheckFrame(const uint8_t* frame, int32_t length, char* subName, int32_t* subId) const
{
    // The sub-format reported is the last one decoded, not that of this frame; with subName given
    // but no sub-format decoded yet, subId is left untouched.
    if (subName) {
        static const char* const kNames[] = {"", "CMR", "RT17", "RT27"};
        subName[0] = 0;
        if (lastSubFormat >= SubCmr && lastSubFormat <= SubRt27) {
            std::strcpy(subName, kNames[lastSubFormat]);
            if (subId)
                *subId = lastSubFormat;
        }
    } else if (subId) {
        *subId = 0;
    }
    if (!frame || length < kOverhead)
        return 0;
    if (frame[length - 1] != 0x03)
        return 0;
    // Checksum is the 8-bit sum of the bytes from status through the last data byte (indices 1 to
    // length-3). For example, status 0x20, type 0x40, length 0x01 and data 0x05 sum to 0x66, which
    // must sit just before ETX.
    uint8_t sum = 0;
    for (int32_t i = 1; i <= length - 3; ++i)
        sum = static_cast<uint8_t>(sum + frame[i]);
    return sum == frame[length - 2] ? 1 : 0;
}

int DeGnss::Decode(uint8_t* frame, int32_t length, uint8_t* rawBuffer, int32_t* rawCapacity,
                   int32_t* rawCount, DecodeResultBlock* block)
{
    if (etype::BeginDecode(*this, block, frame, length, rawBuffer, rawCapacity, rawCount) ==
        etype::Begin::ReturnZero) {
        // Slot 17 is set even when BeginDecode ends the call.
        if (block)
            block->slot[kSlotPacketF1] = &packetF1;
        // A zero-length call resets paging, sub-format and the RT17 week and time tracking.
        if (length == 0) {
            RestartLockHistory();
            ResetPaging();
            lastSubFormat = SubNone;
            lastWeek = 0;
            lastRt17Seconds = -1;
            lastRt17Step = 0;
            lastWeekAmongRecords = false;
        }
        return 0;
    }
    block->slot[kSlotPacketF1] = &packetF1;
    block_ = block;
    status_ = etype::StatusOf(block);
    options_ = etype::OptionsOf(block);
    eph_ = etype::EphOf(block);
    // Returns 1 without decoding when there is no status block or the frame is shorter than its
    // header.
    if (!status_ || !frame || length < kHead)
        return 1;
    frame_ = frame;
    length_ = length;
    const uint8_t type = frame[2];
    // messageCode is set before routing; ResultNotHandled stays for unrouted types and for
    // decoders that set no result.
    status_->messageCode = type;
    status_->resultCode = ResultNotHandled;

    static constexpr Route kRoutes[] = {
        {0x07, &DeGnss::Receiver07}, {0x40, &DeGnss::Gsof},      {0x41, &DeGnss::Status41},
        {0x4B, &DeGnss::Receiver4B}, {0x55, &DeGnss::RetSvData}, {0x57, &DeGnss::RawData},
        {0x64, &DeGnss::Antenna64},  {0x93, &DeGnss::Cmr93},     {0x94, &DeGnss::CmrPlus94},
        {0x98, &DeGnss::Cmr98},      {0x99, &DeGnss::Rtcm99},    {0xAD, &DeGnss::Lband},
        {0xF1, &DeGnss::PacketF1},
    };
    for (const Route& route : kRoutes) {
        if (route.type != type)
            continue;
        // The data field as its length byte gives it, never past the frame.
        int32_t n = frame[3];
        // A length byte of 200 in a 50-byte frame gives n = 46.
        if (n > length - kHead)
            n = length - kHead;
        BeReader d(frame + kHead, static_cast<size_t>(n));
        return (this->*route.decode)(d);
    }
    return 1;
}

// ---- Packet 0x40: GSOF pages ----

int DeGnss::Gsof(BeReader& d)
{
    const int32_t n = static_cast<int32_t>(d.size());
    if (n < 3)
        return 1;
    // GSOF pages are numbered from 0; byte 1 is this page and byte 2 the last page. pageBuffer
    // keeps the first page's 3-byte header, followed by the joined record bytes.
    const int32_t page = d.U8(1);
    const int32_t last = d.U8(2);
    pageTotal = last;
    pageCurrent = page;
    // A continuation must follow the previous page, carry the same last-page number as the
    // buffered header and fit in kPageLimit.
    const bool continues = page != 0 && page == pagePrevious + 1 && page <= last && pageCount >= 3 &&
                           pageBuffer[2] == last && pageCount + (n - 3) <= kPageLimit;
    if (!continues) {
        std::memcpy(pageBuffer, d.Ptr(0, n), static_cast<size_t>(n));
        pageCount = n;
        pagePrevious = 0;
        // A lone page (0 of 0) decodes at once. Page 0 of several waits for more, with
        // pagePrevious 0, so page 1 continues it; any other non-continuing page empties the
        // buffer.
        if (page != 0 || last != 0) {
            // A page other than the first of its message cannot start one.
            if (page != 0)
                pageCount = 0;
            if (last > 0)
                return 0;
        }
    } else if (last > 0) {
        std::memcpy(pageBuffer + pageCount, d.Ptr(3, n - 3), static_cast<size_t>(n - 3));
        pageCount += n - 3;
    }
    // Until the last page arrives, pagePrevious records this page so the next one can be checked
    // for order.
    if (page != last || pageCount == 0) {
        pagePrevious = page;
        return 1;
    }
    status_->resultCode = ResultOther;
    int32_t offset = 3;
    // Records follow as type byte, length byte and body. For example, type 1 with length 10 at
    // offset 3 has its body at 5 to 14, and the next record starts at 15.
    while (offset + 2 <= pageCount) {
        const int type = pageBuffer[offset];
        const int len = pageBuffer[offset + 1];
        // A record body ends at the assembled bytes; fields past it read 0.
        const int32_t bodyLen = std::min<int32_t>(len, pageCount - offset - 2);
        BeReader body(pageBuffer + offset + 2, static_cast<size_t>(bodyLen));
        GsofRecord(type, body);
        // The offset advances by the declared length even when the body was clamped, so the loop
        // ends after a truncated record.
        offset += 2 + len;
    }
    pagePrevious = 0;
    pageCount = 0;
    return 1;
}

// ---- Packet 0x57: RAWDATA pages ----

int DeGnss::RawData(BeReader& d)
{
    const int32_t n = static_cast<int32_t>(d.size());
    if (n < 4)
        return 1;
    status_->resultCode = kResultPageWaiting;
    // RAWDATA pages are numbered from 1, with page and count in the nibbles of byte 1. For
    // example, 0x23 is page 2 of 3. Byte 0 is the record type and byte 2 the reply number.
    const int32_t page = d.U8(1) >> 4;
    const int32_t count = d.U8(1) & 0x0F;
    pageTotal = count;
    pageCurrent = page;
    // A continuation page belongs to the message begun: same record type, reply and page count.
    const bool continues = page != 1 && page == pagePrevious + 1 && page <= count && pageCount >= 4 &&
                           pageBuffer[0] == d.U8(0) && pageBuffer[2] == d.U8(2) &&
                           (pageBuffer[1] & 0x0F) == count && pageCount + (n - 4) <= kPageLimit;
    if (!continues) {
        if (page != 1 || count < 1) {
            // A page that cannot begin a message: wait for the next first page.
            pageCount = 0;
            pagePrevious = 0;
            return 0;
        }
        std::memcpy(pageBuffer, d.Ptr(0, n), static_cast<size_t>(n));
        pageCount = n;
        pagePrevious = 1;
        // A one-page message decodes at once; a longer one waits with pagePrevious 1.
        if (count != 1)
            return 0;
    } else {
        std::memcpy(pageBuffer + pageCount, d.Ptr(4, n - 4), static_cast<size_t>(n - 4));
        pageCount += n - 4;
    }
    if (page != count) {
        pagePrevious = page;
        return 0;
    }
    // assembledLength keeps the message size after pageCount is cleared for the next message; the
    // bytes stay in pageBuffer while they are decoded.
    assembledLength = pageCount;
    pagePrevious = 0;
    pageCount = 0;

    BeReader m(pageBuffer, static_cast<size_t>(assembledLength));
    // Type 0 goes to Rt17, 1 to PositionLlh, 2 to EventMark, 6 to Rt27 and 7 to PositionRecord7;
    // any other type returns 0.
    switch (pageBuffer[0]) {
    case 0:
        Rt17(m);
        status_->resultCode = ResultEpoch;
        lastSubFormat = SubRt17;
        PostProcess(false);
        return 1;
    case 1: PositionLlh(m); return 1;
    case 2: EventMark(m); return 1;
    case 6: {
        const int32_t reply = pageBuffer[2];
        // An RT27 message repeating the last reply number is dropped.
        if (reply == lastReplyNumber)
            return 0;
        lastReplyNumber = reply;
        status_->resultCode = ResultEpoch;
        bool second = false;
        if (!Rt27(m, second))
            return 0;
        if (Option(OptCombinedSolution))
            SolutionRt27();
        lastSubFormat = SubRt27;
        PostProcess(second);
        // The second epoch is published only when Rt27 reports one.
        if (second)
            block_->slot[DecodeResultBlock::SlotEpoch2] = &epoch2;
        return 1;
    }
    case 7:
        status_->resultCode = ResultOther;
        PositionRecord7(m);
        if (Option(OptCombinedSolution))
            SolutionPosition();
        return 1;
    default: return 0;
    }
}

void DeGnss::PositionLlh(BeReader& m)
{
    status_->resultCode = ResultOther;
    nav.flags |= gnss::NavPosition;
    ResetPosRecord(nav.pos);
    // Angles are multiplied by π, so the stored unit is half-turns: 0.5 becomes π/2.
    const double lat = m.F64(4) * kPi;
    const double lon = m.F64(12) * kPi;
    const double h = m.F64(20);
    // Converted to earth-centred XYZ with the WGS-84 semi-major axis and eccentricity.
    BLHTOXYZ(lat, lon, h, &nav.pos.x, &nav.pos.y, &nav.pos.z, kWgs84A, kWgs84E);
}

void DeGnss::EventMark(BeReader& m)
{
    status_->resultCode = ResultOther;
    nav.flags |= gnss::NavTimeMark;
    nav.text[0] = 0;
    nav.mark.head = 0;
    nav.mark.tail = 0;
    nav.mark.channel = m.U8(4);
    nav.mark.spare = m.U8(5);
    nav.mark.count = m.I16(6);
    // The field is in milliseconds; the week comes from the current epoch, not from the packet.
    nav.mark.secondsOfWeek = m.F64(8) / 1000.0;
    nav.mark.week = epoch.time.week;
}

void DeGnss::PostProcess(bool secondEpoch)
{
    // Keys 20001 to 20004 get the bias on every epoch, before the signal keys are updated.
    for (int32_t key = 20001; key <= 20004; ++key)
        epoch.extra[key] = kGloBias;
    UpdateSignalKeys();
    if (Option(OptLossOfLock))
        SetLossOfLock();
    if (Option(OptClockJumpRepair))
        RepairClockJump(options_->gloFreqNo);
    // epoch2 takes the signal keys and time of the first epoch after loss-of-lock and clock-jump
    // handling.
    if (secondEpoch) {
        epoch2.signalKeys = epoch.signalKeys;
        epoch2.time = epoch.time;
    }
}

// ---- Receiver packets ----

int DeGnss::Receiver07(BeReader& d)
{
    // Zeroes the whole record so that texts which are not filled stay empty.
    std::memset(&nav.receiver, 0, sizeof nav.receiver);
    // Serial, receiver type and boot version have no named field: they sit in the spare texts.
    char type[9];
    d.Text(8, 8, type);
    std::memcpy(nav.receiver.other1 + 32, type, sizeof type);
    std::memcpy(nav.receiver.softwareVersion, type, sizeof type);
    d.Text(16, 10, nav.receiver.hardwareVersion);
    d.Text(26, 5, nav.receiver.other2);
    d.Text(45, 10, nav.receiver.other1);
    nav.flags |= gnss::NavReceiverVersion;
    status_->resultCode = ResultOther;
    return 1;
}

int DeGnss::Status41(BeReader& d)
{
    nav.time.week = 0;
    nav.time.secondsOfWeek = 0;
    receiverStatus.values[0] = d.I16(9) - 273;
    for (int i = 1; i < 5; ++i)
        receiverStatus.values[i] = -100.0;
    receiverStatus.count = -100;
    receiverStatus.byte = 0;
    nav.flags |= gnss::NavReceiverStatus;
    status_->resultCode = ResultOther;
    return 1;
}

int DeGnss::Receiver4B(BeReader& d)
{
    ext.kind = 1;
    ext.record = &receiverRecord;
    // ext points at receiverRecord even when the packet is not subtype 92. The record is cleared
    // for subtype 92 even when byte 2 is not 1.
    if (d.U8(0) != 92)
        return 1;
    receiverRecord = trimble::ReceiverRecord{};
    if (d.U8(2) != 1)
        return 1;
    trimble::ReceiverRecord& r = receiverRecord;
    r.firstValue = d.U8(42);
    r.secondValue = d.I16(81);
    d.Bytes(6, 16, r.firstText);
    d.Bytes(22, 16, r.secondText);
    r.secondText[16] = 0;
    static constexpr size_t kDateAt[6] = {69, 60, 71, 85, 89, 93};
    for (int i = 0; i < 6; ++i) {
        const int32_t days = d.I16(kDateAt[i]);
        if (days <= 0) {
            r.dates[i] = days;
            continue;
        }
        GnssTime t{};
        // The day count becomes a week and time of week; for example, 10 days give week 1 and
        // 259200 s. WSymds then fills year, month and day for the yyyymmdd value.
        t.week = days / 7;
        t.secondsOfWeek = (days % 7) * 86400.0;
        WSymds(&t);
        r.dates[i] = t.year * 10000 + t.month * 100 + t.day;
    }
    d.Bytes(127, 16, r.lastText);
    status_->resultCode = kResultReceiverRecord;
    return 1;
}

int DeGnss::Antenna64(BeReader& d)
{
    // Name (16 bytes), height in mm, a 16-bit value and a code byte; missing bytes read 0.
    char name[17];
    d.Text(0, 16, name);
    // Millimetres to metres: 1500 gives 1.5.
    const double height = d.U16(16) / 1000.0;
    std::snprintf(epoch.stationName, sizeof epoch.stationName, "%s", name);
    std::snprintf(nav.antenna.antennaName, sizeof nav.antenna.antennaName, "%s", name);
    epoch.antennaHeight = nav.antenna.antennaHeight = height;
    epoch.antennaInfo = nav.antenna.antennaCode = d.I16(18);
    epoch.antennaMethod = nav.antenna.heightMethod = d.I8(20);
    nav.flags |= gnss::NavReceiverAntenna;
    status_->resultCode = ResultOther;
    return 1;
}

int DeGnss::Lband(BeReader& d)
{
    const int value = d.U8(0);
    if (value == 5) {
        lband = trimble::LbandStatus{};
        nav.flags |= kNavLband;
        status_->resultCode = ResultOther;
    } else if (value != 1) {
        // Values other than 1 and 5 are reported in messageCode as 0xAD*256 + value; for example,
        // 3 gives 44291.
        status_->messageCode = 0xAD * 256 + value;
    }
    return 1;
}

int DeGnss::PacketF1(BeReader& d)
{
    status_->resultCode = kResultReceiver;
    // The record is cleared on each packet, so sub 1 leaves kind 1, sub 2 sets 2, and other subs
    // leave 0. Sub 1 carries four 5-byte big-endian values at offsets 7, 12, 17 and 22.
    packetF1 = trimble::PacketF1Record{};
    const int sub = d.U8(0);
    if (sub == 1) {
        packetF1.kind |= 1;
        packetF1.sub1[0] = d.U16(2);
        packetF1.sub1[1] = d.U8(4);
        packetF1.sub1[2] = d.U16(5);
        for (int i = 0; i < 4; ++i)
            packetF1.sub1Values[i] = d.U(7 + 5 * i, 5);
    } else if (sub == 2) {
        packetF1.kind = 2;
        packetF1.sub2[0] = d.U16(2);
        packetF1.sub2[1] = d.U8(4);
        packetF1.sub2[2] = d.U16(5);
        packetF1.sub2[3] = d.U16(7);
        packetF1.sub2Value = d.U(9, 5);
    }
    return 1;
}
