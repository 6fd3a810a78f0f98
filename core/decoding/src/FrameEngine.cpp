// DeGnssData: format detection, the frame engine and the side channels of a core object.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "DecoderGpsDataApp.h"

namespace {
// The most bytes copied into status.errorBytes and counted in status.errorByteCount for one
// report. CaptureError still gets all of them.
constexpr uint32_t kErrorBytesMax = 40;
// Type ids as held in status.typeId. kMarkType is also the registry key of the event-frame
// plug-in, while kRtcm2Type and kNmeaType are decoded outside the registry.
constexpr int32_t kMarkType = 8;
constexpr int32_t kRtcm2Type = 12;
constexpr int32_t kNmeaType = 14;

// CutNeedHeader and CutNeedBody mean the buffer ends before the frame does. CutTooLong and
// CutNegative mean the length itself cannot be a frame.
enum Cut { CutOk, CutNeedHeader, CutTooLong, CutNeedBody, CutNegative };

bool IsMarkFrame(const uint8_t* frame, int32_t n)
{
    if (n < 11)
        return false;
    // The id is read little-endian from bytes 9 and 10; e.g. bytes C6 07 give 0x07C6 = 1990,
    // inside the event range 1990 to 1999.
    const int id = frame[9] | (frame[10] << 8);
    return id >= 1990 && id <= 1999;
}
} // namespace

void CDecoderGpsDataApp::NmeaEcho::Removed(uint32_t offset, uint32_t count)
{
    // Positions at or before offset stay; later ones move back by count but never below offset.
    // E.g. with offset 10 and count 5, 20 becomes 15, while 12, inside the removed bytes, becomes
    // 10.
    auto shift = [&](uint32_t pos) {
        if (pos <= offset)
            return pos;
        return pos - std::min(count, pos - offset);
    };
    from = shift(from);
    to = shift(to);
    if (unmirrored > offset)
        unmirrored = shift(unmirrored);
}

void CDecoderGpsDataApp::NoteAppend(bool mirror)
{
    // Once a format is known, no mirroring is tracked.
    if (status.typeId != 0) {
        echo.active = false;
        return;
    }
    if (mirror && !echo.active) {
        echo = {};
        echo.active = true;
        // The binary buffer's length when mirroring starts marks where the bytes the NMEA buffer
        // also holds begin.
        echo.unmirrored = binaryBuffer->GetLength();
    }
    // One append that is not mirrored, or a binary decoder that is not on, spoils the echo.
    // EndEchoPhase then clears the NMEA buffer instead of trimming it.
    if (echo.active && (!mirror || binaryOn != 1))
        echo.broken = true;
}

// At detection: keep in the NMEA buffer only what it has not yet consumed of the bytes in front of the
// detected frame; the frame engine then passes on only the bytes the NMEA buffer never received.
void CDecoderGpsDataApp::EndEchoPhase(uint32_t frameStart)
{
    const uint32_t binLen = binaryBuffer->GetLength();
    if (echo.active && !echo.broken && frameStart >= echo.unmirrored && frameStart <= binLen) {
        // behind counts the bytes from the frame to the end of the binary buffer, and the same
        // number is cut from the end of the NMEA buffer. E.g. binLen 100, frameStart 70 and
        // nmeaLen 50 delete 30 bytes at offset 20 and keep 20.
        const uint32_t behind = binLen - frameStart;
        const uint32_t nmeaLen = nmeaBuffer->GetLength();
        if (nmeaLen > behind)
            nmeaBuffer->DeleteRange(behind, nmeaLen - behind);
        else
            nmeaBuffer->Clear();
        // PassOn skips the range [from, to) of the binary buffer, which the NMEA buffer already
        // holds.
        echo.from = echo.unmirrored;
        echo.to = frameStart;
    } else {
        nmeaBuffer->Clear();
        echo.from = echo.to = 0;
    }
    echo.active = false;
    echo.broken = false;
}

