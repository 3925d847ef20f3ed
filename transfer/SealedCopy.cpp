/*
 * Seals a list into a checked header followed by a chain of XChaCha20-Poly1305 secretstream
 * chunks, and opens it again. A reader first calls ReadHeader, which yields the salt, the Argon2id
 * limits, the chunk size and the compression; DeriveKey then turns the passphrase into two
 * subkeys, and Open decrypts with them. The stream subkey encrypts the chunks. The check subkey
 * computes a keyed hash over the start of the header, which lets Open tell a wrong passphrase
 * apart from damage. Seal compresses when asked and it helps, then writes the header and the
 * chunks in one buffer. The sodium library is started lazily, only once.
 */
#include "transfer/SealedCopy.h"

#include <sodium.h>

#include <algorithm>

#include "transfer/ListCompression.h"

namespace sealedcopy {
namespace {

// ReadHeader requires this magic exactly, while LooksSealed tolerates one differing byte.
constexpr unsigned char kMagic[8] = {0x89, 'Q', 'M', 'S', 'E', 'A', 'L', 0x00};
constexpr std::uint8_t kVersion = 1;
constexpr std::uint8_t kArgon2id = 1;

// Where the fields lie in a version 1 header.
constexpr std::size_t kLengthAt = 8, kVersionAt = 10, kDerivationAt = 11, kCompressionAt = 12,
                      kPassesAt = 16, kMemoryAt = 20, kChunkAt = 24, kSaltAt = 32, kStreamAt = 48,
                      kCheckAt = 72, kChecksumAt = 104;
constexpr std::size_t kChecksumBytes = 16;
// This bounds the header length field for any version, so a newer and longer header can still be
// checksummed.
constexpr std::size_t kLongestHeader = 4096;  // any version's
constexpr std::size_t kTagBytes = crypto_secretstream_xchacha20poly1305_ABYTES;
// The 24-byte stream header fills bytes 48 to 71, so the key check starts right after it.
static_assert(kStreamAt + crypto_secretstream_xchacha20poly1305_HEADERBYTES == kCheckAt);
// The 16-byte checksum fills bytes 104 to 119, which makes kHeaderBytes 120.
static_assert(kChecksumAt + kChecksumBytes == kHeaderBytes);
static_assert(kSaltBytes == crypto_pwhash_SALTBYTES);

// What a header may ask of a reader: a forged one must not make it spend minutes or gigabytes.
constexpr std::uint32_t kMostPasses = 16;
// 1024 * 1024 KiB is 1 GiB of Argon2id memory.
constexpr std::uint32_t kMostMemoryKiB = 1024 * 1024;
constexpr std::uint64_t kMostWork =
    std::uint64_t{16} * kDefaultLimits.passes * kDefaultLimits.memoryKiB;
// 16 << 20 is 16 MiB of plaintext in each chunk.
constexpr std::uint32_t kMostChunkBytes = 16 << 20;

// The crypto_kdf context is exactly crypto_kdf_CONTEXTBYTES long, with a terminator after it.
constexpr char kKeyContext[crypto_kdf_CONTEXTBYTES + 1] = "QMSEALv1";
constexpr std::uint64_t kStreamKeyId = 1, kCheckKeyId = 2;

bool SodiumReady() {
  // The function-local static runs sodium_init once, and later calls give the same result,
  // including a failure.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

const unsigned char* Bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// Little-endian: the bytes 01 02 00 00 read as 0x0201, which is 513.
std::uint32_t ReadU32(std::string_view bytes, std::size_t at) {
  const unsigned char* p = Bytes(bytes) + at;
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

void WriteU32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xff);
}

// An unkeyed 16-byte BLAKE2b, so the header can be checked before any passphrase is known.
std::array<unsigned char, kChecksumBytes> Checksum(std::string_view header) {
  std::array<unsigned char, kChecksumBytes> sum{};
  crypto_generichash(sum.data(), sum.size(), Bytes(header), header.size(), nullptr, 0);
  return sum;
}

// Keyed with the check subkey over bytes 0 to 71, from the magic through the stream header; a
// match shows that the passphrase gives this copy's key.
std::array<unsigned char, 32> KeyCheck(std::string_view sealed,
                                       const std::array<unsigned char, 32>& checkKey) {
  std::array<unsigned char, 32> check{};
  crypto_generichash(check.data(), check.size(), Bytes(sealed), kCheckAt, checkKey.data(),
                     checkKey.size());
  return check;
}

bool LimitsAllowed(const Limits& limits) {
  // Every bound must hold, and also passes times memory may not exceed kMostWork.
  return limits.passes >= crypto_pwhash_argon2id_OPSLIMIT_MIN && limits.passes <= kMostPasses &&
         limits.memoryKiB >= crypto_pwhash_argon2id_MEMLIMIT_MIN / 1024 &&
         limits.memoryKiB <= kMostMemoryKiB &&
         std::uint64_t{limits.passes} * limits.memoryKiB <= kMostWork;
}

Unexpected Damaged() {
  return Fail(Error::Kind::kDamaged, kDamaged);
}

}  // namespace

// One damaged magic byte still marks the bytes as sealed, so ReadHeader then judges them as
// damaged.
bool LooksSealed(std::string_view bytes) {
  if (bytes.size() < sizeof kMagic) return false;
  int differing = 0;
  for (std::size_t i = 0; i < sizeof kMagic; ++i) differing += Bytes(bytes)[i] != kMagic[i];
  return differing <= 1;
}

Expected<Header> ReadHeader(std::string_view sealed) {
  // Checking kVersionAt (10) bytes is enough here, because it makes both length bytes, 8 and 9,
  // readable.
  if (sealed.size() < kVersionAt || !std::equal(kMagic, kMagic + sizeof kMagic, Bytes(sealed))) {
    return Damaged();
  }
  const std::size_t length = Bytes(sealed)[kLengthAt] | std::size_t{Bytes(sealed)[kLengthAt + 1]}
                                                            << 8;
  // The smallest length, kCompressionAt + 1 + 16 = 29, still holds the compression byte and the
  // checksum.
  if (length < kCompressionAt + 1 + kChecksumBytes || length > kLongestHeader ||
      sealed.size() < length) {
    return Damaged();
  }
  // The checksum sits in the last 16 bytes of whatever length the header declares, so headers of
  // other versions verify the same way.
  const std::array<unsigned char, kChecksumBytes> sum =
      Checksum(sealed.substr(0, length - kChecksumBytes));
  if (!std::equal(sum.begin(), sum.end(), Bytes(sealed) + length - kChecksumBytes)) {
    return Damaged();
  }
  // The header is as it was written: what this reader does not know is newer, not damaged.
  const unsigned char compression = Bytes(sealed)[kCompressionAt];
  // The checksum has already proved the header intact, so unknown values here mean a newer format,
  // not damage.
  if (Bytes(sealed)[kVersionAt] != kVersion || Bytes(sealed)[kDerivationAt] != kArgon2id ||
      compression > static_cast<unsigned char>(Compression::kZstd)) {
    return Fail(Error::Kind::kOther, kNewer);
  }
  // A version 1 header is exactly 120 bytes long.
  if (length != kHeaderBytes) return Damaged();
  Header header;
  header.limits = {ReadU32(sealed, kPassesAt), ReadU32(sealed, kMemoryAt)};
  header.chunkBytes = ReadU32(sealed, kChunkAt);
  header.compression = static_cast<Compression>(compression);
  std::copy_n(Bytes(sealed) + kSaltAt, kSaltBytes, header.salt.begin());
  // The limits and the chunk size are checked before any key is derived from them, so the header
  // alone cannot demand huge amounts of work or memory.
  if (!LimitsAllowed(header.limits) || header.chunkBytes == 0 ||
      header.chunkBytes > kMostChunkBytes) {
    return Damaged();
  }
  return header;
}

Key::Key(const Key& other) = default;
Key& Key::operator=(const Key& other) = default;
// Both subkeys are wiped on destruction, and each copy wipes its own.
Key::~Key() {
  sodium_memzero(m_stream.data(), m_stream.size());
  sodium_memzero(m_check.data(), m_check.size());
}

std::array<unsigned char, kSaltBytes> NewSalt() {
  std::array<unsigned char, kSaltBytes> salt{};
  // Without the library the salt stays zero-filled, and DeriveKey refuses to run in that case
  // anyway.
  if (SodiumReady()) randombytes_buf(salt.data(), salt.size());
  return salt;
}

Expected<Key> DeriveKey(std::string_view passphrase,
                        const std::array<unsigned char, kSaltBytes>& salt, const Limits& limits) {
  if (!SodiumReady()) return Fail(Error::Kind::kOther, "the encryption library can't be started");
  Key key;
  key.m_salt = salt;
  key.m_limits = limits;
  std::array<unsigned char, 32> derived{};
  // Memory is passed in bytes; it is widened to size_t before the multiplication by 1024.
  const int failed = crypto_pwhash(
      derived.data(), derived.size(), passphrase.data(), passphrase.size(), salt.data(),
      limits.passes, std::size_t{limits.memoryKiB} * 1024, crypto_pwhash_ALG_ARGON2ID13);
  if (failed == 0) {
    // Both subkeys come from the same Argon2id output, told apart by ids 1 and 2.
    crypto_kdf_derive_from_key(key.m_stream.data(), key.m_stream.size(), kStreamKeyId, kKeyContext,
                               derived.data());
    crypto_kdf_derive_from_key(key.m_check.data(), key.m_check.size(), kCheckKeyId, kKeyContext,
                               derived.data());
  }
  // The master key is wiped whether or not the derivation succeeded.
  sodium_memzero(derived.data(), derived.size());
  if (failed != 0) {
    return Fail(Error::Kind::kTooLarge,
                "there is not enough memory to make the key from the passphrase");
  }
  return key;
}

Expected<std::string> Open(std::string_view sealed, const Header& header, const Key& key,
                           std::size_t maxList) {
  if (!SodiumReady()) return Fail(Error::Kind::kOther, "the encryption library can't be started");
  if (sealed.size() < kHeaderBytes || header.chunkBytes == 0) return Damaged();
  // A failed key check means a wrong passphrase (kSettings) and is reported before any chunk is
  // touched.
  const std::array<unsigned char, 32> check = KeyCheck(sealed, key.m_check);
  if (sodium_memcmp(check.data(), Bytes(sealed) + kCheckAt, check.size()) != 0) {
    return Fail(Error::Kind::kSettings, kWrongPassphrase);
  }
  crypto_secretstream_xchacha20poly1305_state state;
  if (crypto_secretstream_xchacha20poly1305_init_pull(&state, Bytes(sealed) + kStreamAt,
                                                      key.m_stream.data()) != 0) {
    return Damaged();
  }
  std::string_view rest = sealed.substr(kHeaderBytes);
  // Even an empty list has its one FINAL chunk.
  if (rest.empty()) return Damaged();
  std::string list;
  list.reserve(rest.size());
  // Each sealed chunk holds up to chunkBytes of text plus a tag of kTagBytes.
  const std::size_t whole = std::size_t{header.chunkBytes} + kTagBytes;
  while (!rest.empty()) {
    const std::size_t size = std::min(whole, rest.size());
    // A trailing piece shorter than a tag cannot be a chunk.
    if (size < kTagBytes) return Damaged();
    const std::size_t at = list.size();
    // The list grows by the largest possible plaintext, then shrinks to what was actually opened.
    list.resize(at + size - kTagBytes);
    unsigned long long opened = 0;
    unsigned char tag = 0;
    if (crypto_secretstream_xchacha20poly1305_pull(
            &state, reinterpret_cast<unsigned char*>(list.data() + at), &opened, &tag, Bytes(rest),
            size, nullptr, 0) != 0) {
      return Damaged();
    }
    rest.remove_prefix(size);
    // FINAL marks the last chunk and nothing else: a copy cut at a chunk's end, or one with
    // chunks after its end, is not the copy that was sealed.
    const bool last = rest.empty();
    if (last != (tag == crypto_secretstream_xchacha20poly1305_TAG_FINAL)) return Damaged();
    if (!last && tag != crypto_secretstream_xchacha20poly1305_TAG_MESSAGE) return Damaged();
    list.resize(at + opened);
  }
  sodium_memzero(&state, sizeof state);
  if (header.compression == Compression::kNone) return list;
  Expected<std::string> unpacked = listcompression::Decompress(list, maxList);
  // A decompression failure that signals damage gets the same damaged message as a failed
  // decryption.
  if (!unpacked && unpacked.error().Is(Error::Kind::kDamaged)) return Damaged();
  return unpacked;
}

std::string Seal(std::string_view plain, const Key& key, Compression compression) {
  if (!SodiumReady()) return {};
  const std::string packed =
      compression == Compression::kZstd ? listcompression::Compress(plain) : std::string();
  // Even an empty list makes a frame: none means no compressor could be had, so none is used.
  if (packed.empty()) compression = Compression::kNone;
  const std::string_view list = compression == Compression::kZstd ? packed : plain;
  // There is always one chunk more than the full chunks: an empty list gives one empty FINAL
  // chunk, and exactly 2 * kChunkBytes bytes give 3 chunks, the last of them empty.
  const std::size_t chunks = list.size() / kChunkBytes + 1;
  std::string sealed(kHeaderBytes, '\0');
  sealed.reserve(kHeaderBytes + list.size() + chunks * kTagBytes);
  std::copy_n(reinterpret_cast<const char*>(kMagic), sizeof kMagic, sealed.begin());
  sealed[kLengthAt] = static_cast<char>(kHeaderBytes & 0xff);
  sealed[kLengthAt + 1] = static_cast<char>(kHeaderBytes >> 8);
  sealed[kVersionAt] = static_cast<char>(kVersion);
  sealed[kDerivationAt] = static_cast<char>(kArgon2id);
  sealed[kCompressionAt] = static_cast<char>(compression);
  WriteU32(sealed, kPassesAt, key.m_limits.passes);
  WriteU32(sealed, kMemoryAt, key.m_limits.memoryKiB);
  WriteU32(sealed, kChunkAt, static_cast<std::uint32_t>(kChunkBytes));
  std::copy_n(reinterpret_cast<const char*>(key.m_salt.data()), kSaltBytes,
              sealed.begin() + kSaltAt);
  crypto_secretstream_xchacha20poly1305_state state;
  crypto_secretstream_xchacha20poly1305_init_push(
      &state, reinterpret_cast<unsigned char*>(sealed.data() + kStreamAt), key.m_stream.data());
  // The key check covers the stream header, so it is computed only after init_push has written
  // that header.
  const std::array<unsigned char, 32> check = KeyCheck(sealed, key.m_check);
  std::copy_n(reinterpret_cast<const char*>(check.data()), check.size(), sealed.begin() + kCheckAt);
  // The checksum goes in last, over bytes 0 to 103, because it covers the key check too.
  const std::array<unsigned char, kChecksumBytes> sum =
      Checksum(std::string_view(sealed).substr(0, kChecksumAt));
  std::copy_n(reinterpret_cast<const char*>(sum.data()), sum.size(), sealed.begin() + kChecksumAt);

  for (std::size_t i = 0; i < chunks; ++i) {
    // The min keeps the start in range for an empty final piece.
    const std::string_view piece = list.substr(std::min(list.size(), i * kChunkBytes), kChunkBytes);
    const bool last = i + 1 == chunks;
    const std::size_t at = sealed.size();
    sealed.resize(at + piece.size() + kTagBytes);
    crypto_secretstream_xchacha20poly1305_push(
        &state, reinterpret_cast<unsigned char*>(sealed.data() + at), nullptr, Bytes(piece),
        piece.size(), nullptr, 0,
        last ? crypto_secretstream_xchacha20poly1305_TAG_FINAL
             : crypto_secretstream_xchacha20poly1305_TAG_MESSAGE);
  }
  sodium_memzero(&state, sizeof state);
  return sealed;
}

}  // namespace sealedcopy
