// Exported interface of the decoding core for host programs. Every export but the two factories takes
// the object a factory handed out. One object decodes one byte stream. FreeDataPointer waits for a call
// that is still running on the object to return; no call may start on the object once FreeDataPointer
// has been called (the lock it would wait on is gone with the object).
#pragma once

#include <cstdint>

#include "core/GnssEpoch40.h"
#include "framework/DecodeRecords.h"
#include "framework/GnssTime.h"
#include "framework/SVm_SV.h"

#define KVL_EXPORT extern "C" __attribute__((visibility("default")))

// Input of GetZarovadARODPointer.
struct DecoderOpenRequest {
    int32_t interfaceVersion; // 181112
    const char* basePath;     // folder for data files and plug-ins; null: the core's own folder
};

// Output of GetZarovadARODPointer.
struct GnssPointerBlock {
    void* object;
    void* status;
    void* options;
    void* outputBuffer;
    void* outputCount;
    void* unused[15];
};
static_assert(sizeof(GnssPointerBlock) == 20 * sizeof(void*));

// Object life.
KVL_EXPORT int GetGpsDataPointer(void** object, const char* basePath, DecodeStatus** status,
                                 DecodeOptions** options, char** outputBuffer, int32_t** outputCount);
KVL_EXPORT int GetZarovadARODPointer(const DecoderOpenRequest* request, GnssPointerBlock* block);
KVL_EXPORT int FreeDataPointer(void* object);
// Why the last factory call of this thread made no object, into text (size bytes, always terminated); the
// length of the whole text, 0 when the memory could not be had or the object was made.
KVL_EXPORT int GetSetupFailure(char* text, int size);

// Versions and descriptions.
KVL_EXPORT int GetDLLVer(void* object, int flag);
KVL_EXPORT int GetDLLVerS(void* object, char* text);
KVL_EXPORT int GetDLLDescription(void* object, char* text, int index);

// Input, switches and decoding.
KVL_EXPORT int AppendData(void* object, const uint8_t* data, int32_t length);
// The input has ended (until more is appended): a frame cut off at its end no longer hides the frames
// behind its sync. 1, or 0 without an object.
KVL_EXPORT int EndOfData(void* object);
KVL_EXPORT int DeGnssData(void* object, uint8_t* rawBuffer, int32_t* rawCapacity, DecodeResultBlock* block);
// 1 once memory could not be had for the object or one of its plug-ins (bytes appended, a buffer of its
// frame engine, a record, an output text): what it decoded or wrote since is not the whole of it. An
// export that met it gives 0 (GenMet 1, as without an object). 0 otherwise, or without an object.
KVL_EXPORT int MemoryFailed(void* object);
// The longest run of frames of the format found that passed their checks one after the other, with no
// failed check between, since it was found (RTCM 2: its messages): a run of them tells a format from a chance
// match. Frames one call decodes without handing them out count as those it hands out do.
KVL_EXPORT int FramesInARow(void* object);
KVL_EXPORT int DeGpsData(void* object, uint8_t* rawBuffer, int32_t* rawCapacity, DecodeResultBlock* block);
KVL_EXPORT int SetDecoderNema0183(void* object, int enable, int enforceChecksum);
KVL_EXPORT int SetDecoderBin(void* object, int enable);
KVL_EXPORT int SetDecoderKvlMark(void* object, int enable);
// The bytes of the NMEA plug-in's record (block slot 6) the host may read: sizeof(NmeaResultFull) when the
// plug-in declares that whole record, sizeof(NmeaResult) (the flags word) when it does not, 0 without an
// NMEA plug-in or an object.
KVL_EXPORT int GetNmeaResultSize(void* object);
KVL_EXPORT int ReadErrorBuf(void* object, char* text, int32_t* length, int keep);
KVL_EXPORT int SetPassword(void* object, const uint8_t* key, int keyLength);

