#include "archive_summary.h"

#include <windows.h>

#include <zlib.h>

#include <vector>

#include "tar_gz_reader.h"

namespace tgzhost {
namespace {

enum class Start { NotGzip, NotTar, Tar };

// What the file begins with: the gzip signature (1f 8b), and inside it a tar header (its
// checksum right) or the end blocks. A file of another kind would otherwise meet the reader
// as a broken stream, or as members made of whatever its first blocks hold.
Start ArchiveStart(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Start::NotGzip;
  std::vector<unsigned char> head(1 << 16);
  DWORD got = 0;
  const BOOL read = ReadFile(file, head.data(), static_cast<DWORD>(head.size()), &got, nullptr);
  CloseHandle(file);
  if (!read || got < 2 || head[0] != 0x1f || head[1] != 0x8b) return Start::NotGzip;
  unsigned char block[512] = {};
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return Start::NotTar;
  z.next_in = head.data();
  z.avail_in = got;
  z.next_out = block;
  z.avail_out = sizeof block;
  int status = Z_OK;
  while (z.avail_out > 0 && z.avail_in > 0 && status == Z_OK) status = inflate(&z, Z_NO_FLUSH);
  const bool whole = z.avail_out == 0;
  inflateEnd(&z);
  if (!whole) return Start::Tar;  // too short or broken: the reader says how
  unsigned sum = 0;
  bool zero = true;
  for (unsigned i = 0; i < sizeof block; ++i) {
    sum += i >= 148 && i < 156 ? ' ' : block[i];
    zero = zero && block[i] == 0;
  }
  // The checksum field: octal digits after optional blanks, ended by a blank or zero byte.
  unsigned stored = 0, digits = 0, at = 148;
  while (at < 156 && block[at] == ' ') ++at;
  for (; at < 156 && block[at] >= '0' && block[at] <= '7'; ++at, ++digits) stored = stored * 8 + (block[at] - '0');
  return zero || (digits > 0 && stored == sum) ? Start::Tar : Start::NotTar;
}

}  // namespace

bool SummarizeArchive(const std::wstring& path, ArchiveSummary* out, std::string* error,
                      const std::function<void(const std::wstring&, uint64_t, bool)>& onMember) {
  *out = ArchiveSummary{};
  WIN32_FILE_ATTRIBUTE_DATA file{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &file)) {
    *error = "cannot open the archive";
    return false;
  }
  out->archiveBytes = (static_cast<uint64_t>(file.nFileSizeHigh) << 32) | file.nFileSizeLow;
  switch (ArchiveStart(path)) {
    case Start::NotGzip:
      *error = "not a gzip file (it does not begin with the gzip signature 1f 8b)";
      return false;
    case Start::NotTar:
      *error = "not a tar archive inside the gzip data (its first block is no tar header)";
      return false;
    case Start::Tar:
      break;
  }
  *error = tgzread::ForEachMember(path, [&](const tgzread::ResolvedMember& m) {
    out->members++;
    out->dataBytes += m.size;
    if (!onMember) return;
    const std::wstring name = tgzread::NameText(m);
    onMember(name, m.size, m.folder || (!name.empty() && name.back() == L'/'));
  });
  // The reader's words for a broken stream or tar structure, said as what the file is.
  if (error->rfind("inflate failed", 0) == 0) *error = "damaged gzip data (" + *error + ")";
  else if (!error->empty()) *error = "a damaged tar archive inside the gzip data (" + *error + ")";
  return error->empty();
}

}  // namespace tgzhost
