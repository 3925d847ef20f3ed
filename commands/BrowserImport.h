#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "commands/Commands.h"
#include "model/BrowserProfiles.h"

// "Import from a browser ...": the bookmarks of a browser's own profile brought into the Favorites
// folder exactly as a bookmarks file is, without an export by hand.
namespace commands {

// A profile found for the user, with what it holds.
struct FoundProfile {
  BrowserProfile profile;
  std::size_t folders = 0;
  std::size_t links = 0;
  std::string problem;  // why its bookmarks can't be read; empty when they were counted
};

// The profiles of every browser the user has, each read to count its bookmarks.
std::vector<FoundProfile> FindBrowserProfiles(Session& session);

// `quillmere import --from firefox[:PROFILE]` or `chromium[:PROFILE]`: the profile of that name,
// or the browser's default one. Says so when the browser or the profile is not there.
Outcome ImportFromBrowser(Session& session, std::string_view from, SyncOptions options = {});
// The same for a profile already found.
Outcome ImportBrowserProfile(Session& session, const BrowserProfile& profile,
                             SyncOptions options = {});

}  // namespace commands
