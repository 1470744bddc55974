// walk_cost: what walking and reading a tree costs in this process, call by call, with no
// compression. It makes the Win32 and C runtime calls that packing a tree makes for each
// entry (list the folder, stat the entry, open, read and close each file) and times each
// kind, so that the part of the pack time that is not deflate can be put down to calls.
// Like the writer, it reads each open file's size, write time and change time before and
// after its bytes (GetFileSizeEx and GetFileInformationByHandleEx with FileBasicInfo), and
// its last read of a file asks for one byte more than the size.
//
//   walk_cost FOLDER
//
// Also times GetFileAttributesExW on every entry, a cheaper source of the same size,
// time and attributes, for comparison.
#include <windows.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kReadBlock = 1u << 20;

struct Cost {
  const char* name;
  LONGLONG ticks = 0;
  unsigned long long calls = 0;
};

enum { kFind, kStat, kOpen, kStamp, kRead, kClose, kAttributes, kCount };
Cost g_costs[kCount] = {{"FindFirstFileW/FindNextFileW/FindClose"}, {"_wstat64"}, {"CreateFileW"},
                        {"GetFileSizeEx+FileBasicInfo (twice a file)"}, {"ReadFile"}, {"CloseHandle"},
                        {"GetFileAttributesExW (not used by the walk)"}};
std::vector<unsigned char> g_buffer(kReadBlock);
unsigned long long g_bytes = 0, g_files = 0, g_folders = 0;

class Timed {
 public:
  explicit Timed(int which) : which_(which) { QueryPerformanceCounter(&t0_); }
  ~Timed() {
    LARGE_INTEGER t1;
    QueryPerformanceCounter(&t1);
    g_costs[which_].ticks += t1.QuadPart - t0_.QuadPart;
    ++g_costs[which_].calls;
  }

 private:
  int which_;
  LARGE_INTEGER t0_;
};

bool ReadWhole(const std::wstring& path, unsigned long long size) {
  HANDLE file;
  {
    Timed t(kOpen);
    file = CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  }
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER length;
  FILE_BASIC_INFO basic;
  {
    Timed t(kStamp);
    GetFileSizeEx(file, &length);
    GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic);
  }
  bool ok = true;
  for (;;) {
    const DWORD want = size < kReadBlock ? static_cast<DWORD>(size) + 1 : kReadBlock;
    DWORD got = 0;
    {
      Timed t(kRead);
      ok = ReadFile(file, g_buffer.data(), want, &got, nullptr) != 0;
    }
    if (!ok || got == 0) break;
    size -= got < size ? got : size;
    g_bytes += got;
    if (got < want) break;
  }
  {
    Timed t(kStamp);
    GetFileSizeEx(file, &length);
    GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic);
  }
  Timed t(kClose);
  CloseHandle(file);
  return ok;
}

bool Walk(const std::wstring& folder) {
  ++g_folders;
  WIN32_FIND_DATAW data;
  HANDLE find;
  {
    Timed t(kFind);
    find = FindFirstFileW((folder + L"\\*.*").c_str(), &data);
  }
  if (find == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  bool ok = true;
  for (;;) {
    const std::wstring name = data.cFileName;
    if (name != L"." && name != L"..") {
      const std::wstring path = folder + L"\\" + name;
      struct _stat64 st;
      int r;
      {
        Timed t(kStat);
        r = _wstat64(path.c_str(), &st);
      }
      WIN32_FILE_ATTRIBUTE_DATA attributes;
      {
        Timed t(kAttributes);
        GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &attributes);
      }
      if (r != 0) ok = false;
      else if (st.st_mode & _S_IFDIR) ok = Walk(path) && ok;
      else {
        ++g_files;
        ok = ReadWhole(path, static_cast<unsigned long long>(st.st_size)) && ok;
      }
    }
    BOOL more;
    {
      Timed t(kFind);
      more = FindNextFileW(find, &data);
    }
    if (!more) break;
  }
  Timed t(kFind);
  FindClose(find);
  return ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fputs("usage: walk_cost FOLDER\n", stderr);
    return 2;
  }
  LARGE_INTEGER frequency, t0, t1;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&t0);
  const bool ok = Walk(argv[1]);
  QueryPerformanceCounter(&t1);
  const double f = static_cast<double>(frequency.QuadPart);
  std::printf("walked %llu folders, %llu files, %llu bytes%s\n", g_folders, g_files, g_bytes,
              ok ? "" : " (some entries could not be read)");
  double walk = 0;
  for (int i = 0; i < kCount; ++i) {
    const double s = static_cast<double>(g_costs[i].ticks) / f;
    if (i != kAttributes) walk += s;
    std::printf("  %-44s %8llu calls %8.3f s %8.1f us a call\n", g_costs[i].name, g_costs[i].calls, s,
                g_costs[i].calls ? s * 1e6 / static_cast<double>(g_costs[i].calls) : 0.0);
  }
  std::printf("calls of the walk: %.3f s; whole run: %.3f s\n", walk, static_cast<double>(t1.QuadPart - t0.QuadPart) / f);
  return ok ? 0 : 1;
}
