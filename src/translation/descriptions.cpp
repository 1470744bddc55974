/*
 * Maps a record type to its description through a table built from the type list, so the
 * enumerator itself serves as the index.
 */
#include "translation/descriptions.h"

#include "translation/engine.h"

namespace tgz::translation {

const RecordDescription& DescriptionOf(RecordType type) {
  static const RecordDescription* const kTable[] = {
#define TGZ_TABLE_ENTRY(name) &descriptions::name,
      TGZ_RECORD_TYPES(TGZ_TABLE_ENTRY)
#undef TGZ_TABLE_ENTRY
  };
  static_assert(sizeof kTable / sizeof kTable[0] == kRecordTypeCount);
  return *kTable[static_cast<int>(type)];
}

}  // namespace tgz::translation
