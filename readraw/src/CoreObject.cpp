#include "CoreObject.h"

#include "core/DeHub.h"

#include "platform/DynamicLibrary.h"
#include "platform/Paths.h"

namespace readraw {

CoreObject::CoreObject()
{
    if (GetGpsDataPointer(&object, nullptr, &status, &options, &outputBuffer, &outputCount) != 1 || !status ||
        !options)
        object = nullptr;
}

CoreObject::~CoreObject()
{
    if (object)
        FreeDataPointer(object);
}

std::string CoreObject::Output() const
{
    if (!outputBuffer || !outputCount || *outputCount <= 0)
        return {};
    const int32_t n = *outputCount < dehub::kOutputBufferSize ? *outputCount : dehub::kOutputBufferSize;
    return std::string(outputBuffer, static_cast<size_t>(n));
}

const RinexWriters& RinexWriters::OfCore()
{
    static const RinexWriters writers = [] {
        RinexWriters w;
        // The core is already loaded (this library links it): opening it again only takes a reference.
        const std::string path = platform::ModulePathOf(reinterpret_cast<const void*>(&GetGpsDataPointer));
        platform::ModuleHandle core = path.empty() ? nullptr : platform::LoadLibraryPath(path);
        if (!core)
            return w;
        w.GenObsHeader = platform::BindSymbol<GenObsHeaderFn>(core, "GenObsHeader");
        w.GenObs = platform::BindSymbol<GenObsFn>(core, "GenObs");
        w.GenEphHeader = platform::BindSymbol<GenEphHeaderFn>(core, "GenEphHeader");
        w.GenEph = platform::BindSymbol<GenEphFn>(core, "GenEph");
        return w; // the reference is kept for the life of the process, as the pointers are
    }();
    return writers;
}

} // namespace readraw