// Epoch containers: copy an epoch into the object's first container; assemble an RTCM 3 epoch from the
// message record of a decoding call (week, or -1 to clear, -2 for the signal bookkeeping).
KVL_EXPORT int CopyTOGnssEpoch40(void* object, const ObsEpoch* epoch, GnssEpoch40** container);
KVL_EXPORT int CopyRtcmv3TOGnssData(void* object, int32_t week, DecodeResultBlock* block);

// Settings, time and satellite numbers. RINEX settings the observation header reads: 20001 to 20004 the
// GLONASS code-phase biases of C1C, C1P, C2C and C2P; 20101 to 20124 the frequency number (-7 to +6) of
// GLONASS slot 1 to 24, listed in "GLONASS SLOT / FRQ #" of RINEX 3.02 on (remove 1 takes a key away).
KVL_EXPORT int SetRinexSet(void* object, int key, double value, int remove);
KVL_EXPORT int GetLeapSec(void* object, const int32_t* week, const double* secondsOfWeek, int kind,
                          int32_t* result);
KVL_EXPORT int WSymds(void* object, GnssTime* time);
KVL_EXPORT int ymdsWS(void* object, GnssTime* time);
KVL_EXPORT int SVConvertTOm_SV(void* object, int32_t number, m_SV* sv);
KVL_EXPORT int m_SVConvertTOSV(void* object, const m_SV* sv, int32_t* number);

// ---- observation output ----
// Output text. After every output call the host takes the first *outputCount bytes at GetOutputPointer:
// that is the buffer the factory handed out whenever the count is at most dehub::kOutputBufferSize
// (16,384), which every output stays within except an observation header or epoch that is longer. Such
// a text is written whole into a larger buffer of the object instead, and the count gives its full
// length; it stays valid until the next output call on the object or FreeDataPointer. The factory's
// pointer stays valid for the object's life, so a host may keep using it and call GetOutputPointer only
// when the count exceeds 16,384.
KVL_EXPORT const char* GetOutputPointer(void* object);

// Observation header (versions by the code's low byte: 10, 11 RINEX 2.10, 12 2.11, 13 2.12, 20 3.02,
// 21 3.03, 22 3.04; bits 16 to 19 select C, L, D, S, none of them C, L and D). The signal-key map is the
// one of the data to come (ObsEpoch::signalKeys); comments end with a null pointer; timeSystem 1 GPS,
// 2 GLO, 3 GAL, 4 BDT, 12 QZS; fileDate (week not 0) gives the PGM line's date, else the clock does.
KVL_EXPORT int GenObsHeader(void* object, int32_t code,
                            const std::map<int32_t, std::set<int32_t>>* signalKeys, const char* markerName,
                            const char* markerNumber, const char* runBy, const char* receiverNumber,
                            const char* receiverType, const char* receiverVersion, const char* antennaNumber,
                            const char* antennaType, double x, double y, double z, double deltaH,
                            double deltaE, double deltaN, double interval, GnssTime firstObs,
                            GnssTime lastObs, const char* const* comments, int32_t timeSystem,
                            const GnssTime* fileDate, int32_t arpFlag);
// One epoch's records, with the header's code and map. systems: bit 0 adds the correction kinds (and
// leaves the clock out), bits 1 to 7 turn on GLONASS, Galileo, SBAS, BDS, GPS, QZSS, IRNSS. Every epoch
// comes out whole, however many satellites it has.
KVL_EXPORT int GenObs(void* object, int32_t code, const std::map<int32_t, std::set<int32_t>>* signalKeys,
                      const GnssEpoch40* epoch, int32_t systems);
// The clock of the header's "PGM / RUN BY / DATE" line when no file date is given: utc replaces the
// system clock (UTC) from now on; null returns to the system clock. For reproducible files and tests.
KVL_EXPORT int SetOutputClock(void* object, const GnssTime* utc);
// ---- end of observation output ----

