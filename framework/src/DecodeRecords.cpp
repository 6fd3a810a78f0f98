// Defaults of the records a host hands to a decoder plug-in: fresh options and status.
#include "framework/DecodeRecords.h"

#include <cstring>

namespace decoderecords {
const double kDefaultLeapTable[kDefaultLeapDates] = {
    2445151, 2445516, 2446247, 2447161, 2447892, 2448257, 2448804, 2449169, 2449534,
    2450083, 2450630, 2451179, 2453736, 2454832, 2456109, 2457204, 2457754};

const int8_t kDefaultGloFreqNo[24] = {1, -4, 5, 6, 1, -4, 5, 6, -2, -7, 0, -1,
                                      -2, -7, 0, -1, 4, -3, 3, 2, 4, -3, 3, 2};

void InitOptions(OptionsWithLeapTable& o)
{
    std::memset(&o, 0, sizeof o);
    std::memcpy(o.options.gloFreqNo, kDefaultGloFreqNo, sizeof o.options.gloFreqNo);
    for (int i = 0; i < kDefaultLeapDates; ++i)
        o.leap.dates[i] = kDefaultLeapTable[i];
    o.leap.dates[kDefaultLeapDates] = LeapSecondTable::kEnd;
}

void InitStatus(DecodeStatus& s) { std::memset(&s, 0, sizeof s); }
} // namespace decoderecords
