// Which leaf names the export archives: every member name begins with the leaf.
#include <gtest/gtest.h>

#include "archive/leaf_name.h"

TEST(LeafName, LeavesThatWouldLeaveTheirFolderOrNameADeviceOrAStreamAreRefused) {
  const struct {
    const wchar_t* leaf;
    bool archivable;
  } cases[] = {
      {L"html", true}, {L"My Report", true}, {L"-rf", true}, {L"@list", true}, {L"..x", true},
      {L"x..", true}, {L"", true},
      {L"CONSOLE", true}, {L"xCON", true}, {L"COM10", true}, {L"COM0", true}, {L"LPT", true}, {L"NULL.txt", true},
      {L"con-x", true}, {L"a.CON", true},
      // superscript digits other than the three, and the three after other names
      {L"COM\u2074", true}, {L"LPT\u2070", true}, {L"COM\u00B9\u00B9", true}, {L"CON\u00B9", true},
      {L"AUX\u00B2", true}, {L"x.COM\u00B3", true},
      // absolute member names
      {L"/x", false}, {L"\\x", false}, {L"/", false}, {L"//server/x", false},
      // a drive
      {L"C:x", false}, {L"a:b", false}, {L"c:", false}, {L"z:/x", false},
      // a colon anywhere else: the archive would be a stream of another file ("ab:c.tgz"
      // is the stream "c.tgz" of the file "ab")
      {L"ab:c", false}, {L"1:x", false}, {L"report:x", false}, {L"x:", false}, {L":x", false},
      {L"a.b:c.d", false}, {L"report::$DATA", false},
      // climbing out
      {L"..", false}, {L"x/../..", false}, {L"x\\..", false}, {L"../x", false},
      // a separator anywhere: the archive would be named in another folder
      {L"x/y", false}, {L"x/", false}, {L"x\\y", false}, {L"x/./y", false},
      // device names, in any case, with any extension, trailing dots or blanks
      {L"CON", false}, {L"con", false}, {L"Prn.txt", false}, {L"AUX.", false}, {L"nul ", false},
      {L"NUL . x", false}, {L"COM1", false}, {L"com9.tar.gz", false}, {L"LPT1", false}, {L"lpt9..", false},
      // and with the superscript digits one, two and three
      {L"COM\u00B9", false}, {L"com\u00B2", false}, {L"Com\u00B3.txt", false}, {L"LPT\u00B9", false},
      {L"lpt\u00B2.", false}, {L"LPT\u00B3 ", false}, {L"COM\u00B2 . x", false}, {L"lpt\u00B3..log", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.leaf)));
    EXPECT_EQ(tgz::IsArchivableLeaf(c.leaf), c.archivable);
  }
}
