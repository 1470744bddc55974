// deflate_limit: the fastest a 32-bit pack can be. Reads an uncompressed tar stream into
// memory, then gzip-deflates it with zlib at level 6 (window 15, memory level 8, default
// strategy, the gzip wrapper with its CRC-32), the settings the archive writer uses.
// Only the deflate calls are timed: no file is read or written while the clock runs.
//
//   deflate_limit TAR_FILE [--slice-mib N] [--out FILE.gz]
//
// When the whole stream cannot be held in the process (a 32-bit address space), or when
// --slice-mib is given, the stream is deflated in slices of N MiB that are read (untimed,
// from the page cache) between the deflate calls; the output says which mode ran.
// --out writes the compressed stream to a file (outside the timing), for checking.
#include <windows.h>
#include <psapi.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

constexpr size_t kOutputBlock = 1u << 20;   // compressed bytes handed back per deflate call
constexpr size_t kDefaultSliceMiB = 256;    // slice size when the stream does not fit

struct Options {
  std::wstring input;
  std::wstring output;     // empty: the compressed bytes are only counted
  size_t sliceMiB = 0;     // 0: the whole stream in memory when possible
};

struct Clock {
  LARGE_INTEGER frequency{};
  LONGLONG ticks = 0;      // accumulated inside deflate calls
  Clock() { QueryPerformanceFrequency(&frequency); }
  double Seconds() const { return static_cast<double>(ticks) / static_cast<double>(frequency.QuadPart); }
};

int Fail(const char* what, unsigned long code) {
  std::fprintf(stderr, "deflate_limit: %s (code %lu)\n", what, code);
  return 1;
}

bool ParseArgs(int argc, wchar_t** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::wstring a = argv[i];
    if (a == L"--out" && i + 1 < argc) o->output = argv[++i];
    else if (a == L"--slice-mib" && i + 1 < argc) {
      o->sliceMiB = std::wcstoul(argv[++i], nullptr, 10);
      if (o->sliceMiB == 0 || o->sliceMiB > 1024) return false;
    }
    else if (!a.empty() && a[0] != L'-' && o->input.empty()) o->input = a;
    else return false;
  }
  return !o->input.empty();
}

// Reads exactly `size` bytes from the file's current position.
bool ReadExactly(HANDLE file, unsigned char* into, size_t size) {
  while (size > 0) {
    const DWORD want = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD got = 0;
    if (!ReadFile(file, into, want, &got, nullptr) || got == 0) return false;
    into += got;
    size -= got;
  }
  return true;
}

bool WriteAll(HANDLE file, const unsigned char* from, size_t size) {
  while (size > 0) {
    DWORD put = 0;
    if (!WriteFile(file, from, static_cast<DWORD>(size), &put, nullptr) || put == 0) return false;
    from += put;
    size -= put;
  }
  return true;
}

// One gzip stream, fed slice by slice; the compressed bytes go to `sink` (or are counted).
class GzipDeflater {
 public:
  bool Open() {
    return deflateInit2(&stream_, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK && (opened_ = true);
  }
  ~GzipDeflater() {
    if (opened_) deflateEnd(&stream_);
  }
  // Deflates `size` bytes; `last` finishes the stream. Only the deflate calls are timed.
  bool Feed(const unsigned char* data, size_t size, bool last, HANDLE sink, Clock* clock) {
    stream_.next_in = const_cast<Bytef*>(data);
    stream_.avail_in = static_cast<uInt>(size);
    const int flush = last ? Z_FINISH : Z_NO_FLUSH;
    for (;;) {
      stream_.next_out = out_;
      stream_.avail_out = kOutputBlock;
      LARGE_INTEGER t0, t1;
      QueryPerformanceCounter(&t0);
      const int rc = deflate(&stream_, flush);
      QueryPerformanceCounter(&t1);
      clock->ticks += t1.QuadPart - t0.QuadPart;
      if (rc == Z_STREAM_ERROR) return false;
      const size_t produced = kOutputBlock - stream_.avail_out;
      compressed_ += produced;
      if (sink != INVALID_HANDLE_VALUE && !WriteAll(sink, out_, produced)) return false;
      if (last ? rc == Z_STREAM_END : (stream_.avail_in == 0 && stream_.avail_out != 0)) return true;
      if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
    }
  }
  unsigned long long Compressed() const { return compressed_; }
  uLong Crc() const { return stream_.adler; }   // the gzip wrapper keeps its CRC-32 here

 private:
  z_stream stream_{};
  bool opened_ = false;
  unsigned long long compressed_ = 0;
  static unsigned char out_[kOutputBlock];
};
unsigned char GzipDeflater::out_[kOutputBlock];

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  HANDLE get() const { return h_; }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

