/*
 * Turns the arguments after the program's name into one call to the command layer and an exit
 * status. RunCommandLine answers help and version itself, looks the command up in a table of its
 * allowed flags and operand count, and hands the arguments to Parse. Settings are read and written
 * directly. Every other command gets a ConsoleOwner and a Session built over the same streams and
 * goes to Run, which picks the command function. The ConsoleOwner's progress line is cleared
 * before output that follows it, and a failure is repeated on standard error once the command
 * returns.
 */
#include "cli/CommandLine.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string_view>

#include "cli/ConsoleOwner.h"
#include "commands/BrowserImport.h"
#include "commands/Commands.h"
#include "commands/Settings.h"
#include "platform/TerminalInput.h"
#include "transfer/StoreAddress.h"

namespace {

// The exit statuses the usage text promises: 0 success, 1 failed or declined, 2 bad usage.
constexpr int kSuccess = 0;
constexpr int kFailure = 1;
constexpr int kUsage = 2;

const char kUsageText[] =
    "Usage: quillmere COMMAND [OPTIONS]\n"
    "\n"
    "Keeps your browser favorites in step between machines, as the Quillmere window does: for\n"
    "scripts, machines without a display, and synchronisation on a schedule. It uses the same\n"
    "settings, Favorites folder and working files as the window.\n"
    "\n"
    "Commands:\n"
    "  upload [--yes]          replace the server copy with the local favorites\n"
    "  download [--yes]        fetch the server copy (kept for synchronize and show server)\n"
    "  synchronize [--yes] [--dry-run] [--exclude PATH]...\n"
    "                          create the server copy's folders and links that are missing in\n"
    "                          the Favorites folder; --dry-run says what it would create and\n"
    "                          replace and writes nothing; --exclude leaves a folder or link out\n"
    "  sync [--dry-run] [--yes] [--on-conflict ask|both|local|server]\n"
    "                          sync both ways: what this machine or the server copy added,\n"
    "                          deleted, moved or re-addressed since the last sync goes to the\n"
    "                          other; --dry-run lists every change and changes nothing; --yes\n"
    "                          lets a sync delete many favorites; --on-conflict decides every\n"
    "                          conflict (both: keep both versions, local: this machine's,\n"
    "                          server: the server's); without it a terminal asks, else both stay\n"
    "  exclude PATH            keep a folder or link out of sync for good (\"News/Daily\")\n"
    "  include PATH            let it take part in sync again\n"
    "  exclusions              list what is kept out of sync\n"
    "  list-server [--yes]     sign in to the server and sign off (a login test)\n"
    "  delete-server [--yes]   delete the server copy (by mail: the favorites messages)\n"
    "  trust HOST[:PORT] [--yes]\n"
    "                          show the SHA-256 fingerprint of the server's certificate and\n"
    "                          trust it for HOST from now on (asks first)\n"
    "  backup                  copy the Favorites folder to the backup folder beside it\n"
    "  restore [--yes]         replace the Favorites folder's contents with the backup\n"
    "  export [--bookmarks] FILE\n"
    "                          write the local favorites list to FILE; --bookmarks writes a\n"
    "                          bookmarks file (bookmarks.html) that browsers import\n"
    "  import [--dry-run] [--yes] FILE\n"
    "                          create the folders and links of a browser's bookmarks file\n"
    "                          (bookmarks.html) that are missing in the Favorites folder, as\n"
    "                          synchronize does; --dry-run says what it would create; --yes\n"
    "                          imports a file that ends early (cut off) all the same\n"
    "  import [--dry-run] --from firefox[:PROFILE]|chromium[:PROFILE]\n"
    "                          the same from the browser's own profile (its default one when\n"
    "                          none is named)\n"
    "  history [--restore N]   list the server copies kept (the last 20: each download, and\n"
    "                          each copy an upload replaced), newest first; --restore N makes\n"
    "                          copy N the server copy to synchronise from\n"
    "  show local|server       one line per folder and link: its path (names joined by \"/\"),\n"
    "                          and for a link a TAB and its address\n"
    "  get KEY                 print a setting\n"
    "  set KEY VALUE           change a setting\n"
    "  set passphrase          read the passphrase from the terminal without showing it (twice),\n"
    "                          or from the first line of standard input when it is no terminal;\n"
    "                          never from the command line\n"
    "  --help                  show this text\n"
    "  --version               show the version\n"
    "\n"
    "Keys: \"Save Method\" (0 mail, 1 your FTP server, 2 the test account, 3 a store address),\n"
    "pop3, smtp, ftp, store, user, pass, encrypt (1: the server copy is encrypted with the\n"
    "passphrase), passphrase, \"delete link\", folder. A store address is one of\n"
    "  sftp://[user@]host[:port]/path/favorites.txt    https://host/path/favorites.txt (WebDAV)\n"
    "  imaps://host[:port]/MAILBOX    file:///path/favorites.txt    rclone:REMOTE:PATH\n"
    "\n"
    "Status lines go to standard output, errors to standard error. A question takes its default\n"
    "answer when standard input is not a terminal; --yes answers Yes.\n"
    "A command that fails says why on standard error.\n"
    "Exit status: 0 success, 1 the command failed or was declined, 2 bad usage.\n";

// Any outcome other than kDone becomes 1, so a question answered No exits the same way as a
// failure.
int ExitStatus(commands::Outcome outcome) {
  return outcome == commands::Outcome::kDone ? kSuccess : kFailure;
}

// The problem is printed with a length because a string_view need not end in a NUL. It returns
// kUsage so a caller can return the call itself.
int Usage(std::FILE* err, std::string_view problem) {
  std::fprintf(err, "quillmere: %.*s\nTry 'quillmere --help'.\n", static_cast<int>(problem.size()),
               problem.data());
  return kUsage;
}

// The arguments after the command, with the flags it allows taken out.
struct Arguments {
  bool yes = false;
  bool dryRun = false;
  bool bookmarks = false;
  // Kept as text here; History checks that it is a number of 1 or more.
  std::optional<std::string> restore;
  std::optional<std::string> from;
  std::optional<std::string> onConflict;
  // --exclude may be given many times; each PATH is added in order.
  std::vector<std::string> excludes;
  std::vector<std::string> operands;
};

// anyOperand: every argument is an operand, one that begins with "-" too (a setting's value).
std::optional<Arguments> Parse(const std::vector<std::string>& args, std::string_view allowed,
                               bool anyOperand, std::FILE* err) {
  Arguments parsed;
  // Starts at 1 because args[0] is the command itself, which Parse uses only in its error message.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A flag counts only if the command's flag list contains it and the argument matches it
    // exactly. For get and set the list is empty, so no flag is recognised.
    const auto allows = [&](std::string_view flag) {
      return allowed.find(flag) != std::string_view::npos && arg == flag;
    };
    if (allows("--yes")) {
      parsed.yes = true;
    } else if (allows("--dry-run")) {
      parsed.dryRun = true;
    } else if (allows("--bookmarks")) {
      parsed.bookmarks = true;
    } else if (allows("--restore")) {
      // A flag that takes a value consumes the next argument. At the end of the list this is a
      // usage error, not an empty value.
      if (++i == args.size()) {
        Usage(err, "--restore needs a number");
        return std::nullopt;
      }
      parsed.restore = args[i];
    } else if (allows("--from")) {
      if (++i == args.size()) {
        Usage(err, "--from needs firefox or chromium");
        return std::nullopt;
      }
      parsed.from = args[i];
    } else if (allows("--on-conflict")) {
      if (++i == args.size()) {
        Usage(err, "--on-conflict needs ask, both, local or server");
        return std::nullopt;
      }
      parsed.onConflict = args[i];
    } else if (allows("--exclude")) {
      if (++i == args.size()) {
        Usage(err, "--exclude needs a PATH");
        return std::nullopt;
      }
      parsed.excludes.push_back(args[i]);
    } else if (arg.size() > 1 && arg[0] == '-' && !anyOperand) {
      Usage(err, "unknown option " + arg + " for " + args[0]);
      return std::nullopt;
    } else {
      parsed.operands.push_back(arg);
    }
  }
  return parsed;
}

