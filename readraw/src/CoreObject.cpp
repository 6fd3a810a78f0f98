#include "CoreObject.h"

#include <algorithm>

#include "Failures.h"
#include "core/DeHub.h"
#include "readraw/ReadRawRecords.h"
#include "platform/DynamicLibrary.h"
#include "platform/Paths.h"

namespace readraw {

CoreObject::CoreObject()
{
    if (GetGpsDataPointer(&object, nullptr, &status, &options, &outputBuffer, &outputCount) != 1 || !status ||
        !options) {
        object = nullptr;
        // What the core could not read or load fails the conversion, whatever the caller falls back to.
        std::string why(static_cast<size_t>(std::max(GetSetupFailure(nullptr, 0), 0)) + 1, '\0');
        why.resize(static_cast<size_t>(std::max(GetSetupFailure(why.data(), static_cast<int>(why.size())), 0)));
        if (why.empty())
            NoteNoMemory("the decoding core");
        else
            NoteFailure(kResultSetupFailed, why);
    } else
        nmeaRecordSize = static_cast<size_t>(std::max(GetNmeaResultSize(object), 0));
}

CoreObject::~CoreObject()
{
    if (!object)
        return;
    NoMemory("the decoding core");
    FreeDataPointer(object);
}

bool CoreObject::NoMemory(const char* what) const noexcept
{
    if (!object || MemoryFailed(object) == 0)
        return false;
    NoteNoMemory(what);
    return true;
}

std::string CoreObject::Output() const
{
    std::string text;
    AppendOutput(text);
    return text;
}

void CoreObject::AppendOutput(std::string& text) const
{
    if (!outputCount || *outputCount <= 0)
        return;
    // Texts longer than the buffer handed out at creation are kept elsewhere by the core.
    const char* out = *outputCount > dehub::kOutputBufferSize ? GetOutputPointer(object) : outputBuffer;
    if (out)
        text.append(out, static_cast<size_t>(*outputCount));
}

bool CoreObject::SetPassword(const std::string& password) const
{
    if (!object)
        return false;
    // This library exports a SetPassword of its own (the program's), which a plain call would reach: the
    // core's is bound by name from the core library.
    using Fn = int (*)(void*, const uint8_t*, int);
    const std::string core = platform::ModulePathOf(reinterpret_cast<const void*>(&GetGpsDataPointer));
    platform::ModuleHandle module = core.empty() ? nullptr : platform::LoadLibraryPath(core);
    auto fn = platform::BindSymbol<Fn>(module, "SetPassword");
    if (fn)
        fn(object, reinterpret_cast<const uint8_t*>(password.data()), static_cast<int>(password.size()));
    platform::FreeLibraryHandle(module);
    return fn != nullptr;
}

const RinexWriters& RinexWriters::OfCore()
{
    static const RinexWriters writers{&::GenObsHeader, &::GenObs, &::GenEphHeader, &::GenEph};
    return writers;
}

} // namespace readraw
