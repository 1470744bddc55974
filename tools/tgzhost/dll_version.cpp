/*
 * Reads the four-part file version from a module's resource without running the module, and prints
 * it after the host's own version.
 */
#include "dll_version.h"

#include <windows.h>

#include <cstdio>
#include <vector>

#include "output.h"
#include "tgzexport_version.h"

namespace tgzhost {

std::string ModuleFileVersion(const std::wstring& path) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return {};
  std::vector<unsigned char> block(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return {};
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  // info points into block, so the numbers must be read while block is alive.
  if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &length) || length < sizeof(*info))
    return {};
  char text[64];
  std::snprintf(text, sizeof(text), "%u.%u.%u.%u", unsigned{HIWORD(info->dwFileVersionMS)}, unsigned{LOWORD(info->dwFileVersionMS)},
                unsigned{HIWORD(info->dwFileVersionLS)}, unsigned{LOWORD(info->dwFileVersionLS)});
  return text;
}

int PrintVersions(const std::wstring& dllPath) {
  Print("tgzhost %s\n", TGZ_VERSION_TEXT);
  const std::string module = ModuleFileVersion(dllPath);
  if (module.empty()) {
    Print("tgzexport.dll: no version information\n");
    return 1;
  }
  Print("tgzexport.dll %s\n", module.c_str());
  return 0;
}

}  // namespace tgzhost
