#pragma once
// A translated Unicode graph written out as bytes that don't depend on where its blocks
// lie: every record's bytes with its pointers replaced by what they lead to (a nested
// record inline, a string's units, a host address by the name the caller gives it). Two
// runs of one case must give the same image. The walk also counts the records and the
// blocks the graph owns, which the module heap must hold exactly.
#include <cstdint>
#include <functional>
#include <string>

#include "translation/record_types.h"

namespace tgzfuzz {

struct UnicodeImage {
  std::string bytes;
  long records = 0;
  long blocks = 0;  // records, strings, pointer arrays, number arrays, owned copies
};

using HostName = std::function<std::string(const void*)>;

UnicodeImage ImageOf(tgz::translation::RecordType type, const void* unicode, const HostName& hostName);
// A 16-bit string (service 130's text).
UnicodeImage ImageOfText(const wchar_t* text);

}  // namespace tgzfuzz
