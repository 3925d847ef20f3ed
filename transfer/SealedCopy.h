#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Error.h"

// The sealed server copy: the favorites list encrypted with a key made from the user's
// passphrase, so that the server holds neither names nor addresses.
//
// Layout (integers little-endian):
//   0   8  magic "\x89QMSEAL\0"
//   8   2  header length (120 in version 1); the header's last 16 bytes are its checksum
//   10  1  version (1)
//   11  1  key derivation (1: Argon2id v1.3, crypto_pwhash)
//   12  1  compression of the list before sealing (0: none)
//   13  3  reserved, 0
//   16  4  Argon2id passes (opslimit)
//   20  4  Argon2id memory in KiB (memlimit / 1024)
//   24  4  list bytes per chunk
//   28  4  reserved, 0
//   32  16 salt
//   48  24 crypto_secretstream_xchacha20poly1305 header
//   72  32 key check: BLAKE2b keyed with a subkey of the derived key, over bytes 0..71
//   104 16 checksum: BLAKE2b-128 of bytes 0..103
//   120    the list in crypto_secretstream chunks of (chunk bytes + 17), the last one shorter or
//          equal and the only one tagged FINAL, so a copy cut anywhere is refused
//
// The checksum tells damage from a wrong passphrase: a header that fails it is damaged; one that
// passes it but not the key check was sealed with another passphrase (or forged without one);
// after that every chunk must open.
namespace sealedcopy {

// The cost of the key derivation: at about 0.2 to 0.4 s on a two-core machine of 2026 it is felt
// once per transfer and makes guessing passphrases on a stolen copy slow.
struct Limits {
  std::uint32_t passes = 3;
  std::uint32_t memoryKiB = 128 * 1024;
  bool operator==(const Limits&) const = default;
};
inline constexpr Limits kDefaultLimits{};

inline constexpr std::size_t kSaltBytes = 16;
inline constexpr std::size_t kHeaderBytes = 120;
inline constexpr std::size_t kChunkBytes = 64 * 1024;

// The list is not compressed yet; a compressed list would be marked in the header and unpacked
// after opening, so a reader that does not know the method refuses it as newer.
enum class Compression : std::uint8_t { kNone = 0 };

// The words of each refusal, as the user reads them.
inline constexpr const char* kNoPassphrase =
    "the server copy is encrypted and no passphrase is set";
inline constexpr const char* kWrongPassphrase = "the passphrase does not open the server copy";
inline constexpr const char* kDamaged =
    "the server copy is damaged or was changed by someone without the passphrase";
inline constexpr const char* kNewer =
    "the server copy was encrypted by a newer version of Quillmere: update this one to read it";

// Whether the bytes are a sealed copy, possibly damaged: the magic with at most one of its bytes
// changed. A list of favorites never begins with anything that close: the magic's first byte
// starts no UTF-8 text and its last is a NUL, which no list holds.
bool LooksSealed(std::string_view bytes);

// What the header says, once its checksum holds.
struct Header {
  Limits limits;
  std::array<unsigned char, kSaltBytes> salt{};
  std::uint32_t chunkBytes = 0;
  Compression compression = Compression::kNone;
};
// The header of a sealed copy: kDamaged (with kDamaged's words) when it fails its checksum or is
// cut, or asks for limits no reader allows; kOther with kNewer's words for a version, a key
// derivation or a compression this reader does not know.
Expected<Header> ReadHeader(std::string_view sealed);

// The keys made from a passphrase, a salt and limits; wiped when dropped.
class Key {
 public:
  Key() = default;
  Key(const Key&);
  Key& operator=(const Key&);
  ~Key();

  const std::array<unsigned char, kSaltBytes>& Salt() const { return m_salt; }
  const Limits& GetLimits() const { return m_limits; }

 private:
  friend Expected<Key> DeriveKey(std::string_view, const std::array<unsigned char, kSaltBytes>&,
                                 const Limits&);
  friend Expected<std::string> Open(std::string_view, const Header&, const Key&);
  friend std::string Seal(std::string_view, const Key&);

  std::array<unsigned char, kSaltBytes> m_salt{};
  Limits m_limits;
  std::array<unsigned char, 32> m_stream{};  // the chunks' key
  std::array<unsigned char, 32> m_check{};   // the header's key check
};

// A fresh random salt.
std::array<unsigned char, kSaltBytes> NewSalt();
// Argon2id of the passphrase; kTooLarge when the memory it needs can't be had.
Expected<Key> DeriveKey(std::string_view passphrase,
                        const std::array<unsigned char, kSaltBytes>& salt, const Limits& limits);
// The list in the copy whose header was read: kSettings with kWrongPassphrase's words when the
// key is not the copy's, kDamaged when a chunk does not open, is out of place or missing.
Expected<std::string> Open(std::string_view sealed, const Header& header, const Key& key);
// The list sealed with the key (its salt and limits go in the header) and a fresh stream header.
std::string Seal(std::string_view list, const Key& key);

}  // namespace sealedcopy
