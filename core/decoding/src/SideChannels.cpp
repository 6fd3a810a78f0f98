// The NMEA, RTCM 2 and mark-free side channels and the host epoch containers of a core object.
#include <algorithm>
#include <cstdio>
#include <climits>
#include <cstring>

#include "DecoderGpsDataApp.h"

namespace {
// Sentence lengths are counted from '$' through '\n' inclusive; a line outside 7 to 250 bytes is
// never decoded.
constexpr uint32_t kMinSentence = 7;
constexpr uint32_t kMaxSentence = 250;
// ProbeRtcm2 does nothing until at least this many bytes are buffered.
constexpr uint32_t kRtcm2ProbeMin = 50;
constexpr int32_t kRtcm2Type = 12;

// Only bytes whose two top bits are 0 and 1 (0x40 to 0x7F) are passed to the RTCM 2 decoder.
bool IsRtcm2DataByte(uint8_t b) { return b >= 0x40 && b <= 0x7F; }

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}
} // namespace

// The XOR of the characters between '$' and '*' against the two hexadecimal digits after the '*'; on
// success the text is cut at the '*'.
int NmeaChecksumOk(char* sentence)
{
    char* star = std::strchr(sentence, '*');
    // A sentence whose '*' is missing, or fewer than 8 characters after the start, fails at once:
    // "$GPGGA*" has its '*' at offset 6 and returns 0.
    if (!star || star - sentence < 8)
        return 0;
    uint8_t x = 0;
    // The XOR starts after the first character, which the caller has placed at '$'.
    for (const char* p = sentence + 1; p < star; ++p)
        x ^= static_cast<uint8_t>(*p);
    // Testing star[1] first keeps star[2] from being read past the terminator.
    if (star[1] == 0 || star[2] == 0)
        return 0;
    // Once both digits parse, the text is cut at the '*' before the comparison, so a sentence with
    // a mismatching checksum is cut too.
    const int hi = HexDigit(star[1]);
    const int lo = HexDigit(star[2]);
    if (hi < 0 || lo < 0)
        return 0;
    *star = 0;
    return ((hi << 4) | lo) == x ? 1 : 0;
}

