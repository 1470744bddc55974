// The descriptions against the independent layouts (record_layouts.cpp): sizes, host links
// and every rule's offsets, widths, kind and references; and the compile-time checks of the
// field rules, run here on descriptions that break them.
#include <string>

#include "record_layouts.h"
#include "translation/engine.h"
#include "translation_test_support.h"

namespace tgztest {
namespace {

namespace L = layouts;
using tgz::translation::FieldRule;
using tgz::translation::RecordDescription;
namespace tr = tgz::translation;

TEST(LayoutTableTest, EveryTypeHasALayoutThatTilesItsRecord) {
  // This must stop the test on a mismatch, because the loop below indexes the layouts by type
  // number.
  ASSERT_EQ(L::All().size(), static_cast<std::size_t>(tr::kRecordTypeCount));
  for (int i = 0; i < tr::kRecordTypeCount; ++i) {
    const L::Layout& l = L::All()[i];
    SCOPED_TRACE(l.name);
    EXPECT_EQ(static_cast<int>(l.type), i) << "in the order of the type list";
    // These count how often each byte is claimed by a field: 1 is right, 0 is a gap and 2 is an
    // overlap.
    std::vector<int> host(l.current, 0), unicode(l.unicode, 0);
    // The two-byte size field is not among the listed fields, so coverage is checked from byte 2
    // on when there is one.
    const unsigned start = l.hasSizeField ? 2 : 0;
    for (const L::Field& f : l.fields) {
      if (f.at != L::kUnicodeOnly)
        for (unsigned b = f.at; b < f.at + f.width; ++b) b < l.current ? ++host[b] : (ADD_FAILURE() << "beyond", 0);
      // Fields marked kUnicodeOnly are counted here but not on the host side. A byte past the
      // record is reported rather than counted, which keeps the vector access in range.
      for (unsigned b = f.to; b < f.to + f.unicodeWidth; ++b) b < l.unicode ? ++unicode[b] : (ADD_FAILURE() << "beyond", 0);
    }
    for (unsigned b = start; b < l.current; ++b) EXPECT_EQ(host[b], 1) << "host byte " << b;
    // The host link is not a listed field either, so the tiling has to reach only as far as its
    // offset.
    const unsigned unicodeEnd = l.hostLink == L::kNone ? l.unicode : l.hostLink;
    // A host link at 20 after 18 bytes of fields leaves bytes 18 and 19 unclaimed; 18 + 2 >= 20
    // accepts them, while an unclaimed byte 17 would fail.
    for (unsigned b = start; b < unicodeEnd; ++b)
      if (unicode[b] != 1) {
        // only the 2-byte gap before a host link is left out
        EXPECT_TRUE(unicode[b] == 0 && l.hostLink != L::kNone && b + 2 >= l.hostLink) << "Unicode byte " << b;
      }
  }
}

TEST(LayoutTableTest, SizesAndHostLinksOfEveryType) {
  for (const L::Layout& l : L::All()) {
    EXPECT_EQ(tr::CurrentSize(l.type), l.current) << l.name;
    EXPECT_EQ(tr::UnicodeSize(l.type), l.unicode) << l.name;
    EXPECT_EQ(tr::HostLinkOffset(l.type), l.hostLink) << l.name;
    const RecordDescription& d = tr::DescriptionOf(l.type);
    // There are three cases: no size field at all, a layout value of 0 meaning that the declared
    // size is kept, and any other value, which is the fixed size written to the translation.
    if (!l.hasSizeField) EXPECT_EQ(d.sizeField, tr::kNoSizeField) << l.name;
    else if (l.sizeField == 0) EXPECT_EQ(d.sizeField, tr::kSizeFieldIsDeclared) << l.name;
    else EXPECT_EQ(d.sizeField, l.sizeField) << l.name;
  }
}

TEST(LayoutTableTest, EveryRuleAgreesWithTheLayout) {
  // Disagreements returns its findings as text, so an empty string means agreement and a failure
  // prints what differs.
  for (const L::Layout& l : L::All()) EXPECT_EQ(L::Disagreements(l), "") << l.name;
}

// The compile-time checks, evaluated at run time on descriptions that break each of them
// (a constant evaluation of these would stop the build, which is their purpose).
namespace broken {
using namespace tgz::translation;
constexpr KindRule kSomeKindRules[] = {{1, KindTreatment::Shared, RecordType::Count}};
constexpr KindTable kSomeKinds = Kinds(kSomeKindRules);
// A run of 6 bytes made of 4-byte fields does not divide evenly.
constexpr FieldRule UnevenRun() { FieldRule r = CopyBytes(0x06, 6); r.fieldBytes = 4; return r; }
// The count at 0x06 is a 16-bit field, but the array rule asks for a wide one.
constexpr FieldRule kCountOfTheWrongWidth[] = {Copy32(0x02), Copy16(0x06), Array(0x08, 0x06, RecordType::ObjectRecord, kCountIsWide)};
// Offset 0x03 lies inside the 32-bit field at 0x02, so no field starts there.
constexpr FieldRule kCountThatIsNoField[] = {Copy32(0x02), Copy16(0x06), Array(0x08, 0x03, RecordType::ObjectRecord)};
// The kind is looked up at 0x06, where a string pointer stands.
constexpr FieldRule kKindOfAPointer[] = {Copy32(0x02), String(0x06), KindValue(0x0a, 0x06, kSomeKinds)};
// Pointer and count trade places and still fill bytes 6 to 11 without a gap, so the rejection
// comes from the count no longer being at the offset the array names.
constexpr FieldRule kMovedCount[] = {Copy32(0x02), Moved(Copy16(0x06), 0x0a), Moved(Array(0x08, 0x06, RecordType::ObjectRecord), 0x06)};
constexpr FieldRule kSourceOfTheWrongWidth[] = {Copy32(0x02), Widen16To32(0x06, 0x02, 10, false)};
// The count is set up correctly here, so the element size of 0 is the only thing left to reject.
constexpr FieldRule kNumbersOfNoSize[] = {Copy32(0x02), CountWrittenByArray(0x06, 2), NumberArray(0x08, 0x06, 0, kCountWithArray)};
// The count would have two writers: the plain copy and the array rule that sets it together with
// the array.
constexpr FieldRule kCountCopiedBesideItsArray[] = {Copy32(0x02), Copy16(0x06), NumberArray(0x08, 0x06, 4, kCountWithArray)};
constexpr FieldRule kFlagOfTheWrongWidth[] = {Copy32(0x02), Copy16(0x06), FlaggedNested(0x08, 0x06, RecordType::ObjectRecord)};
constexpr FieldRule kNestedWithoutAType[] = {Copy32(0x02), Nested(0x06, RecordType::Count)};
constexpr FieldRule kRunOfUnevenFields[] = {Copy32(0x02), UnevenRun()};
// It has the same shape as kCountOfTheWrongWidth without the wide-count option, which pins that
// rejection on the option alone.
constexpr FieldRule kHolding[] = {Copy32(0x02), Copy16(0x06), Array(0x08, 0x06, RecordType::ObjectRecord)};
}  // namespace broken

template <std::size_t N>
RecordDescription Describe12(const FieldRule (&rules)[N]) {
  // The rules passed here cover bytes 2 to 11, so the sizes of 12 agree with them and a rejection
  // comes from the rule under test, not from a size mismatch.
  return tr::Describe("broken", 12, 12, 12, tr::kNoHostLink, rules);
}

TEST(LayoutTableTest, TheCompileTimeChecksRejectBrokenRules) {
  // The sound set goes through the same helper, which shows that the helper itself does not cause
  // the rejections below.
  EXPECT_TRUE(tr::LayoutHolds(Describe12(broken::kHolding))) << "the sound one of the set";
  EXPECT_FALSE(tr::LayoutHolds(Describe12(broken::kCountOfTheWrongWidth)));
  EXPECT_FALSE(tr::LayoutHolds(Describe12(broken::kCountThatIsNoField)));
  // The last pointer starts at 0x0a and takes 4 bytes, hence a record of 14 instead of 12.
  EXPECT_FALSE(tr::LayoutHolds(tr::Describe("broken", 14, 14, 14, tr::kNoHostLink, broken::kKindOfAPointer)));
  EXPECT_FALSE(tr::LayoutHolds(Describe12(broken::kMovedCount)));
  EXPECT_FALSE(tr::LayoutHolds(tr::Describe("broken", 10, 10, 10, tr::kNoHostLink, broken::kSourceOfTheWrongWidth)));
  EXPECT_FALSE(tr::LayoutHolds(Describe12(broken::kNumbersOfNoSize)));
  EXPECT_FALSE(tr::LayoutHolds(Describe12(broken::kCountCopiedBesideItsArray)));
  EXPECT_FALSE(tr::LayoutHolds(Describe12(broken::kFlagOfTheWrongWidth)));
  EXPECT_FALSE(tr::LayoutHolds(tr::Describe("broken", 10, 10, 10, tr::kNoHostLink, broken::kNestedWithoutAType)));
  EXPECT_FALSE(tr::LayoutHolds(Describe12(broken::kRunOfUnevenFields)));
  for (int i = 0; i < tr::kRecordTypeCount; ++i)
    EXPECT_TRUE(tr::LayoutHolds(tr::DescriptionOf(static_cast<RecordType>(i)))) << tr::TypeName(static_cast<RecordType>(i));
}

using ProcessHeapTest = TranslationTest;

// Records handed to the host later must be blocks of the process heap, which every module
// of the process shares.
TEST_F(ProcessHeapTest, TranslatedRecordsAreProcessHeapBlocks) {
  Translated r = Translate(RecordType::InitRecord, g.Record(128).str(0x06, "heap"));
  ASSERT_TRUE(r);
  // Given a block address, HeapValidate checks that single block, so it fails for memory that came
  // from another heap.
  EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, r.get()));
  EXPECT_EQ(HeapSize(GetProcessHeap(), 0, r.get()), 128u);
  // The string is checked separately because it is reached through its own pointer and must come
  // from the same heap.
  EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, r.view().ptr(0x06)));
}

}  // namespace
}  // namespace tgztest
