// The maker's own $DUZO sentences and the attitude sentences of other makers.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "DeNmea0183.h"
#include "rtcm/BitReader.h"
#include "rtcm/Crc24q.h"
#include "rtcm/Transform.h"

namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kRad = kPi / 180;
// A hexadecimal payload of 2048 characters or more is ignored, so the decoded bytes always fit the
// 1024-byte frame buffer in ParseTpi.
constexpr size_t kMaxPayloadText = 2048;
constexpr size_t kRtcmHeader = 3, kRtcmCrc = 3;
// An in-view count of this size or more makes ParseSatList refuse the sentence.
constexpr int32_t kMaxInView = 256;

// The leading hexadecimal digits of a text of one or two characters.
uint8_t HexByte(const std::string& pair)
{
    // strtoul stops at the first character that is not hexadecimal, so "1G" gives 1 and "G1" gives
    // 0. A single character is read as one digit.
    return static_cast<uint8_t>(std::strtoul(pair.c_str(), nullptr, 16));
}

// Satellite number of a "C05"-style field: the letter names the system.
int32_t SatOfField(const std::string& s)
{
    // The letter picks a base that is added to the two characters after it, e.g. "E11" gives 1024
    // + 11 = 1035. Any other first character adds nothing, and still only characters 1 and 2 are
    // read, so "12" gives 2.
    int32_t base = 0;
    switch (CDeNmea0183::Letter(s)) {
    case 'C': base = 256; break;
    case 'E': base = 1024; break;
    case 'J': base = 1280; break;
    case 'R': base = 37; break;
    case 'S': base = 1792; break;
    default: break;
    }
    return base + CDeNmea0183::Int(s.size() > 1 ? s.substr(1, 2) : std::string());
}
} // namespace

int CDeNmea0183::ParseDuzo()
{
    // Field 1 names the $DUZO kind. TPI sets its flag only once its frame checks out, and an
    // unknown kind returns 1 with only the rule's NmeaDuzo flag set.
    const std::string& kind = F(1);
    if (kind == "TPI")
        return ParseTpi();
    if (kind == "GSI" || kind == "GSV") {
        Flag(NmeaDuzoGsi);
        return ParseSatList();
    }
    if (kind == "PST") {
        Flag(NmeaDuzoPst);
        return ParsePst();
    }
    if (kind == "BSI") {
        Flag(NmeaDuzoBsi);
        return ParseBsi();
    }
    if (kind == "TRI")
        Flag(NmeaDuzoTri);
    return 1;
}

// A whole RTCM 3 frame as hexadecimal text. Only a frame whose length and CRC-24Q hold is decoded; its
// transformation and text messages go into the host's record.
int CDeNmea0183::ParseTpi()
{
    const std::string& text = F(2);
    // An empty or oversized payload still returns 1, but it sets no TPI flag and leaves the target
    // record untouched.
    if (text.empty() || text.size() >= kMaxPayloadText)
        return 1;
    uint8_t frame[kMaxPayloadText / 2];
    size_t n = 0;
    // Two hexadecimal characters make each byte. An odd length leaves a last byte read from one
    // digit, e.g. "D3A" gives 0xD3 and 0x0A.
    for (size_t i = 0; i < text.size(); i += 2)
        frame[n++] = HexByte(text.substr(i, 2));
    if (n < kRtcmHeader + kRtcmCrc || frame[0] != 0xD3 || !target_)
        return 1;
    // The body length is the low 2 bits of byte 1 followed by all of byte 2, e.g. 0x00 0x13 gives
    // 19. The three CRC bytes follow the body directly.
    const size_t body = ((frame[1] & 0x03u) << 8) | frame[2];
    if (kRtcmHeader + body + kRtcmCrc > n)
        return 1;
    const size_t end = kRtcmHeader + body;
    // The three bytes after the body, read big-endian, must equal the CRC-24Q computed over the
    // header and body together.
    const uint32_t crc = (uint32_t{frame[end]} << 16) | (uint32_t{frame[end + 1]} << 8) | frame[end + 2];
    if (rtcm::Crc24q(frame, end) != crc)
        return 1;
    Flag(NmeaDuzoTpi);
    rtcm::BitReader bits(frame + kRtcmHeader, body);
    // The first 12 bits of the body hold the message number. 1029 goes to the text decoder, and
    // every other number goes to the transformation decoder together with that number.
    const int32_t number = static_cast<int32_t>(bits.U(12));
    target_->kind = 1;
    target_->rtcm3.messageNumber = number;
    if (number == 1029)
        rtcm::DecodeText(bits, target_->text);
    else
        rtcm::DecodeTransform(bits, target_->transform, number);
    return 1;
}

