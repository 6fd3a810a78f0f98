// A stand-in for the reading library that notes every call in "calls.log" beside itself. Built in
// variants: an old build date, another data layout, a refused instance, an operation missing.
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "readraw/ReadRawRecords.h"

#ifndef FAKE_BUILD_DATE
// GetDLLVer returns this for query 0; a build variant may define its own value before this point.
#define FAKE_BUILD_DATE 20240101
#endif
#ifndef FAKE_LAYOUT
// GetDLLVer returns this for every nonzero query.
#define FAKE_LAYOUT 20181113
#endif

// C linkage and default visibility keep each operation exported under its plain, unmangled name,
// so a loader can look it up by that name.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// Only its address is used. NewFunPointer hands it out as the instance handle, and Known compares
// handles against it, so the log shows 1 for that handle and 0 for any other.
int instanceToken;
// Never written, so it stays zero-filled. ReadData puts its address in slot 0 of every block it
// fills.
RawFileHeaderRecord header;
// Written by ReadData. PrintRinex and GetLastMessage test it for the "kept" prefix, and
// PrintedNames builds its text from it.
std::string lastRead; // the name of the file last read, without folder

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Finds the folder of the loaded library by passing its own address to dladdr. It opens the log
// for appending on each call, so lines from separate loads add up. A line is dropped when the file
// cannot be opened. With no slash in the path, rfind gives npos, npos + 1 wraps to 0, and the log
// lands in the working directory.
void Log(const char* format, ...)
{
    Dl_info info{};
    dladdr(reinterpret_cast<void*>(&Log), &info);
    std::string path = info.dli_fname ? info.dli_fname : "";
    path = path.substr(0, path.rfind('/') + 1) + "calls.log";
    FILE* f = std::fopen(path.c_str(), "a");
    if (!f)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(f, format, args);
    va_end(args);
    std::fputc('\n', f);
    std::fclose(f);
}

const char* Text(const char* s)
{
    // Lets a null string go through %s as "(null)".
    return s ? s : "(null)";
}
bool Known(void* h)
{
    return h == &instanceToken;
}
} // namespace

EXPORT int32_t GetDLLVer(int32_t query)
{
    Log("GetDLLVer %d", query);
    // For example, GetDLLVer(0) gives FAKE_BUILD_DATE, and GetDLLVer(5) gives FAKE_LAYOUT.
    return query == 0 ? FAKE_BUILD_DATE : FAKE_LAYOUT;
}

EXPORT int32_t NewFunPointer(void** handle, int32_t code, const char* name)
{
    // When FAKE_REFUSE_INSTANCE is defined, the handle is set to null and 0 is returned; otherwise
    // the token and 1.
    Log("NewFunPointer %d %s", code, Text(name));
#ifdef FAKE_REFUSE_INSTANCE
    *handle = nullptr;
    return 0;
#else
    *handle = &instanceToken;
    return 1;
#endif
}

EXPORT int32_t FreeFunPointer(void* h)
{
    Log("FreeFunPointer %d", Known(h));
    return 1;
}

EXPORT int32_t SetWorkInfo(void* h, int32_t code, int32_t a, int32_t b)
{
    Log("SetWorkInfo %d %d %d %d", Known(h), code, a, b);
    return 1;
}

EXPORT int32_t SetCallBack(void* h, ProgressFn, void*)
{
    Log("SetCallBack %d", Known(h));
    return 1;
}

EXPORT int32_t GetDataVer(void* h, const char* path, DataFormatInfo**, RtcmWeekInfo**, int32_t autoDetect)
{
    Log("GetDataVer %d %s %d", Known(h), Text(path), autoDetect);
    return 1;
}

EXPORT int32_t ReadData(void* h, const char* path, int32_t mode, ReadResultBlock* block)
{
    Log("ReadData %d %s %d", Known(h), Text(path), mode);
    // A path containing "unknown" anywhere, folders included, returns before lastRead changes, so
    // the previous name stays.
    if (path && std::strstr(path, "unknown"))
        return readraw::kResultUnknownFormat;
    lastRead = path ? path : "";
    // Keeps only the part after the last slash, for example "/tmp/x/kept1.rt17" becomes
    // "kept1.rt17". With no slash the whole name is kept, because npos + 1 wraps to 0.
    lastRead = lastRead.substr(lastRead.rfind('/') + 1);
    // Fills 20 slots, so the block must hold at least that many. Slot 0 gets the header's address,
    // and slots 1 to 19 get their own index cast to a pointer.
    for (int i = 0; i < 20; ++i)
        block->slot[i] =
            i == 0 ? static_cast<void*>(&header) : reinterpret_cast<void*>(static_cast<intptr_t>(i));
    return 1;
}

