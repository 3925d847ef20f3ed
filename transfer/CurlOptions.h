#pragma once

#include "platform/CurlSession.h"
#include "transfer/StoreAddress.h"
#include "transfer/StoreContext.h"

// The session options of a store address: the user (the address's, else the "user" key's) and
// the password, the way's time and size limits, the owner's Cancel and progress, and the
// certificates and SSH host keys the user trusts (asked once, kept on a Yes).
platform::CurlSession::Options CurlOptionsFor(StoreContext& context, const StoreAddress& address);

// A temporary name beside a file that no other run picks: "favorites.txt.3f9c0a1b2d4e5f60.tmp".
std::string TemporaryNameBeside(const std::string& file);
// Whether name is such a temporary of file's (the folder left out of both).
bool IsTemporaryOf(std::string_view name, std::string_view file);
