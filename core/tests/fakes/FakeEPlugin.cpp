// A frame decoder plug-in for the core's tests. One source, many builds: the compile definitions give
// each build its type id, build date, name, sync text and message list. Frames are the sync text, one
// length byte n and n payload bytes; every frame passes Check.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "FakeEvents.h"
#include "framework/DecodeRecords.h"
#include "framework/PluginInterface.h"

#if !defined(FAKE_TYPE_ID) || !defined(FAKE_BUILD) || !defined(FAKE_NAME) || !defined(FAKE_SYNC) ||          \
    !defined(FAKE_MESSAGES)
#error "a fake frame decoder needs FAKE_TYPE_ID, FAKE_BUILD, FAKE_NAME, FAKE_SYNC and FAKE_MESSAGES"
#endif

namespace {

constexpr const char* kStamp = "01.02.03.";
constexpr int kSyncLen = sizeof(FAKE_SYNC) - 1;
constexpr int kHeaderLen = kSyncLen + 1;

struct FakeDecoder {
    int32_t typeId = FAKE_TYPE_ID;
};

int32_t FakeGetLen(void*, int32_t, const uint8_t* header)
{
    Report("GetLen", header[kSyncLen]);
    return header[kSyncLen];
}

int32_t FakeCheck(void*, int32_t patternIndex, const uint8_t*, int32_t length, char* subName, int32_t* subId)
{
    Report("Check", length);
    Report("Check.pattern", patternIndex);
    // A test may stop here to hold the core's lock; nothing of the instance is touched afterwards.
    Hook("Check");
    if (subName != nullptr)
        subName[0] = '\0';
    if (subId != nullptr)
        *subId = 0;
    return 1;
}

int32_t FakeFreeFun(void* instance)
{
    Report("FreeFun", AsValue(instance));
    delete static_cast<FakeDecoder*>(instance);
    return 1;
}

int32_t FakeDecoderData(uint8_t* frame, int32_t length, int32_t patternIndex, uint8_t*, int32_t*, int32_t*,
                        DecodeResultBlock* block, const double* leapTable, void* instance)
{
    Report("DecoderData", length);
    Report("DecoderData.pattern", patternIndex);
    Report("DecoderData.instance", AsValue(instance));
    Report("DecoderData.leap", AsValue(leapTable));
    if (block != nullptr) {
        Report("DecoderData.status", AsValue(block->slot[DecodeResultBlock::SlotStatus]));
        Report("DecoderData.options", AsValue(block->slot[DecodeResultBlock::SlotOptions]));
    }
    if (length < 0) {
        // A key arrives with its length in the pattern-index place; its hash shows it came whole.
        long hash = 0;
        for (int32_t i = 0; frame != nullptr && i < patternIndex; ++i)
            hash = hash * 31 + frame[i];
        Report("DecoderData.key", hash);
        return 0;
    }
    if (length == 0)
        return 0;
    if (block != nullptr && block->slot[DecodeResultBlock::SlotStatus] != nullptr) {
        auto* status = static_cast<DecodeStatus*>(block->slot[DecodeResultBlock::SlotStatus]);
        status->resultCode = ResultOther;
        status->messageCode = length;
    }
    return 1;
}

} // namespace

FAKE_EXPORT int32_t JudgementType(PluginDescriptor* d)
{
    auto* decoder = new FakeDecoder;
    std::snprintf(d->version, sizeof d->version, "%s%06d", kStamp, FAKE_BUILD);
    std::memcpy(d->sync[0], FAKE_SYNC, kSyncLen);
    d->syncLen[0] = kSyncLen;
    d->syncLen[1] = 0; // the work area is shared: end the list after our one pattern
    d->headerLen[0] = kHeaderLen;
    d->lenAdd[0] = kHeaderLen;
    d->keepBytes = kSyncLen - 1;
    std::snprintf(d->name, sizeof d->name, "%s", FAKE_NAME);
    d->typeId = FAKE_TYPE_ID;
    std::snprintf(d->messages, sizeof d->messages, "%s", FAKE_MESSAGES);
    d->GetLen = FakeGetLen;
    d->Check = FakeCheck;
    d->FreeFun = FakeFreeFun;
    d->DecoderData = FakeDecoderData;
    d->module = nullptr;
    d->instance = decoder;
    Report("JudgementType", FAKE_TYPE_ID);
    Report("Created", AsValue(decoder));
    return 1;
}