void CDecoderGpsDataApp::RemoveBinary(uint32_t offset, uint32_t count)
{
    // DeleteRange takes the count before the offset. The count it reports as removed is used, so
    // the echo positions follow what the buffer really lost.
    const uint32_t removed = binaryBuffer->DeleteRange(count, offset);
    echo.Removed(offset, removed);
}

void CDecoderGpsDataApp::ClearBinary()
{
    binaryBuffer->Clear();
    // Positions into an emptied buffer must not point past it, so they all go to 0.
    echo.from = echo.to = echo.unmirrored = 0;
}

void CDecoderGpsDataApp::SetStatusText(const char* text)
{
    // At most the field's size less one is copied, and the text is always terminated.
    const size_t n = strnlen(text, sizeof status.statusText - 1);
    std::memcpy(status.statusText, text, n);
    status.statusText[n] = 0;
}

void CDecoderGpsDataApp::SetFormatReport(const PluginDescriptor& d, const char* subName)
{
    // Format and sub-format names, cut to the status text's size.
    char text[sizeof d.name + kNameText + 1];
    // Each name is bounded by a precision, so a name filling its array without a terminator is not
    // read past.
    std::snprintf(text, sizeof text, "%.*s %.*s", static_cast<int>(sizeof d.name - 1), d.name, kNameText - 1,
                  subName);
    SetStatusText(text);
    // Here errorBytes carries the plug-in's version string, cut to its field and zero-padded.
    std::memset(status.errorBytes, 0, sizeof status.errorBytes);
    std::memcpy(status.errorBytes, d.version, strnlen(d.version, sizeof d.version - 1));
}

void CDecoderGpsDataApp::CaptureError(const uint8_t* bytes, uint32_t count)
{
    // The buffer is emptied only once it has passed errorBufferLimit, so it holds the bytes since
    // then. One large capture can still take it beyond the limit.
    if (errorBuffer->GetLength() > static_cast<uint32_t>(errorBufferLimit))
        errorBuffer->Clear();
    AppendTo(*errorBuffer, bytes, count);
}

void CDecoderGpsDataApp::ReportDropped(const uint8_t* bytes, uint32_t count, int32_t kind, const char* text)
{
    status.errorKind = kind;
    SetStatusText(text);
    const uint32_t shown = std::min(count, kErrorBytesMax);
    std::memset(status.errorBytes, 0, sizeof status.errorBytes);
    std::memcpy(status.errorBytes, bytes, shown);
    status.errorByteCount = static_cast<int32_t>(shown);
    if (captureOn == 1)
        CaptureError(bytes, count);
}

bool CDecoderGpsDataApp::PassOn(uint32_t count)
{
    // These are the first count bytes of the binary buffer; the caller removes them afterwards.
    const uint8_t* bytes = binaryBuffer->GetData(0);
    if (markOn == 1 && markBuffer)
        AppendTo(*markBuffer, bytes, count);
    // false tells the caller the bytes reached no NMEA buffer, so it can report them as dropped.
    if (nmeaOn != 1)
        return false;
    // Leave out what the NMEA buffer already received while the format was unknown.
    const uint32_t skipFrom = std::min(echo.from, count);
    const uint32_t skipTo = std::min(echo.to, count);
    AppendTo(*nmeaBuffer, bytes, skipFrom);
    // E.g. from 5, to 20 and count 30 pass bytes 0 to 4 and 20 to 29; with count 10, only bytes 0
    // to 4 go.
    AppendTo(*nmeaBuffer, bytes + skipTo, count - skipTo);
    return true;
}

