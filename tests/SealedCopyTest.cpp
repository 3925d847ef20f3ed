// The sealed copy's format: what it keeps secret, and that every change to it is refused with
// the right words.
#include <gtest/gtest.h>
#include <sodium.h>

#include <functional>

#include "transfer/SealedCopy.h"

namespace {

using namespace sealedcopy;

// Cheap limits, so a table of cases derives in microseconds; the format is the same.
constexpr Limits kQuick{1, 8};

Key KeyOf(std::string_view passphrase, const std::array<unsigned char, kSaltBytes>& salt,
          const Limits& limits = kQuick) {
  Expected<Key> key = DeriveKey(passphrase, salt, limits);
  EXPECT_TRUE(key.has_value());
  return key ? *key : Key();
}

// Opens as the store does: the header, a key from its salt and limits, then the chunks.
Expected<std::string> OpenWith(std::string_view sealed, std::string_view passphrase) {
  if (!LooksSealed(sealed)) return Fail(Error::Kind::kOther, "not sealed");
  const Expected<Header> header = ReadHeader(sealed);
  if (!header) return Fail(header.error());
  return Open(sealed, *header, KeyOf(passphrase, header->salt, header->limits));
}

// A list of n bytes that names things.
std::string ListOf(std::size_t n) {
  std::string list;
  for (int i = 0; list.size() < n; ++i) list += "\tLink " + std::to_string(i) + "\x01http://x/\r\n";
  list.resize(n);
  return list;
}

// Replaces the header's checksum with the right one for the bytes before it, as someone would
// who changed the header on purpose.
void Rechecksum(std::string& sealed) {
  crypto_generichash(reinterpret_cast<unsigned char*>(sealed.data() + 104), 16,
                     reinterpret_cast<const unsigned char*>(sealed.data()), 104, nullptr, 0);
}

TEST(SealedCopy, RoundTripsEveryLengthAroundTheChunks) {
  const Key key = KeyOf("correct horse", NewSalt());
  for (const std::size_t n : {std::size_t{0}, std::size_t{1}, kChunkBytes - 1, kChunkBytes,
                              kChunkBytes + 1, 3 * kChunkBytes + 5}) {
    SCOPED_TRACE(n);
    const std::string list = ListOf(n);
    const std::string sealed = Seal(list, key);
    EXPECT_EQ(sealed.size(), kHeaderBytes + n + 17 * (n / kChunkBytes + 1));
    EXPECT_TRUE(LooksSealed(sealed));
    const Expected<std::string> opened = OpenWith(sealed, "correct horse");
    ASSERT_TRUE(opened) << opened.error().text;
    EXPECT_TRUE(*opened == list);
  }
}

TEST(SealedCopy, HidesTheListAndNeverRepeatsItself) {
  const Key key = KeyOf("pass", NewSalt());
  const std::string list = "Favorites\r\n\tBank\x01https://bank.example/login\r\n";
  const std::string first = Seal(list, key);
  const std::string second = Seal(list, key);
  EXPECT_EQ(first.find("Bank"), std::string::npos);
  EXPECT_EQ(first.find("bank.example"), std::string::npos);
  // A fresh stream header for each seal: the same key never encrypts twice under one nonce.
  EXPECT_NE(first.substr(48, 24), second.substr(48, 24));
  EXPECT_NE(first.substr(kHeaderBytes), second.substr(kHeaderBytes));
  // Two salts, two keys: the same passphrase gives unrelated copies.
  EXPECT_NE(NewSalt(), NewSalt());
}

TEST(SealedCopy, PlainListsAreNotTakenForSealedOnes) {
  for (const std::string& plain :
       {std::string(), std::string("Favorites\r\n"), std::string("\x89QMSE"),
        std::string("\x89QM\tAL\r\n\tx\r\n"), std::string("xQMSEAL-folder\r\n"), ListOf(500)}) {
    EXPECT_FALSE(LooksSealed(plain)) << plain;
  }
}

TEST(SealedCopy, AnotherPassphraseIsRefusedAsSuch) {
  const std::string sealed = Seal("Favorites\r\n", KeyOf("one", NewSalt()));
  const Expected<std::string> opened = OpenWith(sealed, "two");
  ASSERT_FALSE(opened);
  EXPECT_TRUE(opened.error().Is(Error::Kind::kSettings));
  EXPECT_EQ(opened.error().text, kWrongPassphrase);
  EXPECT_TRUE(OpenWith(sealed, "one"));
}

// One flipped bit anywhere, a cut anywhere, bytes added, chunks moved: each is refused as damage,
// never opened and never blamed on the passphrase.
TEST(SealedCopy, EveryChangeIsRefusedAsDamage) {
  const std::string list = ListOf(2 * kChunkBytes + 1000);  // three chunks, the last short
  const std::string sealed = Seal(list, KeyOf("pass", NewSalt()));
  const std::size_t chunk = kChunkBytes + 17;
  const std::size_t second = kHeaderBytes + chunk, third = kHeaderBytes + 2 * chunk;
  const std::size_t end = sealed.size();
  const struct {
    const char* name;
    std::size_t at;
  } flips[] = {
      {"magic, first byte", 0},
      {"magic, last byte", 7},
      {"header length", 8},
      {"version", 10},
      {"key derivation", 11},
      {"compression", 12},
      {"reserved", 14},
      {"passes", 16},
      {"memory", 21},
      {"chunk size", 25},
      {"salt", 40},
      {"stream header", 60},
      {"key check", 90},
      {"checksum", 110},
      {"first chunk, first byte", kHeaderBytes},
      {"first chunk, its tag", second - 1},
      {"second chunk, middle", second + chunk / 2},
      {"last chunk, first byte", third},
      {"last chunk, its tag", end - 16},
      {"the last byte", end - 1},
  };
  for (const auto& flip : flips) {
    SCOPED_TRACE(flip.name);
    std::string changed = sealed;
    changed[flip.at] = static_cast<char>(changed[flip.at] ^ 0x04);
    ASSERT_TRUE(LooksSealed(changed)) << "a damaged copy is not taken for a plain list";
    const Expected<std::string> opened = OpenWith(changed, "pass");
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error().Is(Error::Kind::kDamaged));
    EXPECT_EQ(opened.error().text, kDamaged);
  }
  const struct {
    const char* name;
    std::function<std::string()> make;
  } changes[] = {
      {"cut inside the header", [&] { return sealed.substr(0, 60); }},
      {"the header alone", [&] { return sealed.substr(0, kHeaderBytes); }},
      {"cut inside a chunk", [&] { return sealed.substr(0, second + 100); }},
      {"cut where a chunk ends", [&] { return sealed.substr(0, third); }},
      {"cut by one byte", [&] { return sealed.substr(0, end - 1); }},
      {"a byte added", [&] { return sealed + "x"; }},
      {"a chunk added after the last", [&] { return sealed + sealed.substr(third, end - third); }},
      {"two chunks swapped",
       [&] {
         return sealed.substr(0, kHeaderBytes) + sealed.substr(second, chunk) +
                sealed.substr(kHeaderBytes, chunk) + sealed.substr(third);
       }},
      {"a chunk left out", [&] { return sealed.substr(0, kHeaderBytes) + sealed.substr(second); }},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.name);
    const Expected<std::string> opened = OpenWith(change.make(), "pass");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().text, kDamaged);
  }
}

