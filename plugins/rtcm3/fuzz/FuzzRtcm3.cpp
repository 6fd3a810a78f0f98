// libFuzzer target of the RTCM 3 plug-in: its entry points Check and DecoderData on frames made from the
// input, with the plug-in's sources compiled in so that the fuzzer sees their coverage.
//
// Input: byte 0 selects the setting (0x1 options present, their 24 GLONASS slots from the next 24 bytes;
// 0x2 a raw-copy buffer of 256 bytes). Then records of one op byte, a 2-byte length n and n bytes:
//   op & 3 == 0: a frame built around the n bytes as body, with a valid CRC; with op & 4 its first 12 bits
//                become a message number from a list of those the plug-in decodes (op >> 3 picks it);
//   op & 3 == 1: the n bytes as the frame, as they are;
//   op & 3 == 2: the reset (length 0);  op & 3 == 3: a negative length.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "DeGnss.h"
#include "rtcm/Crc24q.h"

extern "C" int32_t JudgementType(PluginDescriptor* d);

namespace {
[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

constexpr int kNumbers[] = {1029, 4094, 4095, 4092, 3001, 3002, 3003, 4056, 4067, 4095, 4095, 4095, 1104, 1071, 1072, 1073, 1074, 1075, 1076, 1077, 1081,
                            1084, 1085, 1087, 1091, 1096, 1101, 1107, 1111, 1114, 1121, 1125, 1127, 1019,
                            1001, 1002, 1003, 1004, 1009, 1010, 1011, 1012, 1005, 1006, 1007, 1008, 1013,
                            1014, 1015, 1016, 1017, 1020, 1021, 1022, 1023, 1024, 1025, 1026, 1027, 1030,
                            1031, 1032, 1033, 1042, 1046, 1057, 1058, 1059, 1060, 1061, 1062, 1063, 1064,
                            1065, 1066, 1067, 1068, 1160, 1230, 1238, 1239, 1240, 1261};

bool Ended(const char* text, size_t size)
{
    return std::memchr(text, 0, size) != nullptr;
}

class Input {
public:
    Input(const uint8_t* d, size_t n) : d_(d), n_(n) {}
    size_t Left() const { return n_ - at_; }
    uint8_t Byte() { return at_ < n_ ? d_[at_++] : 0; }
    std::vector<uint8_t> Bytes(size_t n)
    {
        n = std::min(n, Left());
        std::vector<uint8_t> v(d_ + at_, d_ + at_ + n);
        at_ += n;
        return v;
    }

private:
    const uint8_t* d_;
    size_t n_;
    size_t at_ = 0;
};

std::vector<uint8_t> BuildFrame(std::vector<uint8_t> body, int number)
{
    if (body.size() > 1023)
        body.resize(1023);
    if (number > 0) {
        body.resize(std::max<size_t>(body.size(), 2));
        body[0] = static_cast<uint8_t>(number >> 4);
        body[1] = static_cast<uint8_t>(((number & 0xF) << 4) | (body[1] & 0x0F));
    }
    std::vector<uint8_t> f = {0xD3, static_cast<uint8_t>(body.size() >> 8),
                              static_cast<uint8_t>(body.size())};
    f.insert(f.end(), body.begin(), body.end());
    const uint32_t crc = rtcm::Crc24q(f.data(), f.size());
    f.push_back(static_cast<uint8_t>(crc >> 16));
    f.push_back(static_cast<uint8_t>(crc >> 8));
    f.push_back(static_cast<uint8_t>(crc));
    return f;
}

// What a host relies on after a decoded frame.
void CheckRecord(const DecodeStatus& status, const RtcmMsgRecord& msg)
{
    if (status.resultCode != ResultStandard && status.resultCode != ResultNotHandled &&
        status.resultCode != ResultEph && status.resultCode != ResultEpoch && status.resultCode != ResultOther)
        Fail("result code");
    if (status.resultCode != ResultStandard)
        return;
    if (!Ended(msg.text.text, sizeof msg.text.text))
        Fail("text not ended");
    const RtcmReceiverDesc& r = msg.receiverDesc;
    if (!Ended(msg.antenna.descriptor, 32) || !Ended(msg.antenna.serial, 32) || !Ended(r.antenna, 32) ||
        !Ended(r.antennaSerial, 32) || !Ended(r.receiver, 32) || !Ended(r.firmware, 32) ||
        !Ended(r.receiverSerial, 32) || !Ended(msg.transform.helmert.source, 32) ||
        !Ended(msg.transform.helmert.target, 32))
        Fail("descriptor not ended");
    const int32_t number = msg.rtcm3.messageNumber;
    const bool legacy = (number >= 1001 && number <= 1004) || (number >= 1009 && number <= 1012);
    if (legacy && msg.rtcm3.legacy.size() != static_cast<size_t>(std::max(msg.rtcm3.numSats, 0)))
        Fail("legacy satellite count");
    const RtcmMsmSet& m = msg.msm;
    if (m.signalCodes.size() != static_cast<size_t>(m.signalCount) || m.cellCount > RtcmMsmSet::kMaxCells)
        Fail("MSM counts");
    if (m.satCount * m.signalCount > RtcmMsmSet::kMaxCells && !msg.rtcm3.msmSats.empty())
        Fail("satellites read beyond 64 cells");
    for (const auto& [id, sat] : msg.rtcm3.msmSats) {
        if (id < 1 || id > RtcmMsmSet::kMaxSats || sat.id != id || !m.satMask[id - 1])
            Fail("satellite id");
        if (sat.obs.size() > static_cast<size_t>(m.signalCount) * 6)
            Fail("observations per satellite");
        for (const RtcmMsmObs& o : sat.obs)
            if (!std::isfinite(o.value) || o.kind < 0 || o.kind > 7)
                Fail("observation");
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input in(data, size);
    const uint8_t setting = in.Byte();

    PluginDescriptor desc{};
    if (JudgementType(&desc) != 1 || !desc.instance)
        Fail("JudgementType");
    OptionsWithLeapTable options{};
    decoderecords::InitOptions(options);
    if (setting & 1)
        for (int8_t& k : options.options.gloFreqNo)
            k = static_cast<int8_t>(in.Byte());
    DecodeStatus status{};
    decoderecords::InitStatus(status);
    GnssEph eph{};
    uint8_t raw[256];
    int32_t capacity = sizeof raw, count = 0;
    const bool copy = setting & 2;
    DecodeResultBlock block{};
    desc.DecoderData(nullptr, 0, 0, nullptr, nullptr, nullptr, &block, nullptr, desc.instance);

    while (in.Left() > 0) {
        const uint8_t op = in.Byte();
        const size_t n = in.Byte() | (in.Byte() << 8);
        std::vector<uint8_t> frame;
        int32_t length = 0;
        switch (op & 3) {
        case 0:
            frame = BuildFrame(in.Bytes(n), (op & 4) ? kNumbers[(op >> 3) % std::size(kNumbers)] : 0);
            length = static_cast<int32_t>(frame.size());
            break;
        case 1:
            frame = in.Bytes(n);
            length = static_cast<int32_t>(frame.size());
            break;
        case 2: length = 0; break;
        default: length = -1 - static_cast<int32_t>(n); break;
        }
        if (length > 0) {
            char name[50];
            std::memset(name, 'x', sizeof name);
            int32_t code = 0;
            desc.Check(desc.instance, 0, frame.data(), length, name, &code);
            if (std::memchr(name, 0, sizeof name) == nullptr && name[0] != 'x')
                Fail("vendor name not ended");
            if (code < 0 || code > 4)
                Fail("vendor code");
            // The host hands GetLen the six header bytes it has read.
            if (length >= 6 && desc.GetLen(desc.instance, 0, frame.data()) > 1023)
                Fail("length");
        }
        block = DecodeResultBlock{};
        block.slot[DecodeResultBlock::SlotEph] = &eph;
        block.slot[DecodeResultBlock::SlotStatus] = &status;
        block.slot[DecodeResultBlock::SlotOptions] = (setting & 1) ? &options.options : nullptr;
        status.resultCode = -7;
        int32_t cap = capacity;
        const int r =
            desc.DecoderData(frame.empty() ? nullptr : frame.data(), length, 0, copy ? raw : nullptr,
                             copy ? &cap : nullptr, &count, &block, options.leap.dates, desc.instance);
        if (r != 0 && r != 1)
            Fail("DecoderData result");
        if (count < 0 || count > capacity)
            Fail("raw-copy count");
        if (length > 0) {
            // Only the 4095 sub-types that hold their part of an epoch or a status item back return 0.
            const auto* msg = static_cast<RtcmMsgRecord*>(block.slot[DecodeResultBlock::SlotMsg]);
            if (r != 1 && msg->rtcm3.messageNumber != 4095)
                Fail("a frame returns 1");
            CheckRecord(status, *static_cast<RtcmMsgRecord*>(block.slot[DecodeResultBlock::SlotMsg]));
        }
    }
    desc.FreeFun(desc.instance);
    return 0;
}
