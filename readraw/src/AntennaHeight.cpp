#include "AntennaHeight.h"

#include <cmath>

namespace readraw {

double HeightToArp(double measured, const AntennaRecord& a)
{
    switch (a.method) {
    case 0: return measured - a.l1Up;
    case 1:
    case 3: {
        const double squared = measured * measured - a.r * a.r;
        return (squared > 0 ? std::sqrt(squared) : 0.0) - a.h;
    }
    default: return measured;
    }
}

uint8_t OfferedMethods(const AntennaRecord& a)
{
    // Phase centre, vertical, instrument base and ARP always; the slant methods with a known radius.
    return static_cast<uint8_t>(a.r > 0 ? 0x3F : 0x35);
}

} // namespace readraw
