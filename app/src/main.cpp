// KvltoRinex: converts the raw data file named on the command line into RINEX files in that file's folder.
#include <cstdio>
#include <string>

#include "ReadGpsData.h"
#include "platform/Paths.h"

namespace {
// The message boxes of the program, without a display: caption and text on stderr.
void ErrorBox(const std::string& text)
{
    std::fprintf(stderr, "Error: %s\n", text.c_str());
}
} // namespace

int main(int argc, char** argv)
{
    // The binding comes first, as the program's other objects do: a missing library is reported even
    // when no file is given.
    kvlapp::CReadGpsData reader(platform::ProgramPath(), ErrorBox);
    if (argc > 1)
        return kvlapp::ConvertCommandLine(reader, argv[1], ErrorBox);
    if (!reader.Usable())
        return 3;
    std::fprintf(stderr,
                 "usage: %s FILE\n"
                 "Converts the raw GNSS data FILE into RINEX %s observation and navigation files in FILE's "
                 "folder.\n",
                 argc > 0 ? argv[0] : "KvltoRinex", "3.04");
    return 2;
}
