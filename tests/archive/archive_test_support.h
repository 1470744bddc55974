#pragma once
// Helpers of the archive writer's tests: pack a leaf into a file, read what a header
// should say from the C runtime, and check a header field by field against the layout.
#include <windows.h>

#include <cstdint>
#include <string>

#include "archive/archive_writer.h"
#include "tgz_reader.h"

namespace archivetest {

using tgz::archive::WriteStatus;

// WriteTarGz of `leaf` in `base` into a new file at `archive`.
WriteStatus Pack(const std::wstring& base, const std::wstring& leaf, const std::wstring& archive);

struct Status {
  uint32_t mode;
  int64_t mtime;
  uint64_t size;
};
Status StatOf(const std::wstring& path);  // _wstat64 of the entry

// What a header must hold besides the fields every header shares.
struct ExpectedHeader {
  std::string nameField;  // the name field's bytes (without its zero padding)
  char type;
  uint32_t mode;
  uint64_t size;
  int64_t mtime;
};
// Checks each field of `header` against the layout table and clears it; at the end the
// whole block must be zero, so no byte is set that the table doesn't name.
void ExpectHeader(std::string header, const ExpectedHeader& expected);

// The member names in archive order, with long-name and PAX records applied.
std::string NamesOf(const tgztest::TgzContent& content);  // "a/|a/b|..." joined by '|'

std::string Utf8(const std::wstring& s);

// `n` bytes of a fixed sequence that `seed` picks, as good as incompressible.
std::string Pseudorandom(std::size_t n, uint32_t seed);

}  // namespace archivetest
