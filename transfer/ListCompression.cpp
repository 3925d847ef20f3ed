#include "transfer/ListCompression.h"

#include <zstd.h>

#include <memory>

#include "transfer/TransferSettings.h"

namespace listcompression {
namespace {

// zstd's own default: a third of the size of the list in about a second per 100 MB here; higher
// levels save a tenth more for three times the time.
constexpr int kLevel = 3;
// The largest window a frame may ask the unpacker to hold (128 MiB; the packer uses 2 MiB): a
// forged frame can't make it take more.
constexpr int kMostWindowLog = 27;
constexpr std::size_t kPiece = 256 * 1024;

constexpr const char* kDamaged = "the compressed server copy is damaged";

struct FreeDecoder {
  void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};
struct FreeEncoder {
  void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};

}  // namespace

std::string Compress(std::string_view list) {
  const std::unique_ptr<ZSTD_CCtx, FreeEncoder> context(ZSTD_createCCtx());
  std::string frame;
  if (!context) return frame;
  ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, kLevel);
  ZSTD_CCtx_setParameter(context.get(), ZSTD_c_checksumFlag, 1);
  // Two threads for lists of many megabytes (a million favorites: 0.75 s becomes 0.46 s on two
  // cores); a library built without them compresses on this one.
  ZSTD_CCtx_setParameter(context.get(), ZSTD_c_nbWorkers, 2);
  // Room for the worst case, which a list never comes near; untouched pages cost nothing.
  frame.resize(ZSTD_compressBound(list.size()));
  const std::size_t size =
      ZSTD_compress2(context.get(), frame.data(), frame.size(), list.data(), list.size());
  frame.resize(ZSTD_isError(size) ? 0 : size);
  frame.shrink_to_fit();
  return frame;
}

Expected<std::string> Decompress(std::string_view frame, std::size_t bound) {
  const std::unique_ptr<ZSTD_DCtx, FreeDecoder> context(ZSTD_createDCtx());
  if (!context) return Fail(Error::Kind::kOther, "the decompressor can't be started");
  ZSTD_DCtx_setParameter(context.get(), ZSTD_d_windowLogMax, kMostWindowLog);
  std::string list;
  ZSTD_inBuffer in{frame.data(), frame.size(), 0};
  std::size_t pending = 1;  // what the frame still needs; 0 once it ended whole
  const auto piece = std::make_unique_for_overwrite<char[]>(kPiece);
  while (in.pos < in.size || pending != 0) {
    ZSTD_outBuffer out{piece.get(), kPiece, 0};
    pending = ZSTD_decompressStream(context.get(), &out, &in);
    if (ZSTD_isError(pending)) return Fail(Error::Kind::kDamaged, kDamaged);
    if (out.pos > bound - list.size()) {
      return Fail(Error::Kind::kTooLarge, ServerCopyTooLarge(bound));
    }
    list.append(piece.get(), out.pos);
    // One frame only: bytes after its end are not the copy that was sent.
    if (pending == 0 && in.pos < in.size) return Fail(Error::Kind::kDamaged, kDamaged);
    // The input is spent and the output not full, yet the frame goes on: it was cut.
    if (in.pos == in.size && out.pos < out.size && pending != 0) {
      return Fail(Error::Kind::kDamaged, kDamaged);
    }
  }
  return list;
}

}  // namespace listcompression
