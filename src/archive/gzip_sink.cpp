/*
 * Collects the tar stream in an input block, deflates the block when it is full and writes the
 * compressed bytes out in blocks. Open comes first, then any mix of appends and Room/Commit pairs,
 * then one Finish, which ends the member. They share filled_, the count of bytes waiting in the
 * input block. The output handle stays the caller's to close.
 */
#include "archive/gzip_sink.h"

#include <cstring>

#include "diagnostics/diagnostics.h"
#include "support/heap.h"

namespace tgz::archive {
namespace {

constexpr int kLevel = 6;
constexpr int kGzipWindow = 15 + 16;  // window of 15 bits, gzip wrapper
constexpr int kMemLevel = 8;
constexpr int kOsCode = 0x0B;         // the header's operating system byte

// zlib's memory comes from the module heap, so allocation-failure tests reach it too.
voidpf ZAlloc(voidpf, uInt items, uInt size) {
  // Dividing tests the product without overflowing it; the zero check keeps the division valid.
  if (size != 0 && items > SIZE_MAX / size) return Z_NULL;
  return HeapAllocate(static_cast<std::size_t>(items) * size);
}
void ZFree(voidpf, voidpf block) { HeapRelease(block); }

}  // namespace

GzipSink::~GzipSink() {
  if (zOpen_) deflateEnd(&z_);  // a failed job: the stream's state is dropped unfinished
  HeapRelease(input_);
  HeapRelease(output_);
}

WriteStatus GzipSink::Open(HANDLE out) {
  out_ = out;
  input_ = static_cast<uint8_t*>(HeapAllocate(kInputBlock));
  output_ = static_cast<uint8_t*>(HeapAllocate(kOutputBlock));
  if (!input_ || !output_) return WriteStatus::OutOfMemory;

  z_.zalloc = ZAlloc;
  z_.zfree = ZFree;
  z_.opaque = Z_NULL;
  const int init = deflateInit2(&z_, kLevel, Z_DEFLATED, kGzipWindow, kMemLevel, Z_DEFAULT_STRATEGY);
  if (init == Z_MEM_ERROR) return WriteStatus::OutOfMemory;
  if (init != Z_OK) {
    diagnostics::FailZlib(L"deflateInit2", init, z_.msg);
    return WriteStatus::CompressFailed;
  }
  // Set before the header call, so that after a failure there the destructor still frees zlib's
  // state.
  zOpen_ = true;

  // zlib reads this record when it writes the header, at the first deflate call.
  header_ = gz_header{};  // no name, comment or extra field; mtime 0
  header_.os = kOsCode;
  if (int r = deflateSetHeader(&z_, &header_); r != Z_OK) {
    diagnostics::FailZlib(L"deflateSetHeader", r, z_.msg);
    return WriteStatus::CompressFailed;
  }
  z_.next_out = output_;
  z_.avail_out = kOutputBlock;
  return WriteStatus::Ok;
}

WriteStatus GzipSink::WriteOutput() {
  const std::size_t bytes = kOutputBlock - z_.avail_out;
  std::size_t done = 0;
  // WriteFile may take only part of the bytes, so the loop resumes at done. A write of zero bytes
  // counts as a failure, or the loop might never end.
  while (done < bytes) {
    DWORD wrote = 0;
    if (!WriteFile(out_, output_ + done, static_cast<DWORD>(bytes - done), &wrote, nullptr) || wrote == 0) {
      diagnostics::FailWin32(L"cannot write the archive", nullptr, GetLastError());
      return WriteStatus::WriteFailed;
    }
    done += wrote;
  }
  z_.next_out = output_;
  z_.avail_out = kOutputBlock;
  return WriteStatus::Ok;
}

WriteStatus GzipSink::DeflateInput(int flush) {
  z_.next_in = input_;
  z_.avail_in = static_cast<uInt>(filled_);
  for (;;) {
    const int r = deflate(&z_, flush);
    if (r != Z_OK && r != Z_STREAM_END) {
      diagnostics::FailZlib(L"deflate", r, z_.msg);
      return WriteStatus::CompressFailed;
    }
    if (z_.avail_out == 0) {
      if (WriteStatus s = WriteOutput(); s != WriteStatus::Ok) return s;
    }
    // With Z_NO_FLUSH the pass ends once the input is used up, though zlib may still hold
    // compressed data back; with Z_FINISH it goes on to the stream's end, however many output
    // blocks that takes.
    if (r == Z_STREAM_END || (flush == Z_NO_FLUSH && z_.avail_in == 0)) break;
  }
  filled_ = 0;
  return WriteStatus::Ok;
}

// With 100 bytes free, a 512-byte piece is split: 100 bytes fill the block, the next Room deflates
// it, and the other 412 start it afresh.
WriteStatus GzipSink::Append(const void* bytes, std::size_t count) {
  const auto* from = static_cast<const uint8_t*>(bytes);
  while (count > 0) {
    uint8_t* at;
    std::size_t room;
    if (WriteStatus s = Room(&at, &room); s != WriteStatus::Ok) return s;
    const std::size_t n = count < room ? count : room;
    std::memcpy(at, from, n);
    Commit(n);
    from += n;
    count -= n;
  }
  return WriteStatus::Ok;
}

WriteStatus GzipSink::AppendZeros(uint64_t count) {
  while (count > 0) {
    uint8_t* at;
    std::size_t room;
    if (WriteStatus s = Room(&at, &room); s != WriteStatus::Ok) return s;
    const std::size_t n = count < room ? static_cast<std::size_t>(count) : room;
    std::memset(at, 0, n);
    Commit(n);
    count -= n;
  }
  return WriteStatus::Ok;
}

// A full block is deflated only when more room is asked for or Finish runs. Committing more than
// the room given would carry filled_ past the block's end, and the test for a full block would
// miss it.
WriteStatus GzipSink::Room(uint8_t** at, std::size_t* room) {
  if (filled_ == kInputBlock) {
    if (WriteStatus s = DeflateInput(Z_NO_FLUSH); s != WriteStatus::Ok) return s;
  }
  *at = input_ + filled_;
  *room = kInputBlock - filled_;
  return WriteStatus::Ok;
}

WriteStatus GzipSink::Finish() {
  if (WriteStatus s = DeflateInput(Z_FINISH); s != WriteStatus::Ok) return s;
  // DeflateInput writes out only full output blocks, so the last partial one leaves here.
  if (WriteStatus s = WriteOutput(); s != WriteStatus::Ok) return s;
  // Cleared first, so the destructor does not end the stream a second time, even when deflateEnd
  // reports an error.
  zOpen_ = false;
  const int end = deflateEnd(&z_);
  if (end == Z_OK) return WriteStatus::Ok;
  diagnostics::FailZlib(L"deflateEnd", end, z_.msg);
  return WriteStatus::CompressFailed;
}

}  // namespace tgz::archive
