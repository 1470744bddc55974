#pragma once
// Reads a .tgz back: inflates it with zlib and splits the tar stream into its 512-byte
// headers and member data. The tests and tgzhost's self-test check what the module wrote
// with it, so it trusts nothing the writer shares.
#include <cstdint>
#include <string>
#include <vector>

namespace tgzread {

struct TarMember {
  std::string header;     // the raw 512-byte header
  std::string name;       // the name field, up to its first zero byte (at most 100 bytes)
  char type = 0;          // typeflag byte
  uint64_t size = 0;      // from the octal (or base-256) size field
  std::string data;       // the member's bytes (size of them, padding removed)
};

struct TgzContent {
  std::string gzipHeader;          // the first ten bytes of the file
  std::string tar;                 // the whole uncompressed stream
  std::vector<TarMember> members;  // every header in order, long-name and extended ones included
  bool endsWithTwoZeroBlocks = false;
  std::string error;               // empty when the archive was read completely
};

TgzContent ReadTgz(const std::wstring& path);

// Members with long-name ('L') and extended ('x') records applied: the names readers see.
struct ResolvedMember {
  std::string name;
  uint64_t size;
  std::string data;
  bool utf8Name = false;  // the name came from a PAX path record (UTF-8), not the header's bytes
  char type = 0;          // the member's own typeflag
  int64_t mtime = 0;      // from the octal or base-256 (two's complement) mtime field
};
std::vector<ResolvedMember> ResolveNames(const TgzContent& content);

}  // namespace tgzread