// $DUZO,GSI: seven fields a satellite, in the GSV sequence state.
int CDeNmea0183::ParseSatList()
{
    // A sentence with fewer than 10 fields is refused before any sequence state changes.
    if (Count() < 10)
        return 0;
    auto& list = result_.gsv.sats;
    total_ = Int(F(2));
    current_ = Int(F(3));
    // Sentence 1 always starts a new list. A sentence whose number does not follow the previous
    // one resets the counters and is refused, so only a new sentence 1 can continue after it.
    if (current_ == 1)
        list.clear();
    result_.gsv.inView = Int(F(4));
    if (result_.gsv.inView >= kMaxInView)
        return 0;
    if (current_ != previous_ + 1) {
        previous_ = taken_ = 0;
        return 0;
    }
    // taken_ is the number of satellites that earlier sentences of this sequence stored, so i
    // continues from there, and k is the slot within this sentence. Slot k needs field 7k + 11,
    // e.g. with 19 fields slots 0 and 1 fit and k = 2 stops.
    const int32_t first = taken_;
    int32_t i = first;
    for (; i < result_.gsv.inView; ++i) {
        const size_t k = static_cast<size_t>(i - first);
        if (7 * k + 11 >= Count())
            break;
        list.push_back({SatOfField(F(5 + 7 * k)), Int(F(6 + 7 * k)), Int(F(7 + 7 * k)), Int(F(8 + 7 * k)),
                        {static_cast<double>(Int(F(9 + 7 * k))), static_cast<double>(Int(F(10 + 7 * k))),
                         static_cast<double>(Int(F(11 + 7 * k)))}});
    }
    taken_ = i;
    // Only the last sentence of a sequence returns 1. An intermediate one returns 0 after
    // recording its number, so the list is complete exactly when 1 comes back.
    if (current_ == total_) {
        previous_ = taken_ = 0;
        return 1;
    }
    previous_ = current_;
    return 0;
}

int CDeNmea0183::ParsePst()
{
    if (Count() < 21)
        return 0;
    auto& p = result_.pst;
    // Date and time are zeroed first, so a short field leaves 0 instead of a value from an earlier
    // sentence.
    p.year = p.month = p.day = p.hour = p.minute = 0;
    p.second = 0;
    const std::string& date = F(2);
    // The date is read as four year digits, then two for the month and two for the day, and only
    // when the field has at least 8 characters.
    if (date.size() > 7) {
        p.year = Int(date.substr(0, 4));
        p.month = Int(date.substr(4, 2));
        p.day = Int(date.substr(6, 2));
    }
    if (F(3).size() > 5)
        SplitTime(F(3), 6, p.hour, p.minute, p.second);
    // Degrees become radians, and any hemisphere other than "N" or "E", including an empty field,
    // makes the value negative.
    p.latitude = NumericDegrees(F(4)) * kRad * (F(5) == "N" ? 1 : -1);
    p.longitude = NumericDegrees(F(6)) * kRad * (F(7) == "E" ? 1 : -1);
    p.status = Int(F(8));
    p.satellites = Int(F(9));
    // Fields 10 to 16 are stored in order as plain numbers.
    for (size_t i = 0; i < 7; ++i)
        p.values[i] = Real(F(10 + i));
    p.altitude = Real(F(17));
    p.geoidSeparation = Real(F(18));
    p.age = Real(F(19));
    CopyStation(p.station, sizeof p.station, F(20));
    return 1;
}

int CDeNmea0183::ParseBsi()
{
    if (Count() < 11)
        return 0;
    auto& b = result_.bsi;
    b.hour = b.minute = 0;
    b.second = 0;
    if (F(2).size() > 5)
        SplitTime(F(2), 6, b.hour, b.minute, b.second);
    // As in PST, the values are in radians with the sign taken from the hemisphere fields.
    b.latitude = NumericDegrees(F(3)) * kRad * (F(4) == "N" ? 1 : -1);
    b.longitude = NumericDegrees(F(5)) * kRad * (F(6) == "E" ? 1 : -1);
    b.height = Real(F(7));
    b.first = Int(F(8));
    b.second2 = Int(F(9));
    CopyStation(b.station, sizeof b.station, F(10));
    return 1;
}

// PARH and PPARH: four values and a status; a field the sentence does not have reads as empty.
int CDeNmea0183::ParseAttitude()
{
    if (Count() < 4)
        return 0;
    // The block is cleared for each sentence, so no value from an earlier attitude sentence
    // remains.
    attitude_ = NmeaAttitude{};
    for (size_t i = 0; i < 4; ++i)
        attitude_.values[i] = Real(F(1 + i));
    // The status is field 5, which a sentence with four values may lack; F then reads it as empty
    // and Int gives 0.
    attitude_.status = Int(F(5));
    return FinishAttitude();
}

int CDeNmea0183::ParsePpnfo()
{
    if (Count() < 17)
        return 0;
    attitude_ = NmeaAttitude{};
    // PPNFO takes its first value from field 1, the next three from fields 5, 6 and 7, and its
    // status from field 16.
    attitude_.values[0] = Real(F(1));
    for (size_t i = 1; i < 4; ++i)
        attitude_.values[i] = Real(F(4 + i));
    attitude_.status = Int(F(16));
    return FinishAttitude();
}

int CDeNmea0183::FinishAttitude()
{
    attitude_.single = 0;
    // Elevation is 90 minus the angle whose sine is the root of the summed squared sines of values
    // 1 and 2, e.g. 30 and 0 give asin(0.5) = 30 and an elevation of 60.
    const double a = std::sin(attitude_.values[1] * kRad);
    const double b = std::sin(attitude_.values[2] * kRad);
    attitude_.elevation = 90 - std::asin(std::sqrt(a * a + b * b)) * 180 / kPi;
    return 1;
}
