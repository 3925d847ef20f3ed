#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/Error.h"

// The browsers whose own profiles the bookmarks can be imported from, and where their profiles
// are: Firefox lists them in profiles.ini (the default of each installation in its [Install...]
// sections or installs.ini), Chromium in the JSON file "Local State" ("profile": "info_cache",
// "last_used").
enum class Browser { kFirefox, kChromium };

struct BrowserProfile {
  Browser browser = Browser::kFirefox;
  std::string name;    // as the browser shows it: "default-esr", "Person 1"
  std::string folder;  // the profile folder
  bool isDefault = false;
};

// "Firefox", "Chromium".
std::string_view BrowserName(Browser browser);

// The folder where the browser keeps a user's profiles: Firefox's $HOME/.mozilla/firefox, or,
// where that is missing, the one newer installations make in configHome ($XDG_CONFIG_HOME, by
// default $HOME/.config); Chromium's configHome/chromium.
std::string BrowserFolder(Browser browser, const std::string& home, const std::string& configHome);

// The profiles the browser lists in its folder, in its order, the default one marked. kNotFound
// when it lists none there.
Expected<std::vector<BrowserProfile>> FindProfiles(Browser browser,
                                                   const std::string& browserFolder);

// The profile of that name (or of that folder name, "Profile 1", "abcd1234.default-esr"), or the
// default one when the name is empty. kNotFound, with the names there are, when there is none.
Expected<BrowserProfile> ChooseProfile(const std::vector<BrowserProfile>& profiles,
                                       std::string_view name);