int CDecoderGpsDataApp::DecodeNmea(CBuffer& buffer, NmeaResult** result, uint8_t* rawBuffer,
                                   int32_t* rawCapacity)
{
    // optionFlag is 1 when the GSV option bit is set, and it goes to every nmea.Decode call of
    // this pass.
    const int32_t optionFlag = (settings.options.optionBits & OptNmeaGsvMode) ? 1 : 0;
    int r = 0;
    // Each turn handles the sentence at the front of the buffer; the loop returns on an empty
    // buffer, on a result of 1, or after any turn that neither sets more nor continues.
    for (;;) {
        const uint32_t have = buffer.GetLength();
        if (have == 0)
            return 0;
        bool more = false;
        const uint8_t* data = buffer.GetData(0);
        const uint8_t* dollar = static_cast<const uint8_t*>(std::memchr(data, '$', have));
        // With no '$' anywhere, the whole buffer is reported and discarded, and the next turn
        // returns 0.
        if (!dollar) {
            ReportDropped(data, have, ErrorNoSync, "InValid character in front");
            buffer.Clear();
        } else {
            const uint32_t j = static_cast<uint32_t>(dollar - data);
            // Bytes before the '$' are reported and removed so that the sentence starts at offset
            // 0; data is fetched again after the deletion.
            if (j > 0) {
                ReportDropped(data, j, ErrorInFront, "InValid character in front");
                buffer.DeleteRange(j, 0);
                data = buffer.GetData(0);
            }
            const uint32_t len = buffer.GetLength();
            const uint8_t* lf = static_cast<const uint8_t*>(std::memchr(data, '\n', len));
            // e is the sentence length through '\n', or 0 while no '\n' is buffered.
            const uint32_t e = lf ? static_cast<uint32_t>(lf - data) + 1 : 0;
            // An unusable length only discards bytes when 250 or more are buffered: then the '$'
            // alone is dropped and the search restarts at the next '$'. With fewer bytes the turn
            // ends and r is returned, so the caller can wait for more data.
            if (e < kMinSentence || e > kMaxSentence) {
                if (len >= kMaxSentence) {
                    SetStatusText("InValid character in front Delete One BYTE");
                    status.errorKind = ErrorNmeaTooLong;
                    status.errorByteCount = 1;
                    buffer.DeleteRange(1, 0);
                    continue;
                }
            } else {
                // The extra byte holds the terminator, since e can be 250.
                char sentence[kMaxSentence + 1];
                std::memcpy(sentence, data, e);
                if (rawCapacity && rawBuffer) {
                    // Sentences are appended to the caller's raw buffer while they fit in
                    // *rawCapacity; a sentence that would overflow it is not copied, and the count
                    // restarts at 0.
                    if (nmeaRawCount >= 0 && static_cast<int64_t>(nmeaRawCount) + e <= *rawCapacity) {
                        std::memcpy(rawBuffer + nmeaRawCount, sentence, e);
                        nmeaRawCount += static_cast<int32_t>(e);
                    } else {
                        nmeaRawCount = 0;
                    }
                }
                // The '\n', and a '\r' before it, are overwritten so the text ends at its last
                // visible character.
                sentence[e] = 0;
                sentence[e - 1] = 0;
                if (e >= 2 && sentence[e - 2] == '\r')
                    sentence[e - 2] = 0;
                // The bytes leave the buffer before decoding, while the decoder reads the local
                // copy. An out-of-memory result sets memoryFailed and is reported as 0.
                auto consume = [&] {
                    status.unmatchedBytes = std::max<int32_t>(0, status.unmatchedBytes - static_cast<int32_t>(e));
                    buffer.DeleteRange(e, 0);
                    const int32_t decoded = nmea.Decode(sentence, result, &msg, optionFlag);
                    if (decoded != kNmeaNoMemory)
                        return decoded;
                    memoryFailed = true;
                    return 0;
                };
                // A "$GPXXX," sentence whose '*' sits just ahead of "\r\n" is decoded without a
                // checksum test, and its turn does not continue the loop. data is read here,
                // before consume removes the bytes.
                if (std::strncmp(sentence, "$GPXXX,", 7) == 0 && data[e - 3] == '*') {
                    r = consume();
                } else if (!NmeaChecksumOk(sentence) && checksumOn == 1) {
                    status.errorKind = ErrorInFront;
                    SetStatusText("Name0183 checksum fail  ");
                    status.errorByteCount = 1;
                    std::memset(status.errorBytes, 0, sizeof status.errorBytes);
                    status.errorBytes[0] = '$';
                    if (captureOn == 1)
                        CaptureError(reinterpret_cast<const uint8_t*>("$"), 1);
                    buffer.DeleteRange(1, 0);
                    continue;
                } else {
                    // more lets the loop go on to the next sentence when decoding does not return
                    // 1.
                    more = true;
                    r = consume();
                }
            }
        }
        // A result of 1 hands back the raw byte count through *rawCapacity and restarts the raw
        // buffer for the next call.
        if (r == 1) {
            if (rawCapacity)
                *rawCapacity = nmeaRawCount;
            nmeaRawCount = 0;
            return 1;
        }
        if (!more)
            return r;
    }
}

// Returns 0 only for an empty buffer; otherwise it returns 1, after discarding the whole buffer
// when it holds no '$'.
int CDecoderGpsDataApp::DropNmeaJunk(CBuffer& buffer)
{
    const uint32_t have = buffer.GetLength();
    if (have == 0)
        return 0;
    if (std::memchr(buffer.GetData(0), '$', have))
        return 1;
    ReportDropped(buffer.GetData(0), have, ErrorNoSync, "InValid character in front");
    buffer.Clear();
    return 1;
}

