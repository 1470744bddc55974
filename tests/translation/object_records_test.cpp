// Object records: the 32-bit values of older records, the payload kinds, the attached
// texts and attributes, and the grid-defining object.
#include "translation_test_support.h"

namespace tgztest {
namespace {

using ObjectRecordTest = TranslationTest;

TEST_F(ObjectRecordTest, EveryFieldAndNestedRecord) {
  auto& texts = g.Record(80).u32(0x02, 0x80);
  auto& attributes = g.Record(70).u32(0x02, 0x70);
  auto& grid = g.Record(72).u32(0x02, 0x72);
  auto& list = g.Record(22).u32(0x02, 0x22);
  auto& host = g.Record(52).u32(0x02, 0x02020202).u16(0x06, 0xffff).u16(0x08, 2).u16(0x0a, 0xfffd).u16(0x0c, 4)
                   .ptr(0x0e, texts).ptr(0x12, attributes).u16(0x16, 7).ptr(0x18, grid).ptr(0x1c, list).str(0x20, "obj")
                   .u32(0x24, 0x24242424).u32(0x28, 0x28282828).u32(0x2c, 0x2c2c2c2c).u32(0x30, 0x30303030);
  Translated r = Translate(RecordType::ObjectRecord, host);
  tgzfix::ExpectRecord(r.get(), 56, {F::U16(0, 52), F::U32(0x02, 0x02020202), F::U16(0x06, 0xffff), F::U16(0x08, 2),
                                     F::U16(0x0a, 0xfffd), F::U16(0x0c, 4), F::Owned(0x0e), F::Owned(0x12), F::U16(0x16, 7),
                                     F::Owned(0x18), F::Owned(0x1c), F::Str(0x20, L"obj"), F::U32(0x24, 0x24242424),
                                     F::U32(0x28, 0x28282828), F::U32(0x2c, 0x2c2c2c2c), F::U32(0x30, 0x30303030),
                                     F::Ptr(0x34, host.get())});
  tgzfix::UnicodeView v = r.view();
  EXPECT_EQ(v.at(0x0e).u32(0x02), 0x80u);
  EXPECT_EQ(v.at(0x12).u32(0x02), 0x70u);
  EXPECT_EQ(v.at(0x18).u32(0x02), 0x72u);
  EXPECT_EQ(v.at(0x1c).u32(0x02), 0x22u);
}

TEST_F(ObjectRecordTest, ThirtyTwoBitValuesByDeclaredSize) {
  struct Case { uint16_t declared; uint32_t expected[4]; };
  for (Case c : {Case{36, {0xffffffffu, 2, 0xfffffffdu, 4}}, Case{38, {0xffffffffu, 2, 0xfffffffdu, 4}},
                 Case{40, {0, 0, 0, 0}}, Case{44, {0x24242424u, 0x28282828u, 0, 0}},
                 Case{52, {0x24242424u, 0x28282828u, 0x2c2c2c2cu, 0x30303030u}}}) {
    auto& host = g.Record(c.declared, 52).u16(0x16, 3).u16(0x06, 0xffff).u16(0x08, 2).u16(0x0a, 0xfffd).u16(0x0c, 4);
    if (c.declared >= 44) host.u32(0x24, 0x24242424).u32(0x28, 0x28282828);
    host.u32(0x2c, 0x2c2c2c2c).u32(0x30, 0x30303030);  // beyond a 44-byte record: not read
    Translated r = Translate(RecordType::ObjectRecord, host);
    ASSERT_TRUE(r);
    for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(r.view().u32(0x24 + 4 * i), c.expected[i]) << c.declared << " value " << i;
    EXPECT_EQ(r.view().u16(0), 52);
    EXPECT_EQ(r.view().ptr(0x34), host.get()) << "the host link is the host's record, not the extended copy";
  }
}

TEST_F(ObjectRecordTest, PayloadKinds) {
  auto& value = g.Record(18).u32(0x02, 0x18);
  auto& text = g.Record(20).u32(0x02, 0x20);
  auto& embedded = g.Record(18).u32(0x02, 0x1e);
  auto& grid = g.Record(72).u32(0x02, 0x72);
  auto& opaque = g.Record(4);
  enum Outcome { Translated_, SharedPtr, NullValue, Fails };
  struct Case { uint16_t kind; const void* payload; Outcome outcome; uint32_t tag; };
  for (Case c : {Case{0, value.get(), Translated_, 0x18}, Case{2, text.get(), Translated_, 0x20},
                 Case{6, embedded.get(), Translated_, 0x1e}, Case{7, grid.get(), Translated_, 0x72},
                 Case{0, nullptr, Fails, 0}, Case{2, nullptr, Fails, 0}, Case{6, nullptr, Fails, 0}, Case{7, nullptr, Fails, 0},
                 Case{1, opaque.get(), SharedPtr, 0}, Case{5, opaque.get(), SharedPtr, 0}, Case{8, opaque.get(), SharedPtr, 0},
                 Case{9, opaque.get(), SharedPtr, 0}, Case{1, nullptr, NullValue, 0}, Case{3, opaque.get(), NullValue, 0},
                 Case{4, opaque.get(), NullValue, 0}, Case{10, opaque.get(), NullValue, 0}}) {
    void* r = tgz::translation::Translate(RecordType::ObjectRecord, g.Record(52).u16(0x16, c.kind).ptr(0x18, c.payload),
                                          settings());
    EXPECT_EQ(r == nullptr, c.outcome == Fails) << "kind " << c.kind;
    if (!r) continue;
    tgzfix::UnicodeView v(r);
    if (c.outcome == Translated_) {
      EXPECT_EQ(v.at(0x18).u32(0x02), c.tag) << c.kind;
    } else {
      EXPECT_EQ(v.ptr(0x18), c.outcome == SharedPtr ? c.payload : nullptr) << c.kind;
    }
    tgz::translation::Destroy(RecordType::ObjectRecord, r);
  }
}

TEST_F(ObjectRecordTest, ObjectTextsLeaveTheirTwoOwnedPointersNull) {
  auto& host = g.Record(80).u32(0x02, 1).u32(0x06, 2).u16(0x0e, 3).u16(0x14, 4).u32(0x1a, 5).u32(0x22, 6).u32(0x2a, 7)
                   .u16(0x42, 8).u32(0x48, 0xffffffff).u32(0x4c, 0xffffffff);
  std::vector<F> fields = {F::U16(0, 80), F::U32(0x02, 1), F::U32(0x06, 2), F::U16(0x0e, 3), F::U16(0x14, 4),
                           F::U32(0x1a, 5), F::U32(0x22, 6), F::U32(0x2a, 7), F::U16(0x42, 8), F::Null(0x48),
                           F::Null(0x4c), F::Ptr(0x50, host.get())};
  for (unsigned off : {0x0a, 0x10, 0x16, 0x1e, 0x26, 0x2e, 0x32, 0x36, 0x3a, 0x3e, 0x44}) {
    host.str(off, ("o" + std::to_string(off)).c_str());
    fields.push_back(F::Str(off, L"o" + std::to_wstring(off)));
  }
  Translated r = Translate(RecordType::ObjectTextsRecord, host);
  tgzfix::ExpectRecord(r.get(), 84, fields);
}

TEST_F(ObjectRecordTest, ObjectAttributesFields) {
  auto& host = g.Record(70).u32(0x02, 0x02020202);
  std::vector<F> fields = {F::U16(0, 70), F::U32(0x02, 0x02020202), F::Ptr(0x48, host.get())};
  for (unsigned off = 0x06; off <= 0x0c; off += 2) {
    host.u16(off, static_cast<uint16_t>(off));
    fields.push_back(F::U16(off, off));
  }
  for (unsigned off = 0x0e; off <= 0x1e; off += 4) {
    host.u32(off, 0x10000 * off);
    fields.push_back(F::U32(off, 0x10000 * off));
  }
  for (unsigned off = 0x22; off <= 0x42; off += 4) {
    host.str(off, ("a" + std::to_string(off)).c_str());
    fields.push_back(F::Str(off, L"a" + std::to_wstring(off)));
  }
  Translated r = Translate(RecordType::ObjectAttributesRecord, host);
  tgzfix::ExpectRecord(r.get(), 76, fields);
}

TEST_F(ObjectRecordTest, GridObjectFields) {
  auto& group = g.Record(28).u32(0x02, 0x28);
  auto& value = g.Record(24).u32(0x02, 0x24);
  auto& numbers = g.Block(12).u32(0, 10).u32(4, 20).u32(8, 30);
  auto& nested = g.Record(52).u32(0x02, 0x52).u16(0x16, 3);
  auto& host = g.Record(72).u32(0x02, 0x02020202).u16(0x06, 1).ptr(0x08, g.Pointers({group})).u16(0x0c, 2)
                   .ptr(0x0e, g.Pointers({group, group})).u32(0x12, 0xffffffff).u16(0x16, 1).ptr(0x18, g.Pointers({value}))
                   .u32(0x1c, 0x1c1c1c1c).u16(0x20, 3).ptr(0x22, numbers).u32(0x26, 5).ptr(0x2a, nested).u32(0x2e, 0x2e)
                   .u32(0x32, 0x32).u32(0x36, 0x36).u32(0x3a, 0x3a).u32(0x3e, 0x3e).u16(0x42, 0x42).u32(0x44, 0x44);
  Translated r = Translate(RecordType::GridObjectRecord, host);
  tgzfix::ExpectRecord(r.get(), 76, {F::U16(0, 72), F::U32(0x02, 0x02020202), F::U16(0x06, 1), F::Owned(0x08),
                                     F::U16(0x0c, 2), F::Owned(0x0e), F::U16(0x16, 1), F::Owned(0x18), F::U32(0x1c, 0x1c1c1c1c),
                                     F::U16(0x20, 3), F::Owned(0x22), F::U32(0x26, 5), F::Owned(0x2a), F::U32(0x2e, 0x2e),
                                     F::U32(0x32, 0x32), F::U32(0x36, 0x36), F::U32(0x3a, 0x3a), F::U32(0x3e, 0x3e),
                                     F::U16(0x42, 0x42), F::U32(0x44, 0x44), F::Ptr(0x48, host.get())});
  tgzfix::UnicodeView v = r.view();
  EXPECT_EQ(v.element(0x08, 0).u32(0x02), 0x28u);
  EXPECT_EQ(v.element(0x0e, 1).u32(0x02), 0x28u);
  EXPECT_EQ(v.element(0x18, 0).u32(0x02), 0x24u);
  EXPECT_NE(v.ptr(0x22), numbers.get()) << "a new array";
  const auto* copied = static_cast<const uint32_t*>(v.ptr(0x22));
  EXPECT_EQ(copied[0], 10u);
  EXPECT_EQ(copied[1], 20u);
  EXPECT_EQ(copied[2], 30u);
  EXPECT_EQ(v.at(0x2a).u32(0x02), 0x52u);
}

TEST_F(ObjectRecordTest, GridObjectTailByDeclaredSize) {
  struct Case { uint16_t declared; bool at32; bool at36; bool from3a; };
  for (Case c : {Case{52, false, false, false}, Case{54, true, false, false}, Case{58, true, true, false},
                 Case{60, true, true, false}, Case{62, true, true, true}, Case{72, true, true, true}}) {
    auto& host = g.Record(c.declared, 72).u32(0x32, 0x32).u32(0x36, 0x36).u32(0x3a, 0x3a).u32(0x3e, 0x3e)
                     .u16(0x42, 0x42).u32(0x44, 0x44);
    Translated r = Translate(RecordType::GridObjectRecord, host);
    ASSERT_TRUE(r);
    tgzfix::UnicodeView v = r.view();
    EXPECT_EQ(v.u32(0x32), c.at32 ? 0x32u : 0u) << c.declared;
    EXPECT_EQ(v.u32(0x36), c.at36 ? 0x36u : 0u) << c.declared;
    EXPECT_EQ(v.u32(0x3a), c.from3a ? 0x3au : 0u) << c.declared;
    EXPECT_EQ(v.u16(0x42), c.from3a && c.declared >= 0x44 ? 0x42u : 0u) << c.declared;
    EXPECT_EQ(v.u32(0x44), c.from3a && c.declared >= 0x48 ? 0x44u : 0u) << c.declared;
  }
}

TEST_F(ObjectRecordTest, GridObjectNumberArrayAndFlaggedObject) {
  auto& nested = g.Record(52).u32(0x02, 0x52).u16(0x16, 3);
  // count without array: count 0 and no array; flag zero: the object pointer is not read
  Translated a = Translate(RecordType::GridObjectRecord, g.Record(72).u16(0x20, 3).ptr(0x2a, g.UnreadablePage()));
  ASSERT_TRUE(a);
  EXPECT_EQ(a.view().u16(0x20), 0);
  EXPECT_EQ(a.view().ptr(0x22), nullptr);
  EXPECT_EQ(a.view().ptr(0x2a), nullptr);
  EXPECT_EQ(a.view().u32(0x26), 0u);
  // zero count with an array: no array
  Translated b = Translate(RecordType::GridObjectRecord, g.Record(72).ptr(0x22, g.Block(4)).u32(0x26, 1).ptr(0x2a, nested));
  ASSERT_TRUE(b);
  EXPECT_EQ(b.view().ptr(0x22), nullptr);
  EXPECT_EQ(b.view().u32(0x26), 1u);
  EXPECT_EQ(b.view().at(0x2a).u32(0x02), 0x52u);
  // flag set, no object: the grid object fails
  EXPECT_EQ(tgz::translation::Translate(RecordType::GridObjectRecord, g.Record(72).u32(0x26, 1), settings()), nullptr);
}

TEST_F(ObjectRecordTest, NullElementsOfTheGroupAndValueArraysFail) {
  auto& group = g.Record(28);
  EXPECT_EQ(tgz::translation::Translate(RecordType::GridObjectRecord, g.Record(72).u16(0x0c, 2).ptr(0x0e, g.Pointers({group, nullptr})), settings()),
            nullptr);
  EXPECT_EQ(tgz::translation::Translate(RecordType::GridObjectRecord, g.Record(72).u16(0x16, 1).ptr(0x18, g.Pointers({nullptr})), settings()),
            nullptr);
}

// Object, reference list, reference entry, object ... to the full depth of the host's graph.
TEST_F(ObjectRecordTest, ReferenceChainsToFullDepth) {
  const int kObjects = 100;
  const void* next = nullptr;
  for (int i = kObjects - 1; i >= 0; --i) {
    const void* list = nullptr;
    if (next) list = g.Record(22).u32(0x0e, 1).ptr(0x12, g.Pointers({g.Record(26).ptr(0x06, next).get()})).get();
    next = g.Record(52).u32(0x02, i).u16(0x16, 3).ptr(0x1c, list).get();
  }
  Translated r = Translate(RecordType::ObjectRecord, next);
  ASSERT_TRUE(r);
  tgzfix::UnicodeView v = r.view();
  for (int i = 0; i < kObjects; ++i) {
    ASSERT_FALSE(v.null());
    EXPECT_EQ(v.u32(0x02), static_cast<uint32_t>(i));
    v = i + 1 < kObjects ? v.at(0x1c).element(0x12, 0).at(0x06) : tgzfix::UnicodeView(nullptr);
  }
}

TEST_F(ObjectRecordTest, ReferenceCycleFails) {
  auto& object = g.Record(52).u16(0x16, 3).str(0x20, "loop");
  auto& entry = g.Record(26).ptr(0x06, object);
  auto& list = g.Record(22).u32(0x0e, 1).ptr(0x12, g.Pointers({entry}));
  object.ptr(0x1c, list);
  EXPECT_EQ(tgz::translation::Translate(RecordType::ObjectRecord, object, settings()), nullptr);
  EXPECT_LE(tgz::HeapTrackingCounters().allocations, 6);
}

}  // namespace
}  // namespace tgztest
