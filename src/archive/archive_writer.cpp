#include "archive/archive_writer.h"

#include "archive/entry_path.h"
#include "archive/entry_status.h"
#include "archive/gzip_sink.h"
#include "archive/member_name.h"
#include "archive/tar_header.h"
#include "archive/writer_test_seam.h"
#include "diagnostics/diagnostics.h"
#include "support/heap.h"
#include "support/paths.h"
#include "support/win_handle.h"

namespace tgz::archive {
namespace {

FileDataHook g_fileDataHook = nullptr;
void* g_fileDataContext = nullptr;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

struct FolderId {
  DWORD volume, high, low;
  bool operator==(const FolderId& o) const { return volume == o.volume && high == o.high && low == o.low; }
};

// One folder being listed. The frames form the chain of the current entry's ancestors.
struct Frame {
  Frame* parent;
  HANDLE find;
  std::size_t pathLength;  // the folder's path is this much of the entry path
  bool fresh;              // the find data holds this folder's first entry, not taken yet
  bool idKnown;            // identities are read only when a folder link needs them
  FolderId id;
};

bool IsDotOrDotDot(const wchar_t* name) {
  return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
}

// A ".." component, with '/' or '\' separating, would make members climb out of the
// folder they are extracted into.
bool HasParentComponent(const wchar_t* name) {
  for (const wchar_t* part = name; *part;) {
    const wchar_t* end = part;
    while (*end && *end != L'/' && *end != L'\\') ++end;
    if (end - part == 2 && part[0] == L'.' && part[1] == L'.') return true;
    part = *end ? end + 1 : end;
  }
  return false;
}

class TarWriter {
 public:
  ~TarWriter() {
    while (top_) PopFrame();
  }
  WriteStatus Run(const wchar_t* base, const wchar_t* leaf, HANDLE out);

 private:
  WriteStatus Stat(EntryStatus* st);
  WriteStatus Folder(const EntryStatus& st, bool link);
  WriteStatus File(const EntryStatus& st);
  WriteStatus Headers(bool folder, const MemberInfo& info);
  WriteStatus Record(const uint8_t* nameField, std::size_t nameBytes, char type, const MemberInfo& info,
                     const void* data, uint64_t size);
  WriteStatus FileData(HANDLE file, uint64_t size);
  WriteStatus NextEntry();
  WriteStatus LeadsToAncestor(bool* loop, FolderId* id);
  WriteStatus IdentityAt(std::size_t pathLength, FolderId* id);
  void PopFrame();

