#pragma once
// The description of every record type, defined beside its layout in the *_records.cpp
// files (one file per group of the type list).
#include "translation/field_rules.h"

namespace tgz::translation::descriptions {

#define TGZ_DECLARE_DESCRIPTION(name) extern const RecordDescription name;
TGZ_RECORD_TYPES(TGZ_DECLARE_DESCRIPTION)
#undef TGZ_DECLARE_DESCRIPTION

}  // namespace tgz::translation::descriptions
