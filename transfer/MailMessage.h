#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/Error.h"

// The favorites message: the one mail message that carries a list, written and read here.
//
// "Subject: favorites", an empty line, then the list. A list of up to kMaxMailList bytes follows
// "!@#$" and four hex digits (its length + 5) as it is; a longer one follows "!@#&" and eight hex
// digits (its length), in base64 lines, where a reader that knows only the first form finds no
// list. A sealed copy (transfer/SealedCopy.h) of any length takes the second form. The message
// ends with the "\r\n.\r\n" that ends an SMTP DATA block.
namespace mailmessage {

inline constexpr std::size_t kMaxMailList = 0xffff - 5;  // the four-digit field's largest

std::string Build(std::string_view list);
// Whether the headers (a POP3 TOP reply) are those of a favorites message: a "Subject:" header
// that begins "Subject: favorites".
bool IsFavorites(std::string_view headers);
// The list in a retrieved message (the content of a RETR reply, without its status line and
// final "."). kDamaged when no marker, a length field that doesn't match, or bad base64;
// kTooLarge over the largest list a transfer takes.
Expected<std::string> ReadList(std::string_view message);

}  // namespace mailmessage
