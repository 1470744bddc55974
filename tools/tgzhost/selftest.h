#pragma once
// tgzhost selftest: checks the module on the machine where it will run. It packs a tree of
// its own through the Unicode and the ANSI entry points, reads the archives back with its
// own reader and compares them with the tree, checks the documented failure answers and
// that closing an export removes its archive, prints one PASS or FAIL line per check and
// the machine's particulars, times packing many small files against only reading them,
// and removes everything it made. The machine's particulars come first, so they are there
// even when the checks can't start.
#include <string>

namespace tgzhost {

// 0 when every check passed, 1 otherwise; 2 (one line, nothing made) when the module at
// `dllPath` doesn't load.
int RunSelfTest(const std::wstring& dllPath);

}  // namespace tgzhost
