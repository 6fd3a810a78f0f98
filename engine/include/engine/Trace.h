// Diagnostic lines for an outside viewer window titled "ZEZOzedez"; dropped when no such window exists.
#pragma once

#include <cstdint>

// Sends one line; the result of the viewer, or 0 without a viewer. Lines longer than 1023 characters
// are cut there.
intptr_t TraceSend(const char* text);
// printf-style; sends only at levels below 1.
void Trace(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
