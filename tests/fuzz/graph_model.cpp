/*
 * Predicts the result of a translation by walking the host graph. Expect copies the grid context,
 * if there is one, and starts at the root; Record handles null, cycles, remembered results and
 * bounds, then Evaluate carries out the type's rules and calls Record again for each child. A
 * refusal travels up in Result, while memory that isn't there goes into fault_ and leaves the
 * result ok, so an Expectation means something only while fault() is empty. Results, faults and
 * visited records carry over from one Expect to the next, so the host's bytes must not change
 * during a model's life.
 */
#include "graph_model.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "translation/engine.h"

namespace tgzfuzz {
namespace {

namespace tr = tgz::translation;
using tr::FieldRule;
using tr::KindTreatment;
using tr::RecordDescription;
using tr::Treatment;
using RT = RecordType;

// Shared records count once per pointer, so 50 levels of two pointers each to the next would reach
// 2^50. Clipping both operands here keeps their sum far from 64-bit overflow.
constexpr uint64_t kSaturated = uint64_t{1} << 40;
constexpr uint32_t kInterfaceValue = 0x801;  // what every adapter of this module hands its translations

uint64_t Add(uint64_t a, uint64_t b) { return std::min(kSaturated, a + b); }

// A host record as the translation reads it: a field lies inside the record when the
// declared size covers it whole; every other field reads zero.
struct View {
  const unsigned char* p;
  uint16_t declared;
  const RecordDescription* d;
  bool has(unsigned at, unsigned width) const {
    // A size at or above the current one opens every field. Below it, a declared size of 14 still
    // gives the u16 at 0x0c, but a u32 there would end at 16 and reads zero.
    return d->sizeField == tr::kNoSizeField || declared >= d->currentSize || at + width <= declared;
  }
  uint16_t u16(unsigned at) const { return has(at, 2) ? tr::Load16(p, at) : 0; }
  uint32_t u32(unsigned at) const { return has(at, 4) ? tr::Load32(p, at) : 0; }
  const void* ptr(unsigned at) const { return has(at, 4) ? tr::LoadPointer(p, at) : nullptr; }
  const void* field(unsigned at) const { return p + at; }  // where the host keeps it
  bool below(uint16_t since) const { return since != 0 && declared < since; }
};

uint32_t CountOf(const View& v, const FieldRule& r) { return (r.flags & tr::kCountIsWide) ? v.u32(r.ref) : v.u16(r.ref); }

}  // namespace

bool GraphModel::Holds(const void* at, std::size_t bytes) const {
  const auto* a = static_cast<const unsigned char*>(at);
  // The range must fit in a single region or block; two that happen to touch don't join.
  for (const auto& region : extra_)
    if (a >= region.first && a + bytes <= region.first + region.second) return true;
  std::size_t block = 0, offset = 0;
  if (!g_.Find(at, &block, &offset)) return false;
  const tgzfix::BlockSpan& s = g_.blocks()[block];
  return s.kind != tgzfix::BlockKind::Unreadable && offset + bytes <= s.bytes;
}

bool GraphModel::Whole(const unsigned char* record) const {
  // The size field is checked before it is loaded. A declared size of 0 or 1 still needs the two
  // bytes of the field itself.
  return record && Holds(record, 2) && Holds(record, std::max<uint16_t>(2, tr::Load16(record, 0)));
}

bool GraphModel::Unsound(const void* field, const std::string& what) {
  // Only the first fault is kept; later ones may merely follow from it.
  if (fault_.what.empty()) fault_ = HostFault{field, what};
  return false;
}

bool GraphModel::String(const void* text, const void* field) {
  if (!text) return true;
  const auto* t = static_cast<const unsigned char*>(text);
  for (std::size_t n = 0;; ++n) {
    // Asked before each byte is read, so the search for the terminator stops at the end of the
    // block instead of running past it.
    if (!Holds(t + n, 1)) return Unsound(field, "a string without its terminator");
    if (t[n] == 0) return true;
  }
}

Expectation GraphModel::Expect(RecordType type, const void* host, const void* gridContext) {
  const RowInputs* none = nullptr;
  RowInputs grid{nullptr, 0, 0};
  if (type == RT::GridRecord) {
    // The context is read as the translation reads it: extended to its current size.
    const auto* c = static_cast<const unsigned char*>(gridContext);
    if (c) {
      const RecordDescription& d = tr::DescriptionOf(RT::GridObjectRecord);
      if (!Holds(c, 2) || !Holds(c, std::max<std::size_t>(2, tr::Load16(c, 0)))) {
        Unsound(nullptr, "a grid context that is not all there");
        return Expectation{true, 0, 0, {}};
      }
      // Each call gets a fresh buffer, kept as long as the model: its address is part of the memo
      // key, and a reused address would match results computed for another context.
      contexts_.emplace_back(d.currentSize, 0);
      const uint16_t declared = tr::Load16(c, 0);
      const View v{c, declared, &d};
      // These are the two context fields that the cell count of older rows needs; the rest of the
      // copy stays zero.
      for (unsigned at : {0x0cu, 0x16u}) {
        const uint16_t value = v.u16(at);
        std::memcpy(contexts_.back().data() + at, &value, 2);
      }
      grid.context = contexts_.back().data();
    }
    none = &grid;  // GridRecord reads its context through the row inputs' slot
  }
  const Result r = Record(type, host, nullptr, none);
  Expectation e;
  e.translates = r.ok && r.height <= static_cast<uint32_t>(tr::kMaxNestingDepth);
  e.records = host ? r.records : 0;
  e.height = r.height;
  e.why = !r.ok ? r.why : e.translates ? std::string() : "nested deeper than the limit";
  return e;
}

GraphModel::Result GraphModel::Record(RecordType type, const void* host, const void* field, const RowInputs* row) {
  if (!host) return Result{true, 0, 0, {}};
  const auto* p = static_cast<const unsigned char*>(host);
  const auto id = std::make_pair(host, type);
  // Only a record still being evaluated further up counts as a cycle; one that two siblings share
  // is fine.
  if (onPath_[id]) return Result{false, 1, 1, std::string("a cycle through a ") + tr::TypeName(type)};
  // The same row record can have a different number of cells at another index or under another
  // grid, so the row inputs belong to the key. Columns 3 and index 2 pack into 0x30002.
  const Key key{host, type, row ? static_cast<const void*>(row->context) : nullptr,
                row ? (uint32_t{row->columns} << 16 | row->index) : 0};
  const auto memo = done_.find(key);
  if (memo != done_.end()) return memo->second;

  const RecordDescription& d = tr::DescriptionOf(type);
  if (d.sizeField == tr::kNoSizeField) {
    // The comma notes the fault and then returns an ok result of one record, because unsound
    // memory is not a refusal.
    if (!Holds(p, 124)) return Unsound(field, "a device mode of fewer than 124 bytes"), Result{true, 1, 1, {}};
  } else {
    if (!Holds(p, 2)) return Unsound(field, std::string("a ") + tr::TypeName(type) + " without its size field"), Result{true, 1, 1, {}};
    const uint16_t declared = tr::Load16(p, 0);
    if (!Holds(p, std::max<uint16_t>(2, declared)))
      return Unsound(field, std::string("a ") + tr::TypeName(type) + " shorter than its declared size"), Result{true, 1, 1, {}};
  }
  // A row evaluated again with other inputs misses the memo, so this separate set keeps visited_
  // free of duplicates. Parents come before their children.
  if (!seen_[id]) {
    seen_[id] = true;
    visited_.push_back(id);
  }
  onPath_[id] = true;
  Result r = Evaluate(type, p, row);
  onPath_[id] = false;
  done_[key] = r;
  return r;
}

GraphModel::Result GraphModel::Evaluate(RecordType type, const unsigned char* p, const RowInputs* row) {
  const RecordDescription& d = tr::DescriptionOf(type);
  const View v{p, d.sizeField == tr::kNoSizeField ? d.currentSize : tr::Load16(p, 0), &d};
  Result r{true, 1, 1, {}};
  // Merges a child's result: the first reason for a refusal wins, records add up and the height is
  // that of the deepest child plus one. The walk goes on after a refusal, so later faults are
  // still found.
  auto child = [&](RecordType t, const void* target, const void* field, const RowInputs* in = nullptr) {
    const Result c = Record(t, target, field, in);
    if (!c.ok && r.ok) r.why = c.why;
    r.ok = r.ok && c.ok;
    r.records = Add(r.records, c.records);
    r.height = std::max(r.height, c.height + 1);
  };
  auto fail = [&](const std::string& why) {
    if (r.ok) r.why = why;
    r.ok = false;
  };
  const std::string name = tr::TypeName(type);

  for (std::size_t i = 0; i < d.ruleCount; ++i) {
    const FieldRule& f = d.rules[i];
    switch (f.treatment) {
      case Treatment::String:
      case Treatment::StringOrTempDir:
        if (!v.below(f.since)) String(v.ptr(f.at), v.field(f.at));
        break;
      case Treatment::Nested: {
        const void* target = v.ptr(f.at);
        if (!target || ((f.flags & tr::kOnlyAboveInterface) && kInterfaceValue <= tr::kTrustingInterfaceValue)) break;
        if ((f.flags & tr::kCheckedPointer) && kInterfaceValue <= tr::kTrustingInterfaceValue) {
          const uint16_t size = tr::DescriptionOf(f.type).currentSize;
          // A pointer that can't be read, or whose size field isn't exactly the current size, is
          // dropped quietly, with neither refusal nor fault. The probe looks at the process's real
          // memory, not at the graph's blocks, and must come before the load.
          if (IsBadReadPtr(target, size) || tr::Load16(static_cast<const unsigned char*>(target), 0) != size) break;
        }
        child(f.type, target, v.field(f.at));
        break;
      }
      case Treatment::FlaggedNested:
        // With the flag zero the pointer is ignored, even when it isn't null.
        if (v.u32(f.ref) == 0) break;
        if (!v.ptr(f.at)) fail(name + ": its flag is set and its record is null");
        else child(f.type, v.ptr(f.at), v.field(f.at));
        break;
      case Treatment::Array: {
        const uint32_t count = CountOf(v, f);
        const auto* elements = static_cast<const unsigned char*>(v.ptr(f.at));
        if (count == 0 || !elements || (f.condition != 0 && v.u32(f.condition) == 0)) break;
        // Must precede Holds: 0x40000000 elements of 4 bytes make 2^32, which a 32-bit size_t
        // would wrap to 0, and the bounds check would pass.
        if (count > 0xffffffffu / 4) { fail(name + ": an array no address space holds"); break; }
        if (!Holds(elements, std::size_t{count} * 4)) { Unsound(v.field(f.at), name + ": an array shorter than its count"); break; }
        for (uint32_t e = 0; e < count; ++e) {
          const void* element = tr::LoadPointer(elements, 4 * e);
          if (!element) {
            if (!(f.flags & tr::kNullElementKept)) fail(name + ": a null element");
            continue;
          }
          child(f.type, element, elements + 4 * e);
        }
        break;
      }
      case Treatment::NumberArray: {
        const uint32_t count = CountOf(v, f);
        const void* numbers = v.ptr(f.at);
        if (count == 0 || !numbers) break;
        if (count > 0xffffffffu / f.elementBytes) { fail(name + ": numbers no address space holds"); break; }
        if (!Holds(numbers, std::size_t{count} * f.elementBytes)) Unsound(v.field(f.at), name + ": numbers fewer than their count");
        break;
      }
      case Treatment::KindValue: {
        // Dropped and shared values are never followed. A null pointer is accepted for a
        // translated kind but refuses the record for a required one.
        const tr::KindRule k = f.kinds->Find(v.u16(f.ref));
        const void* value = v.ptr(f.at);
        switch (k.treatment) {
          case KindTreatment::Dropped:
          case KindTreatment::Shared:
            break;
          case KindTreatment::OwnedCopy8:
            if (value && !Holds(value, 8)) Unsound(v.field(f.at), name + ": an 8-byte value that is not all there");
            break;
          case KindTreatment::Translated:
            if (value) child(k.type, value, v.field(f.at));
            break;
          case KindTreatment::Required:
            if (!value) fail(name + ": kind " + std::to_string(k.kind) + " without its payload");
            else child(k.type, value, v.field(f.at));
            break;
        }
        break;
      }
      case Treatment::Custom:
        if (type == RT::GridRecord) {
          // The rows over the counts with the extra row and column, unless the host counted them.
          uint16_t rows = v.u16(0x06), columns = v.u16(0x08);
          // With 0x2a zero, 4 rows and 3 columns become 5 and 4 when both extras are set. A count
          // of 65535 would wrap to 0 and hide the rows, so it is refused first.
          if (v.u32(0x2a) == 0) {
            if (v.u32(0x16) != 0) {
              if (columns == 0xffff) { fail("GridRecord: 65535 columns and an extra one"); break; }
              ++columns;
            }
            if (v.u32(0x1a) != 0) {
              if (rows == 0xffff) { fail("GridRecord: 65535 rows and an extra one"); break; }
              ++rows;
            }
          }
          const auto* array = static_cast<const unsigned char*>(v.ptr(0x0a));
          if (rows == 0 || !array) break;
          if (!Holds(array, std::size_t{rows} * 4)) { Unsound(v.field(0x0a), "GridRecord: fewer rows than its count"); break; }
          for (uint16_t i = 0; i < rows; ++i) {
            const void* rowRecord = tr::LoadPointer(array, 4u * i);
            if (!rowRecord) { fail("GridRecord: a null row"); continue; }
            // The row gets the adjusted column count; the inputs need to live only for this call,
            // as the key copies their values.
            const RowInputs in{row ? row->context : nullptr, columns, i};
            child(RT::GridRowRecord, rowRecord, array + 4 * i, &in);
          }
        } else if (type == RT::GridRowRecord) {
          // Rows of 24 bytes and more count their cells; older ones take the count from the grid.
          uint64_t count = 0;
          if (v.declared >= 24) {
            count = v.u32(0x14);
          } else if (row) {
            const int32_t groups = row->context ? tr::Load16(row->context, 0x0c) : 0;
            const uint32_t values = row->context ? tr::Load16(row->context, 0x16) : 0;
            // With 3 groups, 2 values and 4 columns, rows 0 and 1 have 4 cells and rows from 2 on
            // have 8. The comparison is signed so that 0 groups gives -1, which no index is below;
            // without a context the count is 0.
            count = static_cast<int32_t>(row->index) < groups - 1 ? row->columns : uint64_t{values} * row->columns;
          }
          const auto* cells = static_cast<const unsigned char*>(v.ptr(0x08));
          if (count == 0 || !cells) break;
          if (count > 0xffffffffu / 4) { fail("GridRowRecord: more cells than an address space holds"); break; }
          if (!Holds(cells, count * 4)) { Unsound(v.field(0x08), "GridRowRecord: fewer cells than its count"); break; }
          for (uint32_t c = 0; c < count; ++c) {
            const void* cell = tr::LoadPointer(cells, 4 * c);
            // A null cell is skipped, whereas a null row refuses the grid.
            if (cell) child(RT::GridCellRecord, cell, cells + 4 * c);
          }
        } else if (type == RT::GridCellRecord) {
          // A text value when the descriptor (an object of kind 2, or of kind 0 whose value
          // object's tagged value has value type 10 or 11) says so.
          const auto* descriptor = static_cast<const unsigned char*>(v.ptr(0x0e));
          // A descriptor that isn't whole makes the value no text, without noting a fault; the
          // same holds for the two records behind it.
          if (!Whole(descriptor)) break;
          const View o{descriptor, tr::Load16(descriptor, 0), &tr::DescriptionOf(RT::ObjectRecord)};
          bool text = o.u16(0x16) == 2;
          if (o.u16(0x16) == 0) {
            const auto* valueObject = static_cast<const unsigned char*>(o.ptr(0x18));
            if (Whole(valueObject)) {
              const View vo{valueObject, tr::Load16(valueObject, 0), &tr::DescriptionOf(RT::ValueObjectRecord)};
              const auto* tagged = static_cast<const unsigned char*>(vo.ptr(0x0e));
              if (Whole(tagged)) {
                const View t{tagged, tr::Load16(tagged, 0), &tr::DescriptionOf(RT::TaggedValueRecord)};
                text = t.u16(0x10) == 10 || t.u16(0x10) == 11;
              }
            }
          }
          // Only a text value is followed as a string; otherwise the field is left alone.
          if (text) String(v.ptr(0x12), v.field(0x12));
        }
        break;
      default:
        break;
    }
  }
  return r;
}

}  // namespace tgzfuzz