int GetSetting(const std::vector<std::string>& operands, std::FILE* out, std::FILE* err) {
  // FindSetting returns null for an unknown name, which is a usage error (status 2), not a
  // failure.
  if (operands.size() != 1) return Usage(err, "get takes one KEY");
  const AnySetting* key = FindSetting(operands[0]);
  if (!key) return Usage(err, "no such key: " + operands[0]);
  // A setting is numeric when its integer member is set, and text otherwise.
  if (key->integer) {
    std::fprintf(out, "%d\n", ReadSetting(*key->integer));
  } else {
    const std::string value = ReadSetting(*key->text);
    std::fprintf(out, "%s\n", value.c_str());
  }
  return kSuccess;
}

// The passphrase from the terminal, typed twice without being shown, or from the first line of
// standard input. Never from the command line: other users see a program's arguments, and the
// shell keeps them in its history.
int SetPassphrase(std::FILE* in, std::FILE* err, bool canAsk) {
  constexpr std::size_t kLongest = 1024;
  // With no terminal the prompt is empty, so nothing is written for a reader who cannot see it.
  // Lines longer than kLongest are left to ReadLineUnechoed to reject.
  const Expected<std::string> passphrase =
      platform::ReadLineUnechoed(in, err, canAsk ? "Passphrase (not shown): " : "", kLongest);
  if (!passphrase) {
    std::fprintf(err, "quillmere: no passphrase read (%s); the passphrase is as it was\n",
                 passphrase.error().text.c_str());
    return kFailure;
  }
  // A NUL inside the passphrase would cut it short wherever it is later used as a C string, so
  // such a line is refused.
  if (passphrase->find('\0') != std::string::npos) {
    std::fputs("quillmere: the passphrase holds a NUL byte; the passphrase is as it was\n", err);
    return kFailure;
  }
  // Only a terminal user is asked twice. Standard input from a script is read once.
  if (canAsk) {
    const Expected<std::string> again =
        platform::ReadLineUnechoed(in, err, "The same passphrase again: ", kLongest);
    if (!again || *again != *passphrase) {
      std::fputs("quillmere: the two passphrases differ; the passphrase is as it was\n", err);
      return kFailure;
    }
  }
  // Reached only after every check passed, so a failed or mismatched read leaves the stored
  // passphrase unchanged.
  WriteSetting(keys::kPassphrase, *passphrase);
  return kSuccess;
}

