#pragma once
// Reads a .tgz back: inflates it with zlib and splits the tar stream into its 512-byte
// headers and member data. The tests, tgzhost's self-test and its listing check what the
// module wrote with it, so it trusts nothing the writer shares. One walk of the stream does
// it all: ReadTgz keeps everything in memory for the tests, ForEachMember holds only one
// block and the name records at a time, for archives of any size.
#include <cstdint>
#include <functional>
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
  bool folder = false;    // typeflag '5'; any other type is taken for a file
  char type = 0;          // the member's own typeflag
  int64_t mtime = 0;      // from the octal or base-256 (two's complement) mtime field
};
std::vector<ResolvedMember> ResolveNames(const TgzContent& content);

// The name as text: a PAX path is UTF-8; a header's or long-name record's bytes are in the
// system ANSI code page, the one the module writes them in.
std::wstring NameText(const ResolvedMember& member);

// Streams the archive and calls `onMember` for every member in order, names resolved as
// above, data left empty. Empty when the archive was read completely, else what is wrong
// with it (the members before the fault have been passed on). Unlike ReadTgz it takes zero
// bytes after the end blocks, as tar programs write them.
std::string ForEachMember(const std::wstring& path, const std::function<void(const ResolvedMember&)>& onMember);

}  // namespace tgzread
