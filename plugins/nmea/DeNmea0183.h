// The NMEA 0183 decoder: one complete sentence a call (the core has cut it and checked its checksum),
// split at its commas, recognised by its address field and parsed into the result block, whose flags
// word tells which group the sentence filled.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/DeGnssComm.h"
#include "framework/NmeaRecord.h"

// Attitude of the "PARH", "PPARH" and "PPNFO" sentences.
struct NmeaAttitude {
    double values[4];
    double elevation; // degrees, derived from values 2 and 3
    int32_t status;
    float single; // always 0
    uint8_t reserved[16];
};

class CDeNmea0183 : public CDeGnssComm {
public:
    CDeNmea0183() = default;
    ~CDeNmea0183() override = default;

    // 1 when the sentence was taken, 0 when its parser refused it.
    int DeNema0183(const char* sentence, NmeaResult** result, RtcmMsgRecord* target, int32_t gsvMode);

    const NmeaResultFull& Result() const { return result_; }
    const NmeaAttitude& Attitude() const { return attitude_; }

    // Text-to-number conversions of every parser: the leading characters of a field, 0 when none.
    static int32_t Int(const std::string& s);
    static double Real(const std::string& s);
    static char Letter(const std::string& s);
    // ddmm.mmmm read as a number: degrees plus minutes / 60.
    static double NumericDegrees(const std::string& s);
    // A station text of at most 19 characters; a longer one leaves the empty text.
    static void CopyStation(char* out, size_t size, const std::string& s);

private:
    using Parser = int (CDeNmea0183::*)();
    struct Rule {
        const char* text;
        size_t at, alsoAt; // where the text must start in the address field
        uint32_t flag;
        Parser parse;
    };
    static const Rule kRules[];

    // Field i of the current sentence; the empty text for a field the sentence does not have.
    const std::string& F(size_t i) const;
    size_t Count() const { return fields_.size(); }
    void Flag(uint32_t bit) { result_.flags = static_cast<int32_t>(static_cast<uint32_t>(result_.flags) | bit); }
    void Split(const char* sentence);

    // Standard sentences (DeNmeaStandard.cpp).
    int ParseGga();
    int ParseGsa();
    int ParseGsv();
    int ParseZda();
    int ParseGst();
    int ParseVtg();
    int ParseRmc();
    int ParseGll();
    int KeepFields();
    // hhmmss.ss into hour, minute and second; all 0 when the field is shorter than minLength.
    static void SplitTime(const std::string& s, size_t minLength, int32_t& hour, int32_t& minute, double& second);

    // Proprietary sentences (DeNmeaProprietary.cpp).
    int ParseDuzo();
    int ParseTpi();
    int ParseSatList();
    int ParsePst();
    int ParseBsi();
    int ParseAttitude();
    int ParsePpnfo();
    int FinishAttitude();

    NmeaResultFull result_;
    NmeaAttitude attitude_{};
    std::vector<std::string> fields_;
    int32_t gsvMode_ = 0;
    RtcmMsgRecord* target_ = nullptr;
    // The satellites-in-view sequence shared by GSV and $DUZO,GSI.
    int32_t total_ = 0, current_ = 0, previous_ = 0, taken_ = 0;
};
