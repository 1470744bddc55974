/*
 * Takes the archive's size from the file system, then adds up the members during a single walk by
 * the shared reader, whose message decides the result: empty means success.
 */
#include "archive_summary.h"

#include <windows.h>

#include "tar_gz_reader.h"

namespace tgzhost {

bool SummarizeArchive(const std::wstring& path, ArchiveSummary* out, std::string* error,
                      const std::function<void(const std::wstring&, uint64_t, bool)>& onMember) {
  *out = ArchiveSummary{};
  WIN32_FILE_ATTRIBUTE_DATA file{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &file)) {
    *error = "cannot open the archive";
    return false;
  }
  out->archiveBytes = (static_cast<uint64_t>(file.nFileSizeHigh) << 32) | file.nFileSizeLow;
  *error = tgzread::ForEachMember(path, [&](const tgzread::ResolvedMember& m) {
    out->members++;
    out->dataBytes += m.size;
    if (!onMember) return;
    const std::wstring name = tgzread::NameText(m);
    // A trailing slash also marks a folder, so "src/" counts as one even when m.folder is false.
    onMember(name, m.size, m.folder || (!name.empty() && name.back() == L'/'));
  });
  return error->empty();
}

}  // namespace tgzhost