// ---- navigation and meteorological output ----
// RINEX navigation and meteorological text, one call at a time, into the output buffer (its length in
// the output count). Version codes: 10 and 11 write 2.10, 12 2.11, 13 2.12, 20 3.02, 21 3.03, 22 3.04.

// Navigation header. system: 1 GPS, 2 GLONASS, 3 Galileo, 4 BDS, any other mixed. alpha, beta: four
// Klobuchar coefficients each, or null. comments: null-terminated list of texts, or null. fileDate:
// null or week 0 for the current UTC time. 1 when written, 0 for an unknown code or a header that
// does not fit the output buffer (nothing written).
KVL_EXPORT int GenEphHeader(void* object, int32_t code, int32_t system, const double* alpha,
                            const double* beta, const char* const* comments, const char* runBy,
                            const GnssTime* fileDate);
// One ephemeris record; codes 10 to 13 write RINEX 2, code 1008 an EF ephemeris frame (returns 1),
// others RINEX 3. Returns the satellite's system code (0 for no system); a BDS record
// marked to be left out writes nothing and returns 0 in RINEX 2, 4 in RINEX 3.
KVL_EXPORT int GenEph(void* object, int32_t code, const GnssEph* eph);

#include <map>

// A meteorological epoch: GPS week and seconds, and values by type 1 to 10 (TD PR HR ZW ZD ZT WD WS RI HI).
struct MetInput {
    int32_t week;
    double seconds;
    std::map<int16_t, float> values;
};

// Meteorological header; its types (those present in input->values) are also the types of the records
// that follow. models, types, accuracies and sensorTypes hold sensorCount entries each. 1 when written,
// 0 for an unknown code (code modulo 256) or a header that does not fit the output buffer.
KVL_EXPORT int GenMetHeader(void* object, int32_t code, const char* markerName, int32_t unused, double x,
                            double y, double z, double h, const char* positionType, int32_t sensorCount,
                            const char* const* models, const char* const* types, const double* accuracies,
                            const char* const* sensorTypes, const MetInput* input);
// One meteorological record with the types of the last header; a type missing from input is written as
// 0.0. Codes from 20 on print the four-digit year. Returns 1.
KVL_EXPORT int GenMet(void* object, int32_t code, const MetInput* input);
// ---- end of navigation and meteorological output ----

// ---- coordinates ----
#include "core/Transform.h"

// Geodetic latitude, longitude (rad) and height (m) to Earth-centred X, Y, Z (m) and back: on WGS-84,
// or on the ellipsoid of semi-axes a and b. 1 when converted; XYZtoBLH returns 0 (and zeros) only for
// the centre of the Earth. Points on X = 0 and at the poles convert like any other.
KVL_EXPORT int BLHTOXYZ(void* object, const double* lat, const double* lon, const double* h, double* x,
                        double* y, double* z);
KVL_EXPORT int BLHtoXYZ(void* object, const double* lat, const double* lon, const double* h, double a,
                        double b, double* x, double* y, double* z);
KVL_EXPORT int XYZTOBLH(void* object, const double* x, const double* y, const double* z, double* lat,
                        double* lon, double* h);
KVL_EXPORT int XYZtoBLH(void* object, const double* x, const double* y, const double* z, double a,
                        double b, double* lat, double* lon, double* h);

// Applies an RTCM 3 transformation set (1021/1022 with the 1023, 1024 and 1025 it flags) to one
// coordinate: latitude, longitude (rad) and height when |c1| <= pi/2 and |c2| <= pi, else X, Y, Z.
// *result points at the object's record of every stage (valid until the next transformation on the
// object). Status: 0 done; 1 set not applicable (computation indicator 2, or 1026/1027 in the set);
// 2 no target ellipsoid; 3, 4, 5 system number of the 1023, 1024 or 1025 differs; 8 outside the validity
// area; 9 outside the 1023 grid; 10 outside the 1024 grid; 16 unknown computation indicator; 17 1025
// projection type 4 or 7; 18 any other unknown type; 19 the Lambert cone refused its parameters or the
// point; -1 no memory for the exact rotation.
KVL_EXPORT int Transform(void* object, const RtcmTransform* set, double c1, double c2, double c3,
                         TransformResult** result);
