#pragma once
// File-system helpers of the self-test: the trees it packs, names chosen for the machine's
// ANSI code page, the file-system floor it times packing against, and removing it all.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "text.h"

namespace tgzhost {
namespace selftest {

// One file or folder of a tree, relative to the folder that holds the tree's root
// (backslashes; the root itself is the first entry).
struct TreeEntry {
  std::wstring relative;
  bool folder = false;
  std::string bytes;
};

// "\\?\" in front of an absolute path, so paths past 260 characters work.
std::wstring Extended(const std::wstring& path);

// Makes every entry below `parent` (folders first, in order). False with `error` naming the
// entry that could not be made.
bool MakeTree(const std::wstring& parent, const std::vector<TreeEntry>& tree, std::string* error);

// Removes a folder and everything in it; false if anything stays.
bool RemoveTree(const std::wstring& path);

bool Exists(const std::wstring& path);

// True when `name` survives the trip to the ANSI code page and back unchanged.
bool InAnsiCodePage(const std::wstring& name);

// A non-ASCII name that the ANSI code page represents, and one it does not (empty when
// every candidate is representable, as in a UTF-8 code page).
std::wstring NameInAnsiCodePage();
std::wstring NameOutsideAnsiCodePage();

// Lists, opens, reads and closes every file below `folder`, as packing must; returns the
// files and bytes it read.
struct WalkCount {
  uint64_t files = 0, bytes = 0;
};
WalkCount ReadEveryFile(const std::wstring& folder);


}  // namespace selftest
}  // namespace tgzhost
