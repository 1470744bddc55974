// The object payloads (value, text and embedded initialisation objects) and the text records.
#include "translation/descriptions.h"

namespace tgz::translation::descriptions {
namespace {

using RT = RecordType;
using KT = KindTreatment;

constexpr FieldRule kEmbeddedInit[] = {
    Copy32(0x02),
    Nested(0x06, RT::InitRecord),  // with InitRecord's own size and temporary-directory rules
    Copy32(0x0a),
    Nested(0x0e, RT::FontRecord),
};
constexpr RecordDescription kEmbeddedInitD = Describe("EmbeddedInitRecord", 18, 24, 18, 0x14, kEmbeddedInit);
static_assert(LayoutHolds(kEmbeddedInitD));

constexpr FieldRule kValueObject[] = {
    Copy32(0x02),
    Nested(0x06, RT::FontRecord),
    Nested(0x0a, RT::FormattingRecord),
    Nested(0x0e, RT::TaggedValueRecord),  // its value type tells grid cells how to read their value
};
constexpr RecordDescription kValueObjectD = Describe("ValueObjectRecord", 18, 24, 18, 0x14, kValueObject);
static_assert(LayoutHolds(kValueObjectD));

constexpr FieldRule kTextObject[] = {
    Copy32(0x02),
    Copy16(0x06),  // count of the paragraph array
    Array(0x08, 0x06, RT::TextParagraphRecord),
    Copy32(0x0c),
    Copy32(0x10),
};
constexpr RecordDescription kTextObjectD = Describe("TextObjectRecord", 20, 24, 20, 0x14, kTextObject);
static_assert(LayoutHolds(kTextObjectD));

constexpr FieldRule kTextParagraph[] = {
    Copy32(0x02),
    Copy16(0x06),
    Copy16(0x08),
    Copy16(0x0a),
    Copy16(0x0c),
    Copy16(0x0e),  // count of the element array
    Array(0x10, 0x0e, RT::TextElementRecord),
    Copy16(0x14),
    Copy32(0x16),
};
constexpr RecordDescription kTextParagraphD = Describe("TextParagraphRecord", 26, 26, 26, kNoHostLink, kTextParagraph);
static_assert(LayoutHolds(kTextParagraphD));

// Both kinds are required: a null value fails the element. Other kinds are not read.
constexpr KindRule kTextElementKindRules[] = {
    {0, KT::Required, RT::TextRunRecord},
    {1, KT::Required, RT::ValueObjectRecord},
};
constexpr KindTable kTextElementKinds = Kinds(kTextElementKindRules);

constexpr FieldRule kTextElement[] = {
    Copy32(0x02),
    Copy16(0x06),  // kind
    KindValue(0x08, 0x06, kTextElementKinds),
};
constexpr RecordDescription kTextElementD = Describe("TextElementRecord", 12, 12, 12, kNoHostLink, kTextElement);
static_assert(LayoutHolds(kTextElementD));

constexpr FieldRule kTextRun[] = {
    Copy32(0x02),
    Nested(0x06, RT::FontRecord),
    String(0x0a),
};
constexpr RecordDescription kTextRunD = Describe("TextRunRecord", 14, 14, 14, kNoHostLink, kTextRun);
static_assert(LayoutHolds(kTextRunD));

}  // namespace

const RecordDescription EmbeddedInitRecord = kEmbeddedInitD;
const RecordDescription ValueObjectRecord = kValueObjectD;
const RecordDescription TextObjectRecord = kTextObjectD;
const RecordDescription TextParagraphRecord = kTextParagraphD;
const RecordDescription TextElementRecord = kTextElementD;
const RecordDescription TextRunRecord = kTextRunD;

}  // namespace tgz::translation::descriptions
