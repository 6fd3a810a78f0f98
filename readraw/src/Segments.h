// A long recording decoded in parallel segments, and the facts of several decodings of one file joined.
#pragma once

#include <cstdint>
#include <string>

#include "RawData.h"

namespace readraw {

// A long recording decoded in segments side by side (u-blox, whose frames each carry a whole epoch, and
// RTCM 3, whose epochs a segment assembles from its own lead-in).
// Each segment's decoders start a little early; at each seam the later segment's first epoch decides,
// and the earlier one must have reached it and given it alike. Anything unexpected (epochs out of order, a
// seam not reached or given otherwise) answers false, and the file is decoded in one go instead. A thread the
// system refuses changes nothing: the calling thread decodes that segment itself.
bool DecodeInSegments(const std::string& path, const DecodeSettings& settings, RawDataSet& out,
                      const ProgressSink& progress, int32_t week);

// The facts of a later part of the recording take the place of an earlier part's, as they would when read
// in one go: the last of each kind describes the file.
void TakeFacts(RawDataSet& to, const RawDataSet& from);

} // namespace readraw
