/*
 * Formats text and writes it to standard output or error, as UTF-16 to a console and as UTF-8
 * bytes to a pipe or a file. A failed write just ends the output, and callers get no report of it.
 */
#include "output.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>

#include "text.h"

namespace tgzhost {
namespace {

void WriteAll(HANDLE h, const char* bytes, size_t n) {
  // WriteFile may take only part of the bytes, so the loop goes on from where the last call
  // stopped.
  while (n > 0) {
    DWORD wrote = 0;
    if (!WriteFile(h, bytes, static_cast<DWORD>(n), &wrote, nullptr) || wrote == 0) return;
    bytes += wrote;
    n -= wrote;
  }
}

void WriteFormatted(Stream stream, const char* format, va_list args) {
  // Measuring the length uses up args, so the second pass needs its own copy.
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  if (n > 0) {
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), format, again);
    text.resize(static_cast<size_t>(n));
    Write(stream, text);
  }
  va_end(again);
}

}  // namespace

void Write(Stream stream, const std::string& utf8) {
  HANDLE h = GetStdHandle(stream == Stream::kOut ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE || utf8.empty()) return;
  DWORD mode = 0;
  // Succeeds only for a console handle, which tells it from a pipe or a file.
  if (GetConsoleMode(h, &mode)) {
    const std::wstring text = FromUtf8(utf8);
    DWORD wrote = 0;
    for (size_t at = 0; at < text.size(); at += wrote)
      if (!WriteConsoleW(h, text.data() + at, static_cast<DWORD>(text.size() - at), &wrote, nullptr) || wrote == 0) return;
    return;
  }
  std::string bytes;
  bytes.reserve(utf8.size() + utf8.size() / 16);
  for (size_t i = 0; i < utf8.size(); ++i) {
    // A lone \n gains a \r: "a\nb" becomes "a\r\nb", while an existing "\r\n" is kept.
    if (utf8[i] == '\n' && (i == 0 || utf8[i - 1] != '\r')) bytes += '\r';
    bytes += utf8[i];
  }
  WriteAll(h, bytes.data(), bytes.size());
}

void Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteFormatted(Stream::kOut, format, args);
  va_end(args);
}

void PrintError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteFormatted(Stream::kError, format, args);
  va_end(args);
}

}  // namespace tgzhost
