// Built-in decoder of encrypted frames: descriptor, frame check and the frame header. The message
// bodies are decoded by the cipher code.
#include "GenDecCryption.h"

#include <cstdio>
#include <cstring>

#include "core/DecodeRecords.h"
#include "framework/DeGnssComm.h"

namespace {
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
} // namespace

CGenDecCryption::CGenDecCryption() { result.data = result.area; }

uint32_t CGenDecCryption::Crc32(const uint8_t* data, uint32_t count)
{
    static const auto table = [] {
        struct T {
            uint32_t v[256];
        } t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            t.v[i] = c;
        }
        return t;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < count; ++i)
        crc = table.v[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

int CGenDecCryption::FillDescriptor(PluginDescriptor* d, CGenDecCryption* decoder)
{
    d->GetLen = &GetLen;
    d->Check = &Check;
    d->FreeFun = &FreeFun;
    d->DecoderData = &DecoderData;
    d->module = nullptr;
    d->instance = decoder;
    std::memcpy(d->sync[0], "@KCEF", 5);
    d->syncLen[0] = 5;
    d->headerLen[0] = kHeaderLen;
    d->lenAdd[0] = 0;
    d->syncLen[1] = 0;
    d->typeId = kTypeId;
    d->keepBytes = 4;
    std::snprintf(d->messages, sizeof d->messages, " ");
    std::snprintf(d->name, sizeof d->name, "%s", "KavelCryption");
    std::snprintf(d->version, sizeof d->version, "%s%06d", "03.03.181113.", CDeGnssComm::GetBuildDate());
    return 1;
}

int32_t CGenDecCryption::GetLen(void*, int32_t, const uint8_t* header) { return Le16(header + 9); }

int32_t CGenDecCryption::Check(void*, int32_t, const uint8_t* frame, int32_t length, char* subName,
                               int32_t* subId)
{
    if (subName)
        std::memcpy(subName, "KCEF", 5);
    if (subId)
        *subId = 0;
    if (length < kHeaderLen)
        return 0;
    return Le32(frame + 5) == Crc32(frame + 9, static_cast<uint32_t>(length - 9)) ? 1 : 0;
}

int32_t CGenDecCryption::FreeFun(void*) { return 1; }

int32_t CGenDecCryption::DecoderData(uint8_t* frame, int32_t length, int32_t, uint8_t* rawBuffer,
                                     int32_t* rawCapacity, int32_t* rawCount, DecodeResultBlock* block,
                                     const double*, void* instance)
{
    auto* self = static_cast<CGenDecCryption*>(instance);
    if (!self || !block)
        return 0;
    block->slot[DecodeResultBlock::SlotCryption] = &self->result;
    if (length <= 0)
        return 0;
    if (rawCapacity && rawCount && rawBuffer) {
        if (*rawCount >= 0 && *rawCount + static_cast<int64_t>(length) <= *rawCapacity) {
            std::memcpy(rawBuffer + *rawCount, frame, static_cast<size_t>(length));
            *rawCount += length;
        } else {
            *rawCount = 0;
        }
    }
    if (length < kHeaderLen)
        return 0;
    auto* status = static_cast<DecodeStatus*>(block->slot[DecodeResultBlock::SlotStatus]);
    self->bodyLength = Le16(frame + 9) - kHeaderLen;
    const uint16_t id = Le16(frame + 11);
    self->encryptionFlag = Le16(frame + 13);
    if (status) {
        status->messageCode = id;
        status->resultCode = ResultCryption;
    }
    std::memset(self->result.area, 0, sizeof self->result.area);
    self->result.messageType = 0;
    self->result.status = 1;
    self->result.data = self->result.area;
    if (id == 1005 || id == 1007)
        self->result.messageType = id;
    return 1;
}
