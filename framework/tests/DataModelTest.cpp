/*
 * Builds CDeGnssComm objects and checks what the constructor presets and what each reset method
 * clears or keeps. Each reset test fills fields with nonzero values, makes one reset call, then
 * checks the fields. ResetEph is checked byte by byte. SatObs copy assignment is checked for
 * replacing the observation map rather than merging into it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "framework/DeGnssComm.h"

TEST(DataModel, NewObjectPresets)
{
    CDeGnssComm c;
    ASSERT_EQ(c.SignalOptionMap.size(), 26u);
    for (const auto& [key, value] : c.SignalOptionMap)
        EXPECT_EQ(value, 0.0) << key;
    EXPECT_EQ(c.SignalOptionMap.count(5050), 1u);
    EXPECT_EQ(c.SignalOptionMap.count(1000), 0u);
    ASSERT_EQ(c.bdsGeoSet.size(), 10u);
    for (int32_t sat : {257, 258, 259, 260, 261, 315, 316, 317, 318, 319})
        EXPECT_EQ(c.bdsGeoSet.at(sat), 1) << sat;
    EXPECT_EQ(c.lastWeek, 0);
    EXPECT_EQ(c.satTemplate.freqNo, gnss::kFreqNotGiven);
    EXPECT_EQ(c.ext.kind, 0);
    EXPECT_EQ(c.ext.record, nullptr);
    EXPECT_EQ(c.aux64.kind, 0);
    EXPECT_STREQ(c.epoch.stationName, "");
    EXPECT_STREQ(c.nav.text, "");
}

TEST(DataModel, CrcTableIsTheReflectedCrc32)
{
    CDeGnssComm c;
    // In a reflected table, entry 128 equals the polynomial itself: its single set bit reaches bit
    // 0 on the eighth shift and is xored in once.
    EXPECT_EQ(c.crcTable[0], 0u);
    EXPECT_EQ(c.crcTable[1], 0x77073096u);
    EXPECT_EQ(c.crcTable[128], 0xEDB88320u);
    EXPECT_EQ(c.crcTable[255], 0x2D02EF8Du);
    // CRC-32 of "123456789" through the table is the standard check value.
    uint32_t crc = 0xFFFFFFFFu;
    // Each step indexes the table with the low byte of the running value xor the input byte, then
    // shifts the running value right by 8. The all-ones start and the final inversion complete the
    // check.
    for (char ch : std::string("123456789"))
        crc = c.crcTable[(crc ^ static_cast<uint8_t>(ch)) & 0xFF] ^ (crc >> 8);
    EXPECT_EQ(crc ^ 0xFFFFFFFFu, 0xCBF43926u);
}

TEST(DataModel, ResetEphClearsAllButTheTimeSystem)
{
    CDeGnssComm c;
    GnssEph eph;
    // Filling every byte, padding included, with a nonzero pattern means any byte ResetEph leaves
    // untouched fails the scan below.
    std::memset(&eph, 0xA5, sizeof eph);
    c.ResetEph(eph);
    EXPECT_EQ(TimeSystemOf(eph.toc), TimeSysGps);
    // After ResetEph, the time-system mark in toc.dayOfYear is the only thing left set, so
    // clearing that field by hand must leave every byte zero.
    eph.toc.dayOfYear = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&eph);
    for (size_t i = 0; i < sizeof eph; ++i)
        ASSERT_EQ(bytes[i], 0) << "byte " << i;
}

TEST(DataModel, ResetEpochKeepsCalendarAndStation)
{
    CDeGnssComm c;
    ObsEpoch& e = c.epoch;
    // The calendar part, year through second, must survive ResetEpochs, while week and seconds of
    // week must be zeroed.
    e.time = {2020, 9, 28, 12, 30, 15.5, 272, 2125, 131415.5};
    std::strcpy(e.stationName, "BASE");
    e.clockOffset = 3;
    e.clockValue2 = 4;
    e.clockExtra[1] = 5;
    e.tailValues[1] = 6;
    e.extra[20001] = 1.5;
    c.FindOrAddSat(5).obs[10][0] = 2e7;
    e.signalKeys[1010].insert(0);
    e.geometry[5].azimuth = 1;
    c.epoch2.sats[7].sat = 7;

    // ResetEpochs also empties epoch2's satellites but keeps the station name. Only ClearStation
    // drops that name and the lock-time history.
    c.ResetEpochs();
    EXPECT_EQ(e.time.year, 2020);
    EXPECT_EQ(e.time.minute, 30);
    EXPECT_EQ(e.time.second, 15.5);
    EXPECT_EQ(e.time.week, 0);
    EXPECT_EQ(e.time.secondsOfWeek, 0);
    EXPECT_STREQ(e.stationName, "BASE");
    EXPECT_EQ(e.clockOffset, 0);
    EXPECT_EQ(e.clockValue2, 0);
    EXPECT_EQ(e.clockExtra[1], 0);
    EXPECT_EQ(e.tailValues[1], 0);
    EXPECT_TRUE(e.extra.empty() && e.sats.empty() && e.signalKeys.empty() && e.geometry.empty());
    EXPECT_TRUE(c.epoch2.sats.empty());

    c.LockTimeHistory[5].sat = 5;
    c.ClearStation();
    EXPECT_STREQ(e.stationName, "");
    EXPECT_TRUE(c.LockTimeHistory.empty());
}

TEST(DataModel, PositionAndSolutionResets)
{
    CDeGnssComm c;
    PositionRecord& p = c.nav.pos;
    p.usedSats.push_back({3, 1});
    p.status = 40;
    // ResetPosRecord sets sentinels rather than zeros: -1 for fix and position types, kNoValue for
    // coordinates and velocities, 999999 for sigmas and 99 for the differential age.
    c.ResetPosRecord(p);
    EXPECT_EQ(p.fixType, -1);
    EXPECT_EQ(p.posType, -1);
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.x, gnss::kNoValue);
    EXPECT_EQ(p.sigma[2], 999999.0f);
    EXPECT_EQ(p.diffAge, 99.0f);
    EXPECT_EQ(p.velD, gnss::kNoValue);
    EXPECT_TRUE(p.usedSats.empty());

    PosSolution& s = c.nav.sol;
    s.sats[5].used = 2;
    std::strcpy(s.baseIdText, "ABCDEFGHIJ");
    // ResetSolRecord clears only the first eight bytes of baseIdText: with "ABCDEFGHIJ", index 7
    // becomes 0 while index 8 still holds 'I'. Coordinates go to 0, but sigmas, base coordinates
    // and the DOP go to kNoValue.
    c.ResetSolRecord(s);
    EXPECT_EQ(s.x, 0);
    EXPECT_EQ(s.z, 0);
    EXPECT_EQ(s.sigma[0], gnss::kNoValue);
    EXPECT_EQ(s.baseX, gnss::kNoValue);
    EXPECT_EQ(s.pdop, gnss::kNoValue);
    EXPECT_EQ(s.count, 0);
    EXPECT_TRUE(s.sats.empty());
    EXPECT_EQ(s.baseIdText[7], 0);
    EXPECT_EQ(s.baseIdText[8], 'I');

    std::strcpy(c.nav.base.id, "REF1");
    c.nav.base.x = 1;
    c.ClearRecord48(c.nav.base);
    EXPECT_EQ(c.nav.base.id[0], 0);
    EXPECT_EQ(c.nav.base.x, 0);
}

TEST(DataModel, SatObsAssignmentCopiesAndSelfAssignmentKeeps)
{
    SatObs a;
    a.sat = 40;
    a.freqNo = -3;
    a.flags = 2;
    a.obs[10][0] = 1.0;
    SatObs b;
    b.obs[20][1] = 2.0;
    // Assignment replaces the whole observation map, so b's entry under code 20 is gone and only
    // code 10 remains.
    b = a;
    EXPECT_EQ(b.sat, 40);
    EXPECT_EQ(b.freqNo, -3);
    EXPECT_EQ(b.flags, 2);
    EXPECT_EQ(b.obs.size(), 1u);
    EXPECT_EQ(b.obs.at(10).at(0), 1.0);
    // Assigning an object to itself through a reference must leave its observations intact.
    SatObs& self = a;
    a = self;
    EXPECT_EQ(a.obs.at(10).at(0), 1.0);
}
