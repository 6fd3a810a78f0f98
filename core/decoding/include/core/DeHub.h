// Exported interface of the decoding core for host programs. Every export but the two factories takes
// the object a factory handed out. One object decodes one byte stream. FreeDataPointer waits for a call
// that is still running on the object to return; no call may start on the object once FreeDataPointer
// has been called (the lock it would wait on is gone with the object).
#pragma once

#include <cstdint>

#include "core/DecodeRecords.h"
#include "core/GnssEpoch40.h"
#include "framework/GnssTime.h"
#include "framework/SVm_SV.h"

#define KVL_EXPORT extern "C" __attribute__((visibility("default")))

// Object life.
KVL_EXPORT int GetGpsDataPointer(void** object, const char* basePath, DecodeStatus** status,
                                 DecodeOptions** options, char** outputBuffer, int32_t** outputCount);
KVL_EXPORT int GetZarovadARODPointer(const DecoderOpenRequest* request, GnssPointerBlock* block);
KVL_EXPORT int FreeDataPointer(void* object);

// Versions and descriptions.
KVL_EXPORT int GetDLLVer(void* object, int flag);
KVL_EXPORT int GetDLLVerS(void* object, char* text);
KVL_EXPORT int GetDLLDescription(void* object, char* text, int index);

// Input, switches and decoding.
KVL_EXPORT int AppendData(void* object, const uint8_t* data, int32_t length);
KVL_EXPORT int DeGnssData(void* object, uint8_t* rawBuffer, int32_t* rawCapacity, DecodeResultBlock* block);
KVL_EXPORT int DeGpsData(void* object, uint8_t* rawBuffer, int32_t* rawCapacity, DecodeResultBlock* block);
KVL_EXPORT int SetDecoderNema0183(void* object, int enable, int enforceChecksum);
KVL_EXPORT int SetDecoderBin(void* object, int enable);
KVL_EXPORT int SetDecoderKvlMark(void* object, int enable);
KVL_EXPORT int ReadErrorBuf(void* object, char* text, int32_t* length, int keep);
KVL_EXPORT int SetPassword(void* object, const uint8_t* key, int keyLength);

// Epoch containers: copy an epoch into the object's first container; assemble an RTCM 3 epoch from the
// message record of a decoding call (week, or -1 to clear, -2 for the signal bookkeeping).
KVL_EXPORT int CopyTOGnssEpoch40(void* object, const ObsEpoch* epoch, GnssEpoch40** container);
KVL_EXPORT int CopyRtcmv3TOGnssData(void* object, int32_t week, DecodeResultBlock* block);

// Settings, time and satellite numbers.
KVL_EXPORT int SetRinexSet(void* object, int key, double value, int remove);
KVL_EXPORT int GetLeapSec(void* object, const int32_t* week, const double* secondsOfWeek, int kind,
                          int32_t* result);
KVL_EXPORT int WSymds(void* object, GnssTime* time);
KVL_EXPORT int ymdsWS(void* object, GnssTime* time);
KVL_EXPORT int SVConvertTOm_SV(void* object, int32_t number, m_SV* sv);
KVL_EXPORT int m_SVConvertTOSV(void* object, const m_SV* sv, int32_t* number);

// ---- observation output ----
// ---- end of observation output ----

// ---- navigation and meteorological output ----
// ---- end of navigation and meteorological output ----

namespace dehub {
constexpr int kInterfaceVersion = 181112;
constexpr int kOutputBufferSize = 16384;
constexpr const char* kVersionStamp = "03.03.181119.";
} // namespace dehub
