// libFuzzer target of the RTCM 2 plug-in: every input byte through DeRTCM23Data, as the core hands over
// a stream, with the checks a host relies on after each decoded frame.
//
// Input: byte 0 sets the host's format (bit 0: RTCM 2 already detected); byte 1 bit 0 feeds every byte
// (set) or only the data bytes 0x40 to 0x7F as the core does (clear); the rest is the stream. Data bytes
// are often needed in long runs: bytes 0x00 to 0x3F are sent with 0x40 added when only data bytes go.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "DeGnss.h"
#include "framework/PluginInterface.h"

extern "C" int32_t GetFunPointer(void** instance, DecodeStatus* status);
extern "C" int32_t FreeFunPointer(void* instance);
extern "C" int32_t DeRTCM23Data(void* instance, int32_t byte, DecodeResultBlock* block);

namespace {
[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

void CheckBlock(const Rtcm2Block& b)
{
    if (b.wordCount < 0 || b.wordCount > DeGnss::kMaxDataWords)
        Fail("word count");
    const int32_t counts[] = {b.phaseCount, b.rangeCount, b.phaseCorrCount, b.rangeCorrCount};
    for (int32_t n : counts)
        if (n < 0 || n > Rtcm2Block::kMaxSats)
            Fail("satellite count");
    if (b.ionoCount < 0 || b.ionoCount > Rtcm2Block::kMaxIono)
        Fail("ionosphere count");
    // 31 data words of 24 bits hold at most 18 records of 40 bits.
    if (b.corrections.size() > 18 || b.glonassCorrections.size() > 18 || b.corrections41.size() > 24 ||
        b.corrections59.size() > 24)
        Fail("correction records");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    DecodeStatus status{};
    status.typeId = (data[0] & 1) ? DeGnss::kRtcm2Type : 0;
    const bool everyByte = data[1] & 1;
    void* instance = nullptr;
    if (GetFunPointer(&instance, &status) != 1 || !instance)
        Fail("GetFunPointer");
    DecodeResultBlock block{};
    block.slot[DecodeResultBlock::SlotStatus] = &status;
    for (size_t i = 2; i < size; ++i) {
        const int32_t byte = everyByte ? data[i] : (data[i] & 0x3F) | 0x40;
        const int r = DeRTCM23Data(instance, byte, &block);
        if (r != 0 && r != 1)
            Fail("result");
        if (!std::memchr(status.statusText, 0, sizeof status.statusText))
            Fail("status text not ended");
        const auto* msg = static_cast<const RtcmMsgRecord*>(block.slot[DecodeResultBlock::SlotMsg]);
        if (!msg)
            Fail("record slot");
        if (r == 1)
            CheckBlock(msg->rtcm2);
    }
    FreeFunPointer(instance);
    return 0;
}
