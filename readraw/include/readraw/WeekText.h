// What is said of a week given for a raw file that is after this week: the reading library refuses the
// conversion with it, and the converter's week dialog marks that file's row with it, in one wording.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace readraw {
inline std::string WeekAfterThisWeek(int32_t week, int32_t thisWeek)
{
    return "the week given for the file (" + std::to_string(week) + ") is after this week (" +
           std::to_string(thisWeek) + ") and cannot be the data's";
}

// The message of a conversion refused for that week.
inline std::string WeekAfterThisWeekRefusal(int32_t week, int32_t thisWeek)
{
    return WeekAfterThisWeek(week, thisWeek) + "; nothing was converted";
}

// The two weeks of such a message, so that a program can say it in its own language; false for any other
// message.
inline bool ReadWeekAfterThisWeekRefusal(const std::string& message, int32_t& week, int32_t& thisWeek)
{
    int a = 0, b = 0;
    return std::sscanf(message.c_str(), "the week given for the file (%d) is after this week (%d)", &a, &b) == 2 &&
           message == WeekAfterThisWeekRefusal(week = a, thisWeek = b);
}
} // namespace readraw