int CDecoderGpsDataApp::CutFrame(const CBuffer& buffer, const PluginDescriptor& d, int p, uint32_t s,
                                 int32_t& n, int32_t& len)
{
    const uint32_t have = buffer.GetLength();
    const uint32_t header = d.headerLen[p];
    // The 64-bit sum keeps a start near the top of uint32_t from wrapping past the check.
    if (static_cast<uint64_t>(s) + header > have)
        return CutNeedHeader;
    std::memcpy(frame_, buffer.GetData(s), header);
    // The header goes into frame_ first because the plug-in reads the length from it. The frame's
    // size is lenAdd plus that length; e.g. header 6, lenAdd 8 and a length of 100 need 108 bytes
    // from s.
    len = d.GetLen(d.instance, p, frame_);
    const int64_t total = static_cast<int64_t>(d.lenAdd[p]) + len;
    // An impossible length is refused before waiting for its body, so a false sync cannot hold the
    // buffer waiting for bytes.
    if (len > kMaxFrame)
        return CutTooLong;
    if (static_cast<int64_t>(s) + total > static_cast<int64_t>(have))
        return CutNeedBody;
    // A total shorter than the header would make the body copy's size negative.
    if (total - static_cast<int64_t>(header) < 0)
        return CutNegative;
    n = static_cast<int32_t>(total);
    std::memcpy(frame_ + header, buffer.GetData(s + header), static_cast<size_t>(n) - header);
    return CutOk;
}

bool CDecoderGpsDataApp::FindFrameStart(const CBuffer& buffer, const PluginDescriptor& d, uint32_t& end,
                                        int& pattern) const
{
    bool found = false;
    for (int i = 0; i < PluginDescriptor::kMaxPatterns && d.syncLen[i] != 0; ++i) {
        const uint8_t len = std::min<uint8_t>(d.syncLen[i], PluginDescriptor::kPatternSize);
        // Find returns the position just past the match, counted from 1, or 0 when there is none,
        // so the frame starts at c minus the pattern length.
        const uint32_t c = buffer.Find(d.sync[i], len, 0);
        if (c == 0)
            continue;
        if (c == len) { // at the very start: nothing can begin earlier
            end = c;
            pattern = i;
            return true;
        }
        // The match ending first wins; on equal ends, the later pattern takes it.
        if (!found || c <= end) {
            end = c;
            pattern = i;
            found = true;
        }
    }
    return found;
}

void CDecoderGpsDataApp::FillBlock(DecodeResultBlock* block)
{
    // All slots are nulled first, so slots not set here carry nothing from an earlier call. The
    // rest point into this object and stay valid only while it lives.
    for (void*& s : block->slot)
        s = nullptr;
    block->slot[DecodeResultBlock::SlotEpoch] = &epoch;
    block->slot[DecodeResultBlock::SlotEph] = &eph;
    block->slot[DecodeResultBlock::SlotNav] = &nav;
    block->slot[DecodeResultBlock::SlotMsg] = &msg;
    block->slot[DecodeResultBlock::SlotStatus] = &status;
    block->slot[DecodeResultBlock::SlotOptions] = &settings.options;
    block->slot[DecodeResultBlock::SlotEpoch40] = &container;
    block->slot[DecodeResultBlock::SlotAux] = &aux64;
    block->slot[DecodeResultBlock::SlotExt] = &ext;
}

