/*
 * Keeps the server copy as one file reached through the rclone command line. Each public call
 * first sets one deadline with BeginCall, and every command it then runs through Run shares what
 * is left of that deadline. Run caps the output, turns rclone's failures into error kinds, and
 * sets m_missing when a missing file is to be treated as empty. Stat turns the lsjson output into
 * whether the file exists, its size and a token built from Size and ModTime. Fetch, Replace and
 * List start from Stat, and Replace compares that token before it writes anything.
 */
#include "transfer/RcloneStore.h"

#include <cstdlib>

#include "platform/CommandOwner.h"
#include "platform/NetworkWords.h"
#include "transfer/CurlOptions.h"

namespace {

// The value of "name" in rclone's JSON of one file: a number or a string, as it is written.
std::string JsonValue(std::string_view json, std::string_view name) {
  // The key includes both quotes and the colon, so a longer name that merely ends in the same
  // letters does not match; only the first occurrence counts.
  const std::string key = "\"" + std::string(name) + "\":";
  std::size_t at = json.find(key);
  if (at == std::string_view::npos) return {};
  at += key.size();
  while (at < json.size() && json[at] == ' ') ++at;
  // A quoted value is the text up to the next quote; if there is no closing quote, the result is
  // empty.
  if (at < json.size() && json[at] == '"') {
    const std::size_t end = json.find('"', at + 1);
    return end == std::string_view::npos ? std::string()
                                         : std::string(json.substr(at + 1, end - at - 1));
  }
  // An unquoted value such as a number runs to the next comma, brace or newline, so `"Size":1234,`
  // gives "1234".
  std::size_t end = at;
  while (end < json.size() && json[end] != ',' && json[end] != '}' && json[end] != '\n') ++end;
  return std::string(json.substr(at, end - at));
}

// rclone's last error line, without its date and level.
std::string LastError(const std::string& errors) {
  std::string_view text = errors;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  const std::size_t start = text.rfind('\n');
  std::string_view line = start == std::string_view::npos ? text : text.substr(start + 1);
  // "ERROR : " is 8 characters long, hence the +8; without it the text starts at "Failed to ", and
  // with neither the whole line is kept.
  if (const std::size_t level = line.find("ERROR : "); level != std::string_view::npos) {
    line.remove_prefix(level + 8);
  } else if (const std::size_t failed = line.find("Failed to "); failed != std::string_view::npos) {
    line.remove_prefix(failed);
  }
  return std::string(line.substr(0, 1023));
}

}  // namespace

RcloneStore::RcloneStore(StoreContext context, StoreAddress address)
    : m_context(std::move(context)), m_address(std::move(address)) {}

void RcloneStore::BeginCall() {
  // Set once for each store call; Run measures what is left against it.
  m_callEnd = std::chrono::steady_clock::now() + m_context.Network().totalLimit;
}

Expected<std::string> RcloneStore::Run(std::vector<std::string> args, std::string_view input,
                                       bool missingIsEmpty) {
  m_missing = false;
  platform::ProcessLimits limits;
  // The commands of one store call share its time limit.
  limits.total = std::chrono::duration_cast<std::chrono::milliseconds>(
      m_callEnd - std::chrono::steady_clock::now());
  // Once the deadline has passed, no process is started, and the message names the limit of the
  // whole call.
  if (limits.total <= std::chrono::milliseconds(0)) {
    return Fail(Error::Kind::kTimeout, platform::TimeLimitText(m_context.Network().totalLimit));
  }
  limits.maxOutput = kMaxListBytes;
  CommandOwner& owner = m_context.Owner();
  limits.interrupted = [&owner] { return owner.Interrupted(); };
  Expected<platform::ProcessResult> ran = platform::RunProcess("rclone", args, input, limits);
  if (!ran) {
    if (ran.error().Is(Error::Kind::kNotFound)) {
      return Fail(Error::Kind::kSettings,
                  "rclone is not installed: install it (Debian: apt install rclone) and set up the "
                  "remote with \"rclone config\"");
    }
    return Fail(ran.error());
  }
  // On exit code 0 the standard output is returned, whatever rclone wrote to its error stream.
  if (ran->exitCode == 0) return std::move(ran->output);
  const std::string& errors = ran->errors;
  // rclone's exit status 3 and 4: no such folder, no such file.
  if (missingIsEmpty &&
      (ran->exitCode == 3 || ran->exitCode == 4 || errors.find("not found") != std::string::npos)) {
    // Returning an empty string and setting m_missing lets callers tell a missing file apart from
    // an empty one.
    m_missing = true;
    return std::string();
  }
  // The remote is the part of the path before the first colon, so "drive:lists/fav" gives "drive";
  // a path without a colon is used whole.
  const std::string remote = m_address.path.substr(0, m_address.path.find(':'));
  if (errors.find("didn't find section in config file") != std::string::npos ||
      errors.find("not found in config file") != std::string::npos) {
    return Fail(Error::Kind::kSettings, "rclone knows no remote named \"" + remote +
                                            "\" (\"rclone listremotes\" shows the ones it knows; "
                                            "\"rclone config\" adds one)");
  }
  return Fail(Error::Kind::kOther, "rclone failed: " + LastError(errors));
}