EXPORT int32_t ClearData(void* h, int32_t value)
{
    Log("ClearData %d %d", Known(h), value);
    return 1;
}

EXPORT int32_t SetPrintRinexMode(void* h, const char* folder, int32_t systems, int32_t version, int32_t obs,
                                 int32_t layout)
{
    Log("SetPrintRinexMode %d [%s] %d %d %d %d", Known(h), Text(folder), systems, version, obs, layout);
    return 1;
}

#ifndef FAKE_WITHOUT_PRINTRINEX
// Absent when FAKE_WITHOUT_PRINTRINEX is defined. It returns kResultOutputsExist when lastRead
// starts with "kept" (rfind at position 0 tests the prefix), and 2 otherwise.
EXPORT int32_t PrintRinex(void* h, const char* folder, int32_t value, int32_t systems, int32_t version,
                          int32_t obs, int32_t layout, const char* program, const char* agency)
{
    Log("PrintRinex %d [%s] %d %d %d %d %d [%s] [%s]", Known(h), Text(folder), value, systems, version, obs,
        layout, Text(program), Text(agency));
    // A file named "kept..." has output files that the write mode keeps.
    return lastRead.rfind("kept", 0) == 0 ? readraw::kResultOutputsExist : 2;
}
#endif

// What a print said: the two files kept or written, named after the file read.
int32_t PrintedNames(char* text, int32_t size)
{
    // For example, "kept1.rt17" gives "kept1.rt17.O, kept1.rt17.N" (25 characters). snprintf cuts
    // the text to size - 1 bytes and terminates it, while the full length is still returned.
    const std::string names = lastRead + ".O, " + lastRead + ".N";
    std::snprintf(text, static_cast<size_t>(size), "%s", names.c_str());
    return static_cast<int32_t>(names.size());
}
EXPORT int32_t GetLastMessage(void*, char* text, int32_t size)
{
    // Returns 0 and leaves text untouched unless the last name read starts with "kept".
    return lastRead.rfind("kept", 0) == 0 ? PrintedNames(text, size) : 0;
}

EXPORT double GetAntHight(void*, double measured, const AntennaRecord*)
{
    // Returns the measured height unchanged and ignores the antenna record.
    return measured;
}
EXPORT int32_t WriteHeadInfo(void*, const char*, const RawFileHeaderRecord*)
{
    return 1;
}
#ifndef FAKE_WITHOUT_RTCM
// Absent when FAKE_WITHOUT_RTCM is defined.
EXPORT int32_t WriteHeadInfoRTCM(void*, const char*, const RtcmWeekInfo*)
{
    return 1;
}
#endif
// From here on, every operation except GetRinexPathName returns -100 and does nothing. None of
// them log.
EXPORT int32_t GetDLLVerS(void*, char*)
{
    return -100;
}
EXPORT int32_t SetCallBackEpho(void*, void*, void*)
{
    return -100;
}
EXPORT int32_t SetCallBackData(void*, void*, void*)
{
    return -100;
}
EXPORT int32_t GetDataPtr(void*, int32_t, void**)
{
    return -100;
}
EXPORT int32_t GetRinexPathName(void*, char* text, int32_t size)
{
    // Writes the names whether or not the prefix is "kept". Before any read it gives ".O, .N".
    return PrintedNames(text, size);
}
EXPORT int32_t SetPassword(void*, const char*)
{
    return -100;
}
EXPORT int32_t PrintKvl(void*, const char*)
{
    return -100;
}
EXPORT int32_t SerializeSP3(void*, const char*)
{
    return -100;
}
EXPORT int32_t SerializeCLK(void*, const char*)
{
    return -100;
}
EXPORT int32_t SerializeGnssData(void*, const char*, int32_t)
{
    return -100;
}
EXPORT int32_t SerializeGnssFileData(void*, const char*, int32_t)
{
    return -100;
}
EXPORT int32_t AddGnssEph(void*, const void*)
{
    return -100;
}
EXPORT int32_t GetDadAntMode(void*, const char*)
{
    return -100;
}
