/*
 * Loads a reading library from the program's folder, looks up its operations by name and reaches
 * each one through a guarded wrapper that returns a neutral value when the operation is absent.
 * The constructor calls Bind. When the library cannot be used, Bind reports why through the
 * message sink. Otherwise it creates one library instance, which every wrapper passes as its first
 * argument; the destructor frees that instance before unloading the library. Texts the library
 * returns are fetched whole by WholeText, and message templates with %1, %2 marks are filled by
 * Substituted. ResultText and FailureText turn a result code and the library's last message into a
 * sentence. ConvertCommandLine runs one file through password, read, RINEX settings and print,
 * then clears the data.
 */
#include "ReadGpsData.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sstream>
#include <sys/stat.h>

#include "platform/DynamicLibrary.h"
#include "platform/Ini.h"
#include "platform/Paths.h"
#include "readraw/ReadRawData.h"
#include "readraw/WeekText.h"

namespace kvlapp {

namespace {
// The names, in the order they are looked up.
constexpr const char* kNames[CReadGpsData::kOperationCount] = {
    "GetDLLVerS",        "GetDLLVer",         "SetCallBack",
    "SetCallBackEpho",   "SetCallBackData",   "GetDataVer",
    "ReadData",          "GetDataPtr",        "ClearData",
    "PrintRinex",        "GetRinexPathName",  "SetPassword",
    "PrintKvl",          "SerializeSP3",      "SerializeCLK",
    "GetAntHight",       "SerializeGnssData", "SerializeGnssFileData",
    "AddGnssEph",        "GetDadAntMode",     "WriteHeadInfo",
    "WriteHeadInfoRTCM", "SetPrintRinexMode", "SetWorkInfo",
    "FreeFunPointer",    "NewFunPointer"};
// Indices into kNames and operations_; they must follow kNames' order. For example, index 0 is
// "GetDLLVerS", so GetDLLVer is 1, and reordering kNames would call the wrong functions.
enum Op {
    OpGetDLLVer = 1,
    OpSetCallBack = 2,
    OpGetDataVer = 5,
    OpReadData = 6,
    OpClearData = 8,
    OpPrintRinex = 9,
    OpGetRinexPathName = 10,
    OpSetPassword = 11,
    OpGetAntHight = 15,
    OpWriteHeadInfo = 20,
    OpWriteHeadInfoRTCM = 21,
    OpSetPrintRinexMode = 22,
    OpSetWorkInfo = 23,
    OpFreeFunPointer = 24,
    OpNewFunPointer = 25,
};
// Passed to GetDLLVer, which must echo it back when the library's data layout matches the one this
// program was built with; Bind reports a mismatch but keeps the binding.
constexpr int32_t kLayoutQuery = readraw::kDataLayout;

// Casts a looked-up symbol to its function type; a symbol that was not found stays null, which is
// what each wrapper tests before calling.
template <typename Fn> Fn As(void* p)
{
    return reinterpret_cast<Fn>(p);
}

// Fills a format taking one %s and then one %d; snprintf cuts the result at 1199 characters.
std::string Format(const char* format, const std::string& text, int a)
{
    char buffer[1200];
    std::snprintf(buffer, sizeof buffer, format, text.c_str(), a);
    return buffer;
}

// The program's file name without folder and extension.
std::string ProgramName(const std::string& programPath)
{
    // For example, "convert.exe" gives "convert", "convert" stays as it is, and ".hidden" is kept
    // whole because a leading dot is not taken as an extension.
    std::string name = platform::FileNameOf(programPath);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}
} // namespace

// The sink is set before Bind runs, so Bind can already report what went wrong.
CReadGpsData::CReadGpsData(const std::string& programPath, MessageSink sink) : sink_(std::move(sink))
{
    Bind(programPath);
}

void CReadGpsData::Bind(const std::string& programPath)
{
    // The folder from FolderOf ends with its separator, so the name is appended directly.
    libraryPath_ = platform::FolderOf(programPath) + kLibraryName + kLibraryExtension;
    std::string why;
    // Memory refused to the loader throws: the run fails, saying that memory could not be had.
    module_ = platform::LoadLibraryPath(libraryPath_, &why);
    // stat tells a missing file apart from one that exists but will not load; errno is read only
    // when stat fails, and code is 0 otherwise.
    if (!module_) {
        struct stat st {};
        const int code = stat(libraryPath_.c_str(), &st) != 0 ? errno : 0;
        if (code == ENOENT || code == ENOTDIR) {
            sink_(Format("%s not found! Code: %d", libraryPath_, code));
            return;
        }
        // There, but not to be loaded (unreadable, no library, a library it needs failing): the loader's
        // reason, without the path it starts with when it is the library's own.
        if (why.rfind(libraryPath_ + ": ", 0) == 0)
            why.erase(0, libraryPath_.size() + 2);
        sink_(libraryPath_ + " cannot be loaded: " + why);
        return;
    }
    // Every name is looked up before any check, and missing ones stay null; which of them are
    // required is decided after the version check.
    for (int i = 0; i < kOperationCount; ++i)
        operations_[i] = platform::FindSymbol(module_, kNames[i]);
    // These lookups are optional: no check follows, and their wrappers give an empty text or 0
    // when the symbol is absent.
    lastMessage_ = platform::FindSymbol(module_, "GetLastMessage");
    stationsLeftOut_ = platform::FindSymbol(module_, "GetStationsLeftOut");
    partsMerged_ = platform::FindSymbol(module_, "GetPartsMerged");
    sidecarRefusal_ = platform::FindSymbol(module_, "GetSidecarRefusal");
    weekNotUsed_ = platform::FindSymbol(module_, "GetWeekNotUsed");
    weekLineNotUsed_ = platform::FindSymbol(module_, "GetWeekLineNotUsed");
    dataWeek_ = platform::FindSymbol(module_, "GetDataWeek");

    // The build date from GetDLLVer(0) is checked first; a library without GetDLLVer fails here,
    // before the required operations are checked.
    auto getVer = As<readraw::fn::GetDLLVer>(operations_[OpGetDLLVer]);
    if (!getVer || getVer(0) < kMinBuildDate) {
        sink_("Ver Error <20160901");
        return;
    }
    // Every operation the program calls must be there; WriteHeadInfoRTCM has a stand-in of its own.
    for (int i = 0; i < kOperationCount; ++i)
        if (!operations_[i] && i != OpWriteHeadInfoRTCM) {
            // The code is the one-based position in kNames. For example, a missing "ReadData"
            // (index 6) is reported with Code: 7.
            sink_(Format("%s not found! Code: %d", kNames[i], i + 1));
            return;
        }
    // Set once all required operations are found, ahead of creating the instance, so it does not
    // depend on whether NewFunPointer succeeds.
    complete_ = true;
    // NewFunPointer writes the new instance into instance_; 1 is its only success value.
    const int32_t made = As<readraw::fn::NewFunPointer>(operations_[OpNewFunPointer])(
        &instance_, readraw::kCallerCode, ProgramName(programPath).c_str());
    if (made != 1) {
        // With instance_ null, the destructor skips FreeFunPointer and the wrappers pass null to
        // the library.
        instance_ = nullptr;
        // No instance for want of memory is no refusal of this program: the run fails, saying why.
        if (made == readraw::kResultOutOfMemory)
            throw std::bad_alloc();
        sink_("Ver Error ");
        return;
    }
    if (getVer(kLayoutQuery) != kLayoutQuery) {
        char text[200];
        std::snprintf(text, sizeof text, "ReadRawData Version of the Data not uniform,replace DLL %d %d",
                      getVer(kLayoutQuery), kLayoutQuery);
        sink_(text);
    }
    // This is the first call made on the new instance.
    SetWorkInfo(12, 1, 0);
}

CReadGpsData::~CReadGpsData()
{
    // The instance is released through the library's own FreeFunPointer, so this has to happen
    // before the module is unloaded.
    if (module_ && instance_ && operations_[OpFreeFunPointer])
        As<readraw::fn::FreeFunPointer>(operations_[OpFreeFunPointer])(instance_);
    if (module_)
        platform::FreeLibraryHandle(module_);
}

int32_t CReadGpsData::GetDLLVer(int32_t query)
{
    auto f = As<readraw::fn::GetDLLVer>(operations_[OpGetDLLVer]);
    // Each wrapper below returns 0 (or 0.0) when its operation was not found.
    return f ? f(query) : 0;
}

int32_t CReadGpsData::SetWorkInfo(int32_t code, int32_t a, int32_t b)
{
    auto f = As<readraw::fn::SetWorkInfo>(operations_[OpSetWorkInfo]);
    return f ? f(instance_, code, a, b) : 0;
}

int32_t CReadGpsData::SetCallBack(ProgressFn callback, void* user)
{
    auto f = As<readraw::fn::SetCallBack>(operations_[OpSetCallBack]);
    return f ? f(instance_, callback, user) : 0;
}

int32_t CReadGpsData::GetDataVer(const char* path, DataFormatInfo** format, RtcmWeekInfo** week,
                                 int32_t autoDetect)
{
    auto f = As<readraw::fn::GetDataVer>(operations_[OpGetDataVer]);
    return f ? f(instance_, path, format, week, autoDetect) : 0;
}

int32_t CReadGpsData::ReadData(const char* path, int32_t mode)
{
    auto f = As<readraw::fn::ReadData>(operations_[OpReadData]);
    if (!f)
        return 0;
    // ReadData fills block_. results_ keeps six of its slots and skips slot 4, so results_[4]
    // holds slot 5 and results_[5] holds slot 6.
    const int32_t r = f(instance_, path, mode, &block_);
    const int kept[6] = {0, 1, 2, 3, 5, 6};
    for (int i = 0; i < 6; ++i)
        results_[i] = block_.slot[kept[i]];
    return r;
}

int32_t CReadGpsData::ClearData(int32_t value)
{
    auto f = As<readraw::fn::ClearData>(operations_[OpClearData]);
    return f ? f(instance_, value) : 0;
}

int32_t CReadGpsData::SetPrintRinexMode(const char* folder, int32_t systems, int32_t version,
                                        int32_t obsTypes, int32_t layout)
{
    auto f = As<readraw::fn::SetPrintRinexMode>(operations_[OpSetPrintRinexMode]);
    return f ? f(instance_, folder, systems, version, obsTypes, layout) : 0;
}

int32_t CReadGpsData::PrintRinex(const char* folder, int32_t value, int32_t systems, int32_t version,
                                 int32_t obsTypes, int32_t layout, const char* program, const char* agency)
{
    auto f = As<readraw::fn::PrintRinex>(operations_[OpPrintRinex]);
    return f ? f(instance_, folder, value, systems, version, obsTypes, layout, program, agency) : 0;
}

double CReadGpsData::GetAntHight(double measured, const AntennaRecord* antenna)
{
    auto f = As<readraw::fn::GetAntHight>(operations_[OpGetAntHight]);
    return f ? f(instance_, measured, antenna) : 0.0;
}

int32_t CReadGpsData::WriteHeadInfo(const char* path, const RawFileHeaderRecord* record)
{
    auto f = As<readraw::fn::WriteHeadInfo>(operations_[OpWriteHeadInfo]);
    return f ? f(instance_, path, record) : 0;
}

int32_t CReadGpsData::WriteHeadInfoRTCM(const char* path, const RtcmWeekInfo* week)
{
    auto f = As<readraw::fn::WriteHeadInfoRTCM>(operations_[OpWriteHeadInfoRTCM]);
    // Returns 1 rather than 0 when the operation is absent, which matches Bind leaving this one
    // out of the required set.
    return f ? f(instance_, path, week) : 1;
}

int32_t CReadGpsData::SetPassword(const char* password)
{
    auto f = As<readraw::fn::SetPassword>(operations_[OpSetPassword]);
    return f ? f(instance_, password) : 0;
}

namespace {
// A text of the library's whole, however long: asked for again in a buffer of its length when the first
// one was too short. Its length, not its first NUL, ends it: a NUL read from a file is shown, not a text
// cut there.
// ask(text, size) copies the text into text and gives its whole length.
template <typename Ask> std::string WholeText(const Ask& ask)
{
    // The first request uses 1024 bytes. A reply length at or above the buffer size means the text
    // was cut, so it is requested again with room for exactly that length plus the terminator.
    std::string text(1024, '\0');
    int32_t length = ask(text.data(), static_cast<int32_t>(text.size()));
    // For example, a reported length of 1500 with a 1024-byte buffer gives a second buffer of 1501
    // bytes.
    if (length >= static_cast<int32_t>(text.size())) {
        text.assign(static_cast<size_t>(length) + 1, '\0');
        length = ask(text.data(), static_cast<int32_t>(text.size()));
    }
    // The min keeps the substring inside the buffer if the second reply reports more than it had
    // room for; a zero or negative length gives an empty text.
    return length > 0 ? text.substr(0, std::min(static_cast<size_t>(length), text.size() - 1)) : std::string();
}

// A language text with each of its marks %1, %2, ... that has a value replaced by it, in one pass: no mark is
// looked for in a value put in.
std::string Substituted(const std::string& text, const std::vector<std::string>& values)
{
    std::string said;
    for (size_t i = 0; i < text.size(); ++i) {
        // k is the mark's digit minus '1', so "%2" gives 1. Any other character, including '%' or
        // '0', yields an index at or beyond values.size(), and a '%' in the last position is also
        // kept as it is.
        const size_t k =
            i + 1 < text.size() && text[i] == '%' ? static_cast<size_t>(text[i + 1] - '1') : values.size();
        // A mark whose number has no value is copied literally. For example, "%1 of %3" with {"3",
        // "a"} gives "3 of %3". Only one digit is read, so "%10" becomes the first value followed
        // by "0".
        if (k < values.size()) {
            said += values[k];
            ++i;
        } else {
            said += text[i];
        }
    }
    return said;
}
} // namespace

// A long message (a long folder path) is never cut.
std::string CReadGpsData::LastMessage()
{
    const auto f = As<readraw::fn::GetLastMessage>(lastMessage_);
    return f ? WholeText([&](char* text, int32_t size) { return f(instance_, text, size); }) : std::string();
}

std::string CReadGpsData::SidecarRefusal(const std::string& path)
{
    using Fn = int32_t (*)(void*, const char*, char*, int32_t);
    const auto f = As<Fn>(sidecarRefusal_);
    return f ? WholeText([&](char* text, int32_t size) { return f(instance_, path.c_str(), text, size); })
             : std::string();
}

// The first call passes null arrays and a size of 0 to learn the count and the kept value; the
// second call fills arrays of exactly that count.
std::string CReadGpsData::StationsLeftOut(const std::string& text)
{
    using Fn = int32_t (*)(void*, int32_t*, int32_t*, int32_t*, int32_t);
    const auto f = As<Fn>(stationsLeftOut_);
    int32_t kept = 0;
    const int32_t count = f ? f(instance_, &kept, nullptr, nullptr, 0) : 0;
    if (count <= 0)
        return {};
    std::vector<int32_t> stations(static_cast<size_t>(count)), epochs(static_cast<size_t>(count));
    f(instance_, &kept, stations.data(), epochs.data(), count);
    // The total is summed in 64 bits. For example, stations 3 and 7 with 10 and 5 epochs and kept
    // 1 give "15 epochs of station(s) 3, 7 were left out: one observation file holds one station
    // (1)".
    int64_t total = 0;
    std::string list;
    for (int32_t i = 0; i < count; ++i) {
        total += epochs[static_cast<size_t>(i)];
        list += (i == 0 ? "" : ", ") + std::to_string(stations[static_cast<size_t>(i)]);
    }
    // An empty text selects the built-in English template; a translated text gets the same three
    // values in the same order.
    return Substituted(text.empty() ? "%1 epochs of station(s) %2 were left out: one observation file holds "
                                      "one station (%3)"
                                    : text,
                       {std::to_string(total), list, std::to_string(kept)});
}

std::string CReadGpsData::PartsMerged(const std::string& text)
{
    using Fn = int32_t (*)(void*);
    const auto f = As<Fn>(partsMerged_);
    // Gives an empty text when the operation is absent or reports nothing merged.
    const int32_t count = f ? f(instance_) : 0;
    if (count <= 0)
        return {};
    return Substituted(text.empty() ? "%1 stretch(es) of the stream went back less than 300 s in time without a "
                                      "date of their own to tell them apart: their epochs were merged with "
                                      "those of the same times"
                                    : text,
                       {std::to_string(count)});
}

namespace {
// A format's name as a message says it: a plug-in named after its one format names it twice ("Novatel
// Novatel"), said once.
std::string WordsOnce(const std::string& name)
{
    // Only a word equal to the one just before it, as SameIniName compares them, is dropped. "A A
    // B" gives "A B", while "A B A" stays whole.
    std::istringstream words(name);
    std::string word, last, out;
    while (words >> word) {
        if (platform::SameIniName(word, last))
            continue;
        out += (out.empty() ? "" : " ") + word;
        last = word;
    }
    return out;
}
} // namespace

std::string CReadGpsData::WeekNotUsed(const std::string& path, const std::string& text,
                                      const std::string& lineText)
{
    using Fn = int32_t (*)(void*, char*, int32_t);
    // Fetches an optional text in full, or gives an empty text when the symbol is absent.
    const auto said = [&](void* symbol) {
        const auto f = As<Fn>(symbol);
        return f ? WholeText([&](char* out, int32_t size) { return f(instance_, out, size); })
                 : std::string();
    };
    // Only the file name, without its folder, is given in the message.
    const std::string sidecar = platform::FileNameOf(path) + ".kvlhdr";
    // The format reason is checked first. The week-line reason is asked for only when it is empty,
    // so at most one message is returned.
    if (const std::string format = said(weekNotUsed_); !format.empty())
        return Substituted(text.empty() ? "the week kept beside the file ([RtcmWeek] of %1) is not used: %2 "
                                          "data carry their own dates"
                                        : text,
                           {sidecar, WordsOnce(format)});
    if (const std::string week = said(weekLineNotUsed_); !week.empty())
        return Substituted(lineText.empty() ? "Week=%2 kept beside the file ([RtcmWeek] of %1) is not used: "
                                              "with Mode=1 the data's own week dates them"
                                            : lineText,
                           {sidecar, week});
    return {};
}

int32_t CReadGpsData::DataWeek(const std::string& path)
{
    const auto f = As<int32_t (*)(void*, const char*)>(dataWeek_);
    // A negative week from the library is returned as 0, as is an absent operation.
    return f ? std::max(0, f(instance_, path.c_str())) : 0;
}

// A long list (a day split by hours) comes whole.
std::string CReadGpsData::WrittenFiles()
{
    const auto f = As<readraw::fn::GetRinexPathName>(operations_[OpGetRinexPathName]);
    return f ? WholeText([&](char* text, int32_t size) { return f(instance_, text, size); }) : std::string();
}

bool CReadGpsData::WrittenFilesWithin(std::string& text)
{
    // Unlike WrittenFiles, this fills the caller's buffer as it is and never grows it. The room is
    // capped at INT32_MAX to fit the library's size argument.
    const auto f = As<readraw::fn::GetRinexPathName>(operations_[OpGetRinexPathName]);
    const auto room = static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX));
    const int32_t length = f && room > 0 ? f(instance_, text.data(), room) : 0;
    // A list that fits is cut at its first NUL. One that did not fit, or an empty reply, leaves
    // text empty. For example, a size of 256 and a length of 300 give an empty text and false.
    text.resize(length > 0 && length < room ? std::strlen(text.c_str()) : 0);
    return length < room;
}