Expected<RcloneStore::Found> RcloneStore::Stat() {
  // The "--" makes a path that begins with a dash a path, not an option.
  Expected<std::string> listed = Run({"lsjson", "--stat", "--", m_address.path}, {}, true);
  if (!listed) return Fail(listed.error());
  Found found;
  // Output that has no "Size" field counts as no file, just like a missing one.
  if (m_missing || listed->find("\"Size\"") == std::string::npos) return found;
  found.exists = true;
  found.size = std::atoll(JsonValue(*listed, "Size").c_str());
  // For Size 1234 and ModTime T the token is "1234|T"; it changes when either of them changes. A
  // missing file keeps the empty token.
  found.token = JsonValue(*listed, "Size") + "|" + JsonValue(*listed, "ModTime");
  return found;
}

Expected<ServerCopy> RcloneStore::Fetch(Session) {
  BeginCall();
  Expected<Found> found = Stat();
  if (!found) return Fail(found.error());
  ServerCopy copy;
  if (!found->exists) {
    m_context.LogStatus(NoCopyLine(m_address));
    return copy;
  }
  // The size is checked before cat, so a copy that is too large is never downloaded.
  if (found->size > static_cast<long long>(kMaxListBytes)) {
    return Fail(Error::Kind::kTooLarge, "server copy larger than 64 MiB: refused");
  }
  Expected<std::string> bytes = Run({"cat", "--", m_address.path}, {}, true);
  if (!bytes) return Fail(bytes.error());
  // The file can vanish between Stat and cat; that case is treated as no copy.
  if (m_missing) {
    m_context.LogStatus(NoCopyLine(m_address));
    return copy;
  }
  copy.bytes = std::move(*bytes);
  copy.token = found->token;
  m_context.LogStatus(DownloadedLine(m_address));
  return copy;
}

Expected<std::string> RcloneStore::Replace(std::string_view bytes,
                                           const std::string& expectedToken) {
  BeginCall();
  Expected<Found> found = Stat();
  if (!found) return Fail(found.error());
  // A missing file has an empty token, so it matches an expected token that is also empty.
  if (found->token != expectedToken) {
    return Fail(Error::Kind::kChanged, "the server copy has changed since it was downloaded");
  }
  const std::string temporary = TemporaryNameBeside(m_address.path);
  // rcat reads the bytes from standard input into a temporary name; after a failure that was not a
  // cancel, whatever part was written is deleted.
  if (Expected<std::string> stored = Run({"rcat", "--", temporary}, bytes); !stored) {
    if (!stored.error().Is(Error::Kind::kCancelled)) (void)Run({"deletefile", "--", temporary});
    return Fail(stored.error());
  }
  // moveto puts the new file in place of the copy in one command; the temporary file is removed if
  // that fails.
  if (Expected<std::string> moved = Run({"moveto", "--", temporary, m_address.path}); !moved) {
    (void)Run({"deletefile", "--", temporary});
    return Fail(moved.error());
  }
  // Stat runs again because the new ModTime comes from the remote, and the token returned must be
  // the one a later Stat will see.
  Expected<Found> now = Stat();
  if (!now) return Fail(now.error());
  m_context.LogStatus(UploadedLine(m_address));
  return now->token;
}

Expected<void> RcloneStore::Remove() {
  BeginCall();
  Expected<std::string> removed = Run({"deletefile", "--", m_address.path}, {}, true);
  if (!removed) return Fail(removed.error());
  // A missing file is not an error; m_missing only chooses which line is logged.
  m_context.LogStatus(m_missing ? NoCopyLine(m_address)
                                : "Deleted the server copy at " + m_address.text + "\r\n");
  return {};
}

Expected<void> RcloneStore::List() {
  BeginCall();
  Expected<Found> found = Stat();
  if (!found) return Fail(found.error());
  m_context.LogStatus(!found->exists
                          ? NoCopyLine(m_address)
                          : m_address.path + ": " + std::to_string(found->size) + " bytes\r\n");
  return {};
}
