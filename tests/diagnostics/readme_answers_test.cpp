// The release README's table of failures (and of the records accepted that a host may not
// expect to be) is this test's data: every row is run, and its answer, error text and the
// beginning of its failure detail must be what the row says. A row whose detail is "(none)"
// sends no detail line; one that answers 0 for a job has written the archive.
// The table stays in one place, the README a host developer reads.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ansi_api.h"
#include "heap_hooks_api.h"
#include "host_services.h"
#include "trace_fixture.h"
#include "unicode_api.h"

namespace {

// Parses the answers table out of the README that TGZ_README points to, then runs one scenario per
// row against the loaded DLL and compares what came back. ReadTable makes the rows, Scenarios maps
// a situation to a lambda, and each lambda returns a Seen that the test loop checks against its
// row. The rows share one fixture, so one temporary tree, one process environment and one growing
// list of detail lines. A scenario therefore has to undo what it does to the html folder or to
// TMP, and the loop looks just at the detail lines added since its row began.
struct Row {
  std::string situation, entry, answer, text, detail;
};

// Strips spaces alone, not tabs: "  ab " gives a = 2 and b = 3, so substr(2, 2) is "ab". A cell of
// nothing but spaces becomes empty.
std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// "`x`" -> x, "\"x\"" -> x
std::string Unquote(const std::string& s) {
  // The size check keeps a lone quote character from counting as both ends of a pair. One pair is
  // removed, so quotes further inside stay.
  if (s.size() >= 2 && ((s.front() == '`' && s.back() == '`') || (s.front() == '"' && s.back() == '"')))
    return s.substr(1, s.size() - 2);
  return s;
}

// The rows between the README's answers markers.
std::vector<Row> ReadTable() {
  char path[MAX_PATH] = {};
  // Without the variable the table is empty, as it is when the file can't be opened; the test's
  // check on the number of rows turns both into a failure.
  if (!GetEnvironmentVariableA("TGZ_README", path, MAX_PATH)) return {};
  std::ifstream in(path);
  std::vector<Row> rows;
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line.find("<!-- answers -->") != std::string::npos) inside = true;
    else if (line.find("<!-- end of answers -->") != std::string::npos) break;
    else if (inside && line.rfind("| ", 0) == 0 && line.find("---") == std::string::npos) {
      std::vector<std::string> cells;
      // Dropping the leading bar keeps the first cell from being empty: "| a | b |" is cut into "
      // a " and " b ", and nothing follows the last bar. A bar inside a cell would split it and
      // shift the cells after it.
      std::stringstream cut(line.substr(1));
      for (std::string cell; std::getline(cut, cell, '|');) cells.push_back(Trim(cell));
      // The error text, cells[3], keeps its quotes here, so that the test can tell the bare
      // markers (empty) and (no instance) from a quoted text. The answer is not unquoted at all,
      // so the README must give it as a plain number.
      if (cells.size() >= 5 && cells[0] != "Situation")
        rows.push_back({cells[0], Unquote(cells[1]), cells[2], cells[3], Unquote(cells[4])});
    }
  }
  return rows;
}

// What a scenario saw: the answer, the error text (null where no instance was handed out),
// and for a job whether the archive that the file list names was there afterwards.
struct Seen {
  // A scenario that gives up before it has its answer returns this value, which then shows up in
  // the comparison with the row's answer.
  int32_t answer = -100;
  bool hasText = false;
  std::string text;
  bool archived = false;
};

