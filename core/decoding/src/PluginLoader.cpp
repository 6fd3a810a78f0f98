// Discovery and loading of the decoder plug-ins of a core object.
#include <cctype>
#include <cstring>
#include <new>

#include "DecoderGpsDataApp.h"
#include "framework/NmeaRecord.h"
#include "platform/DynamicLibrary.h"
#include "platform/Paths.h"

namespace {
constexpr const char* kLibraryExtension = ".so";
constexpr const char* kETypePattern = "X32PE08?e*R.so";
constexpr const char* kOldPluginPattern = "X??P?DE*R.so";
constexpr int kMinPluginBuild = 181112;

// The build date yymmdd at the end of a version text; -1 when it does not end in six digits.
int VersionBuildDate(const char* version, size_t size)
{
    const size_t len = strnlen(version, size);
    if (len < 6)
        return -1;
    int date = 0;
    for (size_t i = len - 6; i < len; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(version[i])))
            return -1;
        date = date * 10 + (version[i] - '0');
    }
    return date;
}

// Texts a plug-in wrote must end inside their fields.
void TerminateTexts(PluginDescriptor& d)
{
    d.version[sizeof d.version - 1] = 0;
    d.name[sizeof d.name - 1] = 0;
    d.messages[sizeof d.messages - 1] = 0;
}
} // namespace

void CFTypeBinding::Unload()
{
    if (module && instance && FreeFunPointer)
        FreeFunPointer(instance);
    if (module)
        platform::FreeLibraryHandle(module);
    module = nullptr;
    instance = nullptr;
}

bool CFTypeBinding::Load(const char* fileName, const char* decodeExport, int32_t handshake,
                         DecodeStatus* status, void** decodeFn)
{
    const std::string folder = platform::FolderOf(platform::ProgramPath());
    if (folder.empty())
        return false;
    const std::string path = folder + fileName + kLibraryExtension;
    std::string why;
    module = platform::LoadLibraryPath(path, &why);
    // A missing plug-in or a file that is no library leaves its format undecoded; one that is there but
    // cannot be read or loaded fails the object.
    if (!module) {
        if (!platform::NotALibrary(path))
            failure = why;
        return false;
    }
    GetDLLDescription = platform::BindSymbol<FTypeGetDLLDescriptionFn>(module, "GetDLLDescription");
    GetDLLVer = platform::BindSymbol<FTypeGetDLLVerFn>(module, "GetDLLVer");
    FreeFunPointer = platform::BindSymbol<FreeFunPointerFn>(module, "FreeFunPointer");
    GetFunPointer = platform::FindSymbol(module, "GetFunPointer");
    *decodeFn = platform::FindSymbol(module, decodeExport);
    // A library without every export is not one of ours.
    if (!GetDLLDescription || !GetDLLVer || !FreeFunPointer || !GetFunPointer || !*decodeFn) {
        Unload();
        *decodeFn = nullptr;
        return false;
    }
    if (status)
        reinterpret_cast<Rtcm2GetFunPointerFn>(GetFunPointer)(&instance, status);
    else
        reinterpret_cast<NmeaGetFunPointerFn>(GetFunPointer)(&instance);
    if (!instance || GetDLLVer(instance, handshake) != handshake) {
        Unload();
        *decodeFn = nullptr;
        return false;
    }
    return true;
}

CDeNmea0183::CDeNmea0183()
{
    void* fn = nullptr;
    if (!Load("X32PF08DeNmeaLinesR", "DeNema0183", kNmeaInterface, nullptr, &fn))
        return;
    DeNema0183 = reinterpret_cast<DeNema0183Fn>(fn);
    // The published record is the flags word; the rest only when the plug-in says it is our whole record.
    recordSize = static_cast<int32_t>(sizeof(NmeaResult));
    int32_t size = 0;
    if (auto layout = platform::BindSymbol<NmeaGetResultLayoutFn>(module, "GetResultLayout");
        layout && layout(instance, &size) == kNmeaResultFullLayout &&
        size == static_cast<int32_t>(sizeof(NmeaResultFull)))
        recordSize = size;
}

int32_t CDeNmea0183::Decode(char* sentence, NmeaResult** result, RtcmMsgRecord* msg, int32_t optionFlag)
{
    if (!Loaded() || !DeNema0183)
        return 0;
    return DeNema0183(instance, sentence, result, msg, optionFlag);
}

int CDeRtcm23::Load(DecodeStatus* status)
{
    void* fn = nullptr;
    const bool kept = CFTypeBinding::Load("X32PF08DeRtcmTwoR", "DeRTCM23Data", kRtcm2Interface, status, &fn);
    DeRTCM23Data = reinterpret_cast<DeRTCM23DataFn>(fn);
    return kept ? 1 : 0;
}

void CDecoderGpsDataApp::DeleteOldPlugins(const std::string& folder)
{
    if (folder.empty())
        return;
    for (const platform::FoundFile& f : platform::FindFiles(folder, kOldPluginPattern))
        if (f.isRegularFile)
            platform::RemoveRegularFile(f.fullPath);
}

bool CDecoderGpsDataApp::LoadDecoderPlugins()
{
    rtcm2.Load(&status);
    for (const std::string* failure : {&nmea.failure, &rtcm2.failure})
        if (setupFailure.empty() && !failure->empty())
            setupFailure = *failure;

    std::memset(&workDescriptor, 0, sizeof workDescriptor);
    CGenDecCryption::FillDescriptor(&workDescriptor, &cryption);
    registry[workDescriptor.typeId] = workDescriptor;

    if (baseFolder.empty())
        return setupFailure.empty();
    bool listed = true;
    for (const platform::FoundFile& f : platform::FindFiles(baseFolder, kETypePattern, &listed)) {
        if (f.isDirectory)
            continue;
        std::string why;
        void* module = platform::LoadLibraryPath(f.fullPath, &why);
        // A file of the name that is no library is passed over; a plug-in that cannot be read or loaded
        // fails the object, whose formats would otherwise be told and decoded without it.
        if (!module) {
            if (setupFailure.empty() && !platform::NotALibrary(f.fullPath))
                setupFailure = why;
            continue;
        }
        auto judge = platform::BindSymbol<JudgementTypeFn>(module, "JudgementType");
        if (!judge) {
            platform::FreeLibraryHandle(module);
            continue;
        }
        std::memset(&workDescriptor, 0, sizeof workDescriptor);
        // A plug-in that could not have its decoder's memory answers 0 without an instance: the object
        // fails for want of memory, rather than tell and decode files without that format.
        if (judge(&workDescriptor) == 0 && !workDescriptor.instance && workDescriptor.DecoderData) {
            platform::FreeLibraryHandle(module);
            throw std::bad_alloc();
        }
        TerminateTexts(workDescriptor);
        const int build = VersionBuildDate(workDescriptor.version, sizeof workDescriptor.version);
        if (registry.count(workDescriptor.typeId) || build < kMinPluginBuild) {
            if (workDescriptor.instance && workDescriptor.FreeFun)
                workDescriptor.FreeFun(workDescriptor.instance);
            platform::FreeLibraryHandle(module);
            continue;
        }
        workDescriptor.module = module;
        registry[workDescriptor.typeId] = workDescriptor;
    }
    if (!listed && setupFailure.empty())
        setupFailure = "the folder of the decoder plug-ins " + baseFolder + " could not be listed";
    return setupFailure.empty();
}
