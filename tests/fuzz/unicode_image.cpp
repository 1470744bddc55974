/*
 * Walks a translated record graph depth first, guided by the field rules that the translation
 * engine's tables give for each record type. Record handles one record and calls itself, directly
 * or through Array, for what its pointers lead to, while String, Block and Host write the leaves.
 * All of them append to one shared image, so the order of the rules fixes the order of the output.
 * Each part starts with a letter for its sort, and a null pointer becomes "0;".
 */
#include "unicode_image.h"

#include <cstring>
#include <vector>

#include "translation/engine.h"

namespace tgzfuzz {
namespace {

namespace tr = tgz::translation;
using tr::FieldRule;
using tr::KindTreatment;
using tr::RecordDescription;
using tr::Treatment;
using RT = tr::RecordType;

class Walk {
 public:
  explicit Walk(const HostName& hostName) : hostName_(hostName) {}
  UnicodeImage image;

  void Record(RT type, const unsigned char* u) {
    if (!u) {
      image.bytes += "0;";
      return;
    }
    ++image.records;
    ++image.blocks;
    const RecordDescription& d = tr::DescriptionOf(type);
    // The record's bytes with every pointer field zero, then what the pointers lead to.
    std::vector<unsigned char> plain(u, u + d.unicodeSize);
    // Clears the field in the copy but returns the pointer from the original record. Each pointer
    // field has to pass through here, even one expected to be null, or a raw address would stay in
    // the image and differ between runs.
    auto pointer = [&](unsigned to) {
      std::memset(plain.data() + to, 0, 4);
      return static_cast<const unsigned char*>(tr::LoadPointer(u, to));
    };
    std::string tail;
    // The record's bytes are complete only after the loop has cleared the last pointer, so the
    // text written so far is set aside and the nested parts collect in an empty string. The second
    // swap brings the earlier text back. Nested records do the same at their own level.
    std::swap(tail, image.bytes);  // the nested parts are written after the record's bytes
    for (std::size_t i = 0; i < d.ruleCount; ++i) {
      const FieldRule& f = d.rules[i];
      switch (f.treatment) {
        case Treatment::String:
        case Treatment::StringOrTempDir:
          String(reinterpret_cast<const wchar_t*>(pointer(f.to)));
          break;
        case Treatment::Nested:
        case Treatment::FlaggedNested:
          Record(f.type, pointer(f.to));
          break;
        case Treatment::Array:
          Array(f.type, pointer(f.to), (f.flags & tr::kCountIsWide) ? tr::Load32(u, f.ref) : tr::Load16(u, f.ref));
          break;
        case Treatment::NumberArray: {
          const unsigned char* numbers = pointer(f.to);
          const uint32_t count = (f.flags & tr::kCountIsWide) ? tr::Load32(u, f.ref) : tr::Load16(u, f.ref);
          Block(numbers, std::size_t{count} * f.elementBytes);
          break;
        }
        case Treatment::KindValue: {
          const tr::KindRule k = f.kinds->Find(tr::Load16(u, f.ref));
          const unsigned char* value = pointer(f.to);
          if (k.treatment == KindTreatment::Translated || k.treatment == KindTreatment::Required) Record(k.type, value);
          else if (k.treatment == KindTreatment::OwnedCopy8) Block(value, 8);
          else Host(value);  // shared: the host's pointer; dropped: null
          break;
        }
        case Treatment::OwnedBlock:
          Host(pointer(f.to));  // never filled: null
          break;
        case Treatment::Custom:
          Custom(type, u, f, pointer(f.to));
          break;
        // Fields under other treatments add nothing here: their values are already in the copied
        // record bytes.
        default:
          break;
      }
    }
    if (d.hostLink != tr::kNoHostLink) Host(pointer(d.hostLink));
    std::swap(tail, image.bytes);
    image.bytes += "R" + std::to_string(static_cast<int>(type)) + ":";
    image.bytes.append(reinterpret_cast<const char*>(plain.data()), plain.size());
    image.bytes += tail;
  }

  void String(const wchar_t* text) {
    if (!text) {
      image.bytes += "0;";
      return;
    }
    ++image.blocks;
    const std::size_t n = std::wcslen(text);
    // The length counts 16-bit units, without the terminator: "ab" gives "S2:" and four bytes.
    image.bytes += "S" + std::to_string(n) + ":";
    image.bytes.append(reinterpret_cast<const char*>(text), 2 * n);
  }

 private:
  void Array(RT type, const unsigned char* array, uint32_t count) {
    if (!array) {
      image.bytes += "0;";
      return;
    }
    ++image.blocks;
    image.bytes += "A" + std::to_string(count) + ":";
    // Elements are 32-bit pointers, so the third is read at offset 8. A null element still writes
    // "0;", which keeps later ones in position.
    for (uint32_t i = 0; i < count; ++i) Record(type, static_cast<const unsigned char*>(tr::LoadPointer(array, 4 * i)));
  }

  void Block(const unsigned char* block, std::size_t bytes) {
    if (!block) {
      image.bytes += "0;";
      return;
    }
    ++image.blocks;
    image.bytes += "B" + std::to_string(bytes) + ":";
    image.bytes.append(reinterpret_cast<const char*>(block), bytes);
  }

  // Adds nothing to the block count, because the graph doesn't own what the host's pointer leads
  // to.
  void Host(const void* p) { image.bytes += p ? "H" + hostName_(p) + ";" : "0;"; }

  // The grid's hand-written fields: its rows, a row's cells, a cell's value.
  void Custom(RT type, const unsigned char* u, const FieldRule& f, const unsigned char* p) {
    if (type == RT::GridRecord) {
      Array(RT::GridRowRecord, p, tr::Load16(u, 0x06));
    } else if (type == RT::GridRowRecord) {
      Array(RT::GridCellRecord, p, tr::Load32(u, 0x14));
    } else if (type == RT::GridCellRecord) {
      // The caller has already cleared this field in the copy, so a number must be written out
      // here or it would be lost: 7 gives "V7;".
      if (IsText(u)) String(reinterpret_cast<const wchar_t*>(p));
      else image.bytes += "V" + std::to_string(tr::Load32(u, f.to)) + ";";
    }
  }

  // Whether the cell's descriptor makes its value a string.
  static bool IsText(const unsigned char* cell) {
    const auto* descriptor = static_cast<const unsigned char*>(tr::LoadPointer(cell, 0x0e));
    if (!descriptor) return false;
    const uint16_t kind = tr::Load16(descriptor, 0x16);
    if (kind == 2) return true;
    if (kind != 0) return false;
    const auto* valueObject = static_cast<const unsigned char*>(tr::LoadPointer(descriptor, 0x18));
    const auto* tagged = valueObject ? static_cast<const unsigned char*>(tr::LoadPointer(valueObject, 0x0e)) : nullptr;
    return tagged && (tr::Load16(tagged, 0x10) == 10 || tr::Load16(tagged, 0x10) == 11);
  }

  const HostName& hostName_;
};

}  // namespace

UnicodeImage ImageOf(tr::RecordType type, const void* unicode, const HostName& hostName) {
  Walk w(hostName);
  w.Record(type, static_cast<const unsigned char*>(unicode));
  return w.image;
}

UnicodeImage ImageOfText(const wchar_t* text) {
  Walk w(HostName{});
  w.String(text);
  return w.image;
}

}  // namespace tgzfuzz
