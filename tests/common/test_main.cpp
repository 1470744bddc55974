// The main of every test program: before any test runs, the process gets a temporary folder
// of its own (TMP and TEMP point into a fresh folder below the system's), so programs that
// run at the same time never meet in one another's archives. The module reads the folder
// through GetTempPathW at each opening, so it sees the new one. The folder is removed with
// everything in it at the end.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "temp_tree.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const std::wstring own = tgztest::UseOwnTempFolder();
  if (own.empty()) {
    fprintf(stderr, "cannot make the test program's temporary folder\n");
    return 1;
  }
  const int result = RUN_ALL_TESTS();
  tgztest::RemoveTree(own);
  return result;
}