int CDecoderGpsDataApp::DeGnssData(uint8_t* rawBuffer, int32_t* rawCapacity, DecodeResultBlock* block)
{
    if (!block)
        return 0;
    // If the object's lock cannot be had, 0 is returned with block untouched.
    platform::EventLock guard(lock, 10);
    if (!guard.owned())
        return 0;
    FillBlock(block);
    nav.flags = 0;
    nav.time.week = 0;
    nav.time.secondsOfWeek = 0;
    msg.kind = 0;
    status.errorKind = 0;
    status.resultCode = 0;
    // Error capture follows the option bits anew on each call.
    captureOn = (settings.options.optionBits & OptErrorCapture) ? 1 : 0;
    // Raw copies count what went into this call's buffer only.
    frameRawCount = 0;
    int r = 0;

    // With binaryOn 0, the main stream is skipped, but the event and NMEA side channels still run.
    if (binaryOn != 0) {
        const int32_t type = status.typeId;
        auto registered = registry.find(type);
        if (type == 0) {
            const int found = DetectDataType(block);
            if (!found || status.typeId == 0) {
                r = 0;
                // Undetected bytes pile up until undetectedLimit, then go, except from
                // waitingFrom_ on, where a candidate frame still lacked its end.
                if (binaryBuffer->GetLength() >= static_cast<uint32_t>(undetectedLimit)) {
                    // A frame the bytes end inside may be the format's next one: it is kept.
                    if (waitingFrom_ == UINT32_MAX)
                        ClearBinary();
                    else
                        RemoveBinary(0, waitingFrom_);
                    status.resultCode = ResultNoFormat;
                }
            }
            verifyErrors = 0;
            // A resumed format is the one the stream lost earlier. Its station and epochs are
            // kept, so an epoch split by foreign bytes can finish.
            const bool resumed = found && status.typeId != 0 && status.typeId == leftType_;
            // With nothing found and a format left earlier, the station stays for that format's
            // return.
            if (!resumed && (found || leftType_ == 0))
                ClearStation();
            if (found && status.typeId != 0) {
                leftType_ = 0;
                if (!resumed) {
                    ResetEpochs();
                    epoch.stationName[0] = 0;
                }
                // RTCM 2 detection passes 0 as the frame start instead of detectedStart_.
                EndEchoPhase(status.typeId == kRtcm2Type ? 0 : detectedStart_);
                errorBuffer->Clear();
                status.errorBufferSize = 0;
                // A call that detects a format returns 1 at once, without running the event and
                // NMEA side channels.
                return 1;
            }
        } else if (registered != registry.end()) {
            r = DecodeFrames(registered->second, rawBuffer, rawCapacity, block);
        } else if (type == kRtcm2Type && rtcm2.Loaded()) {
            msg.kind = 4;
            r = FeedRtcm2(block);
        } else if (type == kNmeaType) {
            r = DecodeNmea(*binaryBuffer, &nmeaResult, rawBuffer, rawCapacity);
            block->slot[DecodeResultBlock::SlotNmea] = nmeaResult;
        } else {
            // A type neither registered nor handled here is forgotten, and the next call detects
            // again.
            status.typeId = 0;
            r = 0;
        }
        if (r == 1 && status.resultCode == ResultEpoch)
            AfterCompleteEpoch(block);
    }

    // Event frames are decoded from their own buffer only when the main stream gave no result and
    // is not itself the event format.
    if (status.typeId != kMarkType && markOn == 1 && r == 0 && markBuffer) {
        auto mark = registry.find(kMarkType);
        if (mark != registry.end()) {
            r = DecodeMarkFrames(mark->second, rawBuffer, rawCapacity, block);
            if (r == 1 && status.resultCode == ResultEpoch)
                AfterCompleteEpoch(block);
        }
    }
    // The NMEA buffer is read last, only when nothing else gave a result.
    if (r == 0 && nmeaOn == 1) {
        r = DecodeNmea(*nmeaBuffer, &nmeaResult, rawBuffer, rawCapacity);
        block->slot[DecodeResultBlock::SlotNmea] = nmeaResult;
        block->slot[DecodeResultBlock::SlotMsg] = &msg;
        if (r == 1) {
            if (nmeaResult && (nmeaResult->flags & kNmeaFlagDuzoTpi)) {
                status.resultCode = ResultStandard;
                status.messageCode = 1;
            } else {
                status.resultCode = ResultNmea;
            }
        }
    }
    // Runs after any result while NMEA is on, including a binary one.
    if (r == 1 && nmeaOn == 1)
        DropNmeaJunk(*nmeaBuffer);

    // A format kept by the caller stays through another format's bytes, whose frames of a like sync
    // fail its checks as often as they come.
    const bool keepFormat = (settings.options.optionBits & OptKeepFormat) != 0;
    if (keepFormat && verifyErrors > 10)
        verifyErrors = 0;
    // Without keepFormat, the format is lost after unmatchedLimit bytes without a frame, or after
    // 11 verify errors in a row. With keepFormat, the error count is reset instead and unmatched
    // bytes are ignored.
    if (!keepFormat && (status.unmatchedBytes >= unmatchedLimit || verifyErrors > 10)) {
        // Sentences, replies or a gap of zeros may lie between two frames of one epoch: the format's
        // decoder keeps what it holds should the format come back behind them.
        if (status.typeId != 0)
            leftType_ = status.typeId;
        status.typeId = 0;
        verifyErrors = 0;
    }
    status.errorBufferSize = static_cast<int32_t>(errorBuffer->GetLength());
    return r;
}

