#pragma once
// Digits written by hand into fixed buffers (archive names, kernel-object names, PAX
// record lengths): the one place that turns a number into characters, for wide and
// 8-bit text alike, with the room each needs known at compile time.
#include <cstddef>
#include <cstdint>

namespace tgz {

// The most characters WriteDecimal writes for a value of `bytes` bytes: 10 for 32 bits,
// 20 for 64.
constexpr std::size_t DecimalDigitsFor(std::size_t bytes) { return bytes <= 4 ? 10 : 20; }

// Writes the decimal digits of `n` at `at`, without a terminator; returns the end.
template <class Char>
Char* WriteDecimal(Char* at, uint64_t n) {
  Char reversed[20];
  std::size_t count = 0;
  do {
    reversed[count++] = static_cast<Char>('0' + n % 10);
    n /= 10;
  } while (n);
  while (count) *at++ = reversed[--count];
  return at;
}

// Writes the `count` lowest hexadecimal digits of `v` at `at`, most significant first, in
// lower case, without a terminator; returns the end.
template <class Char>
Char* WriteHex(Char* at, uint64_t v, int count) {
  for (int shift = 4 * (count - 1); shift >= 0; shift -= 4) *at++ = static_cast<Char>("0123456789abcdef"[(v >> shift) & 15]);
  return at;
}

// Copies the zero-terminated `text` to `at`, without its terminator; returns the end.
template <class Char, class From>
Char* WriteText(Char* at, const From* text) {
  while (*text) *at++ = static_cast<Char>(*text++);
  return at;
}

}  // namespace tgz
