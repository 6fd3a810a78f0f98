// NMEA recordings: recognised by their sentences when no binary format is found, and read for what
// they hold of the station (positions and the base station's name). They carry no observations.
#pragma once

#include <cstdint>
#include <string>

#include "RawData.h"
#include "framework/NmeaRecord.h"

namespace readraw {

constexpr uint8_t kFormatNmea = 14; // the core's type id of NMEA

// True when the `n` bytes at `p` may be (the start of) sentences: a '$', then text and line ends only. Binary
// frames that also begin with a '$' (another format's sync) hold other bytes within a few.
bool SentenceText(const uint8_t* p, size_t n);
// True when the first window bytes of the file hold NMEA sentences with good checksums.
bool CarriesNmea(const std::string& path, size_t window);
// Sets the core object to read sentences only.
void ReadSentencesOnly(void* core);
// The position (GGA with a fix, $DUZO,PST) and the base station's name ($DUZO,BSI) of a sentence, when
// the plug-in's record holds them: recordSize is how much of it may be read (GetNmeaResultSize), and a
// record of the flags word alone gives nothing.
void TakeNmea(const NmeaResult& sentence, size_t recordSize, RawDataSet& out);

} // namespace readraw
