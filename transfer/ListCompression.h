#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/Error.h"

// The favorites list compressed (zstd) where a way carries it as bytes: the mail message's
// compressed form and the sealed copy. A list compresses to a third or less of its size.
namespace listcompression {

// The list as one zstd frame; empty when the compressor could not be had.
std::string Compress(std::string_view list);

// The list in a zstd frame, unpacked as it comes, holding at most `bound` bytes: a frame that
// unpacks to more (a bomb of a few kilobytes can say gigabytes) is refused when its output passes
// the bound, whatever its header announces, and memory grows only with the output. kTooLarge
// past the bound (with ServerCopyTooLarge's words), kDamaged for bytes that are no whole frame or
// go on after its end.
Expected<std::string> Decompress(std::string_view frame, std::size_t bound);

}  // namespace listcompression