int CDecoderGpsDataApp::FeedRtcm2(DecodeResultBlock* block)
{
    // These are set before the plug-in check, so they stand even when 0 is returned.
    status.resultCode = ResultRtcm2Fed;
    msg.kind = 4;
    if (!rtcm2.Loaded() || !rtcm2.DeRTCM23Data)
        return 0;
    CBuffer& buffer = *binaryBuffer;
    const uint32_t have = buffer.GetLength();
    const uint8_t* data = buffer.GetData(0);
    int r = 0;
    uint32_t used = 0;
    // Bytes are taken one at a time; they are removed together at the end, the plug-in keeping no
    // pointer into the buffer.
    while (used < have) {
        const uint8_t b = data[used++];
        if (IsRtcm2DataByte(b)) {
            r = NoteDecoderMemory(rtcm2.DeRTCM23Data(rtcm2.instance, b, block));
            // A completed frame stops the loop; used already counts the byte that completed it, so
            // the bytes after it stay for the next call.
            if (r == 1) {
                status.unmatchedBytes = 0;
                CountFrame();
                break;
            }
        } else {
            // A byte outside the data range clears r, so a run that ends in such bytes returns 0.
            r = 0;
        }
        // unmatchedBytes grows by one for each byte consumed without completing a frame, and it is
        // zeroed when a frame completes.
        ++status.unmatchedBytes;
    }
    RemoveBinary(0, used);
    return r;
}

int CDecoderGpsDataApp::ProbeRtcm2(DecodeResultBlock* block)
{
    if (!rtcm2.Loaded() || !rtcm2.DeRTCM23Data)
        return 0;
    const uint32_t have = binaryBuffer->GetLength();
    if (have < kRtcm2ProbeMin)
        return 0;
    const uint8_t* data = binaryBuffer->GetData(0);
    // Bytes are fed to the decoder without being removed from the buffer; the first completed
    // frame marks the stream as RTCM 2 and records the version stamp and build number.
    for (uint32_t i = 0; i < have; ++i) {
        if (!IsRtcm2DataByte(data[i]))
            continue;
        if (NoteDecoderMemory(rtcm2.DeRTCM23Data(rtcm2.instance, data[i], block)) == 1) {
            status.typeId = kRtcm2Type;
            SetStatusText("RTCM2.X Type");
            std::snprintf(status.errorBytes, sizeof status.errorBytes, "%s%d", dehub::kVersionStamp, buildNumber);
            status.unmatchedBytes = 0;
            return 1;
        }
    }
    return 0;
}

namespace {
// dst becomes a copy of src, reusing the nodes of the keys both hold (and, through the values' own
// assignment, their inner nodes): a container copied epoch after epoch allocates only for what changed.
template <typename Map> void AssignMap(Map& dst, const Map& src)
{
    // Self-assignment has to return here, because erasing from dst would also change src.
    if (&dst == &src)
        return;
    // dst is walked alongside src in key order. For dst {1, 3, 5} and src {3, 4}: 1 is erased, 3
    // is assigned, 4 is inserted before 5, and 5 is erased after the loop.
    auto d = dst.begin();
    for (const auto& [key, value] : src) {
        while (d != dst.end() && d->first < key)
            d = dst.erase(d);
        if (d != dst.end() && d->first == key)
            d->second = value;
        else
            d = dst.emplace_hint(d, key, value);
        ++d;
    }
    dst.erase(d, dst.end());
}
} // namespace

