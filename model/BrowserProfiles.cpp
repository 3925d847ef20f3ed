/*
 * Finds the profiles a Firefox or Chromium installation lists and picks one of them. BrowserFolder
 * chooses where to look, FindProfiles hands that folder to the reader for the browser, and
 * ChooseProfile picks from the list by shown name, by folder name or by the default mark.
 * Firefox's lists are INI text read by ReadIni; Chromium's "Local State" is JSON pruned while it
 * is parsed, so only its "profile" object is held. Neither reader returns an empty list: it is at
 * least one profile or an error.
 */
#include "model/BrowserProfiles.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/WholeFile.h"

// The JSON library reports errors as values here, never by throwing; any throw ends the program
// instead of crossing a layer.
#define JSON_NOEXCEPTION 1
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace {

// What a browser keeps in these files is a few kilobytes; much more is no file of the browser's.
constexpr std::size_t kMaxListFile = 8 << 20;
// Also bounds ReadIni, which stops taking lines once it holds more than twice this many sections
// (2001).
constexpr std::size_t kMaxProfiles = 1000;

// Carriage returns count as blank, so CRLF lines read like LF lines, since ReadIni splits on '\n'
// only; an all-blank line becomes empty.
std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// An INI file as Firefox writes profiles.ini and installs.ini: [section] lines, then key=value.
struct IniSection {
  std::string name;
  std::vector<std::pair<std::string, std::string>> values;
  // The first value of the key, or an empty string when it is absent, so a missing key and an
  // empty value look alike to callers.
  std::string Get(std::string_view key) const {
    for (const auto& [k, v] : values) {
      if (k == key) return v;
    }
    return {};
  }
};

// Lines before the first [section], lines starting ';' or '#', and lines without '=' are dropped;
// keys and values are trimmed. For example "[Profile0]\r\nName = a\r\n" gives the section
// "Profile0" holding ("Name", "a").
std::vector<IniSection> ReadIni(std::string_view text) {
  std::vector<IniSection> sections;
  while (!text.empty() && sections.size() <= kMaxProfiles * 2) {
    // The last line may have no '\n': find gives npos, and min turns it into the text's size.
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = Trim(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      sections.push_back({std::string(line.substr(1, line.size() - 2)), {}});
    } else if (const std::size_t equals = line.find('=');
               equals != std::string_view::npos && !sections.empty() && line.front() != ';' &&
               line.front() != '#') {
      sections.back().values.emplace_back(Trim(line.substr(0, equals)),
                                          Trim(line.substr(equals + 1)));
    }
  }
  return sections;
}

// Absence is reported as kNotFound apart from read failures so callers can fall back on it; an
// error while checking existence also counts as absence.
Expected<std::string> ReadListFile(const fs::path& file) {
  std::string bytes;
  std::error_code error;
  if (!fs::exists(file, error)) return Fail(Error::Kind::kNotFound, file.string());
  if (!platform::ReadWholeFile(file.string(), bytes, kMaxListFile)) {
    return Fail(Error::Kind::kIo, file.string() + " can't be read.");
  }
  return bytes;
}

Expected<std::vector<BrowserProfile>> FirefoxProfiles(const fs::path& folder) {
  auto listed = ReadListFile(folder / "profiles.ini");
  if (!listed) {
    if (listed.error().Is(Error::Kind::kNotFound)) {
      return Fail(Error::Kind::kNotFound,
                  "Firefox keeps no profiles here (" + (folder / "profiles.ini").string() + ").");
    }
    return Unexpected(std::move(listed).error());
  }
  std::vector<IniSection> sections = ReadIni(*listed);
  // Each installation's default profile: in profiles.ini, and in installs.ini (older versions).
  std::vector<std::string> installDefaults;
  for (const IniSection& section : sections) {
    // Defaults from profiles.ini come before those of installs.ini, so with both the first match
    // below is one from profiles.ini.
    if (section.name.starts_with("Install")) installDefaults.push_back(section.Get("Default"));
  }
  // A missing or unreadable installs.ini is ignored, and every one of its sections counts,
  // whatever its name.
  if (auto installs = ReadListFile(folder / "installs.ini")) {
    for (const IniSection& section : ReadIni(*installs)) {
      installDefaults.push_back(section.Get("Default"));
    }
  }
  std::vector<BrowserProfile> profiles;
  std::vector<std::string> paths;  // as profiles.ini writes them, to match the defaults
  for (const IniSection& section : sections) {
    // Only sections named "Profile..." are profiles; past kMaxProfiles the rest are skipped.
    if (!section.name.starts_with("Profile") || profiles.size() >= kMaxProfiles) continue;
    const std::string path = section.Get("Path");
    if (path.empty()) continue;
    BrowserProfile profile;
    profile.browser = Browser::kFirefox;
    // IsRelative=0 means the path is used as written; any other value, or none, joins it to the
    // browser folder.
    profile.folder = section.Get("IsRelative") == "0" ? path : (folder / path).string();
    profile.name = section.Get("Name");
    // With no Name, "Profiles/abcd.default" is shown as "abcd.default".
    if (profile.name.empty()) profile.name = fs::path(path).filename().string();
    profile.isDefault = section.Get("Default") == "1";
    profiles.push_back(std::move(profile));
    // paths stays index for index with profiles, holding each path as written so it compares with
    // the defaults' text.
    paths.push_back(path);
  }
  // An installation's default outranks the profile marked Default=1, which older versions (and
  // the profile manager) keep.
  for (const std::string& chosen : installDefaults) {
    const auto match = std::find(paths.begin(), paths.end(), chosen);
    if (chosen.empty() || match == paths.end()) continue;
    for (BrowserProfile& profile : profiles) profile.isDefault = false;
    profiles[static_cast<std::size_t>(match - paths.begin())].isDefault = true;
    break;
  }
  if (profiles.empty()) {
    return Fail(Error::Kind::kNotFound,
                "Firefox lists no profile in " + (folder / "profiles.ini").string() + ".");
  }
  return profiles;
}

// A folder name Chromium could have made inside its own folder.
bool IsProfileFolderName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

Expected<std::vector<BrowserProfile>> ChromiumProfiles(const fs::path& folder) {
  const fs::path stateFile = folder / "Local State";
  // A browser that has not yet listed its profiles (it writes the list some time after its first
  // start) has the first one all the same.
  const auto firstProfile = [&]() -> Expected<std::vector<BrowserProfile>> {
    std::error_code error;
    if (fs::is_directory(folder / "Default", error)) {
      return std::vector<BrowserProfile>{
          {Browser::kChromium, "Default", (folder / "Default").string(), true}};
    }
    return Fail(Error::Kind::kNotFound,
                "Chromium keeps no profiles here (" + stateFile.string() + ").");
  };
  auto listed = ReadListFile(stateFile);
  if (!listed) {
    if (listed.error().Is(Error::Kind::kNotFound)) return firstProfile();
    return Unexpected(std::move(listed).error());
  }
  // Only "profile" is kept of the file, and nothing nested deeper than it needs.
  const nlohmann::json state = nlohmann::json::parse(
      *listed,
      [](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        using Event = nlohmann::json::parse_event_t;
        // The top object's keys are at depth 1; any other key there is discarded with its value,
        // and containers deeper than 6 are dropped, which keeps memory small for large files.
        if (event == Event::key && depth == 1) return parsed == "profile";
        if ((event == Event::object_start || event == Event::array_start) && depth > 6) {
          return false;
        }
        return true;
      },
      false);
  // With the third argument false the parser does not throw; a syntax error gives a discarded
  // value instead.
  if (state.is_discarded() || !state.is_object()) {
    return Fail(Error::Kind::kDamaged,
                "Chromium's list of profiles " + stateFile.string() + " is damaged.");
  }
  const auto profileIt = state.find("profile");
  if (profileIt == state.end() || !profileIt->is_object()) return firstProfile();
  const nlohmann::json& profile = *profileIt;
  const auto cacheIt = profile.find("info_cache");
  if (cacheIt == profile.end() || !cacheIt->is_object()) return firstProfile();
  const nlohmann::json& cache = *cacheIt;
  // "Default" is the default profile when last_used is missing or not a string.
  std::string lastUsed = "Default";
  if (const auto last = profile.find("last_used"); last != profile.end() && last->is_string()) {
    lastUsed = last->get_ref<const std::string&>();
  }
  // The browser's own order when it keeps one, else its folder names' order.
  std::vector<std::string> order;
  if (const auto kept = profile.find("profiles_order"); kept != profile.end() && kept->is_array()) {
    for (const nlohmann::json& name : *kept) {
      if (name.is_string()) order.push_back(name.get_ref<const std::string&>());
    }
  }
  // Cache entries absent from profiles_order follow in the object's key order, which
  // nlohmann::json keeps sorted. Example: order ["Profile 1"] and cache {Default, Profile 1} give
  // Profile 1, then Default.
  for (const auto& [name, info] : cache.items()) {
    if (std::find(order.begin(), order.end(), name) == order.end()) order.push_back(name);
  }
  std::vector<BrowserProfile> profiles;
  for (const std::string& name : order) {
    const auto info = cache.find(name);
    // Names in profiles_order that the cache lacks are skipped, as are names that would lead
    // outside the browser folder.
    if (info == cache.end() || !IsProfileFolderName(name) || profiles.size() >= kMaxProfiles) {
      continue;
    }
    // The folder name is also the shown name until the cache entry gives one.
    BrowserProfile entry{Browser::kChromium, name, (folder / name).string(), name == lastUsed};
    if (info->is_object()) {
      if (const auto shown = info->find("name"); shown != info->end() && shown->is_string()) {
        entry.name = shown->get_ref<const std::string&>();
      }
    }
    profiles.push_back(std::move(entry));
  }
  if (profiles.empty()) return firstProfile();
  // When last_used names none of the listed profiles, the first one becomes the default.
  if (std::none_of(profiles.begin(), profiles.end(), [](const auto& p) { return p.isDefault; })) {
    profiles.front().isDefault = true;
  }
  return profiles;
}

}  // namespace

