// Names for parameterised tests, and the real recordings several test suites run through.
#pragma once

#include <cctype>
#include <string>

namespace testsupport {

// A test parameter's text as a test name: every character but letters and digits becomes '_'.
inline std::string TestName(std::string text)
{
    for (char& ch : text)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return text;
}

// The real u-blox and RTCM 3 recordings of the data folder, relative to it.
inline constexpr const char* kUbxAndRtcm3Recordings[] = {"ubx/ubx_20080526.ubx",
                                                         "ubx/20230919-114418.ubx",
                                                         "ubx/ublox-zed-f9p_hpg1.11.log",
                                                         "ubx/ublox-neo-m8t.log",
                                                         "ubx/pygpsdata-RXMRAWX.log",
                                                         "rtcm3/GMSD7_20121014.rtcm3",
                                                         "rtcm3/testglo.rtcm3",
                                                         "rtcm3/20221213-010900.rtcm",
                                                         "rtcm3/20190529hiroshima.rtcm",
                                                         "rtcm3/20190120_1956_rover.023",
                                                         "rtcm3/rtcm3.2.log",
                                                         "rtcm3/ublox-zed-f9r.log",
                                                         "rtcm3/pygpsdata-NTRIP-USCL00CHL0.log"};

} // namespace testsupport
