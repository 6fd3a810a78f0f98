// Sends the matrix product's progress messages to the host's main window, when it has one.
#pragma once

#include <cstdint>

void EngineMatrixProgress(uint32_t message);
