#pragma once
// Counts and lists the members of a .tgz with the shared reader (tools/common), which
// streams it, so the host can tell what the module wrote without trusting it, whatever the
// archive's size.
#include <cstdint>
#include <functional>
#include <string>

namespace tgzhost {

struct ArchiveSummary {
  uint64_t members = 0;        // files and folders (long-name and extended records not counted)
  uint64_t dataBytes = 0;      // bytes of file data
  uint64_t archiveBytes = 0;   // size of the .tgz
};

// Calls `onMember(name, size, isFolder)` for every member when given. False with a
// message when the file is not a well-formed gzip-compressed tar archive.
bool SummarizeArchive(const std::wstring& path, ArchiveSummary* out, std::string* error,
                      const std::function<void(const std::wstring&, uint64_t, bool)>& onMember = {});

}  // namespace tgzhost
