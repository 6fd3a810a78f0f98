// The program's binding of the reading library: loaded from the program's own folder, every operation
// bound by name and checked, the library-side instance created and released. No other part of the program
// touches the library directly.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "readraw/ReadRawRecords.h"

namespace kvlapp {

// Shows one message box with the caption "Error" (on the command line: one line on stderr).
using MessageSink = std::function<void(const std::string& text)>;

class CReadGpsData {
public:
    static constexpr const char* kLibraryName = "X64PH15ReadRawData40RSH";
    static constexpr const char* kLibraryExtension = ".so";
    static constexpr int32_t kMinBuildDate = 20160901;
    static constexpr int kOperationCount = 26;

    // Binds the library beside programPath; messages of the binding go to sink.
    CReadGpsData(const std::string& programPath, MessageSink sink);
    virtual ~CReadGpsData();
    CReadGpsData(const CReadGpsData&) = delete;
    CReadGpsData& operator=(const CReadGpsData&) = delete;

    bool Loaded() const { return module_ != nullptr; }
    // Loaded, every operation the program calls is there, and the library gave an instance.
    bool Usable() const { return module_ != nullptr && complete_ && instance_ != nullptr; }
    void* Instance() const { return instance_; }
    const std::string& LibraryPath() const { return libraryPath_; }

    int32_t GetDLLVer(int32_t query);
    int32_t SetWorkInfo(int32_t code, int32_t a, int32_t b);
    int32_t SetCallBack(ProgressFn callback, void* user);
    int32_t GetDataVer(const char* path, DataFormatInfo** format, RtcmWeekInfo** week, int32_t autoDetect);
    // Reads into the binding's own result block and keeps slots 0, 1, 2, 3, 5 and 6.
    int32_t ReadData(const char* path, int32_t mode);
    int32_t ClearData(int32_t value);
    int32_t SetPrintRinexMode(const char* folder, int32_t systems, int32_t version, int32_t obsTypes,
                              int32_t layout);
    int32_t PrintRinex(const char* folder, int32_t value, int32_t systems, int32_t version, int32_t obsTypes,
                       int32_t layout, const char* program, const char* agency);
    double GetAntHight(double measured, const AntennaRecord* antenna);
    int32_t WriteHeadInfo(const char* path, const RawFileHeaderRecord* record);
    // Without the operation in the library: 1, and nothing is called.
    int32_t WriteHeadInfoRTCM(const char* path, const RtcmWeekInfo* week);
    // The password of scrambled files read from now on; null or "" for none.
    int32_t SetPassword(const char* password);
    // What the library adds to the result code of its last failed read, print or header write (files and
    // reasons); empty
    // when it says nothing more or does not offer the operation.
    std::string LastMessage();
    // The names of the RINEX files the last PrintRinex put in place, ", " between them; empty when it put
    // none or the library does not say.
    std::string WrittenFiles();
    // The same names in text, within the size it has (no memory is asked for), its size cut to theirs;
    // false, text empty, when they do not fit.
    bool WrittenFilesWithin(std::string& text);

    // Why the header changes kept beside the raw file at path cannot be taken (the stored file cannot be read
    // or holds a value the dialogs refuse); empty when they can, when there are none, or when the library
    // does not say.
    std::string SidecarRefusal(const std::string& path);

    // After a ReadData of RTCM 3 observations of several stations: what was left out, in the words of
    // `text` (the English text when empty): %1 the epochs left out, %2 the stations left out, %3 the
    // station read. Empty when nothing was left out or the library does not say.
    std::string StationsLeftOut(const std::string& text = {});

    // After a ReadData of RTCM 3 data whose stretches went back in time without a date of their own that tells
    // them apart, merged with the epochs of the same times: so, in the words of `text` (the English text when
    // empty): %1 how many. Empty when none were, or the library does not say.
    std::string PartsMerged(const std::string& text = {});

    // After a ReadData of a file whose sidecar gives a week ([RtcmWeek]) that none of its data take: so, in
    // the words of `text` (the English text when empty): %1 the sidecar's name, %2 the file's format. Else,
    // where the sidecar's Week line beside Mode=1 dates nothing (the data's own week dates them): so, in the
    // words of `lineText`: %1 the sidecar's name, %2 the line's value. Empty when each line was taken, or the
    // library does not say.
    std::string WeekNotUsed(const std::string& path, const std::string& text = {},
                            const std::string& lineText = {});

    // The GPS week an RTCM 3 file's own data give (their 1013 or ephemerides); 0 when they give none or the
    // library does not say.
    int32_t DataWeek(const std::string& path);

    // The header record of the last ReadData (slot 0), valid until the next ReadData or ClearData.
    RawFileHeaderRecord* Header() const { return static_cast<RawFileHeaderRecord*>(results_[0]); }

private:
    void Bind(const std::string& programPath);

    MessageSink sink_;
    std::string libraryPath_;
    bool complete_ = false;

    // Members in the order the program keeps them.
    void* results_[6] = {}; // slots 0, 1, 2, 3, 5, 6 of the last ReadData
    void* module_ = nullptr;
    ReadResultBlock block_{};
    void* instance_ = nullptr;
    void* operations_[kOperationCount] = {};
    void* lastMessage_ = nullptr; // GetLastMessage, which the library may lack
    void* stationsLeftOut_ = nullptr; // GetStationsLeftOut, likewise
    void* partsMerged_ = nullptr;     // GetPartsMerged, likewise
    void* sidecarRefusal_ = nullptr;  // GetSidecarRefusal, likewise
    void* weekNotUsed_ = nullptr;     // GetWeekNotUsed, likewise
    void* weekLineNotUsed_ = nullptr; // GetWeekLineNotUsed, likewise
    void* dataWeek_ = nullptr;        // GetDataWeek, likewise
};

// The environment variable that holds the password of scrambled files for the command-line conversion (an
// argument would show it to every user of the machine).
constexpr const char* kPasswordVariable = "KVLTORINEX_PASSWORD";

// Converts one raw file into RINEX in the file's own folder, as the program does for a command-line
// argument, with the password of kPasswordVariable when it is set. 0 when files were written; otherwise a
// message has gone to sink and the result is non-zero.
// What the conversion left out of a file that converted, and a week beside it that dates none of its data,
// go to note (a line on stderr each), FILE first, its names escaped; the lines are made before the set is put
// in place.
int ConvertCommandLine(CReadGpsData& reader, const std::string& file, const MessageSink& sink,
                       const MessageSink& note = {});

// What the program says about a result code of the reading library: in English, or the part of
// translated that the code selects (code -1 is part 0; its last part, with %1 for the code, stands for
// a code it has no part for).
std::string ResultText(int32_t code, const std::vector<std::string>* translated = nullptr);
// What the program says about a failed read or print, the library's own words after it: the result code's
// text, then note (if any), then what the library adds. Taken before the next read or print. weekAfter, when
// given, says the library's refusal of a week after this week in the chosen language: its part 0 the week
// (%1 the week given, %2 this week), its part 1 the refusal (%1 part 0).
std::string FailureText(CReadGpsData& reader, int32_t code, const std::string& note = "",
                        const std::vector<std::string>* translated = nullptr,
                        const std::vector<std::string>* weekAfter = nullptr);

// The RINEX version code and layout of the command-line conversion: RINEX 3.04, one navigation file
// per system.
constexpr int32_t kCommandLineVersion = 22;
constexpr int32_t kCommandLineLayout = 0;
constexpr int32_t kCommandLineSystems = 0xFFE;

} // namespace kvlapp