int SetSetting(const std::vector<std::string>& operands, std::FILE* in, std::FILE* err,
               bool canAsk) {
  // The passphrase key is recognised before the operand count is checked. That way "set passphrase
  // SECRET" gets the explanation below rather than a generic count error.
  const AnySetting* named = operands.empty() ? nullptr : FindSetting(operands[0]);
  if (named && named->text == &keys::kPassphrase) {
    if (operands.size() != 1) {
      return Usage(err,
                   "the passphrase is not taken from the command line, where others can read it: "
                   "run quillmere set passphrase and type it");
    }
    return SetPassphrase(in, err, canAsk);
  }
  // Both this count check and the one in RunCommandLine's table are bypassed for set, so it is
  // checked here.
  if (operands.size() != 2) return Usage(err, "set takes a KEY and a VALUE");
  const AnySetting* key = FindSetting(operands[0]);
  if (!key) return Usage(err, "no such key: " + operands[0]);
  const std::string& value = operands[1];
  if (key->integer) {
    char* end = nullptr;
    const long number = std::strtol(value.c_str(), &end, 10);
    // strtol gives 0 with end at the start for "", so an empty value needs its own test. Trailing
    // text such as "12abc" leaves end on 'a'. The range test keeps the value within int where long
    // is wider.
    if (value.empty() || *end != '\0' || number < -2147483647L - 1 || number > 2147483647L) {
      return Usage(err, std::string(key->Name()) + " takes a whole number");
    }
    const IntSetting& setting = *key->integer;
    // Each integer setting carries its own allowed range. For example, a value of 5 for a key
    // whose highest is 3 is refused with that range in the message.
    if (number < setting.lowest || number > setting.highest) {
      return Usage(err, std::string(key->Name()) + " takes a whole number from " +
                            std::to_string(setting.lowest) + " to " +
                            std::to_string(setting.highest));
    }
    WriteSetting(setting, static_cast<int>(number));
  } else {
    // A store address is parsed before it is saved, so a malformed one is rejected with the
    // parser's own message and never stored.
    if (key->text == &keys::kStore) {
      if (Expected<StoreAddress> address = ParseStoreAddress(value); !address) {
        return Usage(err, address.error().text);
      }
    }
    WriteSetting(*key->text, value);
  }
  return kSuccess;
}

