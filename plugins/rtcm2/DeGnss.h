// The RTCM 2 decoder: the stream arrives one byte at a time (six data bits each), is assembled into
// 30-bit words with the GPS word parity, locked onto the frame structure and, once locked, every
// completed frame is decoded into the RTCM 2 block of the record of other messages.
#pragma once

#include <cstdint>

#include "framework/DeGnssComm.h"
#include "framework/DecodeRecords.h"
#include "rtcm/BitReader.h"

class DeGnss : public CDeGnssComm {
public:
    static constexpr int kMaxDataWords = 31;
    static constexpr int32_t kRtcm2Type = 12; // the core's type id while RTCM 2 is the detected format
    static constexpr int32_t kRecordKind = 4;
    static constexpr uint32_t kPreamble = 0x66;

    explicit DeGnss(DecodeStatus* status);
    ~DeGnss() override = default;

    // One stream byte; 1 when it completed a frame that was decoded.
    int DeRTCM23Data(int32_t byte, DecodeResultBlock* block);

    // IS-GPS-200 word parity of a register (bits 31-30 the previous word's D29 and D30, 29-0 D1 to D30).
    // The word with its data bits corrected and good set, or 0 when it fails.
    static uint32_t CheckParity(uint32_t reg, bool* good);

    int32_t State() const { return state_; }

private:
    enum State : int32_t { Hunting, Confirming, FindingPreamble, Checking, Locked };

    int AddBits(uint32_t six);
    void Hunt(uint32_t six);
    int Word(uint32_t word);
    int FrameWord(uint32_t word, bool good);
    void StartFrame(uint32_t word);
    // The register starts the next word after a completed one.
    void NextRegister(uint32_t completed);
    bool DecodeFrame();
    void Report(const char* text, int count, uint8_t byte = 0);

    // Message decoders (DeGnssMsg.cpp), on the data words of the completed frame.
    using Handler = void (DeGnss::*)();
    struct Route {
        int32_t type;
        Handler decode;
    };
    static const Route kRoutes[13];
    // The data bits of data words first to N, three bytes a word, into bytes_; a bit reader on them.
    rtcm::BitReader DataBits(int first);
    // N cut back at the first failed data word k to whole records (k - 1 words, one less when
    // (k - modOffset) % 5 is 1 or 3); false when fewer than two words are left.
    bool Shorten(int modOffset);
    void DecodeCorrections();
    void DecodeStation();
    void DecodeIono();
    void DecodePhase();
    void DecodeRange();
    void DecodePhaseCorr();
    void DecodeRangeCorr();
    void DecodeExtended();
    void DecodeGlonassCorr();
    void Decode41();
    void Decode59();
    void ReadSatHead(rtcm::BitReader& bits, Rtcm2SatHead& head);

    DecodeStatus* status_;
    int32_t state_ = Hunting;
    int32_t confirm_ = 0;
    int32_t badWords_ = 0;
    int32_t preambles_ = 0;
    uint32_t reg_ = 0;
    int32_t position_ = 0;
    uint32_t leftover_ = 0; // six bits, upper-aligned
    uint32_t frame_[2 + kMaxDataWords] = {};
    int32_t index_ = -1;     // word being received: -1 word 1, 0 word 2, 1..N data words
    int32_t failedSlot_ = 0; // first failed data word (1..N), 0 none; -1 the frame's first word failed
    int32_t wordCount_ = 0;  // N of the frame being received
    uint8_t bytes_[3 * kMaxDataWords] = {};
    int32_t ctSystem_ = 1; // system bit of the last "CT" record of type 59
};
