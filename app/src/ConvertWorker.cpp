#include "ConvertWorker.h"

#include <chrono>
#include <new>
#include <thread>

#include "ReadGpsData.h"
#include "platform/Messages.h"

namespace kvlapp {

int32_t VersionCodeOf(int versionIndex)
{
    static constexpr int32_t kCodes[] = {10, 11, 12, 20, 21, 22};
    return versionIndex >= 0 && versionIndex < 6 ? kCodes[versionIndex] : 10;
}

int32_t LayoutOf(int layoutIndex)
{
    return layoutIndex >= 0 && layoutIndex <= 7 ? layoutIndex : 0;
}

int32_t WriteModeOf(int writeModeIndex)
{
    return writeModeIndex == 1   ? readraw::kWriteNever
           : writeModeIndex == 2 ? readraw::kWriteAsk
                                 : readraw::kWriteAll;
}

namespace {
std::string JoinPath(const std::string& folder, const std::string& name)
{
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Room for the names of the files a conversion writes, had before its set is put in place: enough for a day
// split by hours, its hundreds of names.
constexpr size_t kNamesRoom = 16384;

// How far the run has come with a file, for its line when the worker's memory runs out.
struct FileLine {
    bool inPlace = false; // its new set is in place: it converted, whatever memory is refused after
    bool given = false;   // the line is in the notes
    std::string detail;   // with inPlace: what the line says beside the file's name
};

// One file of a run: its line in the notes and its step of the progress bar.
void ConvertFile(CReadGpsData& reader, const ConvertJob& job, const ConvertJob::File& file, const char* out,
                 ConvertSink& sink, FileLine& line)
{
    const std::string path = JoinPath(job.inputFolder, file.name);
    sink.Converting(file.shown);
    sink.SetText(file.shown);
    sink.SetPos(0);
    reader.ClearData(0);
    reader.SetPrintRinexMode(out, job.systemsMask, job.versionCode, job.obsTypes, job.layout);
    const int32_t read = reader.ReadData(path.c_str(), 0);
    if (read != readraw::kResultOk) {
        sink.FileDone(file.shown, ConvertSink::Outcome::kFailed, FailureText(reader, read, "", &job.reasons, &job.weekAfter));
        line.given = true;
        sink.StepIt();
        return;
    }
    sink.SetText(job.writingText);
    sink.SetPos(0);
    // The line of a converted file is had before its set is put in place, with room for the names written:
    // after that no memory is asked for it. Names that do not fit are asked for; without them the line
    // still says the file converted, and what was left out.
    std::string leftOut = reader.StationsLeftOut(job.leftOutText);
    if (const std::string merged = reader.PartsMerged(job.mergedText); !merged.empty())
        leftOut.append(leftOut.empty() ? "" : "; ").append(merged);
    if (const std::string week = reader.WeekNotUsed(path, job.weekNotUsedText, job.weekLineNotUsedText);
        !week.empty())
        leftOut.append(leftOut.empty() ? "" : "; ").append(week);
    std::string names(kNamesRoom, '\0'), said;
    said.reserve(kNamesRoom + 2 + leftOut.size());
    line.detail = leftOut;
    const int32_t printed = reader.PrintRinex(out, 0, job.systemsMask, job.versionCode, job.obsTypes,
                                              job.layout, kRunProgramText, job.agency.c_str());
    if (printed == readraw::kResultOutputsExist)
        sink.FileDone(file.shown, ConvertSink::Outcome::kSkipped, reader.LastMessage());
    else if (printed < 1)
        sink.FileDone(file.shown, ConvertSink::Outcome::kFailed,
                      FailureText(reader, printed, "", &job.reasons, &job.weekAfter));
    else {
        line.inPlace = true;
        if (!reader.WrittenFilesWithin(names))
            names = reader.WrittenFiles();
        said.append(names).append(leftOut.empty() || names.empty() ? "" : "; ").append(leftOut);
        line.detail.swap(said);
        sink.FileDone(file.shown, ConvertSink::Outcome::kConverted, line.detail);
    }
    line.given = true;
    sink.StepIt();
}
} // namespace

void ConvertProc(CReadGpsData& reader, const ConvertJob& job, ConvertSink& sink)
{
    reader.SetWorkInfo(1, job.autoDetect, 0);
    reader.SetWorkInfo(2, job.hourSplit, job.splitHours);
    reader.SetWorkInfo(3, job.resample, job.intervalSeconds);
    reader.SetWorkInfo(4, job.elevationCheck, job.elevationMask);
    reader.SetWorkInfo(5, job.antennaReferencePoint ? 1 : 0, 0);
    reader.SetWorkInfo(6, 1, static_cast<int32_t>(job.bandMask));
    reader.SetWorkInfo(13, 1, 0);
    reader.SetWorkInfo(readraw::kWorkWriteMode, WriteModeOf(job.writeMode), 0);
    // A week of the local time is the conversion's own: today's, or the latest week before in which none of
    // the data's epochs lies after the moment of conversion, as on the command line.
    reader.SetWorkInfo(readraw::kWorkLocalTimeWeek, 1, 0);
    reader.ClearData(0);
    sink.SetRange(0, 100);
    sink.SetStep(1);
    const char* out = job.outputFolder.c_str();
    for (const ConvertJob::File& file : job.files) {
        FileLine line;
        try {
            ConvertFile(reader, job, file, out, sink, line);
        } catch (const std::bad_alloc&) {
            // The worker's own memory ran out in this file (the library answers its own failures with a
            // result code): a file whose set is not in place fails, and the run goes on, nothing thrown past
            // the thread.
            try {
                if (line.inPlace && !line.given)
                    sink.FileDone(file.shown, ConvertSink::Outcome::kConverted, line.detail);
                else if (!line.given)
                    sink.FileDone(file.shown, ConvertSink::Outcome::kFailed,
                                  ResultText(readraw::kResultOutOfMemory, &job.reasons));
                sink.StepIt();
            } catch (const std::bad_alloc&) {
            }
        }
    }
    // The dialog waits for the run's end: memory refused for saying so is asked for again.
    for (;;) {
        try {
            sink.Done();
            return;
        } catch (const std::bad_alloc&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

int32_t ProgressCallBack(void*, void*, uint32_t code, int32_t value)
{
    const intptr_t answer =
        platform::SendWindowMessage(platform::MainWindow(), WM_READ_PROGRESS, code, value);
    // A question is answered by the dialog; reports are taken.
    return code == readraw::kReplaceQuestion ? static_cast<int32_t>(answer) : 1;
}

} // namespace kvlapp