 private:
  HANDLE h_;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  Options o;
  if (!ParseArgs(argc, argv, &o)) {
    std::fputs("usage: deflate_limit TAR_FILE [--slice-mib N] [--out FILE.gz]\n", stderr);
    return 2;
  }
  Handle in(CreateFileW(o.input.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (in.get() == INVALID_HANDLE_VALUE) return Fail("cannot open the input", GetLastError());
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(in.get(), &size)) return Fail("cannot read the input's size", GetLastError());
  const unsigned long long total = static_cast<unsigned long long>(size.QuadPart);
  if (total > 0xFFFFFFFFull) return Fail("inputs of 4 GiB or more are not handled", 0);

  Handle out(o.output.empty() ? INVALID_HANDLE_VALUE
                              : CreateFileW(o.output.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!o.output.empty() && out.get() == INVALID_HANDLE_VALUE) return Fail("cannot create the output", GetLastError());

  // The whole stream in one block when it fits (and no slice size was asked for).
  size_t slice = static_cast<size_t>(total);
  unsigned char* buffer = nullptr;
  if (o.sliceMiB == 0 && total > 0) buffer = static_cast<unsigned char*>(
      VirtualAlloc(nullptr, static_cast<SIZE_T>(total), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  const bool whole = buffer != nullptr || total == 0;
  if (!whole) {
    slice = (o.sliceMiB ? o.sliceMiB : kDefaultSliceMiB) << 20;
    if (slice > total) slice = static_cast<size_t>(total);
    buffer = static_cast<unsigned char*>(VirtualAlloc(nullptr, slice, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (!buffer) return Fail("cannot allocate a slice buffer", GetLastError());
  }

  GzipDeflater deflater;
  if (!deflater.Open()) return Fail("deflateInit2 failed", 0);
  Clock clock;
  unsigned long long done = 0;
  unsigned slices = 0;
  do {
    const size_t n = static_cast<size_t>(total - done < slice ? total - done : slice);
    if (n && !ReadExactly(in.get(), buffer, n)) return Fail("cannot read the input", GetLastError());
    done += n;
    ++slices;
    if (!deflater.Feed(buffer, n, done == total, out.get(), &clock)) return Fail("deflate failed", 0);
  } while (done < total);
  VirtualFree(buffer, 0, MEM_RELEASE);

  PROCESS_MEMORY_COUNTERS mem{};
  mem.cb = sizeof(mem);
  GetProcessMemoryInfo(GetCurrentProcess(), &mem, sizeof(mem));
  if (whole) std::printf("mode: whole stream in memory\n");
  else std::printf("mode: %u slices of %u MiB read from the page cache between deflate calls (%s)\n", slices,
                   static_cast<unsigned>(slice >> 20),
                   o.sliceMiB ? "slices asked for" : "the whole stream does not fit in this process");
  std::printf("zlib: %s, level 6, window 15 + gzip wrapper, memory level 8, default strategy\n", zlibVersion());
  std::printf("input bytes: %llu\n", total);
  std::printf("output bytes: %llu\n", deflater.Compressed());
  std::printf("crc32: %08lx\n", static_cast<unsigned long>(deflater.Crc()));
  std::printf("deflate time: %.3f s\n", clock.Seconds());
  std::printf("memory: peak working set %.1f MiB, peak private %.1f MiB\n",
              static_cast<double>(mem.PeakWorkingSetSize) / 1048576.0, static_cast<double>(mem.PeakPagefileUsage) / 1048576.0);
  return 0;
}
