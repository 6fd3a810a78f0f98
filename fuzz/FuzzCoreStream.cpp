// Fuzz target: arbitrary bytes through AppendData and DeGnssData of one core object that has the fake
// frame decoders, with the switches, option bits and raw-copy buffer the input chooses.
//
// Input: two switch bytes (see Host::Host), then the byte stream from the front. Operations come from the
// back, one byte each (see Step); once the two ends meet, the rest of the stream is appended and decoded.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "FuzzInput.h"
#include "FuzzSupport.h"
#include "core/CryptionRecords.h"
#include "core/DeHub.h"
#include "framework/PluginInterface.h"

namespace {

using kvlfuzz::FuzzInput;
using kvlfuzz::Require;

// Raw-copy buffer handed to DeGnssData: whether the buffer and the capacity are given, and its size.
struct RawChoice {
    bool buffer;
    bool capacity;
    int32_t size;
};
constexpr RawChoice kRawChoices[] = {
    {false, false, 0}, {true, false, 64}, {false, true, 4096}, {true, true, 0},
    {true, true, 20},  {true, true, 300}, {true, true, 4096},  {true, true, 16384},
};
constexpr int kRawChoiceCount = sizeof kRawChoices / sizeof kRawChoices[0];
constexpr int32_t kErrorReadSizes[] = {0, 1, 40, 64, 1000, -5};
constexpr uint32_t kOptionBits[] = {OptErrorCapture, OptKeepFormat, OptLossOfLock, OptClockJumpRepair,
                                    OptNmeaGsvMode};
// KVL_FUZZ_TRACE=1 prints every result, to see what an input does.
const bool kTrace = std::getenv("KVL_FUZZ_TRACE") != nullptr;

class Host {
public:
    // Byte 0: NMEA on, NMEA checksum enforced, mark channel on, binary channel off, then the option bits
    // 0x8, 0x10, 0x4, 0x2. Byte 1: raw-copy choice (3 bits), option 0x20, the second factory, the base
    // folder without the fakes.
    Host(uint8_t a, uint8_t b)
    {
        const std::string& base = (b & 0x20) ? kvlfuzz::EmptyBasePath() : kvlfuzz::PluginBasePath();
        if (b & 0x10) {
            DecoderOpenRequest request{dehub::kInterfaceVersion, base.c_str()};
            GnssPointerBlock pointers{};
            Require(GetZarovadARODPointer(&request, &pointers) == 0, "GetZarovadARODPointer refused");
            object = pointers.object;
            status = static_cast<DecodeStatus*>(pointers.status);
            options = static_cast<DecodeOptions*>(pointers.options);
        } else {
            Require(GetGpsDataPointer(&object, base.c_str(), &status, &options, nullptr, nullptr) == 1,
                    "GetGpsDataPointer refused");
        }
        Require(object && status && options, "a factory handed out no records");
        nmea = a & 0x1;
        checksum = (a >> 1) & 0x1;
        SetDecoderNema0183(object, nmea, checksum);
        if (a & 0x4) {
            mark = true;
            SetDecoderKvlMark(object, 1);
        }
        if (a & 0x8) {
            binary = false;
            SetDecoderBin(object, 0);
        }
        for (int i = 0; i < 4; ++i)
            if (a & (0x10 << i))
                options->optionBits |= kOptionBits[i];
        if (b & 0x8)
            options->optionBits |= OptNmeaGsvMode;
        ChooseRaw(b & 0x7);
    }

    ~Host() { FreeDataPointer(object); }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    void ChooseRaw(int choice)
    {
        rawChoice = choice % kRawChoiceCount;
        const RawChoice& c = kRawChoices[rawChoice];
        // Exactly the size promised, so that a copy past it is caught.
        raw = c.buffer ? std::make_unique<uint8_t[]>(static_cast<size_t>(c.size)) : nullptr;
    }

    void Append(const uint8_t* data, size_t count)
    {
        const int length = AppendData(object, data, static_cast<int32_t>(count));
        Require(length >= 0, "AppendData gave a negative length");
        appended += count;
    }

    // Decodes until DeGnssData has nothing more twice in a row.
    void Drain()
    {
        const size_t limit = 64 + 3 * appended;
        int zeros = 0;
        size_t calls = 0;
        for (; calls < limit && zeros < 2; ++calls) {
            const RawChoice& c = kRawChoices[rawChoice];
            int32_t capacity = c.size;
            DecodeResultBlock block{};
            const int r = DeGnssData(object, raw.get(), c.capacity ? &capacity : nullptr, &block);
            Require(r == 0 || r == 1, "DeGnssData gave neither 0 nor 1");
            if (c.capacity && (capacity < 0 || capacity > c.size)) {
                std::fprintf(stderr, "raw byte count %d for a buffer of %d (result %d, type %d)\n", capacity,
                             c.size, r, status->typeId);
                Require(false, "raw byte count outside the raw buffer");
            }
            Examine(block, r);
            if (kTrace)
                std::printf("r=%d type=%d sub=%d result=%d message=%d error=%d raw=%d unmatched=%d [%s]\n", r,
                            status->typeId, status->subType, status->resultCode, status->messageCode,
                            status->errorKind, c.capacity ? capacity : -1, status->unmatchedBytes,
                            status->statusText);
            zeros = r == 0 ? zeros + 1 : 0;
        }
        Require(zeros >= 2, "DeGnssData keeps reporting results without consuming input");
    }