// The own chain: WGS-84 (same input rule) -> Helmert about a rotation point -> Gauss-Krueger on the
// local ellipsoid; easting, northing and local height in result entries 19 to 21. 0 done, 30 when invF is 0.
KVL_EXPORT int TransformKavel(void* object, const HelmertGaussKruegerParams* params, double c1, double c2,
                              double c3, TransformResult** result);
// ---- end of coordinates ----

// ---- proprietary sentences ----
// Writes what type asks for into the output buffer (its length in the output count, set to 0 first).
// Types 1800 to 1806: the "$DUZO," sentences PST, GSI, BSI, TPI, TRI, VCV and EDP. src is the GnssNav
// (1800-1802, 1805, 1806), the bytes (1803) or the RtcmTransform (1804); src2 points to the int32 byte
// count (1803) or is the GnssNav (1804); fourth points to the int32 leap seconds (null: 0). Returns 1 when
// written (GSI always 1), 0 when the data do not allow the sentence. The EF frame types are below.
KVL_EXPORT int GenKvlCmd(void* object, int32_t type, const void* src, const void* src2, const void* fourth);
// ---- end of proprietary sentences ----

// ---- EF raw frames ----
// Frames "@KBEF" into the output buffer (their length in the output count). GenObs with the code 1008
// writes the observation frame of an epoch (message 1004), GenEph with 1008 the ephemeris frame (1008).
// An observation frame longer than 16,384 bytes is handed out whole like a long RINEX epoch
// (GetOutputPointer).

// The event of GenEphMark and of the GenKvlCmd types 1909 and 1999.
struct EventMark {
    GnssTime time;
    int32_t eventFlag; // 2 start of kinematic data, 3 new site occupation
    double x, y, z;    // approximate marker position (m, ECEF); all 0 when not known
    char markerName[64];
    double antennaHeight;
    int32_t number;
};

// The record of GenKvlHeader, in the order of its fields.
struct RawFileHeaderInfo {
    int32_t integer1, integer2;
    double unused1;
    double value1;
    uint8_t byte1, byte2;
    int32_t unused2;
    int32_t integers3to8[6];
    uint8_t byte3;
    char text1[21], text2[21], text3[21];
    char text4[61];
    char text5[21], text6[21];
    double value2, value3;
    uint8_t byte4;
    double values4to11[8];
    double values12to14[3];
    double table1[21];
    double table2[21];
    double value15, value16;
};

// GenKvlCmd records (src) of the frame types.
struct CmdRecord1900 { // 1900, 1990
    double values[5];
    int32_t integer;
    uint8_t byte;
};
struct CmdTexts1901 { // 1901, 1991 (also src2 and fourth)
    char texts[5][32];
};
struct CmdValueMap1902 { // 1902, 1992
    int32_t week; // 0: none, the frame takes the PC clock
    double secondsOfWeek;
    std::map<int32_t, float> values;
};
struct CmdRecord1907 { // 1907, 1997
    char text[64];
    int32_t integer1, integer2;
    uint8_t byte1, byte2;
    int32_t integer3, integer4, integer5, integer6;
};

