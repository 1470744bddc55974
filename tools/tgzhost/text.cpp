/*
 * Converts text in two passes, asking Windows for the length and then filling a string of that
 * size; SystemError uses the same conversion for the system's messages.
 */
#include "text.h"

#include <cstring>

namespace tgzhost {

std::string Narrow(UINT codePage, const wchar_t* s, std::size_t units) {
  // The system call treats a length of 0 as an error. Input it can't convert also gives an empty
  // string.
  if (units == 0) return {};
  const int n = WideCharToMultiByte(codePage, 0, s, static_cast<int>(units), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(codePage, 0, s, static_cast<int>(units), &out[0], n, nullptr, nullptr);
  // An explicit length converts embedded terminators too, so the result is cut at the first:
  // "ab\0cd" with 5 units becomes "ab".
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::wstring Widen(UINT codePage, const char* s, std::size_t bytes) {
  if (bytes == 0) return {};
  const int n = MultiByteToWideChar(codePage, 0, s, static_cast<int>(bytes), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(codePage, 0, s, static_cast<int>(bytes), &out[0], n);
  out.resize(wcslen(out.c_str()));
  return out;
}

std::string SystemError(DWORD error) {
  wchar_t message[512];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                           MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), message, sizeof(message) / sizeof(message[0]),
                           nullptr);
  while (n > 0 && (message[n - 1] == L'\r' || message[n - 1] == L'\n' || message[n - 1] == L' ')) --n;
  return "error " + std::to_string(error) + ", " + (n > 0 ? Narrow(CP_UTF8, message, n) : "(no system message)");
}

}  // namespace tgzhost
