#include "archive_summary.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace tgzhost {
namespace {

// Numeric header field: octal text, or GNU base-256 when the first byte has bit 7 set.
uint64_t HeaderNumber(const unsigned char* field, size_t length) {
  uint64_t v = 0;
  if (field[0] & 0x80) {
    for (size_t i = 1; i < length; ++i) v = (v << 8) | field[i];
    return v;
  }
  for (size_t i = 0; i < length && field[i]; ++i)
    if (field[i] >= '0' && field[i] <= '7') v = v * 8 + static_cast<uint64_t>(field[i] - '0');
  return v;
}

// Streams the inflated tar bytes block by block.
class TarStream {
 public:
  explicit TarStream(HANDLE file) : file_(file) {
    std::memset(&z_, 0, sizeof(z_));
    ok_ = inflateInit2(&z_, 15 + 16) == Z_OK;
  }
  ~TarStream() { inflateEnd(&z_); }
  // Fills `n` bytes; false at the end of the data or on an error.
  bool Read(unsigned char* out, size_t n) {
    z_.next_out = out;
    z_.avail_out = static_cast<uInt>(n);
    while (ok_ && z_.avail_out > 0) {
      if (z_.avail_in == 0 && !eof_) {
        DWORD got = 0;
        if (!ReadFile(file_, in_, sizeof(in_), &got, nullptr)) return ok_ = false;
        if (got == 0) eof_ = true;
        z_.next_in = in_;
        z_.avail_in = got;
      }
      const int r = inflate(&z_, Z_NO_FLUSH);
      if (r == Z_STREAM_END) { ended_ = true; break; }
      if (r != Z_OK && !(r == Z_BUF_ERROR && !eof_)) return ok_ = false;
      if (eof_ && z_.avail_in == 0 && r == Z_BUF_ERROR) return ok_ = false;
    }
    return z_.avail_out == 0;
  }
  bool ended() const { return ended_; }
 private:
  HANDLE file_;
  z_stream z_;
  unsigned char in_[1 << 16];
  bool ok_ = false, eof_ = false, ended_ = false;
};

}  // namespace

bool SummarizeArchive(const std::wstring& path, ArchiveSummary* out, std::string* error,
                      const std::function<void(const std::string&, uint64_t, bool)>& onMember) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = "cannot open the archive";
    return false;
  }
  LARGE_INTEGER size{};
  GetFileSizeEx(file, &size);
  *out = ArchiveSummary{};
  out->archiveBytes = static_cast<uint64_t>(size.QuadPart);

  auto stream = std::make_unique<TarStream>(file);
  std::vector<unsigned char> block(512);
  std::string longName, paxPath;
  bool ok = false;
  for (;;) {
    if (!stream->Read(block.data(), 512)) { *error = "archive ends inside a header"; break; }
    if (std::all_of(block.begin(), block.end(), [](unsigned char c) { return c == 0; })) {
      ok = stream->Read(block.data(), 512);  // the second end block
      if (!ok) *error = "archive lacks its second end block";
      break;
    }
    const uint64_t memberSize = HeaderNumber(&block[124], 12);
    const char type = static_cast<char>(block[156]);
    const uint64_t padded = (memberSize + 511) / 512 * 512;
    std::string payload;
    const bool keep = type == 'L' || type == 'x';
    std::vector<unsigned char> data(1 << 16);
    for (uint64_t left = padded; left > 0;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(left, data.size()));
      if (!stream->Read(data.data(), n)) { *error = "archive ends inside member data"; CloseHandle(file); return false; }
      if (keep) payload.append(reinterpret_cast<char*>(data.data()), n);
      left -= n;
    }
    if (type == 'L') { longName.assign(payload.c_str()); continue; }
    if (type == 'x') {
      payload.resize(static_cast<size_t>(memberSize));
      const size_t at = payload.find(" path=");
      if (at != std::string::npos) paxPath = payload.substr(at + 6, payload.find('\n', at) - at - 6);
      continue;
    }
    std::string name = !paxPath.empty() ? paxPath
                     : !longName.empty() ? longName
                     : std::string(reinterpret_cast<char*>(&block[0]), strnlen(reinterpret_cast<char*>(&block[0]), 100));
    longName.clear();
    paxPath.clear();
    const bool folder = type == '5' || (!name.empty() && name.back() == '/');
    out->members++;
    out->dataBytes += memberSize;
    if (onMember) onMember(name, memberSize, folder);
  }
  CloseHandle(file);
  return ok;
}

}  // namespace tgzhost
