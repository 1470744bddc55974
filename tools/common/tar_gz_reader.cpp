#include "tar_gz_reader.h"

#include <windows.h>
#include <zlib.h>

#include <cstring>

namespace tgzread {
namespace {

bool ReadFileBytes(const std::wstring& path, std::string* out) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  out->clear();
  char buffer[1 << 16];
  DWORD got = 0;
  bool ok;
  while ((ok = ReadFile(file, buffer, sizeof(buffer), &got, nullptr) != 0) && got > 0) out->append(buffer, got);
  CloseHandle(file);
  return ok;
}

uint64_t Number(const char* f, size_t n) {
  uint64_t v = 0;
  if (static_cast<unsigned char>(f[0]) & 0x80) {
    for (size_t i = 1; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(f[i]);
    return v;
  }
  for (size_t i = 0; i < n && f[i]; ++i)
    if (f[i] >= '0' && f[i] <= '7') v = v * 8 + static_cast<uint64_t>(f[i] - '0');
  return v;
}

// The mtime field, which base-256 may hold below zero: a first byte of 0xff marks a
// negative number in two's complement.
int64_t SignedNumber(const char* f, size_t n) {
  if (static_cast<unsigned char>(f[0]) != 0xff) return static_cast<int64_t>(Number(f, n));
  uint64_t v = ~uint64_t{0};
  for (size_t i = 1; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(f[i]);
  return static_cast<int64_t>(v);
}

bool Inflate(const std::string& gz, std::string* out, std::string* error) {
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) return *error = "inflateInit2", false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = static_cast<uInt>(gz.size());
  char buf[1 << 16];
  int r;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof(buf);
    r = inflate(&z, Z_NO_FLUSH);
    out->append(buf, sizeof(buf) - z.avail_out);
  } while (r == Z_OK);
  const bool trailing = z.avail_in != 0;
  inflateEnd(&z);
  if (r != Z_STREAM_END) return *error = "inflate failed: " + std::to_string(r), false;
  if (trailing) return *error = "bytes after the gzip member", false;
  return true;
}

}  // namespace

TgzContent ReadTgz(const std::wstring& path) {
  TgzContent c;
  std::string gz;
  if (!ReadFileBytes(path, &gz)) return c.error = "cannot read the archive", c;
  c.gzipHeader = gz.substr(0, 10);
  if (!Inflate(gz, &c.tar, &c.error)) return c;
  size_t at = 0;
  while (at + 512 <= c.tar.size()) {
    const std::string header = c.tar.substr(at, 512);
    if (header == std::string(512, '\0')) {
      c.endsWithTwoZeroBlocks = at + 1024 == c.tar.size() && c.tar.substr(at + 512) == std::string(512, '\0');
      if (!c.endsWithTwoZeroBlocks) c.error = "the end blocks are not the last 1024 bytes, all zero";
      return c;
    }
    TarMember m;
    m.header = header;
    m.name.assign(header.c_str(), strnlen(header.c_str(), 100));
    m.type = header[156];
    m.size = Number(&header[124], 12);
    at += 512;
    if (at + m.size > c.tar.size()) return c.error = "member data runs past the end", c;
    m.data = c.tar.substr(at, static_cast<size_t>(m.size));
    at += static_cast<size_t>((m.size + 511) / 512 * 512);
    c.members.push_back(std::move(m));
  }
  c.error = "no end blocks";
  return c;
}

std::vector<ResolvedMember> ResolveNames(const TgzContent& content) {
  std::vector<ResolvedMember> out;
  std::string longName, paxPath;
  for (const TarMember& m : content.members) {
    if (m.type == 'L') { longName.assign(m.data.c_str()); continue; }
    if (m.type == 'x') {
      const size_t p = m.data.find(" path=");
      if (p != std::string::npos) paxPath = m.data.substr(p + 6, m.data.find('\n', p) - p - 6);
      continue;
    }
    out.push_back({!paxPath.empty() ? paxPath : !longName.empty() ? longName : m.name, m.size, m.data, !paxPath.empty(),
                   m.type, SignedNumber(&m.header[136], 12)});
    longName.clear();
    paxPath.clear();
  }
  return out;
}

}  // namespace tgzread
