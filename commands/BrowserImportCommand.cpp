// Bookmarks straight from the browsers' own profiles: Firefox's places.sqlite and Chromium's
// Bookmarks file, read without disturbing a browser that runs meanwhile.
#include <cstdlib>

#include "commands/BookmarksImport.h"
#include "commands/BrowserImport.h"
#include "model/ChromiumBookmarks.h"
#include "model/FirefoxBookmarks.h"
#include "platform/CommandOwner.h"

namespace commands {
namespace {

// An unset variable and an empty one both give "", so callers cannot tell the two apart.
std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// A relative or unset XDG_CONFIG_HOME is passed to BrowserFolder as "", the same as no value at
// all.
std::string FolderOf(Browser browser) {
  const std::string config = Environment("XDG_CONFIG_HOME");
  // Only an absolute $XDG_CONFIG_HOME counts, as in the XDG base directory rules.
  return BrowserFolder(browser, Environment("HOME"), config.starts_with('/') ? config : "");
}

// Chromium's profile is read straight from its folder. Firefox's read needs the state folder to
// exist first. The owner may be null, as when profiles are only being counted.
Expected<BookmarksRead> ReadProfile(Session& session, const BrowserProfile& profile,
                                    FavoritesTree& bookmarks, CommandOwner* owner) {
  const BookmarksOptions options = BookmarksOptionsForUser();
  if (profile.browser == Browser::kChromium) {
    return ReadChromiumProfile(profile.folder, bookmarks, options, owner);
  }
  // Firefox's database is read from a copy, which is made in the state folder.
  const Places& places = session.GetPlaces();
  // If the state folder cannot be made, the read fails with kIo before the profile is touched.
  if (!places.EnsureStateFolder()) {
    return Fail(Error::Kind::kIo, "The folder " + places.StateFolder() + " can't be made.");
  }
  return ReadFirefoxProfile(profile.folder, places.StateFolder(), bookmarks, options, owner);
}

std::string SourceName(const BrowserProfile& profile) {
  return std::string(BrowserName(profile.browser)) + " profile \"" + profile.name + "\" (" +
         profile.folder + ")";
}

}  // namespace

// Firefox profiles come first, then Chromium's. A browser whose profiles cannot be found adds
// nothing and no message. Each profile is read in full into a tree that is thrown away, just to
// count it. A profile whose read fails is still listed, with the error text as its problem.
std::vector<FoundProfile> FindBrowserProfiles(Session& session) {
  std::vector<FoundProfile> found;
  for (const Browser browser : {Browser::kFirefox, Browser::kChromium}) {
    const auto profiles = FindProfiles(browser, FolderOf(browser));
    if (!profiles) continue;
    for (const BrowserProfile& profile : *profiles) {
      FoundProfile entry;
      entry.profile = profile;
      FavoritesTree bookmarks;
      const auto read = ReadProfile(session, profile, bookmarks, nullptr);
      if (read) {
        entry.folders = read->folders;
        entry.links = read->links;
      } else {
        entry.problem = read.error().text;
      }
      found.push_back(std::move(entry));
    }
  }
  return found;
}

Outcome ImportFromBrowser(Session& session, std::string_view from, SyncOptions options) {
  CommandOwner& owner = session.Owner();
  // Splits at the first colon. "firefox:work" gives browser "firefox" and profile "work". Both
  // "firefox" and "firefox:" give an empty profile name, because a missing colon makes substr take
  // the whole string.
  const std::string_view browserName = from.substr(0, from.find(':'));
  const std::string_view profileName = from.find(':') == std::string_view::npos
                                           ? std::string_view()
                                           : from.substr(from.find(':') + 1);
  Browser browser;
  // Only these two exact lower-case names are accepted; "Firefox" is refused.
  if (browserName == "firefox") {
    browser = Browser::kFirefox;
  } else if (browserName == "chromium") {
    browser = Browser::kChromium;
  } else {
    owner.Tell("Bookmarks can be imported from firefox and chromium, not from " +
                   std::string(browserName) + ".",
               CommandOwner::Notice::kError);
    return Outcome::kFailed;
  }
  const auto profiles = FindProfiles(browser, FolderOf(browser));
  if (!profiles) {
    owner.Tell(profiles.error().text, CommandOwner::Notice::kError);
    return Outcome::kFailed;
  }
  const auto profile = ChooseProfile(*profiles, profileName);
  if (!profile) {
    owner.Tell(profile.error().text, CommandOwner::Notice::kError);
    return Outcome::kFailed;
  }
  return ImportBrowserProfile(session, *profile, options);
}

Outcome ImportBrowserProfile(Session& session, const BrowserProfile& profile, SyncOptions options) {
  CommandOwner& owner = session.Owner();
  FavoritesTree bookmarks;
  const auto read = ReadProfile(session, profile, bookmarks, &owner);
  // A cancelled read gets only a status line. Any other failure gets an error message that adds
  // "Nothing was imported." Both return kFailed.
  if (!read) {
    if (read.error().Is(Error::Kind::kCancelled)) {
      owner.LogStatus("import stopped: nothing was changed\r\n");
    } else {
      owner.Tell(read.error().text + " Nothing was imported.", CommandOwner::Notice::kError);
    }
    return Outcome::kFailed;
  }
  // The source is named by browser, profile name and folder, so the counts logged say where they
  // came from.
  LogRead(owner, SourceName(profile), *read);
  return MergeBookmarks(session, bookmarks, options);
}

}  // namespace commands