// A header changed on purpose, its checksum made anew: the key check fails, so without the
// passphrase no one can pass off a copy of their own.
TEST(SealedCopy, AHeaderRemadeWithoutThePassphraseDoesNotOpen) {
  std::string sealed = Seal("Favorites\r\n\tA\x01http://a/\r\n", KeyOf("pass", NewSalt()));
  sealed[40] = static_cast<char>(sealed[40] ^ 1);  // another salt
  Rechecksum(sealed);
  const Expected<std::string> opened = OpenWith(sealed, "pass");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().text, kWrongPassphrase);
}

TEST(SealedCopy, ANewerFormatIsNamedAndAForgedCostIsNotPaid) {
  const std::string sealed = Seal("Favorites\r\n", KeyOf("pass", NewSalt()));
  for (const std::size_t at : {std::size_t{10}, std::size_t{11}, std::size_t{12}}) {
    std::string newer = sealed;
    newer[at] = 2;
    Rechecksum(newer);
    const Expected<Header> header = ReadHeader(newer);
    ASSERT_FALSE(header) << at;
    EXPECT_EQ(header.error().text, kNewer);
  }
  // Limits no reader pays (hours, or gigabytes): refused before any key is made.
  const struct {
    std::size_t at;
    unsigned char value;
  } costs[] = {{19, 0x01}, {23, 0x7f}, {16, 0}, {27, 0x40}};
  for (const auto& cost : costs) {
    std::string forged = sealed;
    forged[cost.at] = static_cast<char>(cost.value);
    Rechecksum(forged);
    const Expected<Header> header = ReadHeader(forged);
    ASSERT_FALSE(header) << cost.at;
    EXPECT_EQ(header.error().text, kDamaged);
  }
}

}  // namespace
