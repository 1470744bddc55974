/*
 * Helpers for the archive tests: they pack a folder into a file, read a path's status, and compare
 * a 512-byte tar header with expected values. The header check blanks each field once it has been
 * compared, so whatever is left at the end is a byte no field accounts for.
 */
#include "archive_test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wchar.h>

#include <iomanip>
#include <sstream>

#include "temp_tree.h"

namespace archivetest {
namespace {

// `digits` octal digits padded on the left with blanks, then `tail`.
std::string OctalField(uint64_t value, int digits, const std::string& tail) {
  // The width is a minimum: size 5 with 11 digits gives ten blanks and a 5, while a value with
  // more digits makes the field longer instead of being cut.
  std::ostringstream s;
  s << std::oct << std::setw(digits) << std::setfill(' ') << value;
  return s.str() + tail;
}

// Changes the caller's header: the compared bytes become zero even on a mismatch, so one wrong
// field isn't reported again by the final all-zero check.
void ExpectField(std::string& header, std::size_t offset, const std::string& bytes, const char* what) {
  EXPECT_EQ(header.substr(offset, bytes.size()), bytes) << what;
  header.replace(offset, bytes.size(), std::string(bytes.size(), '\0'));
}

}  // namespace

WriteStatus Pack(const std::wstring& base, const std::wstring& leaf, const std::wstring& archive) {
  HANDLE out = CreateFileW(archive.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(out, INVALID_HANDLE_VALUE);
  const WriteStatus s = tgz::archive::WriteTarGz(base.c_str(), leaf.c_str(), out);
  CloseHandle(out);
  return s;
}

Status StatOf(const std::wstring& path) {
  struct _stat64 st{};
  EXPECT_EQ(_wstat64(path.c_str(), &st), 0) << Utf8(path);
  return Status{st.st_mode, static_cast<int64_t>(st.st_mtime), static_cast<uint64_t>(st.st_size)};
}

// The header is taken by value because the checks consume it. The checksum has to be computed
// before any field is blanked, or the sum would miss those bytes.
void ExpectHeader(std::string header, const ExpectedHeader& e) {
  ASSERT_EQ(header.size(), 512u);
  // The checksum first, over the block as it stands with its own field as blanks.
  std::string forSum = header;
  forSum.replace(148, 8, 8, ' ');
  uint32_t sum = 0;
  for (unsigned char c : forSum) sum += c;
  ExpectField(header, 148, OctalField(sum, 6, std::string(" \0", 2)), "chksum");

  ExpectField(header, 0, e.nameField, "name");
  ExpectField(header, 100, OctalField(e.mode, 6, std::string(" \0", 2)), "mode");
  // The explicit length keeps the NUL, which a plain literal conversion would drop.
  ExpectField(header, 108, std::string("000000 \0", 8), "uid");
  ExpectField(header, 116, std::string("000000 \0", 8), "gid");
  ExpectField(header, 124, OctalField(e.size, 11, " "), "size");
  ExpectField(header, 136, OctalField(static_cast<uint64_t>(e.mtime), 11, " "), "mtime");
  ExpectField(header, 156, std::string(1, e.type), "typeflag");
  ExpectField(header, 257, std::string("ustar\0", 6), "magic");
  ExpectField(header, 263, "00", "version");
  ExpectField(header, 265, "root", "uname");
  EXPECT_EQ(header, std::string(512, '\0')) << "bytes the layout doesn't name are set";
}

std::string NamesOf(const tgztest::TgzContent& content) {
  std::string out;
  for (const auto& m : tgztest::ResolveNames(content)) out += (out.empty() ? "" : "|") + m.name;
  return out;
}

std::string Utf8(const std::wstring& s) { return tgztest::Narrow(s, CP_UTF8); }

// The same n and seed give the same bytes. The 32-bit state wraps on overflow, and each byte is
// its top eight bits.
std::string Pseudorandom(std::size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (char& c : s) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 24);
  }
  return s;
}

}  // namespace archivetest