int History(Session& session, const std::optional<std::string>& restore, std::FILE* out,
            std::FILE* err) {
  if (restore) {
    char* end = nullptr;
    const long number = std::strtol(restore->c_str(), &end, 10);
    // History numbers its copies from 1, so 0, negatives and "2x" are refused. N is turned into
    // the index N-1 (for example "1" restores entry 0, the newest).
    if (restore->empty() || *end != '\0' || number < 1) {
      return Usage(err, "--restore takes the number history prints");
    }
    return ExitStatus(commands::RestoreHistory(session, static_cast<std::size_t>(number - 1)));
  }
  const std::vector<commands::HistoryEntry> entries = commands::History(session);
  // The note goes to standard error so standard output stays machine-readable, and the status is
  // still success.
  if (entries.empty()) {
    // Standard output stays a list a script can read: an empty one.
    std::fputs(
        "quillmere: the history is empty: no server copy was downloaded or replaced by an upload "
        "yet\n",
        err);
  }
  // Each line is the 1-based number, the copy's time and its origin, separated by TABs. That
  // number is the one --restore takes.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::fprintf(out, "%zu\t%s\t%s\n", i + 1, entries[i].time.c_str(), entries[i].origin.c_str());
  }
  return kSuccess;
}

int Sync(Session& session, const Arguments& parsed, std::FILE* err) {
  commands::SyncBothWaysOptions options;
  options.dryRun = parsed.dryRun;
  options.assumeYes = parsed.yes;
  // Without --on-conflict the options keep their default conflict handling.
  if (parsed.onConflict) {
    const std::string& value = *parsed.onConflict;
    if (value == "ask") {
      options.onConflict = commands::OnConflict::kAsk;
    } else if (value == "both") {
      options.onConflict = commands::OnConflict::kBoth;
    } else if (value == "local") {
      options.onConflict = commands::OnConflict::kLocal;
    } else if (value == "server") {
      options.onConflict = commands::OnConflict::kServer;
    } else {
      return Usage(err, "--on-conflict takes ask, both, local or server");
    }
  }
  // A dry run still returns the command's outcome, so its exit status reflects whether the sync
  // would have worked.
  return ExitStatus(commands::SyncBothWays(session, options));
}

// One command, the whole of it in one call to the command layer.
int Run(Session& session, ConsoleOwner& owner, const std::string& command, const Arguments& parsed,
        std::FILE* out, std::FILE* err) {
  // RunCommandLine has already checked the operand count against the table, so operands[0] exists
  // wherever it is read below.
  const std::vector<std::string>& operands = parsed.operands;
  if (command == "upload") return ExitStatus(commands::Upload(session));
  if (command == "download") return ExitStatus(commands::Download(session));
  if (command == "list-server") return ExitStatus(commands::Download(session, DownloadMode::kList));
  if (command == "delete-server") {
    return ExitStatus(commands::Download(session, DownloadMode::kDelete));
  }
  if (command == "synchronize") {
    return ExitStatus(commands::Synchronize(
        session, {parsed.dryRun, commands::SyncOptions::From::kLastDownload, parsed.excludes}));
  }
  if (command == "sync") return Sync(session, parsed, err);
  // exclude and include pass their PATH through unchanged; its format is the command layer's to
  // judge.
  if (command == "exclude") return ExitStatus(commands::ExcludeFromSync(session, operands[0]));
  if (command == "include") return ExitStatus(commands::IncludeInSync(session, operands[0]));
  if (command == "exclusions") {
    // One path per line on standard output, nothing when there are no exclusions.
    for (const std::string& path : commands::SyncExclusions(session)) {
      std::fprintf(out, "%s\n", path.c_str());
    }
    return kSuccess;
  }
  if (command == "trust") return ExitStatus(commands::TrustServer(session, operands[0]));
  if (command == "backup") return ExitStatus(commands::Backup(session));
  if (command == "restore") return ExitStatus(commands::Restore(session));
  if (command == "history") return History(session, parsed.restore, out, err);
  if (command == "export") {
    return ExitStatus(parsed.bookmarks ? commands::ExportBookmarks(session, operands[0])
                                       : commands::Export(session, operands[0]));
  }
  if (command == "import") {
    // With --from, the operand count was required to be 0, so operands[0] is read only in the file
    // branch.
    if (parsed.from) {
      return ExitStatus(
          commands::ImportFromBrowser(session, *parsed.from, {.dryRun = parsed.dryRun}));
    }
    return ExitStatus(commands::ImportBookmarks(session, operands[0], {.dryRun = parsed.dryRun}));
  }
  // show
  const std::string& which = operands[0];
  // The table sends show here with one operand; only local and server are accepted, anything else
  // is a usage error.
  if (which != "local" && which != "server") return Usage(err, "show takes local or server");
  std::string lines;
  const commands::Outcome shown = commands::ListTree(
      session, which == "local" ? commands::Side::kLocal : commands::Side::kServer, lines);
  // The progress line on standard error is cleared before the listing is written, so a terminal
  // does not show the two run together.
  owner.ClearProgress();
  std::fputs(lines.c_str(), out);
  return ExitStatus(shown);
}

}  // namespace