class ReadmeAnswers : public tgztest::Traced {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tgztest::MakeFolder(tmp / L"html"));
    ASSERT_TRUE(tgztest::WriteFileBytes(tmp / L"html\\a.txt", "aaa"));
  }
  // Opens `path` (decoded settings) and runs the job; the text is the instance's.
  Seen Job(const std::wstring& path) {
    // The job's answer counts only if opening gave 0; otherwise the opening's own answer is
    // reported. archived is left false, so a row that expects 0 from a job has to go through
    // JobWithRecord.
    auto e = api.OpenAndPack(path);
    Seen s{e.openCode == 0 ? e.jobCode : e.openCode, true, tgztest::Narrow(api.ErrorText(e.instance))};
    api.TermExport(e.instance);
    return s;
  }
  Seen Open(const FormatOptions* options) {
    void* instance = nullptr;
    const OutputFileListW* files = nullptr;
    // The members of a braced list are evaluated from left to right, so instance is tested after
    // InitExport has had its chance to fill it. With parentheses or separate arguments that order
    // would not be guaranteed.
    Seen s{api.InitExport(options, &instance, &files), instance != nullptr, ""};
    if (instance) s.text = tgztest::Narrow(api.ErrorText(instance));
    api.TermExport(instance);
    return s;
  }
  // A null text stands for "no instance to ask", which is what a (no instance) row checks; an
  // empty string would mean an instance with no error.
  static Seen WithText(int32_t answer, const char* text) { return Seen{answer, text != nullptr, text ? text : ""}; }

  // A job of an export of html, Unicode or ANSI, with the JobRecord given.
  Seen JobWithRecord(bool ansiSet, const JobRecord* job) {
    const std::wstring html = tmp / L"html";
    FormatOptions o = tgztest::DecodedOptions(html);
    Seen s;
    if (ansiSet) {
      tgztest::AnsiApi ansi(L"tgzexport_hooks.dll");
      void* handle = nullptr;
      const OutputFileListA* files = nullptr;
      if (ansi.Open(&o, &handle, &files) != 0) return s;
      s.answer = ansi.StartJob(handle, job);
      const char* text = ansi.ErrorText(handle);
      s.hasText = text != nullptr;
      s.text = text ? text : "";
      // Looked up before Term, since closing the export deletes the archive; afterwards even a
      // successful job would seem to have written nothing.
      s.archived = GetFileAttributesA(files->entries[0]->filePath) != INVALID_FILE_ATTRIBUTES;
      ansi.Term(handle);
    } else {
      void* instance = nullptr;
      const OutputFileListW* files = nullptr;
      if (api.InitExport(&o, &instance, &files) != 0) return s;
      // The braces matter here too: StartJob runs first, so ErrorText reads the text that this job
      // left.
      s = Seen{api.StartJob(instance, job), true, tgztest::Narrow(api.ErrorText(instance))};
      s.archived = GetFileAttributesW(files->entries[0]->filePath) != INVALID_FILE_ATTRIBUTES;
      api.TermExport(instance);
    }
    return s;
  }

  // Keyed by the row's situation and entry point.
  std::map<std::string, std::function<Seen()>> Scenarios();

  tgztest::UnicodeApi api{L"tgzexport_hooks.dll"};
  // Built from api's DLL handle, so it must stay declared after api: members are initialised in
  // the order of their declaration.
  tgztest::HeapHooks hooks{api.dll()};
  std::wstring path_;
};

// A thread that keeps appending to a file until told to stop.
struct Appender {
  std::wstring path;
  volatile LONG stop = 0;
  static DWORD WINAPI Run(void* arg) {
    auto* a = static_cast<Appender*>(arg);
    while (!a->stop) {
      // Share mode 7 is read, write and delete together, so this handle doesn't stop the module
      // from opening the file. A failed open is simply tried again on the next round.
      HANDLE h = CreateFileW(a->path.c_str(), FILE_APPEND_DATA, 7, nullptr, OPEN_EXISTING, 0, nullptr);
      DWORD done = 0;
      if (h != INVALID_HANDLE_VALUE) WriteFile(h, "x", 1, &done, nullptr), CloseHandle(h);
    }
    return 0;
  }
};

