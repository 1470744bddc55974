// How records, results and outputs read in the trace. A record is described from what the
// module checked or copied (the reports of acceptance) or from what the module itself made;
// a caller's memory is never probed.
#include <windows.h>

#include "diagnostics/trace_call.h"

namespace tgz::diagnostics {
namespace {

// The innermost call's description of an accepted record, emptied for `record`; null when
// the trace is off or no traced call is in progress.
Line* AcceptedLine(const void* record) {
  if (!TraceOn()) return nullptr;
  Scope* scope = detail::InnermostScope();
  if (!scope || !scope->accepted) return nullptr;
  *scope->accepted = Line();
  scope->acceptedRecord = record;
  return scope->accepted;
}

// A settings record the module checked or made: `declared` is its writer's size; below 12
// it carries no field beyond the size. An encoded block's string is read inside the block
// only, up to its terminator.
void DescribeOptions(Line& l, uint16_t declared, const FormatOptions* o, bool narrow) {
  l.Text("FormatOptions{size ").Decimal(declared);
  if (declared < 12) return void(l.Char(L'}'));
  const unsigned cp = CP_ACP;
  if (o->totalSize == 0) {
    l.Text(", decoded, compress ").Decimal(o->compress).Text(", path ");
    if (narrow) l.QuotedNarrow(o->folderPath.pointerA, cp);
    else l.QuotedWide(o->folderPath.pointer);
    return void(l.Char(L'}'));
  }
  const uint16_t total = o->totalSize;
  const uint32_t offset = o->folderPath.offset;
  l.Text(", encoded, totalSize ").Decimal(total).Text(", compress ").Decimal(o->compress).Text(", path ");
  if (offset == 0 || offset >= total) {
    l.Text("none");
  } else {
    const auto* block = reinterpret_cast<const uint8_t*>(o);
    const std::size_t room = total - offset;
    l.Char(L'"');
    if (narrow) {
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
  l.Char(L'}');
}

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

void AcceptedOptions(const void* record, uint16_t declared, const FormatOptions* copy, bool narrow) {
  if (Line* l = AcceptedLine(record)) DescribeOptions(*l, declared, copy, narrow);
}

void AcceptedJob(const JobRecord* job, uint16_t declared) {
  Line* l = AcceptedLine(job);
  if (!l) return;
  // The host vouches for its declared size up to the current one; nothing beyond is read.
  const std::size_t covered = declared < UXF_JOB_RECORD_SIZE ? declared : UXF_JOB_RECORD_SIZE;
  const auto* bytes = reinterpret_cast<const uint8_t*>(job);
  l->Text("JobRecord{size ").Decimal(declared);
  if (covered >= 6) {
    uint32_t context;
    std::memcpy(&context, bytes + 2, 4);
    l->Text(", context ").Hex(context);
  }
  if (covered >= 10) {
    uint32_t value;
    std::memcpy(&value, bytes + 6, 4);
    l->Text(", job value ").Hex(value);
  }
  if (covered >= 14) {
    int present = 0, slots = 0;
    for (; slots < UXF_JOB_SERVICE_COUNT && 14 + 4 * static_cast<std::size_t>(slots) <= covered; ++slots) {
      uint32_t service;
      std::memcpy(&service, bytes + 10 + 4 * slots, 4);
      present += service != 0;
    }
    l->Text(", services ").Decimal(present).Text(" of ").Decimal(slots);
  }
  l->Char(L'}');
}

// Results are the module's own: its texts and its lists.
void DescribeResult(Line& l, int32_t v) { l.Decimal(v); }
void DescribeResult(Line& l, uint16_t v) { l.Decimal(v); }
void DescribeResult(Line& l, const wchar_t* text) { l.Pointer(text).Char(L' ').QuotedWide(text); }
void DescribeResult(Line& l, const char* text) { l.Pointer(text).Char(L' ').QuotedNarrow(text, CP_ACP); }
void DescribeResult(Line& l, const ExportFormatListW* list) { l.Pointer(list); }
void DescribeResult(Line& l, const ExportFormatListA* list) { l.Pointer(list); }

// Outputs, after a call that answered 0: each slot holds what the module wrote into it.
void DescribeOutput(Line& l, void** instanceOut, Strings) {
  if (instanceOut) l.Text(", instance ").Pointer(*instanceOut);
}

void DescribeOutput(Line& l, FormatOptions** recordOut, Strings strings) {
  if (!recordOut) return;
  const FormatOptions* record = *recordOut;
  l.Text(", record ").Pointer(record);
  if (record) DescribeOptions(l.Char(L' '), record->size, record, strings == Strings::Narrow);
}

void DescribeOutput(Line& l, uint16_t* sizeOut, Strings) {
  if (sizeOut) l.Text(", size ").Decimal(*sizeOut);
}

namespace {
template <class List>
void Files(Line& l, const List* const* filesOut) {
  if (!filesOut) return;
  const List* list = *filesOut;  // the export's own list, valid while it lives
  l.Text(", files ").Pointer(list);
  if (!list || list->count == 0 || !list->entries || !list->entries[0]) return;
  l.Text(" {archive ");
  if constexpr (std::is_same_v<List, OutputFileListW>) l.QuotedWide(list->entries[0]->filePath);
  else l.QuotedNarrow(list->entries[0]->filePath, CP_ACP);
  l.Char(L'}');
}
}  // namespace

void DescribeOutput(Line& l, const OutputFileListW** filesOut, Strings) { Files(l, filesOut); }
void DescribeOutput(Line& l, const OutputFileListA** filesOut, Strings) { Files(l, filesOut); }

void HostServiceLine(Line& l, int service, const void* context, const uint32_t* args, int count) {
  l.Text("host service ").Decimal(service).Char(L'(').Pointer(context);
  for (int i = 0; i < count; ++i) l.Text(", ").Hex(args[i]);
  l.Text(") = ");
}

}  // namespace tgz::diagnostics
