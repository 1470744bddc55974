#include "archive/archive_writer.h"

#include "archive/entry_path.h"
#include "archive/entry_status.h"
#include "archive/gzip_sink.h"
#include "archive/leaf_name.h"
#include "archive/listed_names.h"
#include "archive/member_name.h"
#include "archive/tar_header.h"
#include "archive/writer_test_seam.h"
#include "diagnostics/diagnostics.h"
#include "diagnostics/line.h"
#include "support/heap.h"
#include "support/paths.h"
#include "support/win_handle.h"

#include <utility>

namespace tgz::archive {
namespace {

FileDataHook g_fileDataHook = nullptr;
void* g_fileDataContext = nullptr;
EntryStatusHook g_statusHook = nullptr;
void* g_statusContext = nullptr;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

struct FolderId {
  DWORD volume, high, low;
  bool operator==(const FolderId& o) const { return volume == o.volume && high == o.high && low == o.low; }
};

// One folder being listed, owning its listing. The frames form the chain of the current
// entry's ancestors.
struct FolderFrame {
  FolderFrame* parent;
  FindHandle find;
  std::size_t pathLength;  // the folder's path is this much of the entry path
  bool fresh;              // the find data holds this folder's first entry, not taken yet
  bool idKnown;            // identities are read only when a folder link needs them
  FolderId id;
  ListedNames names;       // what the listing gave so far, to refuse a name given twice
};

bool IsDotOrDotDot(const wchar_t* name) {
  return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
}

bool SameName(const wchar_t* a, const wchar_t* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

bool HoldsSeparator(const wchar_t* name) {
  for (; *name; ++name)
    if (*name == L'\\' || *name == L'/') return true;
  return false;
}


class TarWriter {
 public:
  ~TarWriter() {
    while (top_) PopFrame();
  }
  WriteStatus Run(const wchar_t* base, const wchar_t* leaf, HANDLE out);

 private:
  WriteStatus StatRoot(EntryStatus* st);
  WriteStatus Entry(EntryStatus st, bool link);
  WriteStatus CheckListedName();
  WriteStatus UnusableName(const wchar_t* why);
  WriteStatus ListedTwice(bool* twice);
  WriteStatus Folder(const EntryStatus& st, bool link);
  WriteStatus File(const EntryStatus& listed);
  WriteStatus Headers(bool folder, const MemberInfo& info);
  WriteStatus Record(const uint8_t* nameField, std::size_t nameBytes, char type, const MemberInfo& info,
                     const void* data, uint64_t size);
  WriteStatus FileData(HANDLE file, const wchar_t* path, const FileStamp& opened);
  static WriteStatus Changed(const wchar_t* path, const wchar_t* how);
  WriteStatus NextEntry();
  WriteStatus LeadsToAncestor(bool* loop, FolderId* id);
  WriteStatus IdentityAt(std::size_t pathLength, FolderId* id);
  void PopFrame();

  GzipSink sink_;
  EntryPath path_;
  GrowBuffer<wchar_t> wideName_;
  MemberName name_;
  GrowBuffer<char> pax_;
  FolderFrame* top_ = nullptr;
  WIN32_FIND_DATAW find_;
};

MemberInfo InfoOf(const EntryStatus& st) { return MemberInfo{st.mode, st.size, st.mtime}; }

WriteStatus TarWriter::Run(const wchar_t* base, const wchar_t* leaf, HANDLE out) {
  if (!base || !leaf || !*leaf) {
    diagnostics::Fail(L"nothing to archive: the path ends with a backslash");
    return WriteStatus::NothingToArchive;
  }
  if (!IsArchivableLeaf(leaf)) {
    diagnostics::Fail(L"the leaf name would make member names absolute or climb out of their folder");
    return WriteStatus::UnsafeName;
  }
  if (WriteStatus s = path_.Assign(base, leaf); s != WriteStatus::Ok) return s;
  EntryStatus st;
  if (WriteStatus s = StatRoot(&st); s != WriteStatus::Ok) return s;

  if (WriteStatus s = sink_.Open(out); s != WriteStatus::Ok) return s;
  WriteStatus s = Entry(st, false);
  while (s == WriteStatus::Ok && top_) s = NextEntry();
  if (s != WriteStatus::Ok) return s;
  if (WriteStatus z = sink_.AppendZeros(2 * kBlock); z != WriteStatus::Ok) return z;  // the end blocks
  return sink_.Finish();
}

// The leaf has no listing of its own: its status comes from its attributes.
WriteStatus TarWriter::StatRoot(EntryStatus* st) {
  if (StatFromAttributes(path_.ForWin32(), st)) return WriteStatus::Ok;
  diagnostics::FailWin32(L"cannot read the status of", path_.ForWin32(), GetLastError());
  return WriteStatus::NothingToArchive;
}

WriteStatus TarWriter::Entry(EntryStatus st, bool link) {
  if (g_statusHook) g_statusHook(path_.ForWin32(), &st, g_statusContext);
  return st.folder ? Folder(st, link) : File(st);
}

// Takes the next entry of the innermost folder being listed, or ends that folder.
WriteStatus TarWriter::NextEntry() {
  FolderFrame* f = top_;
  if (f->fresh) {
    f->fresh = false;
  } else if (!FindNextFileW(f->find.get(), &find_)) {
    if (GetLastError() != ERROR_NO_MORE_FILES) {
      diagnostics::FailWin32(L"cannot list a folder", nullptr, GetLastError());
      return WriteStatus::ReadFailed;
    }
    PopFrame();
    return WriteStatus::Ok;
  }
  if (IsDotOrDotDot(find_.cFileName)) return WriteStatus::Ok;
  if (WriteStatus s = CheckListedName(); s != WriteStatus::Ok) return s;
  path_.Truncate(f->pathLength);
  if (!path_.Push(find_.cFileName)) return WriteStatus::OutOfMemory;
  const bool link = (find_.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  return Entry(StatFromListing(find_), link);
}

// A listed name must name its own file and no other: one with a separator would open
// another path (or none), and a name the folder lists twice would pack one file twice
// and lose the other.
WriteStatus TarWriter::CheckListedName() {
  if (HoldsSeparator(find_.cFileName)) return UnusableName(L"holds a path separator");
  switch (top_->names.Add(find_.cFileName)) {
    case ListedNames::Result::New:
      return WriteStatus::Ok;
    case ListedNames::Result::OutOfMemory:
      return WriteStatus::OutOfMemory;
    case ListedNames::Result::SeenBefore:
      break;
  }
  bool twice = false;
  if (WriteStatus s = ListedTwice(&twice); s != WriteStatus::Ok) return s;
  return twice ? UnusableName(L"is listed twice in its folder") : WriteStatus::Ok;
}

WriteStatus TarWriter::UnusableName(const wchar_t* why) {
  diagnostics::Line what;
  what.Text(L"the listed name ").QuotedWide(find_.cFileName).Text(L" ").Text(why).Text(L", so it can't name its own file");
  diagnostics::Fail(what.c_str());
  return WriteStatus::UnusableName;
}

// Whether the innermost folder lists the current name twice, from a second listing of it:
// the names' hashes only suggest it. Only a hash seen before comes here.
WriteStatus TarWriter::ListedTwice(bool* twice) {
  const FolderFrame* f = top_;
  path_.Truncate(f->pathLength);
  if (!path_.Push(L"*.*")) return WriteStatus::OutOfMemory;
  WIN32_FIND_DATAW other;
  const FindHandle find = StartFind(path_.ForWin32(), &other);
  path_.Truncate(f->pathLength);
  if (!find.valid()) return WriteStatus::ReadFailed;
  int seen = 0;
  do {
    if (SameName(other.cFileName, find_.cFileName)) ++seen;
  } while (seen < 2 && FindNextFileW(find.get(), &other));
  *twice = seen >= 2;
  return WriteStatus::Ok;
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
  FindHandle find = StartFind(path_.ForWin32(), &find_);
  const DWORD error = GetLastError();
  if (!find.valid() && error != ERROR_FILE_NOT_FOUND) diagnostics::FailWin32(L"cannot list", path_.ForWin32(), error);
  path_.Truncate(folderLength);
  if (!find.valid()) return error == ERROR_FILE_NOT_FOUND ? WriteStatus::Ok : WriteStatus::ReadFailed;

  FolderFrame* frame = HeapNew<FolderFrame>();
  if (!frame) return WriteStatus::OutOfMemory;
  frame->parent = top_;
  frame->find = std::move(find);
  frame->pathLength = folderLength;
  frame->fresh = true;
  frame->idKnown = link;
  frame->id = id;
  top_ = frame;
  return WriteStatus::Ok;
}

// The mode follows the listing's rules; the size and time are the open file's.
WriteStatus TarWriter::File(const EntryStatus& listed) {
  const wchar_t* p = path_.ForWin32();
  const FileHandle file = OpenFileHandle(p, GENERIC_READ, kShareAll, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN);
  if (!file.valid()) diagnostics::FailWin32(L"cannot read", p, GetLastError());
  if (!file.valid()) return WriteStatus::ReadFailed;
  FileStamp opened;
  if (!StampOf(file.get(), &opened)) {
    diagnostics::FailWin32(L"cannot read the status of", p, GetLastError());
    return WriteStatus::ReadFailed;
  }

  if (WriteStatus s = Headers(false, MemberInfo{listed.mode, opened.size, UnixSeconds(opened.lastWrite)});
      s != WriteStatus::Ok)
    return s;
  if (g_fileDataHook) g_fileDataHook(p, 0, g_fileDataContext);
  return FileData(file.get(), p, opened);
}

// Exactly the bytes of the version that was opened go out: the `opened.size` bytes that
// the header announced, then the end of the file, and at the end the size, write time and
// change time it had when it was opened. The header is out already, so a file that changed fails the job.
WriteStatus TarWriter::FileData(HANDLE file, const wchar_t* path, const FileStamp& opened) {
  const uint64_t size = opened.size;
  uint64_t left = size;
  for (;;) {
    uint8_t* at;
    std::size_t room;
    if (WriteStatus s = sink_.Room(&at, &room); s != WriteStatus::Ok) return s;
    // The read that can take the rest asks for one byte more: a file that grew shows
    // without a further call, and a short answer is the end of the file.
    const DWORD want = static_cast<DWORD>(left < room ? left + 1 : room);
    DWORD got = 0;
    if (!ReadFile(file, at, want, &got, nullptr)) {
      diagnostics::FailWin32(L"cannot read a file", nullptr, GetLastError());
      return WriteStatus::ReadFailed;
    }
    if (got > left) return Changed(path, L"it is longer than the size its header announces");
    sink_.Commit(got);
    left -= got;
    if (g_fileDataHook) g_fileDataHook(path, size - left, g_fileDataContext);
    if (got < want && left == 0) break;  // the end, where the header put it
    if (got == 0) return Changed(path, L"it is shorter than the size its header announces");
  }
  FileStamp now;
  if (!StampOf(file, &now)) {
    diagnostics::FailWin32(L"cannot read the status of", path, GetLastError());
    return WriteStatus::ReadFailed;
  }
  if (!(now == opened)) return Changed(path, L"its size, write time or change time moved while it was read");
  return sink_.AppendZeros(PaddingAfter(size));
}

// As GNU tar's "file changed as we read it", but the job fails: its member can't be right.
// The path is shown in the Windows form a user knows, without the extended-length prefix.
WriteStatus TarWriter::Changed(const wchar_t* path, const wchar_t* how) {
  const ClassicForm shown = ClassicPathForm(path);
  diagnostics::Line what;
  what.Text(L"the file \"").Text(shown.prefix).Text(shown.rest);
  what.Text(L"\" changed while it was being packed: ").Text(how);
  diagnostics::Fail(what.c_str());
  return WriteStatus::FileChanged;
}

// The member's records: a PAX header with the UTF-8 name when the name isn't plain ASCII,
// else a long-name record when the name passes 100 bytes; then the member's own header.
// One name per member: a reader that takes the long name over the PAX path would take
// the ANSI form, with its default characters.
WriteStatus TarWriter::Headers(bool folder, const MemberInfo& info) {
  // The leaf as given, then the listed names with '/' before each.
  const std::size_t leafLength = path_.leafLength(), tailLength = path_.tailLength();
  if (!wideName_.Reserve(leafLength + tailLength + 3)) return WriteStatus::OutOfMemory;
  std::size_t length = 0;
  for (const wchar_t* c = path_.leaf(); length < leafLength; ++c) wideName_[length++] = *c == L'\\' ? L'/' : *c;
  const wchar_t* tail = path_.tail();
  if (tailLength > 0 && tail[0] != L'\\') wideName_[length++] = L'/';  // after a root that ends with '\\'
  for (std::size_t i = 0; i < tailLength; ++i) wideName_[length++] = tail[i] == L'\\' ? L'/' : tail[i];
  const std::size_t wideLength = folder ? length + 1 : length;
  wideName_[length] = L'/';
  if (WriteStatus s = name_.Set(wideName_.data(), wideLength); s != WriteStatus::Ok) return s;

  uint8_t field[100];
  const std::size_t fieldBytes = NameField(name_.ansi(), name_.ansiLength(), folder, name_.widths(), field);
  if (!name_.plainAscii()) {
    const std::size_t recordLength = PaxPathRecordLength(name_.utf8Length());
    if (!pax_.Reserve(recordLength)) return WriteStatus::OutOfMemory;
    WritePaxPathRecord(name_.utf8(), name_.utf8Length(), pax_.data());
    if (WriteStatus s = Record(field, fieldBytes, kTypePaxHeader, info, pax_.data(), recordLength); s != WriteStatus::Ok)
      return s;
  } else if (name_.ansiLength() > kName.length) {
    uint8_t longLink[100] = {};
    for (std::size_t i = 0; i + 1 < sizeof kLongLinkName; ++i) longLink[i] = static_cast<uint8_t>(kLongLinkName[i]);
    if (WriteStatus s = Record(longLink, sizeof kLongLinkName - 1, kTypeLongName, info, name_.ansi(),
                               LongNameRecordSize(name_.ansiLength()));
        s != WriteStatus::Ok)
      return s;
  }
  return Record(field, fieldBytes, folder ? kTypeFolder : kTypeFile, info, nullptr, info.size);
}

// One header announcing `size` bytes; with `data`, those bytes follow, padded to a block.
WriteStatus TarWriter::Record(const uint8_t* nameField, std::size_t nameBytes, char type, const MemberInfo& info,
                              const void* data, uint64_t size) {
  uint8_t header[kBlock];
  if (!BuildHeader(header, nameField, nameBytes, type, info, size)) {
    diagnostics::Fail(L"a member's size or time doesn't fit its header");
    return WriteStatus::HeaderOverflow;
  }
  if (WriteStatus s = sink_.Append(header, kBlock); s != WriteStatus::Ok) return s;
  if (!data) return WriteStatus::Ok;
  if (WriteStatus s = sink_.Append(data, static_cast<std::size_t>(size)); s != WriteStatus::Ok) return s;
  return sink_.AppendZeros(PaddingAfter(size));
}

// Whether the folder at the entry path is one of its own ancestors (a link leading back
// up the tree). Identities come from the folders themselves, so any kind of link counts.
WriteStatus TarWriter::LeadsToAncestor(bool* loop, FolderId* id) {
  if (WriteStatus s = IdentityAt(path_.length(), id); s != WriteStatus::Ok) return s;
  for (FolderFrame* f = top_; f; f = f->parent) {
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
  const FileHandle folder = OpenFileHandle(path_.ForWin32(pathLength), FILE_READ_ATTRIBUTES, kShareAll,
                                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  path_.Restore();
  BY_HANDLE_FILE_INFORMATION info;
  if (!folder.valid() || !GetFileInformationByHandle(folder.get(), &info)) {
    diagnostics::FailWin32(L"cannot identify a folder", nullptr, GetLastError());
    return WriteStatus::ReadFailed;
  }
  *id = FolderId{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
  return WriteStatus::Ok;
}

void TarWriter::PopFrame() {
  FolderFrame* f = top_;
  top_ = f->parent;
  HeapDelete(f);  // closes its listing
}

}  // namespace

void SetFileDataHook(FileDataHook hook, void* context) {
  g_fileDataContext = context;
  g_fileDataHook = hook;
}

void SetEntryStatusHook(EntryStatusHook hook, void* context) {
  g_statusContext = context;
  g_statusHook = hook;
}

WriteStatus WriteTarGz(const wchar_t* baseFolder, const wchar_t* leafName, HANDLE out) {
  TarWriter writer;
  return writer.Run(baseFolder, leafName, out);
}

}  // namespace tgz::archive