std::string ResultText(int32_t code, const std::vector<std::string>* translated)
{
    // A translated list holds entries for codes -1, -2, and so on, plus a final template for any
    // other code. With one entry or none, the English texts below are used.
    if (translated && translated->size() > 1) {
        const size_t last = translated->size() - 1;
        // Negation is done in 64 bits so that INT32_MIN does not overflow. For example, with 4
        // entries, -2 gives entry 1, while -5 and 7 both fill entry 3 with their number.
        if (code < 0 && static_cast<size_t>(-static_cast<int64_t>(code)) <= last)
            return (*translated)[static_cast<size_t>(-static_cast<int64_t>(code)) - 1];
        return Substituted((*translated)[last], {std::to_string(code)});
    }
    switch (code) {
    case readraw::kResultNoInstance: return "the reading library has no instance";
    case readraw::kResultUnreadable: return "the file is missing, not a regular file, or cannot be read";
    case readraw::kResultEmptyFile: return "the file is empty";
    case readraw::kResultUnknownFormat: return "no known raw data format in the file";
    case readraw::kResultNoData: return "no observations or ephemerides to write";
    case readraw::kResultOutputFolder: return "the output folder is missing or not writable";
    // The library's message says what the folder holds.
    case readraw::kResultWriteFailed: return "writing the RINEX files failed";
    case readraw::kResultNoWriters: return "the decoding core has no RINEX writers";
    case readraw::kResultBadArgument: return "an argument was refused";
    case readraw::kResultNothingRead: return "nothing was read";
    case readraw::kResultOverwritesInput:
        return "a RINEX file would replace the raw file; rename the raw file";
    case readraw::kResultNeedsPassword: return "the file is scrambled and needs a password";
    case readraw::kResultWrongPassword: return "the password does not restore the file's scrambled frames";
    case readraw::kResultOtherRawFile: return "an output file holds the conversion of another raw file";
    case readraw::kResultTemporaryStore: return "the epochs read could not be kept in a temporary file";
    case readraw::kResultOutputsExist: return "its RINEX files exist and were kept";
    case readraw::kResultOutputUnreadable: return "an output file cannot be read";
    case readraw::kResultSetupFailed: return "the decoding core or its plug-ins could not be loaded";
    case readraw::kResultOutOfMemory: return "memory could not be had";
    case readraw::kResultRawChanged: return "the file changed while it was read; nothing was written";
    case readraw::kResultSidecarUnreadable:
        return "the header changes kept beside the file cannot be read; nothing was written";
    default: return "the reading library reported " + std::to_string(code);
    }
}

