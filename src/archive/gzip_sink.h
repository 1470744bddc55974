#pragma once
// One gzip member written to a file handle: the tar stream goes in through a large input
// block (headers are copied in, file data is read straight into it), is deflated a block
// at a time and leaves in large writes. Memory is fixed: the two blocks and zlib's state,
// all on the module heap.
#include <windows.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>

#include "archive/archive_writer.h"

namespace tgz::archive {

class GzipSink {
 public:
  static constexpr std::size_t kInputBlock = 1 << 20;
  static constexpr std::size_t kOutputBlock = 1 << 20;

  GzipSink() = default;
  GzipSink(const GzipSink&) = delete;
  GzipSink& operator=(const GzipSink&) = delete;
  ~GzipSink();

  // Deflate level 6, window 15, memory level 8, default strategy; gzip header with
  // mtime 0, no name, OS 0x0B.
  WriteStatus Open(HANDLE out);

  WriteStatus Append(const void* bytes, std::size_t count);
  WriteStatus AppendZeros(uint64_t count);

  // Free room at the end of the input block for a direct read (deflates the block first
  // when it is full): `*room` is at least 1 on Ok. Commit the bytes that were filled.
  WriteStatus Room(uint8_t** at, std::size_t* room);
  void Commit(std::size_t count) { filled_ += count; }

  // Deflates what is left, ends the member (CRC-32 and length trailer) and writes it all.
  WriteStatus Finish();

 private:
  WriteStatus DeflateInput(int flush);
  WriteStatus WriteOutput();

  HANDLE out_ = INVALID_HANDLE_VALUE;
  z_stream z_{};
  gz_header header_{};
  bool zOpen_ = false;
  uint8_t* input_ = nullptr;
  uint8_t* output_ = nullptr;
  std::size_t filled_ = 0;
};

}  // namespace tgz::archive
