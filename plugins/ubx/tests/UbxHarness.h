// Loads a UBX plug-in library and drives it as the decoding core does.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "UbxFrames.h"
#include "framework/DeGnssComm.h"
#include "framework/DecodeRecords.h"
#include "framework/PluginInterface.h"
#include "platform/DynamicLibrary.h"
#include "testsupport/PluginHost.h"

namespace ubxtest {

using Plugin = testsupport::PluginHost;

} // namespace ubxtest
