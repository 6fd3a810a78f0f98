// A host program for the tests of the stream-decoder plug-ins, which the core loads from the folder of
// the running program. A test copies this program and the chosen fakes into a temporary folder, runs it
// and reads what it prints, in this order:
//   EVENT <file> <what> <value>   each event a fake reports, as it happens
//   CREATED <result> <status address>
//   DESC <index> <result> [<text>]  for the description indexes 0 to 15
//   NMEARECORD <bytes>            what GetNmeaResultSize answers
//   FREEING, then the events of destruction, then FREED
// Argument: the base path handed to the factory ("-" for none).
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/DeHub.h"

extern "C" __attribute__((visibility("default"))) void FakePluginEvent(const char* who, const char* what,
                                                                       long value)
{
    std::printf("EVENT %s %s %ld\n", who, what, value);
    std::fflush(stdout);
}

int main(int argc, char** argv)
{
    const char* basePath = argc > 1 && std::strcmp(argv[1], "-") != 0 ? argv[1] : nullptr;
    void* object = nullptr;
    DecodeStatus* status = nullptr;
    int created = GetGpsDataPointer(&object, basePath, &status, nullptr, nullptr, nullptr);
    std::printf("CREATED %d %ld\n", created, static_cast<long>(reinterpret_cast<intptr_t>(status)));
    if (object == nullptr)
        return 1;
    for (int index = 0; index < 16; ++index) {
        char text[1024];
        std::memset(text, 0, sizeof text);
        int result = GetDLLDescription(object, text, index);
        std::printf("DESC %d %d [%s]\n", index, result, text);
    }
    std::printf("NMEARECORD %d\n", GetNmeaResultSize(object));
    std::printf("FREEING\n");
    std::fflush(stdout);
    FreeDataPointer(object);
    std::printf("FREED\n");
    return 0;
}
