#include "tar_gz_reader.h"

#include <windows.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace tgzread {
namespace {

// A long-name or extended record past this is no name the module writes: the stream reader
// stops there rather than hold it.
const uint64_t kMaxNameRecord = 1 << 20;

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

bool AllZero(const char* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i]) return false;
  return true;
}

// Whether the 512-byte `block` is a tar header: its checksum field (octal digits after
// optional blanks) holds the sum of its bytes, the field counted as eight blanks.
bool IsTarHeader(const char* block) {
  unsigned sum = 0;
  for (unsigned i = 0; i < 512; ++i) sum += i >= 148 && i < 156 ? ' ' : static_cast<unsigned char>(block[i]);
  unsigned stored = 0, digits = 0, at = 148;
  while (at < 156 && block[at] == ' ') ++at;
  for (; at < 156 && block[at] >= '0' && block[at] <= '7'; ++at, ++digits) stored = stored * 8 + static_cast<unsigned>(block[at] - '0');
  return digits > 0 && stored == sum;
}

// The inflated stream of a .tgz file, read from the file in blocks as it is asked for.
// Every byte it hands out is also appended to `tap` when one is given.
class Inflater {
 public:
  Inflater(HANDLE file, std::string* gzipHeader, std::string* tap)
      : file_(file), gzipHeader_(gzipHeader), tap_(tap), in_(1 << 16) {
    if (inflateInit2(&z_, 15 + 16) != Z_OK) status_ = Z_STREAM_ERROR;
    else initialised_ = true;
  }
  ~Inflater() {
    if (initialised_) inflateEnd(&z_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Fills `out` with up to `n` bytes; fewer only where the stream ends or fails.
  size_t Read(char* out, size_t n) {
    z_.next_out = reinterpret_cast<Bytef*>(out);
    z_.avail_out = static_cast<uInt>(n);
    while (z_.avail_out > 0 && status_ == Z_OK) {
      if (z_.avail_in == 0 && !Fill()) {
        status_ = readFailed_ ? Z_ERRNO : Z_BUF_ERROR;  // the file ends inside the stream
        break;
      }
      const int r = inflate(&z_, Z_NO_FLUSH);
      if (r != Z_OK) status_ = r;
    }
    const size_t got = n - z_.avail_out;
    if (tap_) tap_->append(out, got);
    return got;
  }

  // Reads the rest of the stream; answers how many bytes that was, and how many of them
  // were not zero.
  uint64_t Drain(uint64_t* nonZero = nullptr) {
    char rest[4096];
    uint64_t total = 0;
    for (size_t got; (got = Read(rest, sizeof(rest))) > 0;) {
      total += got;
      if (nonZero) *nonZero += got - static_cast<size_t>(std::count(rest, rest + got, '\0'));
    }
    return total;
  }

  // After Drain: empty when the file was one gzip member, inflated to its end.
  std::string Error() {
    if (readFailed_) return "cannot read the archive";
    if (!gzipSignature_) return "not a gzip file (it does not begin with the gzip signature 1f 8b)";
    if (status_ != Z_STREAM_END) return "damaged gzip data (inflate failed: " + std::to_string(status_) + ")";
    if (z_.avail_in != 0 || Fill()) return "bytes after the gzip member";
    return readFailed_ ? "cannot read the archive" : "";
  }

 private:
  // More input from the file; false at its end or when reading fails.
  bool Fill() {
    DWORD got = 0;
    if (!ReadFile(file_, in_.data(), static_cast<DWORD>(in_.size()), &got, nullptr)) readFailed_ = true;
    if (readFailed_ || got == 0) return false;
    if (!filled_) gzipSignature_ = got >= 2 && in_[0] == 0x1f && in_[1] == 0x8b;
    filled_ = true;
    if (gzipHeader_ && gzipHeader_->size() < 10)
      gzipHeader_->append(reinterpret_cast<const char*>(in_.data()), std::min<size_t>(got, 10 - gzipHeader_->size()));
    z_.next_in = in_.data();
    z_.avail_in = got;
    return true;
  }

  HANDLE file_;
  std::string* gzipHeader_;
  std::string* tap_;
  std::vector<unsigned char> in_;
  z_stream z_{};
  int status_ = Z_OK;  // Z_OK while inflating, then Z_STREAM_END or the failure
  bool initialised_ = false, readFailed_ = false;
  bool filled_ = false, gzipSignature_ = false;  // what the file's first bytes were
};

// Reads `n` bytes of the stream, appending them to `out` when given; false when it ends first.
bool Take(Inflater& in, uint64_t n, std::string* out, std::vector<char>& chunk) {
  while (n > 0) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(n, chunk.size()));
    const size_t got = in.Read(chunk.data(), want);
    if (out) out->append(chunk.data(), got);
    if (got < want) return false;
    n -= got;
  }
  return true;
}

struct WalkResult {
  std::string error;                // the stream's fault, or the tar structure's
  bool endsWithTwoZeroBlocks = false;
  bool stopped = false;             // onRecord asked to stop
};

