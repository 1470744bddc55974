// Fields that a host record's declared size ends inside: absent, like the fields beyond it.
// A pointer made of the host's first bytes and zero extension would point anywhere; it must
// read null and never be followed. Numbers, counts, kinds and flags read zero. Fields that
// the declared size covers completely are read as always.
#include <string>
#include <vector>

#include "translation_test_support.h"

namespace tgztest {
namespace {

using CutFieldTest = TranslationTest;

// Two pages below 16 MiB, the second PAGE_NOACCESS: an address in it needs only three bytes,
// so the first three bytes of a pointer field can name it.
class LowNoAccessPage {
 public:
  LowNoAccessPage() {
    for (uintptr_t a = 0x10000; a < 0x1000000 && !base_; a += 0x10000) {
      MEMORY_BASIC_INFORMATION m;
      if (VirtualQuery(reinterpret_cast<void*>(a), &m, sizeof m) && m.State == MEM_FREE)
        base_ = static_cast<unsigned char*>(
            VirtualAlloc(reinterpret_cast<void*>(a), 2 * 4096, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    }
    DWORD old = 0;
    if (base_) VirtualProtect(base_ + 4096, 4096, PAGE_NOACCESS, &old);
  }
  ~LowNoAccessPage() {
    if (base_) VirtualFree(base_, 0, MEM_RELEASE);
  }
  const unsigned char* page() const { return base_ ? base_ + 4096 : nullptr; }

 private:
  unsigned char* base_ = nullptr;
};

// The address that the first `bytes` bytes of `p`, zero-extended, would form.
uintptr_t Truncated(const void* p, unsigned bytes) {
  return reinterpret_cast<uintptr_t>(p) & ((uintptr_t{1} << (8 * bytes)) - 1);
}

// InitRecords of 125, 126 and 127 bytes end inside the directory pointer at 0x7c; so do
// records that end inside a nested record's pointer, an array's pointer or a string.
// Each record ends at an inaccessible page, and the bytes it holds of the cut pointer would
// form an address that can't be read: in the low NOACCESS page for three bytes, in the
// never-mapped first 64 KiB for one or two.
TEST_F(CutFieldTest, APointerCutByTheDeclaredSizeIsNullAndNeverFollowed) {
  const LowNoAccessPage low;
  ASSERT_NE(low.page(), nullptr) << "no free address below 16 MiB";
  const void* target = low.page() + 0x123;
  ASSERT_LT(reinterpret_cast<uintptr_t>(target), 0x1000000u);

  struct Case { unsigned pointerAt; const char* field; };
  for (Case c : {Case{0x7c, "directory string"}, Case{0x74, "string"}, Case{0x34, "nested record"},
                 Case{0x4a, "entry array"}}) {
    for (unsigned held = 1; held <= 3; ++held) {
      const uint16_t declared = static_cast<uint16_t>(c.pointerAt + held);
      const void* formed = reinterpret_cast<const void*>(Truncated(target, held));
      ASSERT_TRUE(IsBadReadPtr(formed, 1)) << "the fixture must form an unreadable address: " << formed;

      auto& host = g.GuardedRecord(declared);  // nothing past the declared bytes is readable
      host.u32(0x02, 0x02020202).bytes(c.pointerAt, &target, held);  // the pointer's first bytes
      const bool array = c.pointerAt == 0x4a;
      if (array) host.u16(0x48, 1);  // the entry array's count, fully covered
      SCOPED_TRACE(std::string(c.field) + ", declared size " + std::to_string(declared));

      Translated t = Translate(RecordType::InitRecord, host);
      ASSERT_TRUE(t);
      std::vector<F> fields = {F::U16(0, declared), F::U32(0x02, 0x02020202)};
      if (array) fields.push_back(F::U16(0x48, 1));
      if (declared <= 124) fields.push_back(F::Str(0x7c, TempDirectory()));
      tgzfix::ExpectRecord(t.get(), 128, fields);  // every other byte, the cut pointer's too, is zero
    }
  }
}

// Every other kind of field cut by the declared size reads zero, and whole fields before it
// keep their values: counts, kinds, flags, plain values, a run of 32-bit values (of which
// the covered ones are kept) and an in-place name.
TEST_F(CutFieldTest, NumbersKindsAndNamesCutByTheDeclaredSizeReadZero) {
  struct Write { unsigned at; std::vector<unsigned char> bytes; };
  struct Case {
    const char* what;
    RecordType type;
    uint16_t declared;
    std::vector<Write> writes;
    std::vector<F> expected;
  };
  const std::vector<unsigned char> a5x4(4, 0xa5);
  const uint32_t kA5 = 0xa5a5a5a5;
  const std::vector<Case> cases = {
      {"a 16-bit plain value", RecordType::InitRecord, 0x13, {{0x02, a5x4}, {0x12, {0xa5}}},
       {F::U16(0, 0x13), F::U32(0x02, kA5), F::Str(0x7c, TempDirectory())}},
      {"a slot array's count", RecordType::InitRecord, 0x3d, {{0x2e, {0xa5, 0xa5}}, {0x3c, {0x03}}},
       {F::U16(0, 0x3d), F::U16(0x2e, 0xa5a5), F::Str(0x7c, TempDirectory())}},
      {"a 32-bit plain value", RecordType::TaggedValueRecord, 0x04, {{0x02, {0xa5, 0xa5}}}, {F::U16(0, 24)}},
      {"a kind", RecordType::TaggedValueRecord, 0x0b, {{0x02, a5x4}, {0x0a, {0x04}}},
       {F::U16(0, 24), F::U32(0x02, kA5)}},
      {"a shared kind value", RecordType::TaggedValueRecord, 0x0f, {{0x0a, {0x04, 0x00}}, {0x0c, {0xa5, 0xa5, 0xa5}}},
       {F::U16(0, 24), F::U16(0x0a, 4)}},
      {"a grid's row count", RecordType::GridRecord, 0x07, {{0x02, a5x4}, {0x06, {0x05}}},
       {F::U16(0, 46), F::U32(0x02, kA5)}},
      {"a grid's extra-column flag", RecordType::GridRecord, 0x18, {{0x08, {0x02, 0x00}}, {0x16, {0xa5, 0xa5}}},
       {F::U16(0, 46), F::U16(0x08, 2)}},  // the column count gets no extra column
      {"the second value of a run", RecordType::FontRecord, 0x0b, {{0x06, a5x4}, {0x0a, {0xa5}}},
       {F::U16(0, 114), F::U32(0x06, kA5)}},
      {"nothing of a byte run", RecordType::FontRecord, 0x1d, {{0x1a, {0xa5, 0xa5, 0xa5}}},
       {F::U16(0, 114), F::Bytes(0x1a, a5x4.data(), 3)}},
      {"an in-place name", RecordType::FontRecord, 0x30, {{0x22, {'A', 'r', 'i', 'a', 'l', 0}}}, {F::U16(0, 114)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ", declared size " + std::to_string(c.declared));
    auto& host = g.GuardedRecord(c.declared);
    for (const Write& w : c.writes) host.bytes(w.at, w.bytes.data(), w.bytes.size());
    Translated t = Translate(c.type, host);
    ASSERT_TRUE(t);
    std::vector<F> expected = c.expected;
    const uint16_t link = tgz::translation::HostLinkOffset(c.type);
    if (link != 0xffff) expected.push_back(F::Ptr(link, host.get()));
    tgzfix::ExpectRecord(t.get(), tgz::translation::UnicodeSize(c.type), expected);
  }
}

// The grid's context is extended by the same rule: a context that ends inside its value
// array's count gives older rows no value columns.
TEST_F(CutFieldTest, AGridContextCutInsideACountReadsZero) {
  auto& context = g.GuardedRecord(0x17);
  context.u8(0x16, 3);  // the value array's count, cut after its first byte
  auto& row = g.Record(20);
  Translated r(RecordType::GridRowRecord, tgz::translation::TranslateGridRow(row, context, 4, 0, settings()));
  ASSERT_TRUE(r);
  EXPECT_EQ(r.view().u32(0x14), 0u) << "t x c cells with t absent";
}

}  // namespace
}  // namespace tgztest
