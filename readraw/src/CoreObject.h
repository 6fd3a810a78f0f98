// One decoding-core object and the core's RINEX writers, reached through the core's exports.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "core/GnssEpoch40.h"
#include "framework/DeGnssComm.h"
#include "framework/DecodeRecords.h"

namespace readraw {

// Owns one core object for one byte stream; the core finds its plug-ins in its own folder.
class CoreObject {
public:
    CoreObject();
    ~CoreObject();
    CoreObject(const CoreObject&) = delete;
    CoreObject& operator=(const CoreObject&) = delete;

    bool Valid() const { return object != nullptr; }
    // True once memory could not be had for the object or its plug-ins; what it decoded or wrote since is
    // not whole. Noted as a failure of what needed it (at the latest when the object goes).
    bool NoMemory(const char* what) const noexcept;
    // The text the last output call wrote into the core's output buffer.
    std::string Output() const;
    // The same, added to the end of text.
    void AppendOutput(std::string& text) const;
    // Hands the password of scrambled frames to the core's decoders; false when the core has no such
    // operation.
    bool SetPassword(const std::string& password) const;

    void* object = nullptr;
    DecodeStatus* status = nullptr;
    DecodeOptions* options = nullptr;
    char* outputBuffer = nullptr;
    int32_t* outputCount = nullptr;
    // The bytes of the NMEA plug-in's sentence record this object may read (GetNmeaResultSize).
    size_t nmeaRecordSize = 0;
};

using SignalKeyMap = std::map<int32_t, std::set<int32_t>>;

// The RINEX writers the output goes through: the core's exports, or stand-ins.
struct RinexWriters {
    using GenObsHeaderFn = int (*)(void* object, int32_t code, const SignalKeyMap* keys,
                                   const char* markerName, const char* markerNumber, const char* runBy,
                                   const char* receiverNumber, const char* receiverType,
                                   const char* receiverVersion, const char* antennaNumber,
                                   const char* antennaType, double x, double y, double z, double h, double e,
                                   double n, double interval, GnssTime first, GnssTime last,
                                   const char* const* comments, int32_t timeSystem, const GnssTime* fileDate,
                                   int32_t arp);
    using GenObsFn = int (*)(void* object, int32_t code, const SignalKeyMap* keys, const GnssEpoch40* epoch,
                             int32_t systems);
    using GenEphHeaderFn = int (*)(void* object, int32_t code, int32_t system, const double* alpha,
                                   const double* beta, const char* const* comments, const char* runBy,
                                   const GnssTime* fileDate);
    using GenEphFn = int (*)(void* object, int32_t code, const GnssEph* eph);

    GenObsHeaderFn GenObsHeader = nullptr;
    GenObsFn GenObs = nullptr;
    GenEphHeaderFn GenEphHeader = nullptr;
    GenEphFn GenEph = nullptr;

    bool Complete() const { return GenObsHeader && GenObs && GenEphHeader && GenEph; }
    // The writers of the core library this library is linked with.
    static const RinexWriters& OfCore();
};

} // namespace readraw
