#pragma once
// The name of the kernel event with which an open export holds its archive name across
// processes, computed here from its definition rather than by the module: release 1.1
// made these names, and every later release must make the same, so that open exports of
// different releases see each other's holds. Tests use it to squat or lock a name.
#include <windows.h>

#include <cstdint>
#include <string>

namespace tgztest {

// The final path of the folder `folder` (ending with a backslash), in its classic form.
inline std::wstring FinalFolder(const std::wstring& folder) {
  HANDLE h = CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, 7, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return folder;
  wchar_t final[1024];
  const DWORD n = GetFinalPathNameByHandleW(h, final, 1024, FILE_NAME_NORMALIZED);
  CloseHandle(h);
  if (n == 0 || n >= 1024) return folder;
  std::wstring out(final, n);
  if (out.compare(0, 4, L"\\\\?\\") == 0) out = out.substr(4);
  if (out.back() != L'\\') out += L'\\';
  return out;
}

// "Global\tgzexport-archive-" (or "Local\...") and two 64-bit FNV-1a hashes, from the
// bases 0xcbf29ce484222325 and 0x84222325cbf29ce4, of the 16-bit units of the archive's
// path (its folder's final path, then the file name) in upper case, in hexadecimal.
inline std::wstring ArchiveEventName(const std::wstring& folder, const std::wstring& fileName,
                                     const wchar_t* space = L"Global\\") {
  std::wstring key = FinalFolder(folder) + fileName;
  CharUpperBuffW(&key[0], static_cast<DWORD>(key.size()));
  std::wstring name = std::wstring(space) + L"tgzexport-archive-";
  for (uint64_t h : {0xcbf29ce484222325ULL, 0x84222325cbf29ce4ULL}) {
    for (wchar_t c : key) h = (h ^ static_cast<uint16_t>(c)) * 0x100000001b3ULL;
    for (int shift = 60; shift >= 0; shift -= 4) name += L"0123456789abcdef"[(h >> shift) & 15];
  }
  return name;
}

// Takes every access right away from the kernel object `name` (an empty DACL): from now on
// no one but its owner's READ_CONTROL and WRITE_DAC may open it. False when it can't.
inline bool EmptyTheDacl(const std::wstring& name) {
  HANDLE h = OpenEventW(WRITE_DAC, FALSE, name.c_str());
  if (!h) return false;
  SECURITY_DESCRIPTOR sd;
  ACL acl;
  const bool ok = InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) &&
                  InitializeAcl(&acl, sizeof acl, ACL_REVISION) && SetSecurityDescriptorDacl(&sd, TRUE, &acl, FALSE) &&
                  SetKernelObjectSecurity(h, DACL_SECURITY_INFORMATION, &sd);
  CloseHandle(h);
  return ok;
}

// An event named `name` made with a DACL that grants nothing: a squatter that no one else
// can open. The caller closes it.
inline HANDLE SquatWithoutAccess(const std::wstring& name) {
  SECURITY_DESCRIPTOR sd;
  ACL acl;
  InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
  InitializeAcl(&acl, sizeof acl, ACL_REVISION);
  SetSecurityDescriptorDacl(&sd, TRUE, &acl, FALSE);
  SECURITY_ATTRIBUTES sa{sizeof sa, &sd, FALSE};
  return CreateEventW(&sa, TRUE, FALSE, name.c_str());
}

}  // namespace tgztest
