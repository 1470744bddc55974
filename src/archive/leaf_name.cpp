#include "archive/leaf_name.h"

namespace tgz {
namespace {

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

}  // namespace

bool IsArchivableLeaf(const wchar_t* leaf) {
  if (!leaf) return true;  // an empty leaf fails later, as nothing to archive
  if (IsSeparator(leaf[0])) return false;
  if (leaf[0] && IsDriveLetter(leaf[0]) && leaf[1] == L':') return false;
  for (const wchar_t* part = leaf; *part;) {
    const wchar_t* end = part;
    while (*end && !IsSeparator(*end)) ++end;
    if (end - part == 2 && part[0] == L'.' && part[1] == L'.') return false;
    part = *end ? end + 1 : end;
  }
  return true;
}

}  // namespace tgz
