// What a test takes from the machine's setup: the shared recordings, or a tool scripts/setup.sh installs.
// Where it is missing the test is skipped, saying what is missing; a run that asks for the whole setup
// (KVL_REQUIRE_TEST_SETUP=1, as scripts/test.sh sets it) fails the test instead, since its setup should have
// provided it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace testsupport {

inline bool TestSetupRequired()
{
    const char* value = std::getenv("KVL_REQUIRE_TEST_SETUP");
    return value && *value && std::strcmp(value, "0") != 0;
}

inline ::testing::TestPartResult::Type MissingSetupResult()
{
    return TestSetupRequired() ? ::testing::TestPartResult::kFatalFailure : ::testing::TestPartResult::kSkip;
}

inline const char* MissingSetupNote()
{
    return TestSetupRequired() ? "missing from the test setup this run requires (KVL_REQUIRE_TEST_SETUP):" : "";
}

} // namespace testsupport

// Used as GTEST_SKIP() is: KVL_SKIP_MISSING_SETUP() << "real recordings missing: " << folder;
#define KVL_SKIP_MISSING_SETUP()                                                                            \
    return GTEST_MESSAGE_(::testsupport::MissingSetupNote(), ::testsupport::MissingSetupResult())