  GzipSink sink_;
  EntryPath path_;
  GrowBuffer<wchar_t> wideName_;
  MemberName name_;
  GrowBuffer<char> pax_;
  Frame* top_ = nullptr;
  WIN32_FIND_DATAW find_;
};

MemberInfo InfoOf(const EntryStatus& st) { return MemberInfo{st.mode, st.size, st.mtime}; }

WriteStatus TarWriter::Run(const wchar_t* base, const wchar_t* leaf, HANDLE out) {
  if (!base || !leaf || !*leaf) return diagnostics::Fail(L"nothing to archive: the path ends with a backslash"), WriteStatus::NothingToArchive;
  if (HasParentComponent(leaf)) return diagnostics::Fail(L"the leaf name has a \"..\" component"), WriteStatus::UnsafeName;
  if (!path_.Assign(base, leaf)) return WriteStatus::OutOfMemory;
  EntryStatus st;
  if (WriteStatus s = Stat(&st); s != WriteStatus::Ok)
    return s == WriteStatus::ReadFailed ? WriteStatus::NothingToArchive : s;

  if (WriteStatus s = sink_.Open(out); s != WriteStatus::Ok) return s;
  WriteStatus s = st.folder ? Folder(st, false) : File(st);
  while (s == WriteStatus::Ok && top_) s = NextEntry();
  if (s != WriteStatus::Ok) return s;
  if (WriteStatus z = sink_.AppendZeros(2 * kBlock); z != WriteStatus::Ok) return z;  // the end blocks
  return sink_.Finish();
}

WriteStatus TarWriter::Stat(EntryStatus* st) {
  HeapPtr<wchar_t> holder;
  const wchar_t* p = path_.ForWin32(&holder);
  const bool found = p && StatEntry(p, path_.length() > kClassicPathLimit, st);
  if (p && !found) diagnostics::FailWin32(L"cannot read the status of", p, GetLastError());
  path_.Restore();
  if (!p) return WriteStatus::OutOfMemory;
  return found ? WriteStatus::Ok : WriteStatus::ReadFailed;
}

// Takes the next entry of the innermost folder being listed, or ends that folder.
WriteStatus TarWriter::NextEntry() {
  Frame* f = top_;
  if (f->fresh) {
    f->fresh = false;
  } else if (!FindNextFileW(f->find, &find_)) {
    if (GetLastError() != ERROR_NO_MORE_FILES) return diagnostics::FailWin32(L"cannot list a folder", nullptr, GetLastError()), WriteStatus::ReadFailed;
    PopFrame();
    return WriteStatus::Ok;
  }
  if (IsDotOrDotDot(find_.cFileName)) return WriteStatus::Ok;
  path_.Truncate(f->pathLength);
  if (!path_.Push(find_.cFileName)) return WriteStatus::OutOfMemory;
  const bool link = (find_.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  EntryStatus st;
  if (WriteStatus s = Stat(&st); s != WriteStatus::Ok) return s;
  return st.folder ? Folder(st, link) : File(st);
}

WriteStatus TarWriter::Folder(const EntryStatus& st, bool link) {
  if (WriteStatus s = Headers(true, InfoOf(st)); s != WriteStatus::Ok) return s;
  FolderId id{};
  if (link) {
    bool loop = false;
    if (WriteStatus s = LeadsToAncestor(&loop, &id); s != WriteStatus::Ok) return s;
    if (loop) return WriteStatus::Ok;  // archived as an empty folder
  }

  const std::size_t folderLength = path_.length();
  if (!path_.Push(L"*.*")) return WriteStatus::OutOfMemory;
  HeapPtr<wchar_t> holder;
  const wchar_t* pattern = path_.ForWin32(&holder);
  const HANDLE find = pattern ? FindFirstFileW(pattern, &find_) : INVALID_HANDLE_VALUE;
  const DWORD error = GetLastError();
  if (pattern && find == INVALID_HANDLE_VALUE && error != ERROR_FILE_NOT_FOUND) diagnostics::FailWin32(L"cannot list", pattern, error);
  path_.Restore();
  path_.Truncate(folderLength);
  if (!pattern) return WriteStatus::OutOfMemory;
  if (find == INVALID_HANDLE_VALUE) return error == ERROR_FILE_NOT_FOUND ? WriteStatus::Ok : WriteStatus::ReadFailed;

  Frame* frame = HeapNew<Frame>(Frame{top_, find, folderLength, true, link, id});
  if (!frame) {
    FindClose(find);
    return WriteStatus::OutOfMemory;
  }
  top_ = frame;
  return WriteStatus::Ok;
}

WriteStatus TarWriter::File(const EntryStatus& st) {
  HeapPtr<wchar_t> holder;
  const wchar_t* p = path_.ForWin32(&holder);
  FileHandle file(p ? CreateFileW(p, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr)
                    : INVALID_HANDLE_VALUE);
  if (p && !file.valid()) diagnostics::FailWin32(L"cannot read", p, GetLastError());
  path_.Restore();
  if (!p) return WriteStatus::OutOfMemory;
  if (!file.valid()) return WriteStatus::ReadFailed;

  if (WriteStatus s = Headers(false, InfoOf(st)); s != WriteStatus::Ok) return s;
  if (g_fileDataHook) g_fileDataHook(p, g_fileDataContext);
  return FileData(file.get(), st.size);
}

// Exactly `size` bytes go out, whatever the file holds by now: zero bytes stand in for
// what a shrinking file no longer has, and what a growing file gained is left out.
WriteStatus TarWriter::FileData(HANDLE file, uint64_t size) {
  uint64_t left = size;
  while (left > 0) {
    uint8_t* at;
    std::size_t room;
    if (WriteStatus s = sink_.Room(&at, &room); s != WriteStatus::Ok) return s;
    const DWORD want = static_cast<DWORD>(left < room ? left : room);
    DWORD got = 0;
    if (!ReadFile(file, at, want, &got, nullptr)) return diagnostics::FailWin32(L"cannot read a file", nullptr, GetLastError()), WriteStatus::ReadFailed;
    if (got == 0) break;  // the end of the file came early
    sink_.Commit(got);
    left -= got;
  }
  if (WriteStatus s = sink_.AppendZeros(left); s != WriteStatus::Ok) return s;
  return sink_.AppendZeros(PaddingAfter(size));
}

// The member's records: a PAX header when the ANSI name isn't the name, a long-name
// record when the ANSI name passes 100 bytes, then the member's own header.
WriteStatus TarWriter::Headers(bool folder, const MemberInfo& info) {
  const std::size_t length = path_.relativeLength();
  if (!wideName_.Reserve(length + 2)) return WriteStatus::OutOfMemory;
  const wchar_t* relative = path_.relative();
  for (std::size_t i = 0; i < length; ++i) wideName_[i] = relative[i] == L'\\' ? L'/' : relative[i];
  const std::size_t wideLength = folder ? length + 1 : length;
  wideName_[length] = L'/';
  if (WriteStatus s = name_.Set(wideName_.data(), wideLength); s != WriteStatus::Ok) return s;

  uint8_t field[100];
  const std::size_t fieldBytes = NameField(name_.ansi(), name_.ansiLength(), folder, field);
  if (name_.needsUtf8()) {
    const std::size_t recordLength = PaxPathRecordLength(name_.utf8Length());
    if (!pax_.Reserve(recordLength)) return WriteStatus::OutOfMemory;
    WritePaxPathRecord(name_.utf8(), name_.utf8Length(), pax_.data());
    if (WriteStatus s = Record(field, fieldBytes, kTypePaxHeader, info, pax_.data(), recordLength); s != WriteStatus::Ok)
      return s;
  }
  if (name_.ansiLength() > kName.length) {
    uint8_t longLink[100] = {};
    for (std::size_t i = 0; i + 1 < sizeof kLongLinkName; ++i) longLink[i] = static_cast<uint8_t>(kLongLinkName[i]);
    if (WriteStatus s = Record(longLink, sizeof kLongLinkName - 1, kTypeLongName, info, name_.ansi(), name_.ansiLength());
        s != WriteStatus::Ok)
      return s;
  }
  return Record(field, fieldBytes, kTypeMember, info, nullptr, info.size);
}

// One header announcing `size` bytes; with `data`, those bytes follow, padded to a block.
WriteStatus TarWriter::Record(const uint8_t* nameField, std::size_t nameBytes, char type, const MemberInfo& info,
                              const void* data, uint64_t size) {
  uint8_t header[kBlock];
  BuildHeader(header, nameField, nameBytes, type, info, size);
  if (WriteStatus s = sink_.Append(header, kBlock); s != WriteStatus::Ok) return s;
  if (!data) return WriteStatus::Ok;
  if (WriteStatus s = sink_.Append(data, static_cast<std::size_t>(size)); s != WriteStatus::Ok) return s;
  return sink_.AppendZeros(PaddingAfter(size));
}

// Whether the folder at the entry path is one of its own ancestors (a link leading back
// up the tree). Identities come from the folders themselves, so any kind of link counts.
WriteStatus TarWriter::LeadsToAncestor(bool* loop, FolderId* id) {
  if (WriteStatus s = IdentityAt(path_.length(), id); s != WriteStatus::Ok) return s;
  for (Frame* f = top_; f; f = f->parent) {
    if (!f->idKnown) {
      if (WriteStatus s = IdentityAt(f->pathLength, &f->id); s != WriteStatus::Ok) return s;
      f->idKnown = true;
    }
    if (f->id == *id) {
      *loop = true;
      return WriteStatus::Ok;
    }
  }
  return WriteStatus::Ok;
}

WriteStatus TarWriter::IdentityAt(std::size_t pathLength, FolderId* id) {
  HeapPtr<wchar_t> holder;
  const wchar_t* p = path_.ForWin32(pathLength, &holder);
  FileHandle folder(p ? CreateFileW(p, FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr)
                      : INVALID_HANDLE_VALUE);
  path_.Restore();
  if (!p) return WriteStatus::OutOfMemory;
  BY_HANDLE_FILE_INFORMATION info;
  if (!folder.valid() || !GetFileInformationByHandle(folder.get(), &info)) return diagnostics::FailWin32(L"cannot identify a folder", nullptr, GetLastError()), WriteStatus::ReadFailed;
  *id = FolderId{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
  return WriteStatus::Ok;
}

void TarWriter::PopFrame() {
  Frame* f = top_;
  top_ = f->parent;
  FindClose(f->find);
  HeapDelete(f);
}

}  // namespace

void SetFileDataHook(FileDataHook hook, void* context) {
  g_fileDataContext = context;
  g_fileDataHook = hook;
}

WriteStatus WriteTarGz(const wchar_t* baseFolder, const wchar_t* leafName, HANDLE out) {
  TarWriter writer;
  return writer.Run(baseFolder, leafName, out);
}

}  // namespace tgz::archive
