#pragma once
// The tool's text conversions: 16-bit text to UTF-8 for its output, and between 16-bit text
// and 8-bit text of a code page. Each stops at the given length (or a terminator). And a
// Win32 error code with the system's text for it.
#include <windows.h>

#include <cstddef>
#include <string>

namespace tgzhost {

std::string Narrow(UINT codePage, const wchar_t* s, std::size_t units);
std::wstring Widen(UINT codePage, const char* s, std::size_t bytes);

inline std::string Utf8(const std::wstring& s) { return Narrow(CP_UTF8, s.data(), s.size()); }
inline std::string Utf8(const wchar_t* s) { return s ? Narrow(CP_UTF8, s, wcslen(s)) : "(null)"; }
inline std::string Ansi(const std::wstring& s) { return Narrow(CP_ACP, s.data(), s.size()); }
inline std::wstring FromUtf8(const std::string& s) { return Widen(CP_UTF8, s.data(), s.size()); }
inline std::wstring FromAnsi(const std::string& s) { return Widen(CP_ACP, s.data(), s.size()); }

// "error 5, Access denied." in UTF-8, the form of the module's failure details.
std::string SystemError(DWORD error);

}  // namespace tgzhost