    void Examine(const DecodeResultBlock& block, int r)
    {
        Require(block.slot[DecodeResultBlock::SlotStatus] == status, "block slot 4 is not the status");
        Require(block.slot[DecodeResultBlock::SlotOptions] == options, "block slot 5 is not the options");
        Require(std::memchr(status->statusText, 0, sizeof status->statusText) != nullptr,
                "status text not ended");
        Require(status->errorByteCount >= 0 &&
                    status->errorByteCount <= static_cast<int32_t>(sizeof status->errorBytes),
                "error byte count outside the error bytes");
        double sum = status->typeId + status->resultCode + status->messageCode;
        if (auto* epoch = static_cast<const ObsEpoch*>(block.slot[DecodeResultBlock::SlotEpoch])) {
            sum += kvlfuzz::Walk(*epoch);
            lastEpoch = epoch;
        }
        if (auto* container = static_cast<const GnssEpoch40*>(block.slot[DecodeResultBlock::SlotEpoch40]))
            sum += kvlfuzz::Walk(*container);
        if (r == 1 && status->resultCode == ResultEpoch)
            if (auto* second = static_cast<const GnssEpoch40*>(block.slot[DecodeResultBlock::SlotEpoch2]))
                sum += kvlfuzz::Walk(*second);
        if (auto* nmeaResult = static_cast<const NmeaResult*>(block.slot[DecodeResultBlock::SlotNmea]))
            sum += nmeaResult->flags;
        if (auto* cryption =
                static_cast<const CryptionResult*>(block.slot[DecodeResultBlock::SlotCryption])) {
            Require(cryption->data >= cryption->area &&
                        cryption->data < cryption->area + CryptionResult::kAreaSize,
                    "cryption data outside its area");
            sum += cryption->messageType + cryption->status + cryption->data[0];
        }
        kvlfuzz::Keep(sum);
    }

    void ReadErrors(int32_t size, int keep)
    {
        std::unique_ptr<char[]> text(new char[size > 0 ? size : 0]);
        int32_t length = size;
        const int r = ReadErrorBuf(object, text.get(), &length, keep);
        if (r == 1)
            Require(length >= 0 && length <= (size > 0 ? size : 0), "ReadErrorBuf gave more than asked");
        ReadErrorBuf(object, nullptr, nullptr, 1);
    }

    void Describe()
    {
        char text[1024];
        const int last = GetDLLDescription(object, text, 0);
        for (int i = 1; i <= last + 1 && i < 64; ++i) {
            std::memset(text, 0, sizeof text);
            if (GetDLLDescription(object, text, i) >= 0)
                Require(std::memchr(text, 0, sizeof text) != nullptr, "description not ended");
        }
    }

    void CopyEpoch(bool toOutput)
    {
        GnssEpoch40* container = nullptr;
        CopyTOGnssEpoch40(object, lastEpoch, toOutput ? &container : nullptr);
        if (toOutput) {
            Require(container != nullptr, "CopyTOGnssEpoch40 handed out no container");
            kvlfuzz::Keep(kvlfuzz::Walk(*container));
        }
    }

