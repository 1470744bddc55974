#pragma once
// tgzhost options: shows a host developer the settings records of an open export for real.
#include <string>

namespace tgzhost {

// Opens an export of `folder` through `dllPath`, prints the encoded block as hex and the
// decoded record's fields, frees both through the DLL and closes the export. 0 on success.
int ReportOptions(const std::wstring& dllPath, const std::wstring& folder);

}  // namespace tgzhost
