// The test runner: every test, and every run of the tool a test starts, uses the tests' own
// fontconfig configuration, so that text lands where the tests expect it on any machine.

#include <gtest/gtest.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  ::setenv("FONTCONFIG_FILE", LOOPCHECK_TEST_FONTCONFIG, 1);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