// The event as RINEX text (codes 10 to 13 and above 19; flags 2 and 3) or, with code 1008, as an EF
// frame with id 1999. Returns 1.
KVL_EXPORT int GenEphMark(void* object, int32_t code, const EventMark* mark);
// The 639-byte header that opens a raw data file. Returns 1.
KVL_EXPORT int GenKvlHeader(void* object, const RawFileHeaderInfo* info);
// GenKvlCmd's further types: 0 sets the scramble password (src the bytes, src2 points to the u16
// length; 0 switches scrambling off; at most 255 bytes are used); 1001-1003 write nothing; 1004 an
// observation frame of the GnssEpoch40 src; 1008 an ephemeris frame of the GnssEph src; 1900-1909 and
// 1990-1999 the command and message frames of the records above (1908/1998: src the bytes, src2 null or
// the u16 length, fourth null or the int32 time of week in ms; 1909/1999: src an EventMark); any other
// type a 20-byte frame with that id. While a password is set every frame is scrambled. Returns 1, or 0
// for a record pointer that is missing.
// ---- end of EF raw frames ----

// ---- encrypted frames and ciphers ----
#include "core/CryptionRecords.h"

// One "@KCEF" frame into the output buffer (its length in the output count): type 1001 a CryptionMessage
// enciphered under the master key (null: nothing written), 1004 a CryptionKeyMessage or null (public key 1),
// any other type a 20-byte header. Returns 0; 1 with nothing written when the frame would exceed 8,192 bytes.
KVL_EXPORT int GenCrypTionCmd(void* object, int32_t type, void* record, const void* unused1, const void* unused2);
// Seals bytes 32-35 of the record with the CRC-32 of bytes 0-31. Returns 0.
KVL_EXPORT int GenMKCRC(void* object, MasterKeyRecord* record);
// SM4 master key (16 bytes; zero until set). Encrypt/Decrypt copy length bytes and encipher the whole
// 16-byte blocks in place of the copy; input and output may be the same. Return 0.
KVL_EXPORT int SM4_SetMK(void* object, const uint8_t* key);
KVL_EXPORT int SM4_Encrypt(void* object, const uint8_t* input, int32_t length, uint8_t* output);
KVL_EXPORT int SM4_Decrypt(void* object, const uint8_t* input, int32_t length, uint8_t* output);
// SM2 keys, every number 32 bytes least significant first. ResetPairkey writes x, y, d (96 bytes) and
// stores them in slot 1 or 2 (slot 0 clears all four slots); returns 0, 1 when no random bytes could be had.
// SetPublickey (x, y) and SetPrivatekey (d) store into slot 1 or 2; they return 1 and store nothing for a
// point off the curve or a private key outside 1 to n - 1.
KVL_EXPORT int SM2_ResetPairkey(void* object, uint8_t* keyPair, int32_t slot);
KVL_EXPORT int SM2_SetPublickey(void* object, const uint8_t* key, int32_t slot);
KVL_EXPORT int SM2_SetPrivatekey(void* object, const uint8_t* key, int32_t slot);
// Modes: 0 encrypt for public key 2, 1 sign with private key 1 and encrypt, 2 sign only. The ciphertext is
// n (u32), A, B, the masked message and a 16-byte check value: n + 84 bytes. Encipher: 0 success, 1 empty
// message, 2 capacity below n + 86, 3 to 11 key or curve failures, 12 unknown mode, 13 no random bytes.
// Decipher: 0 success, 1 capacity below n (the output length tells n), 2 and 3 curve checks, 4 signature,
// 5 check value, 6 master-key record CRC (mode 1, n = 36), 7 ciphertext shorter than n + 84, 8 unknown
// mode; on every error but 1 the output length is 0 and no unverified byte is left in the output.
KVL_EXPORT int SM2_Encipher_Data(void* object, int32_t mode, const uint8_t* message, uint32_t length,
                                 uint8_t* output, uint32_t capacity, uint32_t* outputLength);
KVL_EXPORT int SM2_Decipher_Data(void* object, int32_t mode, const uint8_t* cipher, uint32_t length,
                                 uint8_t* output, uint32_t capacity, uint32_t* outputLength);
// ---- end of encrypted frames and ciphers ----

namespace dehub {
constexpr int kInterfaceVersion = 181112;
constexpr int kOutputBufferSize = 16384;
constexpr const char* kVersionStamp = "03.03.181119.";
} // namespace dehub
