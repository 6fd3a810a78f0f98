// RTCM 3 decoder: descriptor, frame check, vendor naming and the dispatch by message number.
#include "DeGnss.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "rtcm/Crc24q.h"
#include "rtcm/Transform.h"

namespace {

struct Vendor {
    int32_t number;
    const char* name;
    int32_t code;
};
constexpr Vendor kVendors[] = {
    {4092, "Leica", 4}, {4093, "Novatel", 3}, {4094, "Trimble", 2}, {4095, "MB2", 1}};
} // namespace

// Rows without a decoder belong to message groups this plug-in does not decode: they are reported as
// not handled, so that a host never takes an empty group (or an untouched ephemeris) for a decoded one.
const DeGnss::Route DeGnss::kRoutes[] = {
    {1001, 1004, &DeGnss::DecodeLegacyGps, ResultStandard},
    {1005, 1006, &DeGnss::DecodeStationArp, ResultStandard},
    {1007, 1008, &DeGnss::DecodeAntennaDesc, ResultStandard},
    {1009, 1012, &DeGnss::DecodeLegacyGlonass, ResultStandard},
    {1013, 1013, &DeGnss::DecodeSystemParameters, ResultStandard},
    {1014, 1014, &DeGnss::DecodeAuxStation, ResultStandard},
    {1015, 1017, &DeGnss::DecodeNetworkCorr, ResultStandard},
    {1019, 1019, &DeGnss::DecodeGpsEph, ResultEph},
    {1020, 1020, &DeGnss::DecodeGloEph, ResultEph},
    {1021, 1027, &DeGnss::DecodeTransformMessage, ResultStandard},
    {1029, 1029, &DeGnss::DecodeText, ResultStandard},
    {1030, 1031, &DeGnss::DecodeNetworkResiduals, ResultStandard},
    {1032, 1032, &DeGnss::DecodePhysicalStation, ResultStandard},
    {1033, 1033, &DeGnss::DecodeReceiverDesc, ResultStandard},
    {1042, 1042, &DeGnss::DecodeBdsEph, ResultEph},
    {1046, 1046, &DeGnss::DecodeGalEph, ResultEph},
    {1057, 1068, &DeGnss::DecodeSsr, ResultStandard},
    {1071, 1077, &DeGnss::DecodeMsmMessage, ResultStandard},
    {1081, 1087, &DeGnss::DecodeMsmMessage, ResultStandard},
    {1091, 1097, &DeGnss::DecodeMsmMessage, ResultStandard},
    {1101, 1103, &DeGnss::DecodeMsmMessage, ResultStandard},
    {1104, 1104, &DeGnss::Decode1104, ResultStandard},
    {1105, 1107, &DeGnss::DecodeMsmMessage, ResultStandard},
    {1111, 1117, &DeGnss::DecodeMsmMessage, ResultStandard},
    {1121, 1127, &DeGnss::DecodeMsmMessage, ResultStandard},
    {1160, 1160, &DeGnss::DecodeSsr, ResultStandard}, // combined orbit and clock, GPS layout
    {1230, 1230, &DeGnss::DecodeGloBiases, ResultStandard},
    {1238, 1238, &DeGnss::DecodeSsr, ResultStandard}, // combined orbit and clock, GPS layout
    {1239, 1239, &DeGnss::DecodeSsr, ResultStandard}, // URA, GPS layout
    {1240, 1240, &DeGnss::DecodeSsr, ResultStandard}, // high-rate clock, GPS layout
    {1261, 1261, &DeGnss::DecodeSsr, ResultStandard}, // combined orbit and clock, GPS layout
    {3001, 3001, &DeGnss::Decode3001, ResultEpoch},   // proprietary observation epoch
    {3002, 3002, &DeGnss::Decode3002, ResultOther},   // proprietary position
    {3003, 3003, &DeGnss::DecodeNothing, ResultStandard},
    {4056, 4056, &DeGnss::Decode4056, ResultStandard},
    {4067, 4067, &DeGnss::Decode4067, ResultStandard},
    {4094, 4094, &DeGnss::Decode4094, ResultStandard},
    {4095, 4095, &DeGnss::Decode4095, kResultFromDecoder}, // proprietary sub-types
};

DeGnss::DeGnss()
{
    ResetPosRecord(nav.pos);
}

void DeGnss::FillDescriptor(PluginDescriptor* d, DeGnss* instance)
{
    d->instance = instance;
    std::snprintf(d->version, sizeof d->version, "%s%06d", "03.03.181113.", GetBuildDate());
    d->sync[0][0] = static_cast<char>(0xD3);
    d->syncLen[0] = 1;
    d->syncLen[1] = 0;
    d->headerLen[0] = kFrameOverhead;
    d->lenAdd[0] = kFrameOverhead;
    d->keepBytes = 0;
    std::snprintf(d->name, sizeof d->name, "%s", "RTCM 3.X");
    d->typeId = kTypeId;
    std::snprintf(d->messages, sizeof d->messages, "%s",
                  "1001-1012,1014-1017,1021-1029,1033,3001-3003 MSM MB2");
}

int32_t DeGnss::FrameLength(const uint8_t* header)
{
    return header ? ((header[1] & 0x03) << 8) | header[2] : 0;
}

bool DeGnss::CrcMatches(const uint8_t* frame, int32_t length)
{
    if (!frame || length < kFrameOverhead)
        return false;
    const uint8_t* crc = frame + length - 3;
    const uint32_t sent = (uint32_t{crc[0]} << 16) | (uint32_t{crc[1]} << 8) | crc[2];
    return rtcm::Crc24q(frame, static_cast<size_t>(length - 3)) == sent;
}

