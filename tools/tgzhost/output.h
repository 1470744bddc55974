#pragma once
// All of tgzhost's output, in one encoding whatever the text holds (member names from the
// code page and from UTF-8, paths, the system's messages): UTF-16 through WriteConsoleW
// when the stream is a console, so the console shows every character; UTF-8 with "\r\n"
// line ends when it is a pipe or a file.
#include <string>

namespace tgzhost {

enum class Stream { kOut, kError };

// Writes `utf8` to standard output or standard error as it is.
void Write(Stream stream, const std::string& utf8);

// printf-style text, the arguments' strings in UTF-8: Print to standard output, PrintError
// to standard error.
void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void PrintError(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tgzhost
