// Every field of every record type, driven by the independent layouts: a host record with a
// distinct value in each field is translated, and each field must come out where and as
// its layout says, with every other Unicode byte zero.
#include <cstring>
#include <map>
#include <string>

#include "record_layouts.h"
#include "translation_test_support.h"

namespace tgztest {
namespace {

namespace L = layouts;
using L::Kind;

constexpr uint16_t kDroppedKind = 0xffff;  // above every kind table: the value is dropped

// A byte of a plain field, never zero, different from its neighbours.
uint8_t Pattern(unsigned at, unsigned i) { return static_cast<uint8_t>(0x11 + ((at + i) * 0x1d) % 0xe0); }

std::string Tag(const char* prefix, unsigned at) { return prefix + std::to_string(at); }
std::wstring WideTag(const char* prefix, unsigned at) {
  const std::string s = Tag(prefix, at);
  return std::wstring(s.begin(), s.end());
}

// A host record of `type` that translates on its own: zero but for its size and, for every
// kind field, a kind that drops its value.
tgzfix::HostRecord& Minimal(tgzfix::HostGraph& g, RecordType type) {
  const L::Layout& l = L::Of(type);
  auto& r = l.hasSizeField ? g.Record(l.current) : g.Block(148);
  for (const L::Field& f : l.fields)
    if (f.kind == Kind::KindField) r.u16(f.at, kDroppedKind);
  return r;
}

// A host record filled by its layout, and what its translation must hold.
struct Filled {
  const L::Layout* layout;
  tgzfix::HostRecord* host;
  std::vector<F> expected;
  struct Child { unsigned to; RecordType type; const void* host; bool inArray; };
  std::vector<Child> children;
  struct Numbers { unsigned to; const unsigned char* host; unsigned bytes; };
  std::vector<Numbers> numbers;
};

// Fields that `declared` covers completely and that are read from that size on; the others
// must read as absent, which the test asks only of plain values and strings.
bool Present(const L::Field& f, uint16_t declared) {
  return f.at == L::kUnicodeOnly || (declared >= f.at + f.width && declared >= f.since);
}

Filled Fill(tgzfix::HostGraph& g, const L::Layout& l, uint16_t declared) {
  Filled out{&l, nullptr, {}, {}, {}};
  auto& host = l.hasSizeField ? g.Record(declared, l.current) : g.Block(148);
  out.host = &host;
  std::map<unsigned, uint32_t> decided;  // counts and kinds that the field they govern decides
  for (const L::Field& f : l.fields) {
    if (f.kind == Kind::Array) decided[f.ref] = 1;
    if (f.kind == Kind::Numbers) decided[f.ref] = 2;
    if (f.kind == Kind::KindValue) decided[f.ref] = f.translatedKind;
  }
  if (l.hasSizeField) out.expected.push_back(F::U16(0, l.sizeField ? l.sizeField : declared));
  if (l.hostLink != L::kNone) out.expected.push_back(F::Ptr(l.hostLink, host.get()));
  for (const L::Field& f : l.fields) {
    const bool present = Present(f, declared);
    auto ifPresent = [&](F expectation) {
      if (present) out.expected.push_back(expectation);
    };
    if (!present && f.kind != Kind::Plain && f.kind != Kind::String && f.kind != Kind::Zero)
      ADD_FAILURE() << l.name << ": the field at " << f.at << " has a rule of its own for older records";
    switch (f.kind) {
      case Kind::Plain:
      case Kind::Widened:
      case Kind::DescribedValue:
        for (unsigned i = 0; i < f.width; ++i) host.u8(f.at + i, Pattern(f.at, i));
        if (f.kind == Kind::DescribedValue) out.expected.push_back(F::U32(f.to, 0));  // the descriptor has no value kind
        else ifPresent(F::Bytes(f.to, host.data() + f.at, f.width));
        break;
      case Kind::Count:
      case Kind::KindField: {
        const uint32_t v = decided.count(f.at) ? decided[f.at] : 3;
        if (f.width == 4) host.u32(f.at, v); else host.u16(f.at, static_cast<uint16_t>(v));
        ifPresent(f.width == 4 ? F::U32(f.to, v) : F::U16(f.to, static_cast<uint16_t>(v)));
        break;
      }
      case Kind::String:
      case Kind::StringEmptyNull:
      case Kind::StringOrTempDir:
        host.str(f.at, Tag("s", f.at).c_str());
        out.expected.push_back(present ? F::Str(f.to, WideTag("s", f.at)) : F::Null(f.to));
        break;
      case Kind::Name:
        host.inlineText(f.at, Tag("n", f.at), f.width);
        ifPresent(F::Inline(f.to, WideTag("n", f.at), f.width));
        break;
      case Kind::Nested:
      case Kind::NestedChecked:
      case Kind::FlaggedNested:
      case Kind::KindValue:
      case Kind::NestedIfTrusted:
      case Kind::Array: {
        const void* child = Minimal(g, f.type).get();
        const bool inArray = f.kind == Kind::Array;
        host.ptr(f.at, inArray ? g.Pointers({child}) : child);
        if (f.kind == Kind::NestedIfTrusted) {
          out.expected.push_back(F::Null(f.to));  // interface value 0x801 never reads it
        } else {
          ifPresent(F::Owned(f.to));
          out.children.push_back({f.to, f.type, child, inArray});
        }
        break;
      }
      case Kind::Numbers: {
        auto& numbers = g.Block(2u * f.element);
        for (unsigned i = 0; i < 2u * f.element; ++i) numbers.u8(i, Pattern(f.at + 0x40, i));
        host.ptr(f.at, numbers);
        ifPresent(F::Owned(f.to));
        out.numbers.push_back({f.to, numbers.data(), 2u * f.element});
        break;
      }
      case Kind::Zero:
        for (unsigned i = 0; i < f.width; ++i) host.u8(f.at + i, 0xff);  // unnamed: must read zero
        break;
      case Kind::OwnedNull:
        for (unsigned i = 0; i < f.width; ++i) host.u8(f.at + i, 0xff);
        out.expected.push_back(F::Null(f.to));
        break;
    }
  }
  return out;
}

// The translation holds every expected field, zero elsewhere, and the records it nests are
// the translations of the host's records of the types the layout names.
void ExpectTranslation(const Filled& filled, const void* record) {
  tgzfix::ExpectRecord(record, filled.layout->unicode, filled.expected);
  if (!record) return;
  tgzfix::UnicodeView v(record);
  for (const Filled::Child& c : filled.children) {
    const tgzfix::UnicodeView child = c.inArray ? v.element(c.to, 0) : v.at(c.to);
    if (child.null()) continue;  // reported by ExpectRecord
    const L::Layout& cl = L::Of(c.type);
    if (cl.hasSizeField) {
      EXPECT_EQ(child.u16(0), cl.sizeField ? cl.sizeField : cl.current) << "record at " << c.to << " is a " << cl.name;
    }
    if (cl.hostLink != L::kNone) {
      EXPECT_EQ(child.ptr(cl.hostLink), c.host) << "record at " << c.to << " translates the host's " << cl.name;
    }
  }
  for (const Filled::Numbers& n : filled.numbers) {
    if (!v.ptr(n.to)) continue;
    EXPECT_NE(v.ptr(n.to), n.host) << "numbers at " << n.to << " are a new array";
    EXPECT_EQ(std::memcmp(v.ptr(n.to), n.host, n.bytes), 0) << "numbers at " << n.to;
  }
}

using RecordFieldsTest = TranslationTest;

TEST_F(RecordFieldsTest, EveryFieldOfEveryTypeAtItsCurrentSize) {
  for (const L::Layout& l : L::All()) {
    SCOPED_TRACE(l.name);
    // A rule that reads a plain value as a pointer would fault: such a description is only
    // reported (layout_table_test names what is wrong).
    if (!L::Disagreements(l).empty()) {
      ADD_FAILURE() << "the description disagrees with the layout; not translated";
      continue;
    }
    const Filled filled = Fill(g, l, l.current);
    const auto before = g.Snapshot();
    Translated r = Translate(l.type, *filled.host);
    ExpectTranslation(filled, r.get());
    EXPECT_EQ(g.Snapshot(), before) << "the host graph was written to";
  }
}

// Fields that later versions appended are read only from records that declare them.
TEST_F(RecordFieldsTest, LaterVersionFieldsNeedTheirDeclaredSize) {
  struct Case { RecordType type; uint16_t declared; };
  for (Case c : {Case{RecordType::FormattingSlot2Record, 104}, Case{RecordType::FormattingSlot2Record, 108},
                 Case{RecordType::FormattingSlot2Record, 110}, Case{RecordType::FormattingSlot4Record, 66},
                 Case{RecordType::FormattingSlot4Record, 70}, Case{RecordType::FormattingSlot4Record, 78},
                 Case{RecordType::GridObjectRecord, 52}, Case{RecordType::GridObjectRecord, 54},
                 Case{RecordType::GridObjectRecord, 58}, Case{RecordType::GridObjectRecord, 60},
                 Case{RecordType::GridObjectRecord, 62}}) {
    const L::Layout& l = L::Of(c.type);
    SCOPED_TRACE(std::string(l.name) + " of " + std::to_string(c.declared) + " bytes");
    const Filled filled = Fill(g, l, c.declared);
    Translated r = Translate(c.type, *filled.host);
    ExpectTranslation(filled, r.get());
  }
}

}  // namespace
}  // namespace tgztest