std::string_view BrowserName(Browser browser) {
  // Any value other than kFirefox is named "Chromium".
  return browser == Browser::kFirefox ? "Firefox" : "Chromium";
}

std::string BrowserFolder(Browser browser, const std::string& home, const std::string& configHome) {
  // An empty configHome falls back to $HOME/.config.
  const fs::path config = configHome.empty() ? fs::path(home) / ".config" : fs::path(configHome);
  if (browser == Browser::kChromium) return (config / "chromium").string();
  const fs::path legacy = fs::path(home) / ".mozilla" / "firefox";
  std::error_code error;
  // The older folder wins when its profiles.ini exists, and it is also returned when neither
  // folder has one, so messages name that path.
  if (fs::exists(legacy / "profiles.ini", error)) return legacy.string();
  const fs::path current = config / "mozilla" / "firefox";
  return fs::exists(current / "profiles.ini", error) ? current.string() : legacy.string();
}

Expected<std::vector<BrowserProfile>> FindProfiles(Browser browser,
                                                   const std::string& browserFolder) {
  return browser == Browser::kFirefox ? FirefoxProfiles(browserFolder)
                                      : ChromiumProfiles(browserFolder);
}

Expected<BrowserProfile> ChooseProfile(const std::vector<BrowserProfile>& profiles,
                                       std::string_view name) {
  // An exact shown name, or with an empty name the first default, is taken before any folder name
  // is tried.
  for (const BrowserProfile& profile : profiles) {
    if (name.empty() ? profile.isDefault : profile.name == name) return profile;
  }
  for (const BrowserProfile& profile : profiles) {
    if (!name.empty() && fs::path(profile.folder).filename() == name) return profile;
  }
  // An empty name with no default marked takes the first profile.
  if (name.empty() && !profiles.empty()) return profiles.front();
  const std::string browser(
      BrowserName(profiles.empty() ? Browser::kFirefox : profiles.front().browser));
  std::string names;
  for (const BrowserProfile& profile : profiles) {
    names += names.empty() ? "" : ", ";
    names += "\"" + profile.name + "\"";
  }
  return Fail(Error::Kind::kNotFound, browser + " has no profile \"" + std::string(name) +
                                          "\". Its profiles: " + names + ".");
}