int CDecoderGpsDataApp::DetectDataType(DecodeResultBlock* block)
{
    // Everything the previous format counted is reset. waitingFrom_ stays UINT32_MAX until an
    // incomplete candidate is seen.
    status.typeId = 0;
    frameRawCount = 0;
    waitingFrom_ = UINT32_MAX;
    framesInARow = 0;
    longestRun = 0;
    status.errorKind = 0;
    // Plug-ins are tried in registry order, and the first whose frame passes Check wins. RTCM 2 is
    // probed only after all of them.
    for (auto& [type, d] : registry)
        if (ProbePlugin(d, block))
            return 1;
    return ProbeRtcm2(block);
}

int CDecoderGpsDataApp::ProbePlugin(const PluginDescriptor& d, DecodeResultBlock* block)
{
    if (!d.GetLen || !d.Check)
        return 0;
    CBuffer& buffer = *binaryBuffer;
    for (int i = 0; i < PluginDescriptor::kMaxPatterns && d.syncLen[i] != 0; ++i) {
        const uint8_t patLen = std::min<uint8_t>(d.syncLen[i], PluginDescriptor::kPatternSize);
        uint32_t from = 0;
        for (;;) {
            const uint32_t c = buffer.Find(d.sync[i], patLen, from);
            if (c < 1)
                break;
            const uint32_t s = c - patLen;
            int32_t n = 0, len = 0;
            const int cut = CutFrame(buffer, d, i, s, n, len);
            // Once input has ended, a frame cut off at the end can never complete, so the scan
            // goes on past its sync.
            if (inputEnded_ && (cut == CutNeedHeader || cut == CutNeedBody)) {
                from = c; // cut off by the end of the input: it can never pass
                continue;
            }
            if (cut == CutNeedHeader || cut == CutNeedBody) {
                // The earliest incomplete start over all patterns and plug-ins is kept, and the
                // scan of this pattern stops there.
                waitingFrom_ = std::min(waitingFrom_, s);
                break;
            }
            // A length no frame has: a false sync, which must not hide the frames behind it (the bytes
            // that are no frame could else be dropped with them).
            if (cut != CutOk) {
                from = c;
                continue;
            }
            char subName[kNameText] = {};
            int32_t subId = 0;
            if (d.Check(d.instance, i, frame_, n, subName, &subId) != 1) {
                from = c;
                continue;
            }
            subName[kNameText - 1] = 0;
            verifyErrors = 0;
            SetFormatReport(d, subName);
            status.unmatchedBytes = 0;
            status.typeId = d.typeId;
            status.subType = static_cast<int8_t>(subId);
            status.messageCode = i;
            if (d.typeId == kMarkType && IsMarkFrame(frame_, n)) {
                // Event frames of the EF format travel inside other streams: no evidence of the format.
                status.typeId = 0;
                // Only with event decoding on is the frame moved to the mark buffer and cut from
                // the binary buffer. The binary buffer then no longer lines up with what the NMEA
                // buffer mirrored, so the echo is marked broken. Either way, 0 lets the next
                // plug-in be probed.
                if (markOn == 1 && markBuffer) {
                    AppendTo(*markBuffer, frame_, static_cast<uint32_t>(n));
                    RemoveBinary(s, static_cast<uint32_t>(n));
                    echo.broken = true;
                }
                return 0;
            }
            detectedStart_ = s;
            // The decoder is called once with a length of 0 and no raw outputs, except for the
            // format left earlier, whose held state must survive a resume.
            if (d.DecoderData && d.typeId != leftType_)
                NoteDecoderMemory(
                    d.DecoderData(frame_, 0, 0, nullptr, nullptr, nullptr, block, leapTable(), d.instance));
            return 1;
        }
    }
    return 0;
}