const char* UsageText() {
  return kUsageText;
}

int RunCommandLine(const std::vector<std::string>& args, const Places& places, std::FILE* in,
                   std::FILE* out, std::FILE* err, bool canAsk) {
  // An empty argument list (the program run with no command) is a usage error.
  if (args.empty()) return Usage(err, "no command given");
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsageText, out);
    return kSuccess;
  }
  if (command == "--version") {
    std::fputs("quillmere " QUILLMERE_VERSION "\n", out);
    return kSuccess;
  }
  // Each command's allowed flags, as one space-separated string searched by Parse, and how many
  // operands it needs. The counts for get and set are not used, because those commands return
  // before the count check.
  const struct {
    const char* name;
    const char* flags;
    std::size_t operands;
  } table[] = {
      {"upload", "--yes", 0},
      {"download", "--yes", 0},
      {"synchronize", "--yes --dry-run --exclude", 0},
      {"sync", "--yes --dry-run --on-conflict", 0},
      {"exclude", "", 1},
      {"include", "", 1},
      {"exclusions", "", 0},
      {"list-server", "--yes", 0},
      {"delete-server", "--yes", 0},
      {"trust", "--yes", 1},
      {"backup", "", 0},
      {"restore", "--yes", 0},
      {"export", "--bookmarks", 1},
      {"import", "--dry-run --yes --from", 1},
      {"history", "--restore", 0},
      {"show", "", 1},
      {"get", "", 1},
      {"set", "", 2},
  };
  // The command is matched by exact name. A command not in the table never reaches Parse.
  const auto* entry = std::find_if(std::begin(table), std::end(table),
                                   [&](const auto& e) { return command == e.name; });
  if (entry == std::end(table)) return Usage(err, "unknown command " + command);
  // Only get and set take values that may start with "-", such as a setting's value.
  const bool values = command == "get" || command == "set";
  const std::optional<Arguments> parsed = Parse(args, entry->flags, values, err);
  // Parse has already printed the message, so only the status is returned here.
  if (!parsed) return kUsage;
  if (command == "get") return GetSetting(parsed->operands, out, err);
  if (command == "set") return SetSetting(parsed->operands, in, err, canAsk);
  // A browser's profile takes the place of the file.
  const std::size_t operands = parsed->from ? 0 : entry->operands;
  // For example, "export" with no FILE says it takes one operand, and "import --from firefox FILE"
  // says --from takes no FILE.
  if (parsed->operands.size() != operands) {
    if (parsed->from) return Usage(err, command + " --from takes no FILE");
    return Usage(err, command + (entry->operands ? " takes one operand" : " takes no operand"));
  }

  // --yes reaches the ConsoleOwner, which answers every question Yes. canAsk decides whether
  // questions are put to the user at all.
  ConsoleOwner owner(in, out, err, canAsk, parsed->yes);
  Session session(owner, places);
  // Run is the only place the Session is used, and it is destroyed with this function.
  const int status = Run(session, owner, command, *parsed, out, err);
  owner.ClearProgress();
  // A failure says why where a script's log looks: on standard error.
  if (status == kFailure) owner.RepeatFailure(command);
  // kUsage is returned without RepeatFailure, since Usage has already explained it.
  return status;
}
