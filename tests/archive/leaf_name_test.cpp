// Which leaf names the export archives: every member name begins with the leaf.
#include <gtest/gtest.h>

#include "archive/leaf_name.h"

TEST(LeafName, LeavesThatWouldLeaveTheExtractionFolderAreRefused) {
  const struct {
    const wchar_t* leaf;
    bool archivable;
  } cases[] = {
      {L"html", true}, {L"My Report", true}, {L"-rf", true}, {L"@list", true}, {L"..x", true},
      {L"x..", true}, {L"ab:c", true}, {L"1:x", true}, {L"", true}, {L"x/y", true},
      // absolute member names
      {L"/x", false}, {L"\\x", false}, {L"/", false}, {L"//server/x", false},
      // a drive
      {L"C:x", false}, {L"a:b", false}, {L"c:", false}, {L"z:/x", false},
      // climbing out
      {L"..", false}, {L"x/../..", false}, {L"x\\..", false}, {L"../x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.leaf)));
    EXPECT_EQ(tgz::IsArchivableLeaf(c.leaf), c.archivable);
  }
}
