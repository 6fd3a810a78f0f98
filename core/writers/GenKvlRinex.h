// The output generator of a core object: every text or frame the core produces for its host is written
// into its output buffer, whose length is the byte count.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "EfObsEncoder.h"
#include "core/GnssEpoch40.h"
#include "ef/EfScrambler.h"
#include "framework/DeGnssComm.h"

struct EventMark;
struct RawFileHeaderInfo;

using SignalKeyMap = std::map<int32_t, std::set<int32_t>>;

class CGenKvlRinex : public CDeGnssComm {
public:
    static constexpr int kOutputSize = 16384;

    CGenKvlRinex();
    ~CGenKvlRinex() override;

    // The buffer the factories hand out. An output longer than it (only an observation header or epoch
    // can be) goes whole into largeOutput_ instead; Output() tells where the last output is.
    char outputBuffer[kOutputSize] = {};
    uint32_t outputCount = 0;
    // GPS-UTC from the last observation header; negative until one set it (no LEAP SECONDS line).
    int32_t leapSeconds = -1;

    const char* Output() const
    {
        return outputCount > static_cast<uint32_t>(kOutputSize) ? largeOutput_.data() : outputBuffer;
    }

    // ---- observation output (GenObsHeader, GenObs and their parts) ----
    static constexpr int kRinex2Types = 26;
    // RINEX 2 types in the order of the counters, the header list and the record fields.
    // clang-format off
    enum Rinex2Type {
        C1, P1, L1, D1, S1, C2, P2, L2, D2, S2, C5, L5, D5, S5,
        C7, L7, D7, S7, C8, L8, D8, S8, C6, L6, D6, S6
    };
    // clang-format on

    struct HeaderTexts {
        const char* markerName;
        const char* markerNumber;
        const char* runBy;
        const char* receiverNumber;
        const char* receiverType;
        const char* receiverVersion;
        const char* antennaNumber;
        const char* antennaType;
    };

    int GenObsHeader(int32_t code, const SignalKeyMap* keys, const HeaderTexts& texts,
                     const double position[3], const double antennaDelta[3], double interval,
                     const GnssTime& first, const GnssTime& last, const char* const* comments,
                     int32_t buildNumber, int32_t timeSystem, const GnssTime* fileDate,
                     const std::map<int32_t, double>& signalOptions, int32_t arpFlag,
                     const std::map<int32_t, double>& rinexSettings);
    int GenObs(int32_t code, const SignalKeyMap* keys, const GnssEpoch40* epoch, int32_t systems);

    // The header's date comes from this UTC time in place of the system clock; null returns to the clock.
    void SetClock(const GnssTime* utc);

    // Parts, each appending to the work text.
    int FilterSignals(SignalKeyMap& keys, int32_t version);
    // Whether the version filter removes the key.
    static bool SignalRemoved(int32_t key, int32_t version);
    const char* SignalCode(int32_t key, int32_t base, int32_t version);
    void GenObsTypes2(const SignalKeyMap& keys, int32_t version);
    // True when GLONASS types are listed.
    bool GenObsTypes3(const SignalKeyMap& keys, int32_t version);
    void GenSysObsTypes(const SignalKeyMap& keys, char letter, int32_t count, int32_t firstKey,
                        int32_t lastKey, int32_t base, int32_t version);
    void GenPhaseShift(const SignalKeyMap& keys, const std::map<int32_t, double>& signalOptions,
                       int32_t version);
    void GenGloBiases(const std::map<int32_t, double>& rinexSettings);
    // "GLONASS SLOT / FRQ #" of RINEX 3.02 on: the frequency number of slot N is setting kGloSlotKey + N.
    static constexpr int32_t kGloSlotKey = 20100;
    void GenGloSlots(const std::map<int32_t, double>& rinexSettings);
    void GenObs2(const GnssEpoch40& epoch, int32_t version);
    // keys: the caller's map, unfiltered; the version filter is applied as it is read.
    void GenObs3(const SignalKeyMap& keys, const GnssEpoch40& epoch, int32_t version);

    // Switches: bit 0 and bits 1 to 7 of GenObs' system argument; bits 16 to 19 of the version code.
    int32_t correctionsOn = 0;
    int32_t glonassOn = 0, galileoOn = 0, sbasOn = 0, bdsOn = 0, gpsOn = 0, qzssOn = 0, irnssOn = 0;
    int32_t rinex2Counters[kRinex2Types] = {};
    int32_t rangeOn = 1, phaseOn = 1, dopplerOn = 1, strengthOn = 0;
    char workText[8] = {}; // the RINEX 3 code of the signal in hand

private:
    void SetTypeSwitches(int32_t code);
    bool KeepKind(int32_t kind) const;
    // Hands the work text out as the output: into the factory's buffer when it fits, else whole into
    // largeOutput_.
    void PlaceOutput();

    std::string work_;
    std::string largeOutput_;
    bool clockSet_ = false;
    GnssTime clock_{};
    // ---- end of observation output ----

public:
    // ---- navigation and meteorological output (GenEphHeader, GenEph, GenMetHeader, GenMet) ----

