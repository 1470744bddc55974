#pragma once
// The layout of every record type as the layout tables give it: offsets, widths and kinds
// of fields, written here on their own and not taken from the descriptions in
// src/translation, so that a description with a wrong offset, width or kind disagrees
// with a table it did not come from. layout_table_test checks the descriptions against
// these layouts; record_fields_test translates a record filled by them.
#include <cstdint>
#include <string>
#include <vector>

#include "translation/record_types.h"

namespace tgztest::layouts {

using tgz::translation::RecordType;

enum class Kind : unsigned char {
  Plain,            // value of `width` bytes, copied
  Widened,          // 32-bit value; older records: the 16-bit value at `ref`, extended
  Count,            // count of an array (or the grid's column count), copied or adjusted
  KindField,        // 16-bit kind of a kind-selected value, copied
  String,           // 8-bit string to a new 16-bit string
  StringEmptyNull,  // string; an empty one gives null
  StringOrTempDir,  // string; older records: the system's temporary directory
  Name,             // `width`-byte name in place, `width` 16-bit units in the Unicode record
  Nested,           // pointer to a record of `type`, translated
  NestedChecked,    // nested record used only when its pointer passes the pointer check
  NestedIfTrusted,  // nested record read only above interface value 0x80000: null at 0x801
  FlaggedNested,    // nested record read only when the 32-bit flag at `ref` is non-zero
  Array,            // pointer to `count at ref` pointers to `type` records
  Numbers,          // pointer to `count at ref` numbers of `element` bytes, copied
  KindValue,        // pointer selected by the kind at `ref`; kind `translatedKind` translates `type`
  Zero,             // not carried over or not read: zero in the Unicode record
  OwnedNull,        // pointer the Unicode record owns, null after translation
  DescribedValue,   // grid cell value, whose form the cell's descriptor decides
};

enum Flag : unsigned char {
  kWideCount = 1,      // Array, Numbers: the count is 32 bits
  kNullKept = 2,       // Array: a null element stays null
  kSigned = 4,         // Widened: sign-extended
  kWithArray = 8,      // Numbers: the count is written only with the copied array
  kHandWritten = 16,   // the engine's rules can't say it: the description writes it by hand
};

constexpr uint16_t kNone = 0xffff;
constexpr uint16_t kUnicodeOnly = 0xffff;  // `at` of a field that exists only in the Unicode form

struct Field {
  Kind kind;
  uint16_t at;            // host offset, or kUnicodeOnly
  uint8_t width;          // host bytes (0 for a Unicode-only field)
  uint16_t to;            // Unicode offset
  uint8_t unicodeWidth;   // Unicode bytes
  RecordType type = RecordType::Count;
  uint16_t ref = 0;       // count, kind, flag or 16-bit source
  uint16_t condition = 0; // Array: a 32-bit condition field, 0 for none
  uint8_t element = 0;    // Numbers: bytes of each number
  uint16_t translatedKind = 0;  // KindValue: a kind that translates a record of `type`
  uint16_t since = 0;     // smallest declared size from which the field is read, 0 for always
  uint8_t flags = 0;
};

struct Layout {
  RecordType type;
  const char* name;
  uint16_t current;        // current size of the host form
  uint16_t unicode;        // size of the Unicode record, host link included
  uint16_t sizeField;      // what the Unicode size field says (InitRecord: the declared size)
  uint16_t hostLink;       // Unicode offset of the host link, or kNone
  bool hasSizeField;       // false for the device mode
  std::vector<Field> fields;
};

// Every record type, in the order of the type list.
const std::vector<Layout>& All();
const Layout& Of(RecordType type);

// Where the type's description says otherwise than its layout (offsets, widths, kinds,
// references, versions); empty when they agree.
std::string Disagreements(const Layout& layout);

}  // namespace tgztest::layouts
