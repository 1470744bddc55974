#pragma once
// Bytes as lower-case hexadecimal text and back: how reproducers and the tree host's
// answers carry bytes that may be anything.
#include <string>

namespace tgzfuzz {

std::string Hex(const std::string& bytes);
bool Unhex(const std::string& hex, std::string* out);  // false for text that isn't hex

}  // namespace tgzfuzz