int DeGnss::CheckFrame(const uint8_t* frame, int32_t length, char* subName, int32_t* subId)
{
    if (!subName) {
        if (subId)
            *subId = 0;
    } else {
        // The vendor of the message decoded before this frame; the host keeps the name it was given.
        if (lastReported_ == 0)
            subName[0] = 0;
        for (const Vendor& v : kVendors) {
            if (v.number != lastDecoded_)
                continue;
            std::strcpy(subName, v.name);
            if (subId)
                *subId = v.code;
            lastReported_ = v.number;
        }
    }
    return CrcMatches(frame, length) ? 1 : 0;
}

void DeGnss::Reset()
{
    form1104_ = 0;
    prevLegacyEpochMs_ = 0;
    reception_ = {};
    gloOwnDate_.reset();
    gloVotes_.clear();
    datingStation_ = -1;
    otherStations_.clear();
    lastDecoded_ = 0;
    lastReported_ = 0;
    mb2TimeMode_ = 0;
}

const DeGnss::Route* DeGnss::FindRoute(int32_t number)
{
    for (const Route& r : kRoutes)
        if (number >= r.first && number <= r.last)
            return &r;
    return nullptr;
}

void DeGnss::StartBody(const uint8_t* frame, int32_t length)
{
    // The body as the frame's own length field gives it, never beyond the bytes handed over.
    size_t size = 0;
    if (frame && length > kFrameOverhead)
        size = std::min<size_t>(static_cast<size_t>(FrameLength(frame)),
                                static_cast<size_t>(length - kFrameOverhead));
    body_ = frame ? frame + 3 : nullptr;
    bodySize_ = size;
    bits_.Start(body_, bodySize_);
}

int DeGnss::Decode(uint8_t* frame, int32_t length, uint8_t* rawBuffer, int32_t* rawCapacity,
                   int32_t* rawCount, DecodeResultBlock* block)
{
    if (length == 0)
        Reset();
    // Without a frame there is nothing to copy either.
    if (etype::BeginDecode(*this, block, frame, length, rawBuffer, frame ? rawCapacity : nullptr, rawCount) ==
        etype::Begin::ReturnZero)
        return 0;
    status_ = etype::StatusOf(block);
    if (!status_)
        status_ = &scratchStatus_;
    options_ = etype::OptionsOf(block);
    eph_ = etype::EphOf(block);

    StartBody(frame, length);
    const int32_t number = static_cast<int32_t>(bits_.U(12));
    msg.kind = 1;
    msg.rtcm3.messageNumber = number;
    lastDecoded_ = number;
    status_->resultCode = ResultStandard;
    status_->messageCode = 0;

    const Route* route = FindRoute(number);
    if (!route || !route->decode) {
        status_->resultCode = ResultNotHandled;
        status_->messageCode = number;
        return 1;
    }
    if (route->result != kResultFromDecoder)
        status_->resultCode = route->result;
    const int ret = (this->*route->decode)(number);
    if (bits_.IsShort()) {
        // The message ends before its fields: nothing of it is handed out.
        status_->resultCode = ResultNotHandled;
        status_->messageCode = number;
        return 1;
    }
    if (ret == 1 && status_->resultCode == ResultEpoch) {
        // A completed epoch goes through what every decoder does to its epochs.
        const uint32_t bits = options_ ? options_->optionBits : 0;
        UpdateSignalKeys();
        if (bits & OptLossOfLock)
            SetLossOfLock();
        if (bits & OptClockJumpRepair)
            RepairClockJump(options_->gloFreqNo);
    }
    return ret;
}

int DeGnss::DecodeText(int32_t)
{
    rtcm::DecodeText(bits_, msg.text);
    return 1;
}

int DeGnss::Decode4094(int32_t)
{
    msg.group4094.subId = static_cast<int32_t>(bits_.U(12));
    return 1;
}

int DeGnss::DecodeMsmMessage(int32_t number)
{
    DecodeMsm(number);
    form1104_ = 1;
    return 1;
}

// 1104 is also used for a legacy-style message with the same number: until another MSM has been seen,
// a 1104 whose legacy header names satellites is taken as such and reported as 5104.
int DeGnss::Decode1104(int32_t number)
{
    RtcmObsPart& obs = msg.rtcm3;
    obs.towMs = 0;
    if (form1104_ != 1) {
        RtcmLegacyHeader& head = msg.legacyHead;
        head.stationId = static_cast<int32_t>(bits_.U(12));
        ObservationOfStation(head.stationId);
        obs.towMs = static_cast<int32_t>(bits_.U(30));
        if (obs.towMs / 1000 < prevLegacyEpochMs_ / 1000 - 86400)
            ++head.weekWraps;
        head.syncFlag = static_cast<int32_t>(bits_.U(1));
        obs.numSats = static_cast<int32_t>(bits_.U(5));
        if (obs.numSats != 0) {
            obs.messageNumber = number + 4000;
            obs.legacy.clear();
            prevLegacyEpochMs_ = obs.towMs;
            return 1;
        }
        bits_.Start(body_, bodySize_);
        bits_.Skip(12);
    }
    obs.towMs = -100;
    DecodeMsm(number);
    if (msg.msm.signalCount > 5)
        form1104_ = 0;
    return 1;
}
