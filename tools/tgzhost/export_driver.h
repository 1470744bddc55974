#pragma once
// Drives one export through the module's real entry points, as a report engine would.
#include <windows.h>

#include <string>

#include "tgzexport.h"

namespace tgzhost {

// A decoded Unicode settings record for `folder` with compress set; it points into `folder`.
FormatOptions DecodedOptions(const std::wstring& folder);

struct PackRequest {
  std::wstring dllPath;      // the module to load
  std::wstring folder;       // absolute path of the folder (or file) to pack
  std::wstring output;       // where the archive goes
};

// tgzhost's exit status, one meaning for every command (listed in --help).
constexpr int kExitSuccess = 0;   // done; selftest: every check passed
constexpr int kExitFailed = 1;    // the work failed: the export, a check, an unreadable archive
constexpr int kExitUsage = 2;     // bad usage
constexpr int kExitNoModule = 3;  // the module could not be loaded

struct PackResult {
  int code = 0;              // the module's result code of the step that failed, 0 on success
  bool systemError = false;  // `code` is the Win32 error of a step of the host's own (load, bind, move)
  bool moduleNotLoaded = false;  // the step that failed was loading the module
  std::string step;          // which step failed
  std::wstring errorText;    // the module's error text, when it gave one
  double packSeconds = 0;    // time spent in the job that writes the archive
  std::wstring entrySet;     // "Unicode" (or "ANSI")
};

// "could not STEP (code N): error text" for the module's answer, or "could not STEP: error
// N, the system's text" for the host's own step; UTF-8.
std::string DescribeFailure(const PackResult& result);

// Loads the module, opens the export, runs the job, moves the archive to `output` (the
// export deletes its own copy when it closes), and closes everything again.
bool PackWithUnicodeEntryPoints(const PackRequest& request, PackResult* result);

// The same through the ANSI entry points, as an 8-bit host: the folder path in the ANSI
// code page (converted with UXFA2WFormatOptions), a host InitRecord made of the request's
// values, and a host JobRecord whose 32 services are real functions.
bool PackWithAnsiEntryPoints(const PackRequest& request, PackResult* result);

}  // namespace tgzhost
