// The platform layer is one shared library per process: what it declares is exported from there, so that
// every library and the program reach the same registries.
#pragma once

#define PLATFORM_API __attribute__((visibility("default")))
