#pragma once
// Folders whose one file tells them apart, and the check that an archive holds exactly one
// of them: the sharing tests and their host processes pack folders of one leaf and look
// for the mark of the folder each export packed.
#include <gtest/gtest.h>

#include <string>

#include "temp_tree.h"
#include "tgz_reader.h"

namespace tgztest {

// A folder `leaf` in `where` holding mark.txt with `mark`.
inline std::wstring MarkedFolder(const TempFolder& where, const std::wstring& leaf, const std::string& mark) {
  const std::wstring folder = where / leaf;
  EXPECT_TRUE(MakeFolder(folder));
  EXPECT_TRUE(WriteFileBytes(folder + L"\\mark.txt", mark));
  return folder;
}

// Whether the archive at `archive` holds exactly LEAF/ and LEAF/mark.txt with `mark`.
inline bool HoldsMark(const std::wstring& archive, const std::string& leaf, const std::string& mark) {
  const auto c = ReadTgz(archive);
  return c.error.empty() && c.members.size() == 2 && c.members[0].name == leaf + "/" &&
         c.members[1].name == leaf + "/mark.txt" && c.members[1].data == mark;
}

}  // namespace tgztest
