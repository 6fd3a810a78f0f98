#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "framework/DeGnssComm.h"
#include "framework/DecodeRecords.h"
#include "framework/ETypePlugin.h"

TEST(DecodeRecords, FreshOptionsAndStatus)
{
    OptionsWithLeapTable o;
    std::memset(&o, 0x5A, sizeof o);
    decoderecords::InitOptions(o);
    EXPECT_EQ(o.options.optionBits, 0u);
    const int8_t glo[24] = {1, -4, 5, 6, 1, -4, 5, 6, -2, -7, 0, -1, -2, -7, 0, -1, 4, -3, 3, 2, 4, -3, 3, 2};
    EXPECT_EQ(std::memcmp(o.options.gloFreqNo, glo, 24), 0);
    EXPECT_EQ(o.leap.dates[0], 2445151.0);
    EXPECT_EQ(o.leap.dates[16], 2457754.0);
    EXPECT_EQ(o.leap.dates[17], LeapSecondTable::kEnd);
    for (int i = 18; i < LeapSecondTable::kSize; ++i)
        ASSERT_EQ(o.leap.dates[i], 0.0) << i;
    // The table is read behind the options by the plug-ins that get only the options.
    EXPECT_EQ(decoderecords::LeapTableAfter(&o.options), o.leap.dates);
    EXPECT_EQ(reinterpret_cast<const char*>(o.leap.dates),
              reinterpret_cast<const char*>(&o.options) + sizeof(DecodeOptions));

    DecodeStatus s;
    std::memset(&s, 0x5A, sizeof s);
    decoderecords::InitStatus(s);
    EXPECT_EQ(s.typeId, 0);
    EXPECT_EQ(s.errorKind, 0);
    EXPECT_EQ(s.errorByteCount, 0);
    EXPECT_EQ(s.unmatchedBytes, 0);
    EXPECT_EQ(s.errorBytes[49], 0);
}

TEST(DecodeRecords, DefaultTableGivesTheLeapSeconds)
{
    OptionsWithLeapTable o;
    decoderecords::InitOptions(o);
    struct Case {
        int32_t week;
        double sow;
        int32_t leap;
    } cases[] = {
        {2086, 0, 18},      // 2020
        {1930, 0, 18},      // 2017-01-01 and after
        {1929, 0, 17},      // late 2016
        {1000, 0, 13},      // 1999
        {100, 0, 18},       // before the first date: the index of the first zero entry
    };
    for (auto tc : cases)
        EXPECT_EQ(CDeGnssComm::GetLeapSec(tc.sow, o.leap.dates, tc.week), tc.leap) << tc.week;
}

// A decoder's work behind an entry point: what it answers, or, when the memory it asked for could not be
// had, the fallback with the status saying so; nothing is thrown into the host.
TEST(DecodeRecords, AnEntryPointStopsAFailedAllocation)
{
    DecodeStatus status;
    decoderecords::InitStatus(status);
    status.resultCode = ResultEph;
    EXPECT_EQ(etype::Guarded(&status, 0, [] { return 1; }), 1);
    EXPECT_EQ(status.errorKind, ErrorNone);
    EXPECT_EQ(etype::Guarded(&status, kNmeaNoMemory, []() -> int32_t { throw std::bad_alloc(); }),
              kNmeaNoMemory);
    EXPECT_EQ(status.errorKind, ErrorNoMemory);
    EXPECT_EQ(status.resultCode, ResultNothing);
    // A size no allocation takes (std::length_error), without a status record.
    EXPECT_EQ(
        etype::Guarded(nullptr, 0, [] { return static_cast<int32_t>(std::vector<char>(SIZE_MAX).size()); }),
        0);
}
