#pragma once
// Scratch folders and files for tests, removed with everything below them at the end.
#include <windows.h>

#include <string>

namespace tgztest {

class TempFolder {
 public:
  TempFolder();                       // a new, empty folder in the system's temporary folder
  ~TempFolder();
  const std::wstring& path() const { return path_; }  // ends with a backslash
  std::wstring operator/(const std::wstring& relative) const { return path_ + relative; }
 private:
  std::wstring path_;
};

// The system's temporary folder, ending with a backslash (where the module puts archives).
std::wstring SystemTempFolder();

// Gives the running program a fresh temporary folder of its own below the system's (TMP
// and TEMP point there from now on), so programs that run at the same time never meet in
// one another's archives. Answers its path (with a backslash), empty when it can't be made.
std::wstring UseOwnTempFolder();

bool MakeFolder(const std::wstring& path);
bool WriteFileBytes(const std::wstring& path, const std::string& bytes);
bool ReadFileBytes(const std::wstring& path, std::string* bytes);
void RemoveTree(const std::wstring& path);
bool FileExists(const std::wstring& path);

std::string Narrow(const std::wstring& s, UINT codePage = CP_UTF8);
std::wstring Widen(const std::string& s, UINT codePage = CP_UTF8);

}  // namespace tgztest
