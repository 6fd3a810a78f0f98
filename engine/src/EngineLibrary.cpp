// The engine's shared library; its exports join here.
#include "engine/GnssEphemeris.h"

namespace {
// Keeps the evaluator's code in the library until the exports reference it.
[[maybe_unused]] CGnssEphemeris* (*const kKeep)() = [] { return new CGnssEphemeris(); };
} // namespace