std::string FailureText(CReadGpsData& reader, int32_t code, const std::string& note,
                        const std::vector<std::string>* translated, const std::vector<std::string>* weekAfter)
{
    // The library's last message is replaced only when two week templates are given and the
    // message parses as a week-after-this-week refusal. The inner template takes both weeks, and
    // the outer one takes the result as %1.
    std::string message = reader.LastMessage();
    int32_t week = 0, thisWeek = 0;
    if (weekAfter && weekAfter->size() == 2 && readraw::ReadWeekAfterThisWeekRefusal(message, week, thisWeek))
        message = Substituted((*weekAfter)[1],
                              {Substituted((*weekAfter)[0], {std::to_string(week), std::to_string(thisWeek)})});
    // The note goes right after the code's text, and the message is added after ": " only when it
    // is non-empty.
    return ResultText(code, translated) + note + (message.empty() ? message : ": " + message);
}

// Returns 3 when the library cannot be used, 1 when reading or printing fails, and 0 on success;
// failures go to sink and notes to note.
int ConvertCommandLine(CReadGpsData& reader, const std::string& file, const MessageSink& sink,
                       const MessageSink& note)
{
    // The binding has said why when the library cannot be used.
    if (!reader.Usable())
        return 3;
    // Output beside the input: its folder with the trailing separator; a bare name gives "".
    const std::string folder = platform::FolderOf(file);
    // An unset variable is passed as an empty password.
    const char* password = std::getenv(kPasswordVariable);
    reader.SetPassword(password ? password : "");
    // No week dialog comes before a conversion here: a week of the local time, stored on the day it was
    // chosen, is today's (a library that does not take this dates by the week stored).
    reader.SetWorkInfo(readraw::kWorkLocalTimeWeek, 1, 0);
    // ReadData with mode 0 must return 1; any other value is a result code.
    const int32_t read = reader.ReadData(file.c_str(), 0);
    if (read != 1) {
        // For a missing or wrong password, the failure line names the variable to set.
        const bool passwordFault =
            read == readraw::kResultNeedsPassword || read == readraw::kResultWrongPassword;
        sink(file + ": " +
             FailureText(reader, read, passwordFault ? std::string(" (") + kPasswordVariable + ")" : ""));
        // The data read is cleared on failure as well as after printing.
        reader.ClearData(0);
        return 1;
    }
    // What is said of a set in place is had before the set is put in place: memory refused after it can no
    // longer fail the conversion.
    std::vector<std::string> said;
    for (const std::string& note : {reader.StationsLeftOut(), reader.PartsMerged(), reader.WeekNotUsed(file)})
        if (!note.empty())
            said.push_back(platform::Escaped(file + ": " + note, platform::NameText::kShown));
    // The print receives the same folder, systems, version and layout that were just set as its
    // mode.
    reader.SetPrintRinexMode(folder.c_str(), kCommandLineSystems, kCommandLineVersion, 0, kCommandLineLayout);
    const int32_t printed = reader.PrintRinex(folder.c_str(), 0, kCommandLineSystems, kCommandLineVersion, 0,
                                              kCommandLineLayout, "", "");
    // The failure text, including the library's last message, is built before ClearData runs.
    const std::string failure = printed < 1 ? FailureText(reader, printed) : std::string();
    reader.ClearData(0);
    if (printed < 1) {
        sink(file + ": " + failure);
        return 1;
    }
    // Notes are passed on only after a successful print, and only when a note sink was given.
    if (note)
        for (const std::string& line : said)
            note(line);
    return 0;
}

} // namespace kvlapp
