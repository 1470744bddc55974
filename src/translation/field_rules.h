#pragma once
// The vocabulary in which every record type is described: one rule per row of its layout
// table, in table order. The engine (engine.cpp) carries out the rules for translation and
// walks the same rules backwards for destruction.
//
// Offsets are those of the host record (`at`) and of the Unicode record (`to`); the two are
// equal for every type except the device mode, the font record and formatting slot 3.
#include <cstddef>
#include <cstdint>

#include "translation/record_types.h"

namespace tgz::translation {

enum class Treatment : unsigned char {
  Copy,             // plain value of `width` bytes, host `at` to Unicode `to`
  Widen16,          // 32-bit value; below `since` the 16-bit value at `ref`, zero- or sign-extended
  NotCarried,       // host bytes that the Unicode record holds as zero
  NotRead,          // host bytes that have no place in the Unicode record
  UnicodeZero,      // Unicode bytes with no host counterpart, zero
  String,           // 8-bit string pointer to a new 16-bit string
  StringOrTempDir,  // string; below `since` the system's temporary directory instead
  InlineName,       // `width`-byte 8-bit name stored in place as `width` 16-bit units
  Nested,           // pointer to a record of `type`, translated and owned
  FlaggedNested,    // nested record read only when the 32-bit flag at `ref` is non-zero; required then
  Array,            // pointer to `count at ref` pointers to `type` records
  NumberArray,      // pointer to `count at ref` plain numbers of `elementBytes` each, copied
  KindValue,        // pointer whose treatment the 16-bit kind at `ref` selects from `kinds`
  OwnedBlock,       // pointer the Unicode record owns but no translation fills
  Custom,           // hand-written: `custom` carries its translate and destroy steps
};

// Flags that refine a treatment.
enum RuleFlag : unsigned char {
  kEmptyIsNull = 1,         // String: an empty host string gives null
  kSignExtend = 2,          // Widen16: sign-extend instead of zero-extend
  kNullElementKept = 4,     // Array: a null host element stays null instead of failing
  kCountIsWide = 8,         // Array/NumberArray: the count at `ref` is 32 bits, not 16
  kCountWithArray = 16,     // NumberArray: the Unicode count is written only with the copy
  kOnlyAboveInterface = 32, // Nested: translated only when the interface value is above 0x80000
  kCheckedPointer = 64,     // Nested: at interface values up to 0x80000, used only when readable and of current size
};

// Interface values above this one trust the host's pointers and translate every reference list.
constexpr uint32_t kTrustingInterfaceValue = 0x80000;

enum class KindTreatment : unsigned char {
  Dropped,     // the Unicode value is null
  Shared,      // the host's pointer, not owned
  Translated,  // a record of `type`, owned; a null host pointer gives null
  Required,    // a record of `type`, owned; translated even from null, so null fails
  OwnedCopy8,  // an owned copy of the 8 bytes the host's pointer refers to
};

struct KindRule {
  uint16_t kind;
  KindTreatment treatment;
  RecordType type;
};

struct KindTable {
  const KindRule* rules;
  std::size_t count;
  // The rule of `kind`; kinds that the table does not name are dropped.
  constexpr KindRule Find(uint16_t kind) const {
    for (std::size_t i = 0; i < count; ++i)
      if (rules[i].kind == kind) return rules[i];
    return KindRule{kind, KindTreatment::Dropped, RecordType::Count};
  }
};

template <std::size_t N>
constexpr KindTable Kinds(const KindRule (&rules)[N]) { return KindTable{rules, N}; }

struct RecordFrame;
struct FieldRule;
struct CustomSteps {
  bool (*translate)(RecordFrame& frame, const FieldRule& rule);  // false fails the record
  void (*destroy)(unsigned char* unicode, const FieldRule& rule);  // may be null
};

struct FieldRule {
  Treatment treatment;
  uint8_t width;         // host bytes covered (Copy, NotCarried, NotRead, UnicodeZero, InlineName, Custom)
  uint16_t at;           // host offset
  uint16_t to;           // Unicode offset
  uint16_t ref;          // related host field: count, kind, flag or 16-bit source
  uint16_t condition;    // Array: host offset of a 32-bit condition field, 0 for none
  uint16_t since;        // smallest declared host size for which the field is read, 0 for always
  uint8_t flags;         // RuleFlag
  uint8_t elementBytes;  // NumberArray
  RecordType type;       // Nested, FlaggedNested, Array
  const KindTable* kinds;
  CustomSteps custom;
  uint8_t unicodeWidth;  // Unicode bytes covered
  uint8_t fieldBytes;    // a run of equal plain values: the width of each, else 0 (one field)
};

// ---- Rule builders: each reads like a row of a layout table. -------------------------

constexpr FieldRule Rule(Treatment t, uint16_t at, uint8_t width, uint8_t unicodeWidth) {
  return FieldRule{t, width, at, at, 0, 0, 0, 0, 0, RecordType::Count, nullptr, {nullptr, nullptr}, unicodeWidth, 0};
}
constexpr FieldRule Moved(FieldRule r, uint16_t to) { r.to = to; return r; }

constexpr FieldRule Copy16(uint16_t at) { return Rule(Treatment::Copy, at, 2, 2); }
constexpr FieldRule Copy32(uint16_t at) { return Rule(Treatment::Copy, at, 4, 4); }
constexpr FieldRule CopyBytes(uint16_t at, uint8_t width) { return Rule(Treatment::Copy, at, width, width); }
// `count` plain values of `fieldBytes` each, one after the other, copied as one block.
constexpr FieldRule CopyRun(uint16_t at, uint8_t count, uint8_t fieldBytes) {
  FieldRule r = CopyBytes(at, static_cast<uint8_t>(count * fieldBytes)); r.fieldBytes = fieldBytes; return r;
}
// A plain value read only from host records whose declared size reaches `since`; zero otherwise.
constexpr FieldRule CopySince(uint16_t at, uint8_t width, uint16_t since) {
  FieldRule r = Rule(Treatment::Copy, at, width, width); r.since = since; return r;
}
constexpr FieldRule Widen16To32(uint16_t at, uint16_t from16, uint16_t since, bool signExtend) {
  FieldRule r = Rule(Treatment::Widen16, at, 4, 4);
  r.ref = from16; r.since = since; r.flags = signExtend ? kSignExtend : 0; return r;
}
constexpr FieldRule NotCarried(uint16_t at, uint8_t width) { return Rule(Treatment::NotCarried, at, width, width); }
constexpr FieldRule NotRead(uint16_t at, uint8_t width) { return Rule(Treatment::NotRead, at, width, 0); }
constexpr FieldRule UnicodeZero(uint16_t to, uint8_t width) {
  FieldRule r = Rule(Treatment::UnicodeZero, 0, 0, width); r.to = to; return r;
}
constexpr FieldRule String(uint16_t at) { return Rule(Treatment::String, at, 4, 4); }
constexpr FieldRule StringEmptyIsNull(uint16_t at) { FieldRule r = String(at); r.flags = kEmptyIsNull; return r; }
constexpr FieldRule StringSince(uint16_t at, uint16_t since) { FieldRule r = String(at); r.since = since; return r; }
constexpr FieldRule StringOrTempDir(uint16_t at, uint16_t since) {
  FieldRule r = Rule(Treatment::StringOrTempDir, at, 4, 4); r.since = since; return r;
}
constexpr FieldRule InlineName(uint16_t at, uint16_t to, uint8_t bytes) {
  return Moved(Rule(Treatment::InlineName, at, bytes, static_cast<uint8_t>(bytes * 2)), to);
}
constexpr FieldRule Nested(uint16_t at, RecordType type) {
  FieldRule r = Rule(Treatment::Nested, at, 4, 4); r.type = type; return r;
}
constexpr FieldRule NestedOnlyAboveInterface(uint16_t at, RecordType type) {
  FieldRule r = Nested(at, type); r.flags = kOnlyAboveInterface; return r;
}
constexpr FieldRule NestedChecked(uint16_t at, RecordType type) {
  FieldRule r = Nested(at, type); r.flags = kCheckedPointer; return r;
}
constexpr FieldRule FlaggedNested(uint16_t at, uint16_t flagAt, RecordType type) {
  FieldRule r = Rule(Treatment::FlaggedNested, at, 4, 4); r.ref = flagAt; r.type = type; return r;
}
constexpr FieldRule Array(uint16_t at, uint16_t countAt, RecordType type, uint8_t flags = 0) {
  FieldRule r = Rule(Treatment::Array, at, 4, 4); r.ref = countAt; r.type = type; r.flags = flags; return r;
}
constexpr FieldRule ArrayIf(uint16_t at, uint16_t countAt, uint16_t conditionAt, RecordType type) {
  FieldRule r = Array(at, countAt, type); r.condition = conditionAt; return r;
}
constexpr FieldRule NumberArray(uint16_t at, uint16_t countAt, uint8_t elementBytes, uint8_t flags = 0) {
  FieldRule r = Rule(Treatment::NumberArray, at, 4, 4);
  r.ref = countAt; r.elementBytes = elementBytes; r.flags = flags; return r;
}
// A count that its array rule (or a hand-written step) writes, not copied on its own.
constexpr FieldRule CountWrittenByArray(uint16_t at, uint8_t width) { return Rule(Treatment::NotCarried, at, width, width); }
constexpr FieldRule KindValue(uint16_t at, uint16_t kindAt, const KindTable& kinds) {
  FieldRule r = Rule(Treatment::KindValue, at, 4, 4); r.ref = kindAt; r.kinds = &kinds; return r;
}
constexpr FieldRule OwnedBlock(uint16_t at) { return Rule(Treatment::OwnedBlock, at, 4, 4); }
constexpr FieldRule OwnedBlockUnicodeOnly(uint16_t to) { return Moved(Rule(Treatment::OwnedBlock, 0, 0, 4), to); }
constexpr FieldRule Custom(uint16_t at, uint8_t width, CustomSteps steps) {
  FieldRule r = Rule(Treatment::Custom, at, width, width); r.custom = steps; return r;
}

// ---- One record type. -------------------------------------------------------------------

constexpr uint16_t kNoHostLink = 0xffff;
constexpr uint16_t kSizeFieldIsDeclared = 0xffff;  // InitRecord keeps the host's declared size
constexpr uint16_t kNoSizeField = 0xfffe;          // the device mode has no size prefix

struct RecordDescription {
  const char* name;
  uint16_t currentSize;   // host bytes this module knows; shorter records are extended to it
  uint16_t unicodeSize;   // bytes of the Unicode record, host link included
  uint16_t sizeField;     // written into the Unicode size field
  uint16_t hostLink;      // Unicode offset of the host link, or kNoHostLink
  const FieldRule* rules;
  std::size_t ruleCount;
};

template <std::size_t N>
constexpr RecordDescription Describe(const char* name, uint16_t currentSize, uint16_t unicodeSize,
                                     uint16_t sizeField, uint16_t hostLink, const FieldRule (&rules)[N]) {
  return RecordDescription{name, currentSize, unicodeSize, sizeField, hostLink, rules, N};
}

// ---- Compile-time checks of a description against the layout rules. --------------------
// The rules must tile the host record from the end of its size field to its current size,
// and the Unicode record likewise up to its last field; the host link, where there is one,
// starts at the first 4-byte boundary after that field and ends the record. (The tiling
// is also what tells the short-record extension where each field of the host record ends.)

namespace layout_check {
constexpr bool Tiles(const RecordDescription& d, bool unicode) {
  bool covered[256] = {};
  const unsigned start = d.sizeField == kNoSizeField ? 0 : 2;
  unsigned end = 0;
  for (std::size_t i = 0; i < d.ruleCount; ++i) {
    const FieldRule& r = d.rules[i];
    const unsigned from = unicode ? r.to : r.at;
    const unsigned width = unicode ? r.unicodeWidth : r.width;
    for (unsigned b = from; b < from + width; ++b) {
      if (b >= 256 || b < start || covered[b]) return false;  // overlap or out of range
      covered[b] = true;
      if (b + 1 > end) end = b + 1;
    }
  }
  for (unsigned b = start; b < end; ++b)
    if (!covered[b]) return false;  // a gap
  if (!unicode) return end == d.currentSize;
  if (d.hostLink == kNoHostLink) return end == d.unicodeSize;
  return d.hostLink == ((end + 3u) & ~3u) && d.unicodeSize == d.hostLink + 4u;
}

// A rule that breaks one of the checks below stops the compilation in the named function
// (called only while the check fails, so only then is the expression not constant).
inline void ARuleWithoutAnySize() {}
inline void AnElementSizeThatIsNotPositive() {}
inline void APointerFieldThatIsNotFourBytes() {}
inline void ANestedRuleWithoutARecordType() {}
inline void AReferenceThatNamesNoRuleOfItsWidthAtTheSameOffsets() {}
inline void ACountWrittenWithItsArrayThatIsAlsoCopied() {}
inline void AKindTableWithoutARecordTypeWhereOneIsTranslated() {}
inline void ACustomRuleWithoutItsTranslation() {}

constexpr bool IsPointer(Treatment t) {
  return t == Treatment::String || t == Treatment::StringOrTempDir || t == Treatment::Nested ||
         t == Treatment::FlaggedNested || t == Treatment::Array || t == Treatment::NumberArray ||
         t == Treatment::KindValue || t == Treatment::OwnedBlock;
}

// The rule that starts at host offset `at`, or null.
constexpr const FieldRule* RuleAt(const RecordDescription& d, uint16_t at) {
  for (std::size_t i = 0; i < d.ruleCount; ++i)
    if (d.rules[i].width != 0 && d.rules[i].at == at) return &d.rules[i];
  return nullptr;
}

// A field that another rule reads (count, kind, flag, condition or 16-bit source): a rule of
// its own starts there, `width` bytes of a plain value, at the same offset in both forms, as
// the engine reads it from the host at `ref` and writes or reads it in the Unicode record
// at `ref` too. `copiedToo` says whether the referenced rule may copy it itself.
constexpr bool Refers(const RecordDescription& d, uint16_t ref, unsigned width, bool copiedToo) {
  const FieldRule* target = RuleAt(d, ref);
  if (!target || target->width != width || target->unicodeWidth != width || target->to != ref ||
      target->fieldBytes != 0 ||
      (target->treatment != Treatment::Copy && target->treatment != Treatment::NotCarried)) {
    AReferenceThatNamesNoRuleOfItsWidthAtTheSameOffsets();
    return false;
  }
  if (!copiedToo && target->treatment == Treatment::Copy) {
    ACountWrittenWithItsArrayThatIsAlsoCopied();
    return false;
  }
  return true;
}

constexpr unsigned CountWidth(const FieldRule& r) { return (r.flags & kCountIsWide) ? 4 : 2; }

constexpr bool KindsHold(const KindTable* kinds) {
  for (std::size_t i = 0; i < kinds->count; ++i) {
    const KindRule& k = kinds->rules[i];
    const bool translated = k.treatment == KindTreatment::Translated || k.treatment == KindTreatment::Required;
    if (translated != (k.type != RecordType::Count)) {
      AKindTableWithoutARecordTypeWhereOneIsTranslated();
      return false;
    }
  }
  return true;
}

// What a rule refers to and the sizes it carries: every rule covers bytes; a pointer field
// is 4 bytes (in the host where it is read there, always in the Unicode record); every
// element size is positive (a number array's copy is count x size bytes, and the engine
// divides by the size to bound the count; a run of plain values divides into whole fields);
// a nested rule names its record type; a reference names a rule of the width that its
// reader reads.
constexpr bool RulesHold(const RecordDescription& d) {
  for (std::size_t i = 0; i < d.ruleCount; ++i) {
    const FieldRule& r = d.rules[i];
    if (r.width == 0 && r.unicodeWidth == 0) { ARuleWithoutAnySize(); return false; }
    if ((r.treatment == Treatment::NumberArray) != (r.elementBytes != 0) ||
        (r.fieldBytes != 0 && (r.treatment != Treatment::Copy || r.width % r.fieldBytes != 0))) {
      AnElementSizeThatIsNotPositive();
      return false;
    }
    if ((IsPointer(r.treatment) || r.treatment == Treatment::Widen16) &&
        ((r.width != 4 && !(r.treatment == Treatment::OwnedBlock && r.width == 0)) || r.unicodeWidth != 4)) {
      APointerFieldThatIsNotFourBytes();
      return false;
    }
    switch (r.treatment) {
      case Treatment::Nested:
      case Treatment::FlaggedNested:
      case Treatment::Array:
        if (r.type == RecordType::Count) { ANestedRuleWithoutARecordType(); return false; }
        break;
      default:
        break;
    }
    bool refers = true;
    switch (r.treatment) {
      case Treatment::Widen16: refers = Refers(d, r.ref, 2, true); break;
      case Treatment::FlaggedNested: refers = Refers(d, r.ref, 4, true); break;
      case Treatment::Array:
        refers = Refers(d, r.ref, CountWidth(r), true) && (r.condition == 0 || Refers(d, r.condition, 4, true));
        break;
      case Treatment::NumberArray: refers = Refers(d, r.ref, CountWidth(r), !(r.flags & kCountWithArray)); break;
      case Treatment::KindValue: refers = Refers(d, r.ref, 2, true) && KindsHold(r.kinds); break;
      case Treatment::Custom:
        if (!r.custom.translate) { ACustomRuleWithoutItsTranslation(); return false; }
        break;
      default:
        break;
    }
    if (!refers) return false;
  }
  return true;
}
}  // namespace layout_check

constexpr bool LayoutHolds(const RecordDescription& d) {
  return layout_check::Tiles(d, false) && layout_check::Tiles(d, true) && layout_check::RulesHold(d);
}

}  // namespace tgz::translation