int CDecoderGpsDataApp::DecodeFrames(const PluginDescriptor& d, uint8_t* rawBuffer, int32_t* rawCapacity,
                                     DecodeResultBlock* block)
{
    status.statusText[0] = 0;
    status.errorByteCount = 0;
    status.errorKind = 0;
    if (!d.GetLen || !d.Check)
        return 0;
    CBuffer& buffer = *binaryBuffer;
    for (;;) {
        uint32_t end = 0;
        int p = 0;
        if (!FindFrameStart(buffer, d, end, p)) {
            const uint32_t have = buffer.GetLength();
            // The last keepBytes may hold the start of a sync, so they stay; e.g. 100 bytes with
            // keepBytes 3 pass on or drop 97.
            if (have > d.keepBytes) {
                const uint32_t m = have - d.keepBytes;
                if (!PassOn(m))
                    ReportDropped(buffer.GetData(0), m, ErrorNoSync, "Parity error");
                status.unmatchedBytes += static_cast<int32_t>(m);
                RemoveBinary(0, m);
            }
            return 0;
        }
        const uint32_t s = end - std::min<uint8_t>(d.syncLen[p], PluginDescriptor::kPatternSize);
        int32_t n = 0, len = 0;
        const int cut = CutFrame(buffer, d, p, s, n, len);
        // A frame the input ends inside is dropped like a false sync (not counted as a verify error): its
        // length must not hide the frames that start within it.
        if ((cut == CutNeedHeader || cut == CutNeedBody) && !inputEnded_)
            return 0;
        bool accepted = false;
        char subName[kNameText] = {};
        int32_t subId = 0;
        // Only a complete frame reaches Check and can count a verify error. A frame cut off by the
        // ended input is dropped without one.
        if (cut == CutOk) {
            if (d.Check(d.instance, p, frame_, n, subName, &subId) == 1)
                accepted = true;
            else
                ++verifyErrors;
        }
        if (!accepted) {
            framesInARow = 0;
            // Drop everything up to and including the first byte of the false sync.
            const uint32_t drop = s + 1;
            PassOn(drop);
            // The bytes shown come from frame_: the whole frame after Check, the header when the
            // length failed or the body was missing, and none without a header. The shown text
            // stops at its first zero byte.
            const uint32_t copied = cut == CutOk           ? static_cast<uint32_t>(n)
                                    : cut == CutNeedHeader ? 0u
                                                           : d.headerLen[p];
            char shown[kErrorBytesMax + 1] = {};
            std::memcpy(shown, frame_, std::min(copied, kErrorBytesMax));
            status.errorKind = ErrorFrame;
            SetStatusText("Verify error ");
            std::memset(status.errorBytes, 0, sizeof status.errorBytes);
            std::memcpy(status.errorBytes, shown, strnlen(shown, kErrorBytesMax));
            // This counts the bytes dropped, capped at 40, and may differ from the number of bytes
            // shown.
            status.errorByteCount = static_cast<int32_t>(std::min(drop, kErrorBytesMax));
            if (captureOn == 1)
                CaptureError(buffer.GetData(0), drop);
            status.unmatchedBytes += static_cast<int32_t>(drop);
            RemoveBinary(0, drop);
            continue;
        }
        verifyErrors = 0;
        subName[kNameText - 1] = 0;
        // A new sub-format is reported with ResultNothing and its frame left in the buffer. The
        // next call finds the frame again with the sub-type now equal and decodes it.
        if (static_cast<int8_t>(subId) != status.subType) {
            SetFormatReport(d, subName);
            status.subType = static_cast<int8_t>(subId);
            status.resultCode = ResultNothing;
            return 1;
        }
        status.unmatchedBytes = 0;
        // The frame goes first, leaving the bytes in front of it at the buffer's start.
        RemoveBinary(s, static_cast<uint32_t>(n));
        CountFrame();
        if (len != 0 && d.DecoderData) {
            const int32_t r = NoteDecoderMemory(d.DecoderData(
                frame_, n, p, rawBuffer, rawCapacity, &frameRawCount, block, leapTable(), d.instance));
            // A frame giving no result yet is consumed. The bytes in front stay, to be handled
            // with those in front of the next frame.
            if (r == 0)
                continue;
        }
        if (s > 0) {
            if (!PassOn(s))
                ReportDropped(buffer.GetData(0), s, ErrorInFront, "InValid character in front ");
            RemoveBinary(0, s);
        }
        status.unmatchedBytes = 0;
        // The caller learns how many raw bytes this call wrote, summed over every frame decoded in
        // the loop, since DeGnssData reset frameRawCount.
        if (rawCapacity)
            *rawCapacity = frameRawCount;
        frameRawCount = 0;
        return 1;
    }
}

