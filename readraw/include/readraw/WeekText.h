// What is said of a week given for a raw file that is after this week: the reading library refuses the
// conversion with it, and the converter's week dialog marks that file's row with it, in one wording.
#pragma once

#include <cstdint>
#include <string>

namespace readraw {
inline std::string WeekAfterThisWeek(int32_t week, int32_t thisWeek)
{
    return "the week given for the file (" + std::to_string(week) + ") is after this week (" +
           std::to_string(thisWeek) + ") and cannot be the data's";
}
} // namespace readraw
