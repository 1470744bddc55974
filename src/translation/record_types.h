#pragma once
// Every record type of the host graph, once. The list drives the type enumeration, the
// table of descriptions and the adapter's translate/destroy pairs.
//
// X(Name) for each type, grouped as the layout tables group them.
#define TGZ_RECORD_TYPES(X)                                                             \
  /* the initialisation record */                                                       \
  X(InitRecord)                                                                         \
  /* tagged values and small records */                                                 \
  X(TaggedValueRecord) X(TaggedStringRecord) X(ValueLinkRecord) X(ValueLinkExRecord)    \
  X(ValueSlotRecord) X(StringPairRecord) X(DeviceModeRecord)                            \
  /* entries, references, texts */                                                      \
  X(InitEntryRecord) X(EntryDetailRecord) X(GroupTextsRecord) X(ObjectGroupRecord)      \
  X(RefListHolderRecord) X(RefListRecord) X(RefEntryRecord) X(ServiceTextsRecord)       \
  /* objects */                                                                         \
  X(ObjectRecord) X(ObjectTextsRecord) X(ObjectAttributesRecord) X(GridObjectRecord)    \
  /* grids */                                                                           \
  X(GridRecord) X(GridObjectListRecord) X(GridRowRecord) X(GridCellRecord)              \
  X(GridGroupRecord)                                                                    \
  /* object payloads and texts */                                                       \
  X(EmbeddedInitRecord) X(ValueObjectRecord) X(TextObjectRecord) X(TextParagraphRecord) \
  X(TextElementRecord) X(TextRunRecord)                                                 \
  /* fonts and formatting */                                                            \
  X(FontRecord) X(FormattingRecord) X(FormattingSlot1Record) X(FormattingSlot2Record)   \
  X(FormattingSlot3Record) X(FormattingSlot4Record) X(FormattingSlot5Record)            \
  X(FormattingSlot6Record) X(FormattingSlot7Record)

namespace tgz::translation {

enum class RecordType : unsigned char {
#define TGZ_ENUM_ENTRY(name) name,
  TGZ_RECORD_TYPES(TGZ_ENUM_ENTRY)
#undef TGZ_ENUM_ENTRY
  Count
};

constexpr int kRecordTypeCount = static_cast<int>(RecordType::Count);

}  // namespace tgz::translation
