#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/Error.h"
#include "transfer/TransferSettings.h"

// The favorites message: the one mail message that carries a list, written and read here.
//
// "Subject: favorites", an empty line, then the list in one of three forms, each after a marker
// of its own, so that a reader passes over a form it does not know (it finds no list):
//   "!@#$" and four hex digits (the list's length + 5), then the list as it is: lists of up to
//          kMaxMailList bytes, which every version reads;
//   "!@#%" and eight hex digits (the list's length), CR LF, then the list compressed (zstd) in
//          base64 lines: longer lists;
//   "!@#&" and eight hex digits (the length of the bytes), CR LF, then the bytes in base64 lines:
//          a sealed copy (transfer/SealedCopy.h), compressed before it was sealed, of any length;
//          versions before the compressed form wrote longer lists so too.
// The message ends with the "\r\n.\r\n" that ends an SMTP DATA block.
namespace mailmessage {

inline constexpr std::size_t kMaxMailList = 0xffff - 5;  // the four-digit field's largest

std::string Build(std::string_view list);
// Whether the headers (a POP3 TOP reply) are those of a favorites message: a "Subject:" header
// that begins "Subject: favorites".
bool IsFavorites(std::string_view headers);
// The list in a retrieved message (the content of a RETR reply, without its status line and
// final "."). kDamaged when no marker, a length field that doesn't match, bad base64 or a damaged
// compressed list; kTooLarge for a list over maxList bytes, said or unpacked, before more than
// that is held.
Expected<std::string> ReadList(std::string_view message, std::size_t maxList = kMaxListBytes);

}  // namespace mailmessage