int CDecoderGpsDataApp::DecodeMarkFrames(const PluginDescriptor& d, uint8_t* rawBuffer, int32_t* rawCapacity,
                                         DecodeResultBlock* block)
{
    status.statusText[0] = 0;
    status.errorByteCount = 0;
    status.errorKind = 0;
    if (!d.GetLen || !d.Check)
        return 0;
    // Works on the mark buffer. Failures here are deleted without reports, verify errors or
    // unmatched counts.
    CBuffer& buffer = *markBuffer;
    for (;;) {
        uint32_t end = 0;
        int p = 0;
        if (!FindFrameStart(buffer, d, end, p)) {
            // Keep a tail that may hold the start of a sync pattern.
            int last = 0;
            while (last + 1 < PluginDescriptor::kMaxPatterns && d.syncLen[last + 1] != 0)
                ++last;
            // keep is one less than the last listed pattern's length; e.g. lengths 3 and 4 keep 3
            // bytes, and a 10-byte buffer loses its first 7.
            const uint32_t keep = d.syncLen[last] > 0 ? d.syncLen[last] - 1u : 0u;
            if (buffer.GetLength() >= d.syncLen[last] && buffer.GetLength() > keep)
                buffer.DeleteRange(buffer.GetLength() - keep, 0);
            return 0;
        }
        const uint32_t s = end - std::min<uint8_t>(d.syncLen[p], PluginDescriptor::kPatternSize);
        int32_t n = 0, len = 0;
        const int cut = CutFrame(buffer, d, p, s, n, len);
        if ((cut == CutNeedHeader || cut == CutNeedBody) && !inputEnded_)
            return 0;
        if (cut != CutOk || d.Check(d.instance, p, frame_, n, nullptr, nullptr) != 1) {
            // Only the bytes up to and including the sync's first byte go, so a match inside the
            // rejected frame can still be found.
            buffer.DeleteRange(s + 1, 0);
            continue;
        }
        status.unmatchedBytes = 0;
        buffer.DeleteRange(static_cast<uint32_t>(n), s);
        if (len != 0 && d.DecoderData) {
            const int32_t r = NoteDecoderMemory(d.DecoderData(
                frame_, n, p, rawBuffer, rawCapacity, &frameRawCount, block, leapTable(), d.instance));
            if (r == 0)
                continue;
        }
        // The bytes in front of a decoded event frame are deleted, not reported.
        buffer.DeleteRange(s, 0);
        // The host learns the raw copy of an event frame as of any other frame.
        if (rawCapacity)
            *rawCapacity = frameRawCount;
        frameRawCount = 0;
        return 1;
    }
}
