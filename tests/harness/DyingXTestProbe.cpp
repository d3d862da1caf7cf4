// A test program with an X server of its own that dies in its test, as a crashing test does:
// run by XServerHarnessTest, never by ctest itself.

#include <gtest/gtest.h>

#include <cstdlib>

TEST(DyingXTestProbe, DiesWithItsXServerRunning) {
    std::abort();
}
