// Value objects, text objects with their paragraphs, elements and runs, embedded InitRecords.
#include "translation_test_support.h"

namespace tgztest {
namespace {

using PayloadRecordTest = TranslationTest;

tgzfix::HostRecord& HostFont(tgzfix::HostGraph& g, const char* face) {
  // The face name is stored inside the record in a 32-character field, not behind a pointer, so
  // the tests read it back with inlineText.
  return g.Record(82).inlineText(0x22, face, 32);
}

TEST_F(PayloadRecordTest, ValueObjectWithoutRecordsAndOlderValueObject) {
  auto& empty = g.Record(18);
  Translated e = Translate(RecordType::ValueObjectRecord, empty);
  // The record grows from 18 to 24 bytes: the host link sits at 0x14, leaving bytes 18 and 19 as a
  // gap that must be zero.
  tgzfix::ExpectRecord(e.get(), 24, {F::U16(0, 18), F::Ptr(0x14, empty.get())});

  // The guard catches a read past the 16 declared bytes. The translation still reports 18, because
  // this type writes a fixed size instead of keeping the declared one.
  auto& old = g.GuardedRecord(16).u32(0x02, 5);
  Translated o = Translate(RecordType::ValueObjectRecord, old);
  tgzfix::ExpectRecord(o.get(), 24, {F::U16(0, 18), F::U32(0x02, 5), F::Ptr(0x14, old.get())});
}

// A paragraph with a run element and a value element.
tgzfix::HostRecord& HostParagraph(tgzfix::HostGraph& g, uint32_t tag) {
  // The run carries the paragraph's tag and the value object the tag plus one, so 0x200 and 0x201
  // identify the children of the second paragraph.
  auto& run = g.Record(14).u32(0x02, tag).ptr(0x06, HostFont(g, "Run")).str(0x0a, "text");
  auto& value = g.Record(18).u32(0x02, tag + 1);
  // The kind at 0x06 decides how the pointer at 0x08 is read: 0 means a run, 1 a value object.
  auto& e0 = g.Record(12).u32(0x02, 0xe0).u16(0x06, 0).ptr(0x08, run);
  auto& e1 = g.Record(12).u32(0x02, 0xe1).u16(0x06, 1).ptr(0x08, value);
  // Most of the plain fields hold their own offset, which makes a misplaced copy visible; 0x0e is
  // the exception, being the element count of 2.
  return g.Record(26).u32(0x02, tag).u16(0x06, 6).u16(0x08, 8).u16(0x0a, 10).u16(0x0c, 12).u16(0x0e, 2)
      .ptr(0x10, g.Pointers({e0, e1})).u16(0x14, 0x14).u32(0x16, 0x16161616);
}

TEST_F(PayloadRecordTest, TextObjectWithParagraphsElementsAndRuns) {
  auto& p0 = HostParagraph(g, 0x100);
  auto& p1 = HostParagraph(g, 0x200);
  auto& host = g.Record(20).u32(0x02, 0x02020202).u16(0x06, 2).ptr(0x08, g.Pointers({p0, p1})).u32(0x0c, 0x0c0c0c0c)
                   .u32(0x10, 0x10101010);
  Translated r = Translate(RecordType::TextObjectRecord, host);
  // Owned fields are expected to hold a pointer to a newly built block, and what is behind them is
  // checked step by step below.
  tgzfix::ExpectRecord(r.get(), 24, {F::U16(0, 20), F::U32(0x02, 0x02020202), F::U16(0x06, 2), F::Owned(0x08),
                                     F::U32(0x0c, 0x0c0c0c0c), F::U32(0x10, 0x10101010), F::Ptr(0x14, host.get())});
  // The second paragraph is taken because reaching it needs correct stepping through the array,
  // and its tags differ from those of the first.
  tgzfix::UnicodeView para = r.view().element(0x08, 1);
  tgzfix::ExpectRecord(para.get(), 26, {F::U16(0, 26), F::U32(0x02, 0x200), F::U16(0x06, 6), F::U16(0x08, 8),
                                        F::U16(0x0a, 10), F::U16(0x0c, 12), F::U16(0x0e, 2), F::Owned(0x10),
                                        F::U16(0x14, 0x14), F::U32(0x16, 0x16161616)});
  tgzfix::UnicodeView e0 = para.element(0x10, 0), e1 = para.element(0x10, 1);
  tgzfix::ExpectRecord(e0.get(), 12, {F::U16(0, 12), F::U32(0x02, 0xe0), F::U16(0x06, 0), F::Owned(0x08)});
  tgzfix::ExpectRecord(e1.get(), 12, {F::U16(0, 12), F::U32(0x02, 0xe1), F::U16(0x06, 1), F::Owned(0x08)});
  tgzfix::ExpectRecord(e0.ptr(0x08), 14, {F::U16(0, 14), F::U32(0x02, 0x200), F::Owned(0x06), F::Str(0x0a, L"text")});
  // The font hangs below the run, so this follows text object, paragraph, element, run and font
  // down to the deepest level.
  EXPECT_EQ(e0.at(0x08).at(0x06).inlineText(0x22, 32), L"Run");
  EXPECT_EQ(e1.at(0x08).u32(0x02), 0x201u);
}

TEST_F(PayloadRecordTest, RequiredElementValuesAndDroppedKinds) {
  auto& run = g.Record(14);
  struct Case { uint16_t kind; const void* value; bool ok; bool valueKept; };
  // A run or value element must have its value, so null fails it. Any other kind listed here, 2, 5
  // or 0xffff, succeeds with a null value whether or not the host supplied one.
  for (Case c : {Case{0, nullptr, false, false}, Case{1, nullptr, false, false}, Case{0, run.get(), true, true},
                 Case{5, run.get(), true, false}, Case{2, nullptr, true, false}, Case{0xffff, run.get(), true, false}}) {
    Translated r = Translate(RecordType::TextElementRecord, g.Record(12).u16(0x06, c.kind).ptr(0x08, c.value));
    EXPECT_EQ(static_cast<bool>(r), c.ok) << c.kind;
    // A failed translation has no record to look into, and the check above has already compared
    // the outcome.
    if (r) {
      EXPECT_EQ(r.view().ptr(0x08) != nullptr, c.valueKept) << c.kind;
    }
  }
}

TEST_F(PayloadRecordTest, FailedElementFailsEverythingAbove) {
  // The failure starts three levels down and has to pass through the paragraph to the text object,
  // rather than leave a null element in an otherwise finished record.
  auto& bad = g.Record(12).u16(0x06, 1);  // a value element without a value
  auto& para = g.Record(26).u16(0x0e, 1).ptr(0x10, g.Pointers({bad}));
  auto& text = g.Record(20).u16(0x06, 1).ptr(0x08, g.Pointers({para}));
  EXPECT_EQ(tgz::translation::Translate(RecordType::TextObjectRecord, text, settings()), nullptr);
  // Here the null is an array element itself, and it follows a paragraph that translates on its
  // own.
  auto& holes = g.Record(20).u16(0x06, 2).ptr(0x08, g.Pointers({g.Record(26), nullptr}));
  EXPECT_EQ(tgz::translation::Translate(RecordType::TextObjectRecord, holes, settings()), nullptr);
  // Kind 9 drops its value and therefore succeeds without one, so only the null second element can
  // fail this paragraph.
  auto& emptyPara = g.Record(26).u16(0x0e, 2).ptr(0x10, g.Pointers({g.Record(12).u16(0x06, 9), nullptr}));
  EXPECT_EQ(tgz::translation::Translate(RecordType::TextParagraphRecord, emptyPara, settings()), nullptr);
}

TEST_F(PayloadRecordTest, CountWithoutArrayVisitsNothing) {
  Translated r = Translate(RecordType::TextObjectRecord, g.Record(20).u16(0x06, 3));
  ASSERT_TRUE(r);
  // The count stays 3 although there is no array, so code that walks a translated text object must
  // check the pointer and not rely on the count.
  EXPECT_EQ(r.view().u16(0x06), 3);
  EXPECT_EQ(r.view().ptr(0x08), nullptr);
}

TEST_F(PayloadRecordTest, TextRunWithNullAndEmptyParts) {
  Translated r = Translate(RecordType::TextRunRecord, g.Record(14).u32(0x02, 1));
  // Font and text are both optional for a run: the fields not listed here must read zero.
  tgzfix::ExpectRecord(r.get(), 14, {F::U16(0, 14), F::U32(0x02, 1)});
  Translated e = Translate(RecordType::TextRunRecord, g.Record(14).str(0x0a, ""));
  // An empty text is translated to an empty string, not turned into null.
  tgzfix::ExpectRecord(e.get(), 14, {F::U16(0, 14), F::Str(0x0a, L"")});
}

TEST_F(PayloadRecordTest, EmbeddedInitRecordUsesTheInitRecordRules) {
  // The size of 124 is chosen so that the nested record needs the same substitute directory as a
  // top-level one.
  auto& init = g.Record(124).str(0x06, "inner");
  auto& font = HostFont(g, "Embedded");
  auto& host = g.Record(18).u32(0x02, 0x02020202).ptr(0x06, init).u32(0x0a, 0x0a0a0a0a).ptr(0x0e, font);
  Translated r = Translate(RecordType::EmbeddedInitRecord, host);
  tgzfix::ExpectRecord(r.get(), 24, {F::U16(0, 18), F::U32(0x02, 0x02020202), F::Owned(0x06), F::U32(0x0a, 0x0a0a0a0a),
                                     F::Owned(0x0e), F::Ptr(0x14, host.get())});
  tgzfix::UnicodeView inner = r.view().at(0x06);
  // The inner record keeps its declared 124 while the outer one reports 18, so each follows the
  // size rule of its own type.
  EXPECT_EQ(inner.u16(0), 124);
  EXPECT_EQ(inner.wstr(0x06), L"inner");
  EXPECT_NE(inner.ptr(0x7c), nullptr) << "the temporary directory of a 124-byte record";
  EXPECT_EQ(r.view().at(0x0e).inlineText(0x22, 32), L"Embedded");
}

TEST_F(PayloadRecordTest, EmbeddedInitRecordFailsWithItsInitRecord) {
  // Count, condition and array pointer are all set, so the slot array is really visited and its
  // null element fails the InitRecord.
  auto& init = g.Record(128).u16(0x3c, 1).u32(0x3e, 1).ptr(0x56, g.Pointers({nullptr}));
  // The font is valid, which leaves the InitRecord as the only cause of the failure.
  auto& host = g.Record(18).ptr(0x06, init).ptr(0x0e, HostFont(g, "F"));
  EXPECT_EQ(tgz::translation::Translate(RecordType::EmbeddedInitRecord, host, settings()), nullptr);
  // the fixture checks that nothing built for it stayed allocated
}

}  // namespace
}  // namespace tgztest
