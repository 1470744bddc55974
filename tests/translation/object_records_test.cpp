// Object records: the 32-bit values of older records, the payload kinds, the attached
// texts and attributes, and the grid-defining object.
#include "translation_test_support.h"

namespace tgztest {
namespace {

using ObjectRecordTest = TranslationTest;

TEST_F(ObjectRecordTest, ThirtyTwoBitValuesByDeclaredSize) {
  struct Case { uint16_t declared; uint32_t expected[4]; };
  // Records of 36 and 38 bytes have their four 16-bit values sign-extended: 0xfffd becomes
  // 0xfffffffd. At 40 bytes that no longer happens and the values read zero. At 44 only the fields
  // at 0x24 and 0x28 fit, and at 52 all four are read.
  for (Case c : {Case{36, {0xffffffffu, 2, 0xfffffffdu, 4}}, Case{38, {0xffffffffu, 2, 0xfffffffdu, 4}},
                 Case{40, {0, 0, 0, 0}}, Case{44, {0x24242424u, 0x28282828u, 0, 0}},
                 Case{52, {0x24242424u, 0x28282828u, 0x2c2c2c2cu, 0x30303030u}}}) {
    // The storage is always 52 bytes, so the fields past the declared size exist and would be seen
    // if they were read. Kind 3 drops its payload, which lets the record translate without one.
    auto& host = g.Record(c.declared, 52).u16(0x16, 3).u16(0x06, 0xffff).u16(0x08, 2).u16(0x0a, 0xfffd).u16(0x0c, 4);
    if (c.declared >= 44) host.u32(0x24, 0x24242424).u32(0x28, 0x28282828);
    host.u32(0x2c, 0x2c2c2c2c).u32(0x30, 0x30303030);  // beyond a 44-byte record: not read
    Translated r = Translate(RecordType::ObjectRecord, host);
    ASSERT_TRUE(r);
    for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(r.view().u32(0x24 + 4 * i), c.expected[i]) << c.declared << " value " << i;
    // Unlike an InitRecord, which keeps its declared size, an object record always gets the
    // current size of 52.
    EXPECT_EQ(r.view().u16(0), 52);
    EXPECT_EQ(r.view().ptr(0x34), host.get()) << "the host link is the host's record, not the extended copy";
  }
}

TEST_F(ObjectRecordTest, PayloadKinds) {
  // Each payload carries its own tag at 0x02, which later tells which record was translated.
  auto& value = g.Record(18).u32(0x02, 0x18);
  auto& text = g.Record(20).u32(0x02, 0x20);
  auto& embedded = g.Record(18).u32(0x02, 0x1e);
  auto& grid = g.Record(72).u32(0x02, 0x72);
  auto& opaque = g.Record(4);
  // The underscore keeps the enumerator from hiding the type Translated inside this test.
  enum Outcome { Translated_, SharedPtr, NullValue, Fails };
  struct Case { uint16_t kind; const void* payload; Outcome outcome; uint32_t tag; };
  // Kinds 0, 2, 6 and 7 translate their payload and fail without one. Kinds 1, 5, 8 and 9 pass the
  // host's pointer on and accept null. Kinds 3, 4 and 10 give null even when a payload is present.
  for (Case c : {Case{0, value.get(), Translated_, 0x18}, Case{2, text.get(), Translated_, 0x20},
                 Case{6, embedded.get(), Translated_, 0x1e}, Case{7, grid.get(), Translated_, 0x72},
                 Case{0, nullptr, Fails, 0}, Case{2, nullptr, Fails, 0}, Case{6, nullptr, Fails, 0}, Case{7, nullptr, Fails, 0},
                 Case{1, opaque.get(), SharedPtr, 0}, Case{5, opaque.get(), SharedPtr, 0}, Case{8, opaque.get(), SharedPtr, 0},
                 Case{9, opaque.get(), SharedPtr, 0}, Case{1, nullptr, NullValue, 0}, Case{3, opaque.get(), NullValue, 0},
                 Case{4, opaque.get(), NullValue, 0}, Case{10, opaque.get(), NullValue, 0}}) {
    // The raw call lets one loop handle both failures and results, but leaves this test
    // responsible for destroying the result.
    void* r = tgz::translation::Translate(RecordType::ObjectRecord, g.Record(52).u16(0x16, c.kind).ptr(0x18, c.payload),
                                          settings());
    EXPECT_EQ(r == nullptr, c.outcome == Fails) << "kind " << c.kind;
    if (!r) continue;
    tgzfix::UnicodeView v(r);
    if (c.outcome == Translated_) {
      EXPECT_EQ(v.at(0x18).u32(0x02), c.tag) << c.kind;
    } else {
      // A shared payload must come out at the very address the host supplied, not as a copy.
      EXPECT_EQ(v.ptr(0x18), c.outcome == SharedPtr ? c.payload : nullptr) << c.kind;
    }
    // The result is released before the next case; the shared payload remains with the host graph,
    // and later cases use it again.
    tgz::translation::Destroy(RecordType::ObjectRecord, r);
  }
}

TEST_F(ObjectRecordTest, GridObjectNumberArrayAndFlaggedObject) {
  auto& nested = g.Record(52).u32(0x02, 0x52).u16(0x16, 3);
  // count without array: count 0 and no array; flag zero: the object pointer is not read
  Translated a = Translate(RecordType::GridObjectRecord, g.Record(72).u16(0x20, 3).ptr(0x2a, g.UnreadablePage()));
  ASSERT_TRUE(a);
  // The count is cleared here, whereas a text object without its array keeps its count.
  EXPECT_EQ(a.view().u16(0x20), 0);
  EXPECT_EQ(a.view().ptr(0x22), nullptr);
  EXPECT_EQ(a.view().ptr(0x2a), nullptr);
  EXPECT_EQ(a.view().u32(0x26), 0u);
  // zero count with an array: no array
  Translated b = Translate(RecordType::GridObjectRecord, g.Record(72).ptr(0x22, g.Block(4)).u32(0x26, 1).ptr(0x2a, nested));
  ASSERT_TRUE(b);
  EXPECT_EQ(b.view().ptr(0x22), nullptr);
  EXPECT_EQ(b.view().u32(0x26), 1u);
  // The tag proves that the object was translated through the pointer at 0x2a, not merely that
  // some pointer is set.
  EXPECT_EQ(b.view().at(0x2a).u32(0x02), 0x52u);
  // flag set, no object: the grid object fails
  EXPECT_EQ(tgz::translation::Translate(RecordType::GridObjectRecord, g.Record(72).u32(0x26, 1), settings()), nullptr);
}

TEST_F(ObjectRecordTest, NullElementsOfTheGroupAndValueArraysFail) {
  auto& group = g.Record(28);
  // The first group is valid, so the failure comes after part of the array has already been
  // handled.
  EXPECT_EQ(tgz::translation::Translate(RecordType::GridObjectRecord, g.Record(72).u16(0x0c, 2).ptr(0x0e, g.Pointers({group, nullptr})), settings()),
            nullptr);
  // With a single null element the failure comes on the very first step.
  EXPECT_EQ(tgz::translation::Translate(RecordType::GridObjectRecord, g.Record(72).u16(0x16, 1).ptr(0x18, g.Pointers({nullptr})), settings()),
            nullptr);
}

// Object, reference list, reference entry, object ... to the full depth of the host's graph.
TEST_F(ObjectRecordTest, ReferenceChainsToFullDepth) {
  const int kObjects = 100;
  const void* next = nullptr;
  // The chain is built from its end, because each object needs the address of the one after it.
  // Object 99 comes first and has no list, and object 0 is left in next as the root.
  for (int i = kObjects - 1; i >= 0; --i) {
    const void* list = nullptr;
    // Each link adds a list with a count of 1 and one entry, so 100 objects come with 99 lists and
    // 99 entries: 298 records nested in one another.
    if (next) list = g.Record(22).u32(0x0e, 1).ptr(0x12, g.Pointers({g.Record(26).ptr(0x06, next).get()})).get();
    next = g.Record(52).u32(0x02, i).u16(0x16, 3).ptr(0x1c, list).get();
  }
  Translated r = Translate(RecordType::ObjectRecord, next);
  ASSERT_TRUE(r);
  tgzfix::UnicodeView v = r.view();
  for (int i = 0; i < kObjects; ++i) {
    ASSERT_FALSE(v.null());
    EXPECT_EQ(v.u32(0x02), static_cast<uint32_t>(i));
    // The step from one object to the next goes through list, element and entry. The last object
    // has no list, so a null view is used instead of following its null pointer.
    v = i + 1 < kObjects ? v.at(0x1c).element(0x12, 0).at(0x06) : tgzfix::UnicodeView(nullptr);
  }
}

TEST_F(ObjectRecordTest, ReferenceCycleFails) {
  auto& object = g.Record(52).u16(0x16, 3).str(0x20, "loop");
  auto& entry = g.Record(26).ptr(0x06, object);
  auto& list = g.Record(22).u32(0x0e, 1).ptr(0x12, g.Pointers({entry}));
  // The loop can be closed only now, since the list needs the entry and the entry needs the
  // object.
  object.ptr(0x1c, list);
  EXPECT_EQ(tgz::translation::Translate(RecordType::ObjectRecord, object, settings()), nullptr);
  // The small bound shows that the cycle is noticed after about one round, not after the graph has
  // been copied again and again.
  EXPECT_LE(tgz::HeapTrackingCounters().allocations, 6);
}

}  // namespace
}  // namespace tgztest
