#pragma once
// Tests read archives back with the reader that tgzhost's self-test uses too.
#include "tar_gz_reader.h"

namespace tgztest {
using tgzread::ReadTgz;
using tgzread::ResolvedMember;
using tgzread::ResolveNames;
using tgzread::TarMember;
using tgzread::TgzContent;
}  // namespace tgztest
