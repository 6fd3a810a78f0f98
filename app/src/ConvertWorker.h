// One conversion run: every selected input file read and written as RINEX into the output folder. The run
// works on its own copy of the options and of the selection, so the dialog stays free to change them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kvlapp {

class CReadGpsData;

// Window messages of the main dialog.
constexpr uint32_t WM_READ_PROGRESS = 3124;
constexpr uint32_t WM_CONVERT_DONE = 3028;
constexpr uint32_t WM_SET_PROGRESS = 3030;

// The program text written into the RINEX headers by a run.
constexpr const char* kRunProgramText = "KAVEL GNSS 4.0";

struct ConvertJob {
    std::string inputFolder;
    std::string outputFolder;
    struct File {
        std::string shown; // the entry's text, the name as the dialog shows it
        std::string name;  // the file's name in the folder
    };
    std::vector<File> files; // the selected entries in list order
    int32_t layout = 0;
    int32_t versionCode = 10;
    int32_t systemsMask = 0;
    int32_t obsTypes = 0;
    int32_t autoDetect = 0;
    int32_t hourSplit = 0, splitHours = 1;
    int32_t resample = 0, intervalSeconds = 1;
    int32_t elevationCheck = 0, elevationMask = 13;
    int32_t antennaReferencePoint = 0;
    uint32_t bandMask = 0xFFFF;
    std::string agency;
    std::string writingText;          // progress text while a file is written
    std::vector<std::string> reasons; // why files fail, in the chosen language (see ResultText)
    std::string leftOutText;          // what a file's conversion left out (see CReadGpsData::StationsLeftOut)
    std::string mergedText;           // stretches merged with the times they repeat (PartsMerged)
    std::string weekNotUsedText;      // a week beside a file that dates none of its data (WeekNotUsed)
    std::string weekLineNotUsedText;  // a Week line beside Mode=1, likewise
    std::vector<std::string> weekAfter; // a week refused as after this week (see FailureText)
    int32_t writeMode = 0;            // write-mode list index: overwrite all, never overwrite, ask
};

// Where a run reports; the dialog forwards each call to its own thread.
class ConvertSink {
public:
    virtual ~ConvertSink() = default;
    virtual void SetRange(int lower, int upper) = 0;
    virtual void SetStep(int step) = 0;
    virtual void SetText(const std::string& text) = 0;
    virtual void SetPos(int position) = 0;
    virtual void StepIt() = 0;
    // The file whose conversion starts (the entry's text), before anything of it is read.
    virtual void Converting(const std::string& shown) = 0;
    // How the conversion of a file ended, with what the line under the file list says beside its name:
    // converted (the RINEX files written), skipped by the write mode (the RINEX files kept) or failed (what
    // the command line says about that failure).
    enum class Outcome { kConverted, kSkipped, kFailed };
    virtual void FileDone(const std::string& shown, Outcome outcome, const std::string& detail) = 0;
    // The run has ended.
    virtual void Done() = 0;
};

// The RINEX version code of a version-list index.
int32_t VersionCodeOf(int versionIndex);
// The layout sent for a layout-list index.
int32_t LayoutOf(int layoutIndex);
// The library's write mode of a write-mode list index; an index outside the list overwrites, as before.
int32_t WriteModeOf(int writeModeIndex);

// Runs on the worker thread.
void ConvertProc(CReadGpsData& reader, const ConvertJob& job, ConvertSink& sink);

// The progress callback registered with the library: forwards each report to the main window.
int32_t ProgressCallBack(void* a, void* b, uint32_t code, int32_t value);

} // namespace kvlapp
