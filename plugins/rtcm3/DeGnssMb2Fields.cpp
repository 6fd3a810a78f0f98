// The smaller 4095 sub-types: 4 (copies of standard station messages), 6 (status items) and 14 (receiver
// time).
#include <algorithm>
#include <cstring>

#include "DeGnss.h"

// Reads a text of at most 31 characters. The 8-bit count is masked to its low 5 bits, so a count
// of 40 reads 8 characters. The zero fill leaves the byte after the last character as the
// terminator. Returns the number of characters read.
int32_t DeGnss::ReadShortText(char (&text)[32])
{
    const auto n = static_cast<int32_t>(bits_.U(8) & 0x1F);
    std::memset(text, 0, sizeof text);
    for (int32_t i = 0; i < n; ++i)
        text[i] = static_cast<char>(bits_.U(8));
    return n;
}

// Items 1, 2, 3 and 8 carry the fields of 1008, 1033, 1029 and 1230 and are stored as those messages.
int DeGnss::Decode4095Type4()
{
    const auto station = static_cast<int32_t>(bits_.U(12));
    const auto item = static_cast<int32_t>(bits_.U(9));
    static constexpr int32_t kAs[] = {0, 1008, 1033, 1029, 0, 0, 0, 0, 1230};
    // Items outside the table, and items 0 and 4 to 7, map to 0.
    const int32_t as = item >= 0 && item < static_cast<int32_t>(std::size(kAs)) ? kAs[item] : 0;
    // An unmapped item is not stored. The item is added to the code Decode4095 set (sub-type 4 ×
    // 256), so item 12 reports 1036.
    if (as == 0) {
        status_->messageCode += item;
        status_->resultCode = ResultNotHandled;
        return 1;
    }
    msg.kind = 1;
    msg.rtcm3.messageNumber = as;
    status_->resultCode = ResultStandard;
    status_->messageCode = 0;
    switch (as) {
    case 1008: {
        RtcmAntennaDesc& a = msg.antenna;
        // The whole record is zeroed, so that the fields and text ends this item does not carry
        // start cleared.
        a = RtcmAntennaDesc{};
        a.descriptorLength = ReadShortText(a.descriptor);
        a.stationId = station;
        a.setupId = static_cast<int32_t>(bits_.U(8));
        a.serialLength = ReadShortText(a.serial);
        break;
    }
    case 1033: {
        RtcmReceiverDesc& r = msg.receiverDesc;
        r.stationId = station;
        // This item carries no setup id and no antenna texts, so those stay 0 and empty.
        r.setupId = 0;
        for (char* t : {r.antenna, r.antennaSerial, r.receiver, r.firmware, r.receiverSerial})
            std::memset(t, 0, 32);
        r.receiverLength = ReadShortText(r.receiver);
        r.firmwareLength = ReadShortText(r.firmware);
        r.receiverSerialLength = ReadShortText(r.receiverSerial);
        // A 1033 item also fills the navigation receiver block and raises its flag. That is why
        // the result becomes ResultOther in place of the ResultStandard set above.
        ResetRecvInfo(nav.receiver);
        status_->resultCode = ResultOther;
        nav.flags |= gnss::NavReceiverVersion;
        // The roles the other decoders give these texts of the receiver block.
        std::memcpy(nav.receiver.hardwareVersion, r.receiver, 32);
        std::memcpy(nav.receiver.other1, r.receiverSerial, 32);
        std::memcpy(nav.receiver.softwareVersion, r.firmware, 32);
        break;
    }
    case 1029: {
        RtcmText& t = msg.text;
        t.stationId = station;
        t.mjd = static_cast<int32_t>(bits_.U(16));
        t.secondsOfDay = static_cast<int32_t>(bits_.U(17));
        t.characters = static_cast<int32_t>(bits_.U(7));
        t.codeUnits = static_cast<int32_t>(bits_.U(8));
        std::memset(t.text, 0, sizeof t.text);
        for (int32_t i = 0; i < t.codeUnits; ++i) // 8 bits: the text holds 255 and its end
            t.text[i] = static_cast<char>(bits_.U(8));
        break;
    }
    default: {
        RtcmGloBiases& b = msg.gloBiases;
        b = RtcmGloBiases{};
        b.stationId = station;
        // Reached only for 1230, since `as` can only be one of the four mapped numbers here.
        DecodeGloBiasFields(b);
        break;
    }
    }
    return 1;
}

int DeGnss::Decode4095Type6()
{
    // The station id is passed over.
    bits_.Skip(12);
    const auto item = static_cast<int32_t>(bits_.U(9));
    if (item == 11)
        return 0; // nothing to hand out: the host goes on with its next frame
    int32_t value = item;
    // Item 9 reports its 3-bit value in place of the item number, then skips its remaining 45
    // bits. A value of 2 reports 6 × 256 + 2 = 1538.
    if (item == 9) {
        value = static_cast<int32_t>(bits_.U(3));
        bits_.Skip(6 + 5 + 8 + 4 + 1 + 9 + 12);
    }
    status_->messageCode += value;
    status_->resultCode = ResultNotHandled;
    return 1;
}

int DeGnss::Decode4095Type14()
{
    status_->resultCode = ResultOther;
    nav.flags |= gnss::NavTimeMark;
    bits_.Skip(12);
    const auto statusValue = static_cast<uint32_t>(bits_.U(9));
    const auto day = static_cast<int32_t>(bits_.U(3)); // day of week, from 1
    const auto hours = static_cast<int32_t>(bits_.U(5));
    const auto minutes = static_cast<int32_t>(bits_.U(6));
    const auto seconds = static_cast<int32_t>(bits_.U(6));
    const auto micro = static_cast<double>(bits_.U(30));
    nav.time.week = lastGpsEphWeek_;
    // Example: day 2 at 01:02:03 with 500000 µs gives 86400 + 3600 + 120 + 3 + 0.5 = 90123.5 s of
    // the week.
    nav.time.secondsOfWeek = (day - 1) * 86400.0 + hours * 3600.0 + minutes * 60.0 + seconds + micro / 1e6;
    WSymds(&nav.time);
    std::memset(nav.text, 0, sizeof nav.text);
    nav.mark = TimeMarkRecord{};
    // Only the low 8 bits of the 9-bit status become the channel.
    nav.mark.channel = static_cast<uint8_t>(statusValue & 0xFF);
    nav.mark.secondsOfWeek = nav.time.secondsOfWeek;
    nav.mark.week = nav.time.week;
    return 1;
}
