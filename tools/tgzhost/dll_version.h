#pragma once
// The version a module's VERSIONINFO resource states.
#include <string>

namespace tgzhost {

// "1.2.3.0" from the fixed file info of `path`, or empty when it has none.
std::string ModuleFileVersion(const std::wstring& path);

// Prints this program's version and the module's; 0, or 1 when the module has no version.
int PrintVersions(const std::wstring& dllPath);

}  // namespace tgzhost
