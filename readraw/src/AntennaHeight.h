// Antenna heights: what the measuring methods give as the height of the antenna reference point.
#pragma once

#include "readraw/ReadRawRecords.h"

namespace readraw {

constexpr int kMethodCount = 6;

// Mark to ARP from a height measured with the record's method: phase centre (less the L1 phase-centre
// offset), slant to the measuring point or plate at radius R (vertical leg, less H), vertical, instrument
// base or ARP (as measured). A slant shorter than R has no vertical leg: 0 is taken for it.
double HeightToArp(double measured, const AntennaRecord& antenna);

// Methods offered for an antenna: the slant methods need the antenna's radius.
uint8_t OfferedMethods(const AntennaRecord& antenna);

} // namespace readraw