    // One text per number position of a navigation line, so that a line's four numbers can be
    // formatted before the line is put together.
    char navNumberText[4][64] = {};
    // Meteorological types 1 to 10 (TD PR HR ZW ZD ZT WD WS RI HI) present in the last header.
    int32_t metTypePresent[10] = {};

    int GenEphHeader(int32_t code, int32_t system, const double* alpha, const double* beta,
                     const char* const* comments, const char* runBy, const GnssTime* fileDate,
                     int32_t buildNumber);
    int GenEph(int32_t code, const GnssEph* eph);
    int GenEph2(int32_t code, const GnssEph& eph);
    int GenEph3(int32_t code, const GnssEph& eph);
    // Exponent form in 12 or 19 columns, letter D below code 20, E from 20 on.
    const char* NavReal12(int32_t code, double value, int slot);
    const char* NavReal19(int32_t code, double value, int slot);

    int GenMetHeader(int32_t code, const char* markerName, double x, double y, double z, double h,
                     const char* positionType, int32_t sensorCount, const char* const* models,
                     const char* const* types, const double* accuracies, const char* const* sensorTypes,
                     const struct MetInput* input, int32_t buildNumber);
    int GenMet(int32_t code, const struct MetInput* input);

    // Calendar fields of t from its GPS week and seconds of week, no leap seconds.
    static int WeekSecondsToCalendar(GnssTime* t);

    // Puts a whole navigation or meteorological text at the start of the output buffer when it fits;
    // else writes nothing. 1 when written.
    int EmitText(const std::string& text);

    // ---- end of navigation and meteorological output ----

    // ---- proprietary sentences ("$DUZO,", GenKvlCmd types 1800 to 1806) ----
    int GenKvlCmd(int32_t type, const void* src, const void* src2, const void* fourth);

    // Each appends its sentence(s) to the output buffer; 1 written (GSI also with no satellite), 0 not.
    // PST and BSI append their fields to the head in text and leave the framing to GenKvlCmd.
    int PstSentence(std::string& text, const GnssNav& nav, int32_t leapSeconds);
    int GsiSentence(const GnssNav& nav);
    int BsiSentence(std::string& text, const GnssNav& nav, int32_t leapSeconds);
    int TpiSentence(const uint8_t* bytes, int32_t count);
    int TriSentence(const RtcmTransform& set, const GnssNav& nav, int32_t leapSeconds);
    int VcvSentence(const GnssNav& nav, int32_t leapSeconds);
    int EdpSentence(const GnssNav& nav, int32_t leapSeconds);

    // XOR of the characters after the '$' up to length.
    static uint8_t NmeaChecksum(const char* text, size_t length);
    // Appends "text*CS\r\n" to the output buffer; 0 (nothing appended) when it does not fit.
    int EmitNmeaSentence(const std::string& text);
    static int RadiansToDegMin(double angle, int32_t* degrees, double* minutes, int32_t* negative);
    // ---- end of proprietary sentences ----

    // ---- EF raw frames ("@KBEF") ----
    // Every frame is built whole in frame_ and then placed like any other output (a long observation
    // frame goes whole into largeOutput_).
    int SetScramblePassword(const uint8_t* bytes, int32_t length);
    // Time stamp (PC clock, as GPS time, when week and time are both 0), then the scrambling when a
    // password is set. Returns 0.
    int StampFrame(std::vector<uint8_t>& frame, int32_t week, int32_t timeOfWeekMs);
    // Checksum and sync word over the frame as it stands. Returns 1.
    int SealFrame(std::vector<uint8_t>& frame);
    int GenObsFrame(const GnssEpoch40* epoch);
    void BuildObsBody(const GnssEpoch40& epoch);
    void CollectObsCells(const GnssEpoch40& epoch);
    int FillSystemRecord(int16_t system, const BlockSatelliteMap& sats, const BlockSignalMap& signals,
                         SystemBlockRecord& record);
    void EncodeSystemBlock(int16_t system, int32_t& blockCount);
    int GenEphFrame(const GnssEph* eph);
    void BuildEphBody(const GnssEph& eph);
    int GenEphMark(int32_t code, const EventMark* mark);
    int GenKvlHeader(const RawFileHeaderInfo* info);
    // GenKvlCmd's frame types (everything but the sentences 1800 to 1806).
    int GenKvlFrameCmd(int32_t type, const void* src, const void* src2, const void* fourth);

private:
    // Head cleared, running length 20.
    std::vector<uint8_t>& NewFrame();
    // Layout and version bytes (1004 and 1008 only), stamp, id, length, seal, and into the output.
    void FinishFrame(uint16_t id, bool layoutAndVersion, int32_t week, int32_t timeOfWeekMs);
    void PlaceBytes(const uint8_t* bytes, size_t length);
    void EmitEventText(int32_t code, const EventMark& mark);

    std::vector<uint8_t> frame_;
    ef::Scrambler scrambler_;
    BlockSatelliteMap efSats_[7];
    BlockSignalMap efSignals_[7];
    SystemBlockRecord efBlocks_[7];
    // ---- end of EF raw frames ----
};
