#pragma once
// CompressExportFormat: the object behind one export. It splits the folder path into the
// parent folder and the leaf, derives the archive path in the temporary folder and holds
// it against every other open export, shows it in the export's own file list, writes the
// archive when the job starts (if compress is set) and deletes it when the export ends.
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "export/archive_file.h"
#include "export/archive_reservation.h"
#include "records/records.h"
#include "support/live_set.h"

namespace tgz {

constexpr std::size_t kErrorTextChars = 300;

class CompressExportFormat final {
 public:
  // UXFInitExportFormatW: opens an export (the instance is published through instanceOut).
  // Both out-pointers are non-null: the entry point answers 5 for a null one.
  static int32_t Open(uint32_t hostValue, const void* initRecord, const FormatOptions* options,
                      CompressExportFormat** instanceOut, const OutputFileListW** outputFilesOut);

  // The table of virtual operations, in slot order.
  virtual CompressExportFormat* Destroy(uint32_t flag);                           // 0
  virtual int32_t EncodeFormatOptions(FormatOptions** recordOut, uint16_t* sizeOut); // 1
  virtual int32_t DecodeFormatOptions(FormatOptions** recordOut);                 // 2
  virtual int32_t StartJob(const JobRecord* jobRecord);                           // 3
  virtual int32_t EndJob();                                                       // 4
  virtual int32_t ProcessRecord(uint32_t a, uint32_t b);                          // 5
  virtual uint16_t GetPageN();                                                    // 6
  virtual const wchar_t* GetErrorText();                                          // 7
  virtual int32_t InitFromDecodedOptions(const FormatOptions* copy);              // 8
  virtual int32_t InitFromEncodedOptions(const FormatOptions* copy);              // 9

  // Members, in order.
  uint32_t hostValue;
  const void* initRecord;        // not owned, not interpreted
  const JobRecord* jobRecord;    // not owned, not interpreted
  uint32_t compress;
  wchar_t* folderPath;           // owned strings from here on
  wchar_t* parentFolder;
  wchar_t* leafName;
  wchar_t* archivePath;
  wchar_t errorText[kErrorTextChars];
  // Beyond the interface's members:
  FileIdentity written;          // the archive file this instance's StartJob created
  ArchiveReservation reservation;  // holds archivePath against the other open exports
  OutputFilesW files;            // the file list handed to the host, naming archivePath
  wchar_t* archiveFinalPath;     // archivePath as the system names it; null when it can't
  LiveLink live;                 // in the entry points' record of the exports handed out

 private:
  CompressExportFormat(uint32_t hostValue, const void* initRecord);
  ~CompressExportFormat() = default;  // Destroy releases; there is no virtual destructor
  // Takes a copy of `path` (null: the folder path stays as it is) and `compressFlag`.
  int32_t InitFromOptions(const wchar_t* path, uint32_t compressFlag);
  void SetErrorText(UINT id, const wchar_t* builtInText);
  int32_t SplitFolderPath();
  int32_t DeriveArchivePath();
  // The job's archive file, open for writing: the new file at archivePath, or this
  // export's own from an earlier job.
  int32_t OpenArchive(const wchar_t* target, ArchiveOutput* out);
  // The answer for `code`; a failed job (-1) gets its error text.
  int32_t JobAnswer(int32_t code);
  void DeleteWrittenArchive();
  void ForgetArchivePath();
  void FreeStrings();
};

}  // namespace tgz