void CDecoderGpsDataApp::CopySecondEpoch(const ObsEpoch* e, GnssEpoch40* c)
{
    // If either pointer is null, the container is left unchanged.
    if (!e || !c)
        return;
    c->time = e->time;
    c->clockOffset = e->clockOffset;
    c->clockValue2 = e->clockValue2;
    std::memset(c->flags, 0, sizeof c->flags);
    AssignMap(c->extra, e->extra);
    AssignMap(c->signalKeys, e->signalKeys);
    AssignMap(c->geometry, e->geometry);
    auto d = c->sats.begin();
    for (const auto& [sat, so] : e->sats) {
        // Satellite numbers of 0 or below are skipped, and any container entries they had are
        // removed by the merge.
        if (sat <= 0)
            continue;
        while (d != c->sats.end() && d->first < sat)
            d = c->sats.erase(d);
        if (d == c->sats.end() || d->first != sat)
            d = c->sats.emplace_hint(d, sat, SatEntry{});
        SatEntry& entry = d->second;
        ++d;
        // clear keeps the vector's capacity, so a satellite seen again reuses its storage.
        entry.values.clear();
        entry.sat = sat;
        entry.freqNo = so.freqNo;
        // Numbers 38 to 61 with no channel take the configured one at index sat − 38, so satellite
        // 40 reads gloFreqNo[2].
        if (sat >= 38 && sat <= 61 && entry.freqNo == gnss::kFreqNotGiven)
            entry.freqNo = settings.options.gloFreqNo[sat - 38];
        entry.flags = so.flags;
        // The nested maps are flattened into (code, kind, value) triples in ascending code and
        // then kind order, which lets AfterCompleteEpoch group values by code.
        for (const auto& [code, kinds] : so.obs)
            for (const auto& [kind, value] : kinds)
                entry.values.push_back({static_cast<int16_t>(code), static_cast<int16_t>(kind), value});
    }
    c->sats.erase(d, c->sats.end());
}

void CDecoderGpsDataApp::CopyTOGnssEpoch40(const ObsEpoch* e, GnssEpoch40** out)
{
    // The result always lands in the member container; out, when given, receives its address.
    CopySecondEpoch(e, &container);
    if (out)
        *out = &container;
}

// The passes run on the epoch being handed out, so that the option bits act on what the host receives.
void CDecoderGpsDataApp::AfterCompleteEpoch(DecodeResultBlock* block)
{
    // block must not be null, because its epoch slot is read without a check.
    auto* delivered = static_cast<ObsEpoch*>(block->slot[DecodeResultBlock::SlotEpoch]);
    const bool passes = (settings.options.optionBits & (OptLossOfLock | OptClockJumpRepair)) != 0;
    // The decoder's own epoch is used when passes are enabled (a foreign epoch is copied into it
    // first) or when the delivered epoch already is that epoch.
    if (delivered && (passes || delivered == &epoch)) {
        if (delivered != &epoch)
            epoch = *delivered;
        // Signal keys are brought up to date before the passes run.
        UpdateSignalKeys();
        if (settings.options.optionBits & OptLossOfLock)
            SetLossOfLock();
        if (settings.options.optionBits & OptClockJumpRepair)
            RepairClockJump(settings.options.gloFreqNo);
        CopyTOGnssEpoch40(&epoch, nullptr);
    } else if (delivered) {
        // Without passes that change observations, the epoch goes straight into the container and only
        // its signal keys are completed there: no copy of the decoder's nested maps.
        CopyTOGnssEpoch40(delivered, nullptr);
        // Signal keys are completed from the flattened values: each satellite number gives its
        // system's key base, and because values arrive grouped by code, the set is looked up once
        // per code. Keys copied from the epoch are only added to.
        for (const auto& [sat, entry] : container.sats) {
            int32_t number = sat;
            SVConvertTOm_SV(&number, &svScratch);
            const int32_t base = gnss::SignalKeyBase(svScratch.system);
            // INT32_MIN matches no code, so the first value always looks up its set.
            int32_t lastCode = INT32_MIN;
            std::set<int32_t>* kinds = nullptr;
            for (const ObsValue& v : entry.values) {
                if (v.code != lastCode) {
                    lastCode = v.code;
                    kinds = &container.signalKeys[base + v.code];
                }
                kinds->insert(v.kind);
            }
        }
    }
    auto* second = static_cast<ObsEpoch*>(block->slot[DecodeResultBlock::SlotEpoch2]);
    if (second) {
        CopySecondEpoch(second, &container2);
        // The slot is repointed so that the host reads container2 instead of the decoder's second
        // epoch.
        block->slot[DecodeResultBlock::SlotEpoch2] = &container2;
    }
}