// Walks the records of the archive at `path` in order. For each header, `keepData(member)`
// says whether to keep the member's data (padding removed) in member.data; then
// `onRecord(member)` takes it, and answers false to stop the walk there. With `exactEnd`
// nothing may follow the two end blocks, as the module writes it; without, zero bytes may
// (tar programs pad to a record size). The stream's own faults (unreadable file, bad
// deflate data, bytes after the gzip member) come before the tar structure's, since a
// broken stream makes the structure meaningless.
template <class KeepData, class OnRecord>
WalkResult Walk(const std::wstring& path, std::string* gzipHeader, std::string* tap, bool exactEnd,
                KeepData keepData, OnRecord onRecord) {
  WalkResult result;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return result.error = "cannot read the archive", result;
  {
    Inflater in(file, gzipHeader, tap);
    std::vector<char> chunk(1 << 16);
    std::string tarError;
    bool first = true;
    for (;;) {
      char block[512];
      if (in.Read(block, 512) < 512) {
        tarError = "no end blocks";
        break;
      }
      if (AllZero(block, 512)) {
        const bool second = in.Read(block, 512) == 512 && AllZero(block, 512);
        uint64_t nonZero = 0;
        const uint64_t after = in.Drain(&nonZero);
        result.endsWithTwoZeroBlocks = second && after == 0;
        if (!second || (exactEnd ? after != 0 : nonZero != 0))
          tarError = exactEnd ? "the end blocks are not the last 1024 bytes, all zero"
                              : "the end blocks are not two zero blocks with only zero bytes after them";
        break;
      }
      if (first && !IsTarHeader(block)) {
        tarError = "not a tar archive inside the gzip data (its first block is no tar header)";
        break;
      }
      first = false;
      TarMember m;
      m.header.assign(block, 512);
      m.name.assign(block, strnlen(block, 100));
      m.type = block[156];
      m.size = Number(block + 124, 12);
      if (!Take(in, m.size, keepData(m) ? &m.data : nullptr, chunk)) {
        tarError = "member data runs past the end";
        break;
      }
      const bool padded = Take(in, (512 - m.size % 512) % 512, nullptr, chunk);
      if (!onRecord(std::move(m))) {
        result.stopped = true;
        break;
      }
      if (!padded) {
        tarError = "no end blocks";
        break;
      }
    }
    if (!result.stopped) {
      in.Drain();
      result.error = in.Error();
      if (result.error.empty()) result.error = tarError;
    }
  }
  CloseHandle(file);
  return result;
}

// Applies long-name and PAX path records to the member that follows them.
class NameResolver {
 public:
  // True when `m` is a member of its own, with its name and size in `out`; a long-name or
  // extended record is kept for the next member instead.
  bool Take(const TarMember& m, ResolvedMember* out) {
    if (m.type == 'L') return longName_.assign(m.data.c_str()), false;
    if (m.type == 'x') return NotePath(m.data), false;
    out->name = !paxPath_.empty() ? paxPath_ : !longName_.empty() ? longName_ : m.name;
    out->utf8Name = !paxPath_.empty();
    out->size = m.size;
    out->folder = m.type == '5';
    out->type = m.type;
    out->mtime = m.header.size() >= 148 ? SignedNumber(&m.header[136], 12) : 0;
    longName_.clear();
    paxPath_.clear();
    return true;
  }

 private:
  // PAX records are "LENGTH key=value\n", LENGTH counting the whole record; a value may hold
  // anything, so each record is found by its length, not by searching for a key.
  void NotePath(const std::string& records) {
    for (size_t at = 0; at < records.size();) {
      size_t length = 0, i = at;
      while (i < records.size() && records[i] >= '0' && records[i] <= '9' && length <= records.size())
        length = length * 10 + static_cast<size_t>(records[i++] - '0');
      if (i == at || i >= records.size() || records[i] != ' ' || length > records.size() - at ||
          length < i - at + 2 || records[at + length - 1] != '\n')
        return;  // not a record: nothing further can be trusted
      const std::string record = records.substr(i + 1, at + length - 1 - (i + 1));
      if (record.compare(0, 5, "path=") == 0) paxPath_ = record.substr(5);
      at += length;
    }
  }

  std::string longName_, paxPath_;
};

}  // namespace

TgzContent ReadTgz(const std::wstring& path) {
  TgzContent c;
  const WalkResult walk = Walk(path, &c.gzipHeader, &c.tar, true, [](const TarMember&) { return true; },
                               [&](TarMember&& m) { return c.members.push_back(std::move(m)), true; });
  c.error = walk.error;
  c.endsWithTwoZeroBlocks = walk.endsWithTwoZeroBlocks;
  return c;
}

std::vector<ResolvedMember> ResolveNames(const TgzContent& content) {
  std::vector<ResolvedMember> out;
  NameResolver names;
  ResolvedMember r;
  for (const TarMember& m : content.members) {
    if (!names.Take(m, &r)) continue;
    r.data = m.data;
    out.push_back(r);
  }
  return out;
}

std::wstring NameText(const ResolvedMember& member) {
  const UINT codePage = member.utf8Name ? CP_UTF8 : CP_ACP;
  const int bytes = static_cast<int>(member.name.size());
  const int n = MultiByteToWideChar(codePage, 0, member.name.data(), bytes, nullptr, 0);
  std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(codePage, 0, member.name.data(), bytes, &out[0], n);
  return out;
}

std::string ForEachMember(const std::wstring& path, const std::function<void(const ResolvedMember&)>& onMember) {
  NameResolver names;
  ResolvedMember r;
  std::string tooLarge;
  auto isNameRecord = [](const TarMember& m) { return m.type == 'L' || m.type == 'x'; };
  const WalkResult walk = Walk(
      path, nullptr, nullptr, false, [&](const TarMember& m) { return isNameRecord(m) && m.size <= kMaxNameRecord; },
      [&](TarMember&& m) {
        if (isNameRecord(m) && m.size > kMaxNameRecord)
          return tooLarge = "a name record of " + std::to_string(m.size) + " bytes", false;
        if (names.Take(m, &r)) onMember(r);
        return true;
      });
  return walk.stopped ? tooLarge : walk.error;
}

}  // namespace tgzread
