// The exported operations of the reading library X64PH15ReadRawData40RSH. Every operation but GetDLLVer
// and NewFunPointer takes the instance handle that NewFunPointer handed out; a zero or unknown handle gets
// kResultNoInstance. GetDLLVer, GetDLLVerS and SetPassword share their names with exports of the decoding
// core: a file that includes this header must not include the core's.
#pragma once

#include "readraw/ReadRawRecords.h"

#define READRAW_EXPORT extern "C" __attribute__((visibility("default")))

// Instance life and versions. NewFunPointer: 1 and the handle; 0 for a caller code it refuses;
// readraw::kResultOutOfMemory when the memory for an instance could not be had. GetDLLVer(0): build date
// yyyymmdd; any other query: readraw::kDataLayout.
READRAW_EXPORT int32_t NewFunPointer(void** handle, int32_t callerCode, const char* programName);
READRAW_EXPORT int32_t FreeFunPointer(void* handle);
READRAW_EXPORT int32_t GetDLLVer(int32_t query);

// Options (readraw::WorkInfo codes) and progress.
READRAW_EXPORT int32_t SetWorkInfo(void* handle, int32_t code, int32_t a, int32_t b);
READRAW_EXPORT int32_t SetCallBack(void* handle, ProgressFn callback, void* user);

// 1 when the file is a raw recording of a known format or a RINEX observation file; the records stay
// valid until the next GetDataVer on this instance.
READRAW_EXPORT int32_t GetDataVer(void* handle, const char* path, DataFormatInfo** format,
                                  RtcmWeekInfo** week, int32_t autoDetect);
// mode 0 reads the whole file, 1 only what its header record needs.
READRAW_EXPORT int32_t ReadData(void* handle, const char* path, int32_t mode, ReadResultBlock* block);
READRAW_EXPORT int32_t ClearData(void* handle, int32_t unused);

// Output: systems mask bit 0 time alignment, bits 1..7 GLONASS, Galileo, SBAS, BDS, GPS, QZSS, IRNSS;
// version 10, 11 (2.10), 12 (2.11), 13 (2.12), 20 (3.02), 21 (3.03), 22 (3.04); observation-type bits 0..3
// pseudorange, carrier phase, Doppler, signal strength (0: all four); layout 0..7 for RINEX 3.
READRAW_EXPORT int32_t SetPrintRinexMode(void* handle, const char* folder, int32_t systems, int32_t version,
                                         int32_t obsTypes, int32_t layout);
READRAW_EXPORT int32_t PrintRinex(void* handle, const char* folder, int32_t unused, int32_t systems,
                                  int32_t version, int32_t obsTypes, int32_t layout, const char* program,
                                  const char* agency);

// The password of scrambled EF frames for the files read from now on; null or "" for none. A file whose
// scrambled frames cannot be restored is not read: ReadData answers readraw::kResultNeedsPassword or
// readraw::kResultWrongPassword (the progress callback has reported -1 or -2).
READRAW_EXPORT int32_t SetPassword(void* handle, const char* password);

// What made the last ReadData, PrintRinex, WriteHeadInfo or WriteHeadInfoRTCM of this instance fail, beyond
// its result code (the files concerned and the system's reasons), zero-terminated into text of size bytes;
// the length of the whole message, which may exceed size - 1 (asked again with room for it), 0 when there is
// nothing to add.
READRAW_EXPORT int32_t GetLastMessage(void* handle, char* text, int32_t size);
// After a ReadData that read a file of RTCM 3 observations of several stations: one observation file holds
// one station, the one whose observations gave most epochs (the first on a tie), and the others' were left
// out. Writes the station read into kept, and the stations left out with the epochs each gave into
// stations and epochs (at most size of them, in the order they first come); the number left out, 0 when
// none was.
READRAW_EXPORT int32_t GetStationsLeftOut(void* handle, int32_t* kept, int32_t* stations, int32_t* epochs,
                                          int32_t size);
// After a ReadData: how many stretches of RTCM 3 data went back in time by less than an appended recording is
// told by (300 s) without a date of their own that tells them from the times before (a recording of another
// week appended at the time of week the one before ended), so that their epochs were merged with those of the
// same times; 0 when none were.
READRAW_EXPORT int32_t GetPartsMerged(void* handle);
// After a ReadData whose file's sidecar gives a week ([RtcmWeek]) that none of its data take (they carry
// their own dates): the name of the file's format, zero-terminated into text of size bytes; the length of
// the whole name, 0 when the week was taken or none was given.
READRAW_EXPORT int32_t GetWeekNotUsed(void* handle, char* text, int32_t size);
// After a ReadData whose file's sidecar gives a Week line beside Mode=1 (the data's own week dates them)
// other than the week of its record: that line's value, zero-terminated into text of size bytes; the length
// of the whole value, 0 when there is none (or the whole week is not used: GetWeekNotUsed).
READRAW_EXPORT int32_t GetWeekLineNotUsed(void* handle, char* text, int32_t size);
// The GPS week an RTCM 3 file's own data give (their 1013, else their GPS ephemerides), the week that dates
// them with Mode=1; 0 when they give none (a conversion then takes today's).
READRAW_EXPORT int32_t GetDataWeek(void* handle, const char* path);
// The names of the RINEX files the last PrintRinex of this instance put in place, without folder and
// ", " between them (empty after a print that failed), zero-terminated into text of size bytes; the length
// of the whole list, which may exceed size - 1.
READRAW_EXPORT int32_t GetRinexPathName(void* handle, char* text, int32_t size);

// Antenna height (mark to ARP) from a measured height and the antenna's method and parameters.
READRAW_EXPORT double GetAntHight(void* handle, double measured, const AntennaRecord* antenna);
// Header changes and RTCM week records go to a sidecar file beside the raw file (path + ".kvlhdr");
// the raw file itself is never written.
// One that is not written says why in GetLastMessage (the sidecar there that cannot be read or holds a
// value the dialogs refuse, or why it could not be written).
READRAW_EXPORT int32_t WriteHeadInfo(void* handle, const char* path, const RawFileHeaderRecord* record);
READRAW_EXPORT int32_t WriteHeadInfoRTCM(void* handle, const char* path, const RtcmWeekInfo* week);
// Why the sidecar beside the raw file at path cannot be taken (it cannot be read whole, or holds a value the
// dialogs refuse), zero-terminated into text of size bytes; the length of the whole text, which may exceed
// size - 1, and 0 when the sidecar can be taken or there is none.
READRAW_EXPORT int32_t GetSidecarRefusal(void* handle, const char* path, char* text, int32_t size);

// Bound by the program and never called: each returns readraw::kResultNotSupported and touches nothing.
READRAW_EXPORT int32_t GetDLLVerS(void* handle, char* text);
READRAW_EXPORT int32_t SetCallBackEpho(void* handle, void* callback, void* user);
READRAW_EXPORT int32_t SetCallBackData(void* handle, void* callback, void* user);
READRAW_EXPORT int32_t GetDataPtr(void* handle, int32_t which, void** out);
READRAW_EXPORT int32_t PrintKvl(void* handle, const char* folder);
READRAW_EXPORT int32_t SerializeSP3(void* handle, const char* path);
READRAW_EXPORT int32_t SerializeCLK(void* handle, const char* path);
READRAW_EXPORT int32_t SerializeGnssData(void* handle, const char* path, int32_t mode);
READRAW_EXPORT int32_t SerializeGnssFileData(void* handle, const char* path, int32_t mode);
READRAW_EXPORT int32_t AddGnssEph(void* handle, const void* eph);
READRAW_EXPORT int32_t GetDadAntMode(void* handle, const char* antenna);
