#pragma once

// The one rule for skipping: a test may skip only outside CI. CI (.ci/run)
// exports CI=true; "true" and "1" both count, read as tests/support/skip-rule.sh
// reads them. In CI a missing prerequisite (a font, a program, root, a
// namespace) fails the test with its reason, so a machine set up wrongly can
// never pass by skipping; elsewhere the test is skipped with that reason.
// Use in a test body or SetUp only (both macros return from the function):
//     if (!haveFfmpeg())
//         QUELVOX_SKIP_OUTSIDE_CI("ffmpeg is not installed");

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace testrules {

inline bool inCi() {
    const char* ci = std::getenv("CI");
    return ci && (std::strcmp(ci, "true") == 0 || std::strcmp(ci, "1") == 0);
}

} // namespace testrules

// `reason` may be a chain for a stream: "no namespace: " << why.
#define QUELVOX_SKIP_OUTSIDE_CI(reason)                                                            \
    do {                                                                                           \
        if (::testrules::inCi())                                                                   \
            FAIL() << "CI may not skip: " << reason;                                               \
        GTEST_SKIP() << reason;                                                                    \
    } while (0)