// The lambdas take html by value because this local is gone by the time they run. They also hold
// the fixture's this pointer, so the map must not outlive the fixture.
std::map<std::string, std::function<Seen()>> ReadmeAnswers::Scenarios() {
  const std::wstring html = tmp / L"html";
  return {
      {"the settings pointer is null", [this, html] { return Open(nullptr); }},
      {"the settings record's size is below 2", [this, html] {
         FormatOptions o{};
         o.size = 1;
         return Open(&o);
       }},
      {"the settings record holds no folder path", [this, html] {
         FormatOptions o{};
         o.size = 12;
         return Open(&o);
       }},
      {"a null place for the instance", [this, html] {
         FormatOptions o = tgztest::DecodedOptions(html);
         const OutputFileListW* files = nullptr;
         return WithText(api.InitExport(&o, nullptr, &files), nullptr);
       }},
      {"no memory to split the folder path", [this, html] {
         // The allocation that fails is found by trying each in turn.
         for (int n = 1; n < 50; ++n) {
           FormatOptions o = tgztest::DecodedOptions(html);
           void* instance = nullptr;
           const OutputFileListW* files = nullptr;
           hooks.FailAt(1, n);
           const int32_t code = api.InitExport(&o, &instance, &files);
           hooks.FailAt(0, 0);
           const std::string text = instance ? tgztest::Narrow(api.ErrorText(instance)) : "";
           api.TermExport(instance);
           if (code == 2 && !text.empty()) return WithText(code, text.c_str());
           if (code == 0) break;
         }
         return Seen{};
       }},
      {"the parent folder doesn't exist", [this, html] { return Job(tmp / L"nothere\\html"); }},
      {"the folder path holds no backslash", [this, html] { return Job(L"html"); }},
      {"the folder path is empty", [this, html] { return Job(L""); }},
      {"the folder path is relative", [this, html] { return Job(L"nothere\\html"); }},
      {"the folder path ends with a backslash", [this, html] { return Job(tmp.path()); }},
      {"the folder or file to pack doesn't exist", [this, html] { return Job(tmp / L"gone"); }},
      {"the leaf holds a slash or a colon, or names a device", [this, html] { return Job(tmp / L"html:x"); }},
      {"a file can't be read", [this, html] {
         const std::wstring locked = html + L"\\locked.txt";
         tgztest::WriteFileBytes(locked, "held");
         // Share mode 0 makes every other open of the file fail for as long as this handle lives,
         // so it is closed only after the job. The file is then deleted, or later rows would pack
         // it too.
         HANDLE held = CreateFileW(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
         Seen s = Job(html);
         CloseHandle(held);
         DeleteFileW(locked.c_str());
         return s;
       }},
      {"a file changes while it is packed", [this, html] {
         const std::wstring folder = tmp / L"growing";
         tgztest::MakeFolder(folder);
         Appender appender;
         appender.path = folder + L"\\log.txt";
         // 8 << 20 is 8,388,608 bytes, enough for the read to last while the thread appends. The
         // separate folder keeps the growing file out of html.
         tgztest::WriteFileBytes(appender.path, std::string(8 << 20, 'l'));
         HANDLE thread = CreateThread(nullptr, 0, Appender::Run, &appender, 0, nullptr);
         Sleep(20);
         Seen s = Job(folder);
         InterlockedExchange(&appender.stop, 1);
         // The thread works on the appender in this stack frame, so it must have ended before the
         // lambda returns.
         WaitForSingleObject(thread, INFINITE);
         CloseHandle(thread);
         return s;
       }},
      {"the temporary folder can't be written", [this, html] {
         wchar_t saved[MAX_PATH] = {};
         GetEnvironmentVariableW(L"TMP", saved, MAX_PATH);
         // TMP belongs to the whole process and is read for the archive path, so it is put back
         // before the next row runs. The gone folder is never created.
         SetEnvironmentVariableW(L"TMP", (tmp / L"gone\\").c_str());
         Seen s = Job(html);
         SetEnvironmentVariableW(L"TMP", saved);
         return s;
       }},
      {"anything (a file, a folder, a link) is put at the archive path after opening", [this, html] {
         FormatOptions o = tgztest::DecodedOptions(html);
         void* instance = nullptr;
         const OutputFileListW* files = nullptr;
         api.InitExport(&o, &instance, &files);
         // The path is known once opening is done, which lets a folder take the archive's place
         // before the job starts. The copy is needed for the clean-up after TermExport.
         const std::wstring archive = files->entries[0]->filePath;
         tgztest::MakeFolder(archive);
         JobRecord job{};
         job.size = UXF_JOB_RECORD_SIZE;
         Seen s{api.StartJob(instance, &job), true, tgztest::Narrow(api.ErrorText(instance))};
         api.TermExport(instance);
         RemoveDirectoryW(archive.c_str());
         return s;
       }},
      {"a null instance", [this, html] {
         JobRecord job{};
         job.size = UXF_JOB_RECORD_SIZE;
         return WithText(api.StartJob(nullptr, &job), nullptr);
       }},
      {"a null JobRecord|UXFStartJob", [this] { return JobWithRecord(true, nullptr); }},
      {"a null JobRecord|UXFStartJobW", [this] { return JobWithRecord(false, nullptr); }},
      {"a JobRecord of size 0|UXFStartJob", [this] {
         JobRecord job{};
         return JobWithRecord(true, &job);
       }},
      {"a JobRecord of size 0|UXFStartJobW", [this] {
         JobRecord job{};
         return JobWithRecord(false, &job);
       }},
      {"an instance closed already (or never handed out) is closed", [this, html] {
         FormatOptions o = tgztest::DecodedOptions(html);
         void* instance = nullptr;
         const OutputFileListW* files = nullptr;
         api.InitExport(&o, &instance, &files);
         // The first close has to succeed, or the second would not be the repeated close that the
         // row describes.
         if (api.TermExport(instance) != 0) return Seen{};
         return WithText(api.TermExport(instance), nullptr);
       }},
      {"a handle closed already (or never handed out) is closed", [this, html] {
         tgztest::AnsiApi ansi(L"tgzexport_hooks.dll");
         FormatOptions o = tgztest::DecodedOptions(html);
         void* handle = nullptr;
         const OutputFileListA* files = nullptr;
         ansi.Open(&o, &handle, &files);
         if (ansi.Term(handle) != 0) return Seen{};
         return WithText(ansi.Term(handle), nullptr);
       }},
      {"the host's code page can't name the archive", [this, html] {
         tgztest::AnsiApi ansi(L"tgzexport_hooks.dll");
         // Two Thai letters: the row holds only where the process's ANSI code page lacks them.
         // Under code page 874 or UTF-8 the name could be written.
         const std::wstring thai = tmp / L"\x0E01\x0E02";
         tgztest::MakeFolder(thai);
         FormatOptions o = tgztest::DecodedOptions(thai);
         void* handle = nullptr;
         const OutputFileListA* files = nullptr;
         return WithText(ansi.Open(&o, &handle, &files), nullptr);
       }},
  };
}

TEST_F(ReadmeAnswers, EveryRowOfTheTableIsWhatTheModuleAnswers) {
  const std::vector<Row> rows = ReadTable();
  ASSERT_GT(rows.size(), 10u) << "the README's table of failures was not found (TGZ_README)";
  auto scenarios = Scenarios();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.situation);
    auto run = scenarios.find(row.situation);
    if (run == scenarios.end()) run = scenarios.find(row.situation + "|" + row.entry);
    // Ends the whole test at the first unknown row, because run->second below must not be read
    // from the end iterator.
    ASSERT_NE(run, scenarios.end()) << "a row without a scenario in this test";
    const size_t before = Details().size();
    const Seen seen = run->second();
    // Compared as text, so "-1" matches but " -1" or "`-1`" would not.
    EXPECT_EQ(std::to_string(seen.answer), row.answer);
    if (row.answer == "0" && row.entry.rfind("UXFStartJob", 0) == 0) EXPECT_TRUE(seen.archived) << "no archive";
    if (row.text == "(no instance)") EXPECT_FALSE(seen.hasText);
    else EXPECT_EQ(seen.text, row.text == "(empty)" ? "" : Unquote(row.text));
    // A detail line of this row's entry point that begins as the row says.
    const std::vector<std::string> details = Details();
    // Strict: a line from any entry point fails the row, including one sent by the scenario's own
    // opening or closing calls.
    if (row.detail == "(none)") {
      for (size_t i = before; i < details.size(); ++i) ADD_FAILURE() << "a detail line: " << details[i];
      continue;
    }
    bool found = false;
    for (size_t i = before; i < details.size(); ++i) {
      const std::string& d = details[i];
      // The space and 0x after the name keep UXFStartJob from matching a line of UXFStartJobW.
      const size_t entry = d.find("] " + row.entry + " 0x");
      if (entry == std::string::npos) continue;
      const size_t body = d.find(": ", entry);
      // Skips the two characters of ": " and compares only as many as the row gives, so "no such
      // folder" accepts a line that goes on with a path and an error number.
      found = found || (body != std::string::npos && d.compare(body + 2, row.detail.size(), row.detail) == 0);
    }
    std::string all;
    for (size_t i = before; i < details.size(); ++i) all += "\n  " + details[i];
    EXPECT_TRUE(found) << "no detail of " << row.entry << " beginning with: " << row.detail << all;
  }
}

}  // namespace