    void* object = nullptr;
    DecodeStatus* status = nullptr;
    DecodeOptions* options = nullptr;
    int nmea = 0;
    int checksum = 0;
    bool mark = false;
    bool binary = true;
    int rawChoice = 0;
    std::unique_ptr<uint8_t[]> raw;
    size_t appended = 0;
    const ObsEpoch* lastEpoch = nullptr;
};

void AppendFront(Host& host, FuzzInput& in, size_t count)
{
    const uint8_t* data = in.Front(count);
    if (count > 0)
        host.Append(data, count);
    host.Drain();
}

// One operation; false when the input is used up. An operation byte below 0x80 appends that many plus
// one bytes, below 0xC0 as many blocks of 64 as its low six bits plus one, and then decodes. Above, its
// low six bits choose: 0 reset, 1-4 flip NMEA, NMEA checksum, mark and binary channels, 5/6 read the
// error buffer (keep/clear), 7-11 flip an option bit, 12 next raw-copy choice, 13 appends of nothing,
// 14 a call without a block, 15 a key, 16 the end of the input, 17 descriptions, 18/19 epoch copy, 20 one
// piece many times, 21 an encrypted frame with a good header CRC, 63 everything left; any other decodes.
bool Step(Host& host, FuzzInput& in)
{
    if (in.Remaining() == 0)
        return false;
    const uint8_t op = in.BackByte();
    if (op < 0x80) {
        AppendFront(host, in, op + 1u);
        return true;
    }
    if (op < 0xC0) {
        AppendFront(host, in, ((op & 0x3Fu) + 1) * 64);
        return true;
    }
    switch (op & 0x3F) {
    case 0: AppendData(host.object, nullptr, -1); break;
    case 1:
        host.nmea = !host.nmea;
        SetDecoderNema0183(host.object, host.nmea, host.checksum);
        break;
    case 2:
        host.checksum = !host.checksum;
        SetDecoderNema0183(host.object, host.nmea, host.checksum);
        break;
    case 3:
        host.mark = !host.mark;
        SetDecoderKvlMark(host.object, host.mark ? 1 : 0);
        break;
    case 4:
        host.binary = !host.binary;
        SetDecoderBin(host.object, host.binary ? 1 : 0);
        break;
    case 5:
    case 6: host.ReadErrors(kErrorReadSizes[in.BackByte() % 6], (op & 0x3F) == 5 ? 1 : 0); break;
    case 7:
    case 8:
    case 9:
    case 10:
    case 11: host.options->optionBits ^= kOptionBits[(op & 0x3F) - 7]; break;
    case 12: host.ChooseRaw(host.rawChoice + 1); break;
    case 13: {
        const uint8_t byte = 0;
        Require(AppendData(host.object, &byte, 0) >= 0, "AppendData of nothing failed");
        Require(AppendData(host.object, nullptr, 5) >= 0, "AppendData of no data failed");
        Require(AppendData(host.object, &byte, -7) == 0, "AppendData took a negative length");
        break;
    }
    case 14:
        Require(DeGnssData(host.object, nullptr, nullptr, nullptr) == 0,
                "DeGnssData without a block decoded");
        break;
    case 15: {
        size_t count = in.BackByte() % 24;
        const uint8_t* key = in.Front(count);
        SetPassword(host.object, count ? key : nullptr, static_cast<int>(count));
        break;
    }
    case 16:
        Require(EndOfData(host.object) == 1, "EndOfData failed");
        host.Drain();
        break;
    case 17: host.Describe(); break;
    case 18:
    case 19: host.CopyEpoch((op & 0x3F) == 18); break;
    case 20: {
        // One piece many times over: streams past the core's limits (8192 undetected bytes) from a
        // short input.
        const int copies = 2 + in.BackByte() % 64;
        size_t count = 1 + in.BackByte();
        const uint8_t* piece = in.Front(count);
        for (int i = 0; i < copies && count > 0; ++i)
            host.Append(piece, count);
        host.Drain();
        break;
    }
    case 21: {
        // An encrypted frame around the next piece with its header CRC made good, so that the built-in
        // decoder sees bodies no random stream would pass the check with; the length field is made to
        // match unless the input keeps its own. Half the time the body is enciphered under a chosen key.
        const uint8_t how = in.BackByte();
        size_t count = 1 + in.BackByte() + 64u * (how & 0x3F);
        const uint8_t* piece = in.Front(count);
        std::vector<uint8_t> frame(9 + count);
        std::memcpy(frame.data(), "@KCEF", 5);
        std::memcpy(frame.data() + 9, piece, count);
        if (frame.size() >= 20 && !(how & 0x40)) {
            frame[9] = static_cast<uint8_t>(frame.size());
            frame[10] = static_cast<uint8_t>(frame.size() >> 8);
        }
        if (frame.size() > 20 && (how & 0x80)) {
            const uint8_t key[16] = {how, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
            SM4_SetMK(host.object, key);
            SM4_Encrypt(host.object, frame.data() + 20, static_cast<int32_t>(frame.size() - 20),
                        frame.data() + 20);
        }
        uint32_t crc = 0xFFFFFFFFu;
        for (size_t i = 9; i < frame.size(); ++i) {
            crc ^= frame[i];
            for (int k = 0; k < 8; ++k)
                crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        }
        for (int i = 0; i < 4; ++i)
            frame[5 + i] = static_cast<uint8_t>(crc >> (8 * i));
        host.Append(frame.data(), frame.size());
        host.Drain();
        break;
    }
    case 63: AppendFront(host, in, in.Remaining()); return false;
    default: host.Drain(); break;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kvlfuzz::SetUpFolders();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    FuzzInput in(data, size);
    const uint8_t a = in.FrontByte();
    const uint8_t b = in.FrontByte();
    Host host(a, b);
    while (Step(host, in)) {
    }
    host.Drain();
    host.CopyEpoch(true);
    host.ReadErrors(64, 0);
    return 0;
}
