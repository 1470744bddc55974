#pragma once
// tgzhost selftest: checks the module on the machine where it will run. It packs a tree of
// its own through the Unicode and the ANSI entry points, reads the archives back with its
// own reader and compares them with the tree, checks the documented failure answers and
// that closing an export removes its archive, prints one PASS or FAIL line per check and
// the machine's particulars, times packing many small files against only reading them,
// and removes everything it made.
#include <string>

namespace tgzhost {

// 0 when every check passed, 1 otherwise.
int RunSelfTest(const std::wstring& dllPath);

}  // namespace tgzhost
