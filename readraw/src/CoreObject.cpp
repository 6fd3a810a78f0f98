#include "CoreObject.h"

#include "core/DeHub.h"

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

const RinexWriters& RinexWriters::OfCore()
{
    static const RinexWriters writers{&::GenObsHeader, &::GenObs, &::GenEphHeader, &::GenEph};
    return writers;
}

} // namespace readraw
