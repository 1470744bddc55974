// How arguments, results and outputs read in the trace. A record shows only the fields its
// declared size covers, and nothing is read through a pointer that IsBadReadPtr refuses.
#include <windows.h>

#include "diagnostics/trace_call.h"

namespace tgz::diagnostics {
namespace {

template <class T>
bool Readable(const T* p, std::size_t bytes = sizeof(T)) {
  return p && !IsBadReadPtr(p, bytes);
}

// The 16-bit size at a record's start, or -1 when it can't be read.
int DeclaredSize(const void* record) {
  if (!Readable(static_cast<const uint8_t*>(record), 2)) return -1;
  uint16_t size;
  std::memcpy(&size, record, 2);
  return size;
}

void Unreadable(Line& l) { l.Text(" (unreadable)"); }

}  // namespace

namespace detail {

int64_t Ticks() {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return t.QuadPart;
}

void Elapsed(Line& l, int64_t ticks) {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  const int64_t us = f.QuadPart > 0 ? ticks * 1000000 / f.QuadPart : 0;
  l.Text(" (").Decimal(us).Text(" us)");
}

}  // namespace detail

void Describe(Line& l, uint32_t v, Strings) { l.Decimal(v); }
void Describe(Line& l, void* instance, Strings) { l.Pointer(instance); }
void Describe(Line& l, wchar_t* buffer, Strings) { l.Pointer(buffer); }
void Describe(Line& l, char* buffer, Strings) { l.Pointer(buffer); }

void Describe(Line& l, const void* initRecord, Strings) {
  l.Pointer(initRecord);
  if (!initRecord) return;
  const int size = DeclaredSize(initRecord);
  if (size < 0) return Unreadable(l);
  l.Text(" {size ").Decimal(size).Char(L'}');
}

void Describe(Line& l, const FormatOptions* o, Strings strings) {
  l.Pointer(o);
  if (!o) return;
  const int size = DeclaredSize(o);
  if (size < 0) return Unreadable(l);
  l.Text(" FormatOptions{size ").Decimal(size);
  if (size < 12 || !Readable(o, 12)) return void(l.Char(L'}'));
  const unsigned cp = CP_ACP;
  if (o->totalSize == 0) {
    l.Text(", decoded, compress ").Decimal(o->compress).Text(", path ");
    if (strings == Strings::Narrow) l.QuotedNarrow(o->folderPath.pointerA, cp);
    else l.QuotedWide(o->folderPath.pointer);
  } else {
    const uint16_t total = o->totalSize;
    const uint32_t offset = o->folderPath.offset;
    l.Text(", encoded, totalSize ").Decimal(total).Text(", compress ").Decimal(o->compress).Text(", path ");
    const auto* block = reinterpret_cast<const uint8_t*>(o);
    if (offset == 0) {
      l.Text("none");
    } else if (offset >= total || !Readable(block, total)) {
      l.Text("at offset ").Decimal(offset).Text(" (outside the block or unreadable)");
    } else {
      // Only the bytes inside the declared block, up to the string's terminator.
      const std::size_t room = total - offset;
      l.Char(L'"');
      if (strings == Strings::Narrow) {
        l.Narrow(reinterpret_cast<const char*>(block + offset), room, cp);
      } else {
        wchar_t unit;
        for (std::size_t at = 0; at + 2 <= room; at += 2) {
          std::memcpy(&unit, block + offset + at, 2);
          if (!unit) break;
          l.Char(unit);
        }
      }
      l.Char(L'"');
    }
  }
  l.Char(L'}');
}

void Describe(Line& l, FormatOptions* o, Strings strings) { Describe(l, static_cast<const FormatOptions*>(o), strings); }

void Describe(Line& l, const JobRecord* job, Strings) {
  l.Pointer(job);
  if (!job) return;
  const int size = DeclaredSize(job);
  if (size < 0) return Unreadable(l);
  l.Text(" JobRecord{size ").Decimal(size);
  const auto* bytes = reinterpret_cast<const uint8_t*>(job);
  if (size >= 6 && Readable(bytes, 6)) l.Text(", context ").Pointer(job->context);
  if (size >= 10 && Readable(bytes, 10)) l.Text(", job value ").Hex(job->jobValue);
  if (size >= 14 && Readable(bytes, static_cast<std::size_t>(size))) {
    int present = 0, covered = 0;
    for (int k = 0; k < UXF_JOB_SERVICE_COUNT && 14 + 4 * k <= size; ++k, ++covered) present += job->services[k] != nullptr;
    l.Text(", services ").Decimal(present).Text(" of ").Decimal(covered);
  }
  l.Char(L'}');
}

void DescribeResult(Line& l, int32_t v) { l.Decimal(v); }
void DescribeResult(Line& l, uint16_t v) { l.Decimal(v); }
void DescribeResult(Line& l, const wchar_t* text) { l.Pointer(text).Char(L' ').QuotedWide(text); }
void DescribeResult(Line& l, const char* text) { l.Pointer(text).Char(L' ').QuotedNarrow(text, CP_ACP); }
void DescribeResult(Line& l, const ExportFormatListW* list) { l.Pointer(list); }
void DescribeResult(Line& l, const ExportFormatListA* list) { l.Pointer(list); }

void DescribeOutput(Line& l, void** instanceOut, Strings) {
  if (!Readable(instanceOut)) return;
  l.Text(", instance ").Pointer(*instanceOut);
}

void DescribeOutput(Line& l, FormatOptions** recordOut, Strings strings) {
  if (!Readable(recordOut)) return;
  l.Text(", record ");
  Describe(l, static_cast<const FormatOptions*>(*recordOut),
           strings == Strings::Narrow ? Strings::Wide : strings);  // A2W hands out a Unicode record
}

void DescribeOutput(Line& l, uint16_t* sizeOut, Strings) {
  if (!Readable(sizeOut)) return;
  l.Text(", size ").Decimal(*sizeOut);
}

namespace {
template <class List>
void Files(Line& l, const List* const* filesOut, bool wide) {
  if (!Readable(filesOut)) return;
  const List* list = *filesOut;
  l.Text(", files ").Pointer(list);
  if (!list || !Readable(list) || list->count == 0 || !Readable(list->entries)) return;
  const auto* entry = list->entries[0];
  if (!Readable(entry)) return;
  l.Text(" {archive ");
  if constexpr (std::is_same_v<List, OutputFileListW>) l.QuotedWide(entry->filePath);
  else l.QuotedNarrow(entry->filePath, CP_ACP);
  (void)wide;
  l.Char(L'}');
}
}  // namespace

void DescribeOutput(Line& l, const OutputFileListW** filesOut, Strings) { Files(l, filesOut, true); }
void DescribeOutput(Line& l, const OutputFileListA** filesOut, Strings) { Files(l, filesOut, false); }

void HostServiceLine(Line& l, int service, const void* context, const uint32_t* args, int count) {
  l.Text("host service ").Decimal(service).Char(L'(').Pointer(context);
  for (int i = 0; i < count; ++i) l.Text(", ").Hex(args[i]);
  l.Text(") = ");
}

}  // namespace tgz::diagnostics
