// The listing a host tool prints for the records of an open export.
#include <gtest/gtest.h>

#include <string>

#include "options/options_listing.h"
#include "options_fixtures.h"

namespace optionstest {
namespace {

TEST(Listing, ShowsTheEncodedBlockAsHexWithItsFieldsAndPath) {
  const std::string block = Encoded(std::wstring(L"C:\\out\\html"), 1);
  // The 11 characters and their terminator take 24 bytes after the 12 fixed ones, so 36, which the
  // dump shows as 24 00 at offsets 0 and 10. The third row holds the 4 bytes left over: the last
  // letter and the terminator.
  EXPECT_EQ(tgz::listing::ListEncodedOptions(reinterpret_cast<const FormatOptions*>(block.data()), 36),
            L"encoded block, 36 bytes: size 36, folderPath 12, compress 1, totalSize 36\n"
            L"  0000  24 00 0c 00 00 00 01 00 00 00 24 00 43 00 3a 00\n"
            L"  0010  5c 00 6f 00 75 00 74 00 5c 00 68 00 74 00 6d 00\n"
            L"  0020  6c 00 00 00\n"
            L"  path  C:\\out\\html\n");
}

TEST(Listing, ShowsTheDecodedRecordsFieldsAndPath) {
  // The record stores just the address of this string, so it must stay alive and unmodified until
  // the listing is made.
  const std::wstring path = L"C:\\out\\html";
  const std::string record = Decoded(path.c_str(), 0);
  const std::wstring listed = tgz::listing::ListDecodedOptions(reinterpret_cast<const FormatOptions*>(record.data()));
  // The address can differ between runs, so the expected digits come from the same 32-bit cast
  // that Decoded applies.
  const std::wstring pointer = tgz::listing::Hex(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(path.c_str())), 8);
  EXPECT_EQ(listed, L"decoded record: size 12, folderPath 0x" + pointer + L", compress 0, totalSize 0\n"
                    L"  path  C:\\out\\html\n");
  // With a null path, the check looks for the marker alone and leaves the other text open.
  const std::string none = Decoded(nullptr, 1);
  EXPECT_NE(tgz::listing::ListDecodedOptions(reinterpret_cast<const FormatOptions*>(none.data())).find(L"(none)"),
            std::wstring::npos);
}

}  // namespace
}  // namespace optionstest
