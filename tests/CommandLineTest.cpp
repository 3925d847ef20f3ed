// quillmere's argument handling and console behaviour, in process and through the real binary.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/ConsoleOwner.h"
#include "commands/Places.h"
#include "commands/Settings.h"
#include "platform/RegistryStore.h"
#include "platform/ShellFolders.h"
#include "tests/support/MemoryFtpServer.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteShortcut;
using After = testsupport::ScriptedServer::After;

namespace {

// What one run printed, and how it ended.
struct Result {
  int status;
  std::string out, err;
};

class CommandLine : public ::testing::Test {
 protected:
  // In process, with the given standard input; canAsk tells whether it counts as a terminal.
  Result Quillmere(const std::vector<std::string>& args, const std::string& input = "",
                   bool canAsk = false) {
    std::FILE* in = ::fmemopen(const_cast<char*>(input.data()), input.size() + 1, "r");
    char* outBytes = nullptr;
    char* errBytes = nullptr;
    size_t outSize = 0, errSize = 0;
    std::FILE* out = ::open_memstream(&outBytes, &outSize);
    std::FILE* err = ::open_memstream(&errBytes, &errSize);
    const int status = RunCommandLine(args, Places::ForUser(), in, out, err, canAsk);
    std::fclose(in);
    std::fclose(out);
    std::fclose(err);
    Result run{status, std::string(outBytes, outSize), std::string(errBytes, errSize)};
    std::free(outBytes);
    std::free(errBytes);
    return run;
  }
  // The real program in this home, standard input not a terminal.
  Result Binary(const std::string& arguments) {
    const std::string out = home_ / "out", err = home_ / "err";
    const int raw = std::system(("env -u DBUS_SESSION_BUS_ADDRESS '" QUILLMERE_CLI "' " +
                                 arguments + " </dev/null >'" + out + "' 2>'" + err + "'")
                                    .c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(out), ReadFile(err)};
  }

  testsupport::TempHome home_;
};

TEST_F(CommandLine, BadUsageExitsWithTwoAndSaysWhy) {
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{}, "no command given"},
      {{"frobnicate"}, "unknown command frobnicate"},
      {{"download", "--dry-run"}, "unknown option --dry-run for download"},
      {{"synchronize", "--exclude"}, "--exclude needs a PATH"},
      {{"export"}, "export takes one operand"},
      {{"import"}, "import takes one operand"},
      {{"import", "--bookmarks", "b.html"}, "unknown option --bookmarks for import"},
      {{"backup", "extra"}, "backup takes no operand"},
      {{"show", "both"}, "show takes local or server"},
      {{"get", "colour"}, "no such key: colour"},
      {{"set", "Save Method", "mail"}, "Save Method takes a whole number"},
      {{"set", "Save Method", "7"}, "Save Method takes a whole number from 0 to 3"},
      {{"set", "save method", "-1"}, "Save Method takes a whole number from 0 to 3"},
      {{"set", "delete link", "2"}, "delete link takes a whole number from 0 to 1"},
      {{"set", "user"}, "set takes a KEY and a VALUE"},
      {{"sync", "--on-conflict"}, "--on-conflict needs ask, both, local or server"},
      {{"sync", "--on-conflict", "mine"}, "--on-conflict takes ask, both, local or server"},
      {{"sync", "--exclude", "News"}, "unknown option --exclude for sync"},
      {{"sync", "News"}, "sync takes no operand"},
      {{"exclude"}, "exclude takes one operand"},
      {{"include", "a", "b"}, "include takes one operand"},
  };
  for (const auto& c : cases) {
    const Result run = Quillmere(c.args);
    EXPECT_EQ(run.status, 2) << c.says;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

TEST_F(CommandLine, HelpNamesEveryCommand) {
  const Result run = Quillmere({"--help"});
  EXPECT_EQ(run.status, 0);
  for (const char* command :
       {"upload",        "download", "synchronize", "--dry-run", "--exclude",   "list-server",
        "delete-server", "backup",   "restore",     "export",    "--bookmarks", "import",
        "show",          "get",      "set",         "--version", "sync",        "--on-conflict",
        "exclude",       "include",  "exclusions"}) {
    EXPECT_NE(run.out.find(command), std::string::npos) << command;
  }
  const Result version = Quillmere({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "quillmere 1.0\n");
}

// Every command that fails says why on standard error, whether the command told it there or
// only logged it (a server's refusal is a status line): a script's log holds the reason. What
// succeeds but has nothing to show says so there too, and standard output stays empty.
TEST_F(CommandLine, EveryFailureSaysWhyOnStandardError) {
  // A wrong password: the server's refusal is a status line on standard output.
  testsupport::ScriptedServer pop3({
      {"", "+OK POP3 ready\r\n"},
      {"capa\r\n", "+OK\r\nUSER\r\nTOP\r\n.\r\n"},
      {"user alice\r\n", "+OK\r\n"},
      {"pass wrong\r\n", "-ERR [AUTH] Authentication failed.\r\n", After::kClose},
  });
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"Save Method", "0"},
           {"user", "alice"},
           {"pass", "wrong"},
           {"smtp", "127.0.0.1:1"},
           {"pop3", "127.0.0.1:" + std::to_string(pop3.port())}}) {
    ASSERT_EQ(Quillmere({"set", key, value}).status, 0) << key;
  }
  const Result download = Quillmere({"download"});
  EXPECT_EQ(download.status, 1);
  EXPECT_NE(download.out.find("-ERR [AUTH] Authentication failed.\n"), std::string::npos)
      << download.out;
  const std::string lastLine =
      download.out.substr(download.out.rfind('\n', download.out.size() - 2) + 1);
  EXPECT_EQ(download.err, "quillmere: download: " + lastLine);

  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;  // the whole of standard error, the home folder as HOME
  } cases[] = {
      {{"show", "local"}, 1, "quillmere: there is no Favorites folder HOME/Favorites\n"},
      {{"synchronize"}, 1, "quillmere: Please download favorites from server first.\n"},
      {{"history"},
       0,
       "quillmere: the history is empty: no server copy was downloaded or replaced by an upload "
       "yet\n"},
      {{"history", "--restore", "3"},
       1,
       "quillmere: There is no server copy number 3 in the history.\n"},
      {{"restore"},
       1,
       "quillmere: restore: Restore failed: there is no backup folder HOME/Favorites2.\n"},
  };
  for (const auto& c : cases) {
    Result run = Quillmere(c.args);
    for (std::size_t at; (at = run.err.find(home_.path())) != std::string::npos;) {
      run.err.replace(at, home_.path().size(), "HOME");
    }
    EXPECT_EQ(run.status, c.status) << c.args[0];
    EXPECT_EQ(run.err, c.err) << c.args[0];
    EXPECT_EQ(run.out.find("quillmere:"), std::string::npos) << run.out;
    if (c.args[0] != "restore") {
      EXPECT_EQ(run.out, "") << c.args[0];
    }
  }
}

TEST_F(CommandLine, GetAndSetTheSheetsKeysWithoutRegardToCase) {
  EXPECT_EQ(Quillmere({"set", "save method", "1"}).status, 0);
  EXPECT_EQ(Quillmere({"set", "ftp", "ftp.example.org:2121"}).status, 0);
  EXPECT_EQ(ReadSetting(keys::kSaveMethod), 1);
  EXPECT_EQ(Quillmere({"get", "Save Method"}).out, "1\n");
  EXPECT_EQ(Quillmere({"get", "FTP"}).out, "ftp.example.org:2121\n");
  EXPECT_EQ(Quillmere({"get", "delete link"}).out, "0\n");
  // A value may begin with "-".
  EXPECT_EQ(Quillmere({"set", "pass", "-s3cret"}).status, 0);
  EXPECT_EQ(Quillmere({"get", "pass"}).out, "-s3cret\n");
}

TEST_F(CommandLine, ShowPrintsOnePathPerNode) {
  WriteShortcut(home_.favorites() + "/News/Daily.url", "http://daily/");
  WriteShortcut(home_.favorites() + "/Alpha.url", "http://alpha/");
  const Result local = Quillmere({"show", "local"});
  EXPECT_EQ(local.status, 0);
  EXPECT_EQ(local.out, "Alpha\thttp://alpha/\nNews\nNews/Daily\thttp://daily/\n");
  const Result server = Quillmere({"show", "server"});
  EXPECT_EQ(server.status, 1);
  EXPECT_NE(server.err.find("run quillmere download first"), std::string::npos);
}

// A transfer that lacks its settings says which and fails; it never waits for anyone.
TEST_F(CommandLine, IncompleteSettingsFailWithTheMissingKeys) {
  EXPECT_EQ(Quillmere({"set", "user", "alice"}).status, 0);
  const Result run = Quillmere({"download"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("missing: pass, pop3, smtp"), std::string::npos) << run.err;
}

TEST_F(CommandLine, ImportsAndExportsBookmarksFiles) {
  WriteShortcut(home_.favorites() + "/Alpha.url", "http://alpha/");
  testsupport::WriteFile(
      home_ / "bookmarks.html",
      "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n<DT><H3>News</H3>\n<DL><p>\n"
      "<DT><A HREF=\"http://daily/\">Daily</A>\n</DL><p>\n</DL><p>\n");
  const Result dry = Quillmere({"import", "--dry-run", home_ / "bookmarks.html"});
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(dry.out,
            "read 1 folder and 1 link from " + home_ / "bookmarks.html" +
                "\nwould create folder News\nwould create link News/Daily\thttp://daily/\n");
  EXPECT_FALSE(fs::exists(home_.favorites() + "/News"));
  EXPECT_EQ(Quillmere({"import", home_ / "bookmarks.html"}).status, 0);
  EXPECT_EQ(Quillmere({"show", "local"}).out,
            "Alpha\thttp://alpha/\nNews\nNews/Daily\thttp://daily/\n");

  const Result exported = Binary("export --bookmarks '" + home_ / "out.html" + "'");
  EXPECT_EQ(exported.status, 0) << exported.err;
  const std::string html = ReadFile(home_ / "out.html");
  EXPECT_NE(html.find("<DT><H3 ADD_DATE="), std::string::npos) << html;
  EXPECT_NE(html.find("<DT><A HREF=\"http://daily/\""), std::string::npos) << html;
  const Result missing = Binary("import '" + home_ / "none.html" + "'");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_NE(missing.err.find("none.html can't be read."), std::string::npos) << missing.err;
}

// A new machine has no Favorites folder: an import makes the default one and says so; a folder
// chosen on the settings sheet that is not there (an unmounted disk) is refused by name.
TEST_F(CommandLine, ANewHomeGetsItsFavoritesFolder) {
  testsupport::WriteFile(home_ / "bookmarks.html",
                         "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n"
                         "<DT><A HREF=\"http://daily/\">Daily</A>\n</DL><p>\n");
  ASSERT_FALSE(fs::exists(home_.favorites()));
  const Result made = Binary("import '" + home_ / "bookmarks.html" + "'");
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_NE(made.out.find("There was no Favorites folder; " + home_.favorites() + " was made.\n"),
            std::string::npos)
      << made.out;
  EXPECT_TRUE(fs::exists(home_.favorites() + "/Daily.url"));

  platform::RegSetString(platform::kUserShellFoldersKey, "Favorites", home_ / "usb/Favorites");
  const Result refused = Binary("import '" + home_ / "bookmarks.html" + "'");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("The Favorites folder " + home_ / "usb/Favorites" + " is not there"),
            std::string::npos)
      << refused.err;
  EXPECT_FALSE(fs::exists(home_ / "usb"));
}

TEST_F(CommandLine, TheRealProgramKeepsStatusAndErrorsApart) {
  WriteShortcut(home_.favorites() + "/Alpha.url", "http://alpha/");
  const Result show = Binary("show local");
  EXPECT_EQ(show.status, 0);
  EXPECT_EQ(show.out, "Alpha\thttp://alpha/\n");
  EXPECT_EQ(show.err, "");
  const Result exported = Binary("export '" + home_ / "list.txt" + "'");
  EXPECT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(ReadFile(home_ / "list.txt"), "Favorites\r\n\tAlpha\x01http://alpha/\r\n");
  const Result cannot = Binary("export '" + home_ / "no/such/list.txt" + "'");
  EXPECT_EQ(cannot.status, 1);
  EXPECT_EQ(cannot.out, "");
  EXPECT_NE(cannot.err.find("can't be written"), std::string::npos);
  EXPECT_EQ(Binary("nonsense").status, 2);
}

// The settings file holds the password where no secret service runs: while `quillmere set pass`
// writes a new settings file, neither it, nor any file Qt writes on the way, nor its folder is
// open to others for a moment. Watched from another thread through ten runs.
TEST_F(CommandLine, SetPassNeverLeavesThePasswordReadableByOthers) {
  const std::string file = platform::RegistryStoreFile();
  const std::string folder = file.substr(0, file.rfind('/'));
  std::atomic<bool> running{true};
  std::string seen;  // what was open to others
  const auto mode = [](mode_t m) {
    char octal[8];
    std::snprintf(octal, sizeof octal, "%03o", static_cast<unsigned>(m & 0777));
    return std::string(octal);
  };
  std::thread watcher([&] {
    while (running) {
      struct stat st {};
      if (::stat(folder.c_str(), &st) == 0 && (st.st_mode & 077) != 0 && seen.empty()) {
        seen = "the folder, mode " + mode(st.st_mode);
      }
      if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
          const std::string name = entry->d_name;
          // Qt's lock file beside it holds a process id and a host name.
          if (name[0] == '.' || name.ends_with(".lock")) continue;
          if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
              (st.st_mode & 077) != 0 && seen.empty()) {
            seen = name + ", mode " + mode(st.st_mode);
          }
        }
        ::closedir(dir);
      }
    }
  });
  for (int run = 0; run < 10; ++run) {
    std::filesystem::remove_all(home_ / ".config");
    const Result set = Binary("set pass 's3cret #" + std::to_string(run) + "'");
    EXPECT_EQ(set.status, 0) << set.err;
  }
  running = false;
  watcher.join();
  EXPECT_EQ(seen, "");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The passphrase is read, never taken from the arguments (other users see them, the shell's
// history keeps them): the first line of standard input, or typed twice on the terminal.
TEST_F(CommandLine, ThePassphraseIsReadNeverTakenFromTheArguments) {
  const Result given = Quillmere({"set", "passphrase", "hunter2"});
  EXPECT_EQ(given.status, 2);
  EXPECT_NE(given.err.find("not taken from the command line"), std::string::npos) << given.err;
  EXPECT_EQ(ReadSetting(keys::kPassphrase), "");

  EXPECT_EQ(Quillmere({"set", "passphrase"}, "tulip walnut\r\nsecond line\n").status, 0);
  EXPECT_EQ(ReadSetting(keys::kPassphrase), "tulip walnut");
  const Result none = Binary("set passphrase");  // standard input at its end at once
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("no passphrase read"), std::string::npos) << none.err;
  const Result nul = Quillmere({"set", "passphrase"}, std::string("a\0b\n", 4));
  EXPECT_EQ(nul.status, 1);
  EXPECT_NE(nul.err.find("NUL"), std::string::npos) << nul.err;
  const Result differ = Quillmere({"set", "passphrase"}, "one\ntwo\n", true);
  EXPECT_EQ(differ.status, 1);
  EXPECT_NE(differ.err.find("the two passphrases differ"), std::string::npos) << differ.err;
  EXPECT_EQ(ReadSetting(keys::kPassphrase), "tulip walnut");

  EXPECT_EQ(Quillmere({"set", "encrypt", "2"}).status, 2);
  EXPECT_EQ(Quillmere({"set", "encrypt", "1"}).status, 0);
  EXPECT_EQ(Quillmere({"get", "encrypt"}).out, "1\n");
}

// Runs the real program on a terminal of its own, typing each line once it has prompted; what
// the terminal showed.
std::string OnATerminal(const std::string& arguments, const std::vector<std::string>& lines,
                        int* status) {
  int terminal = -1;
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid == 0) {
    ::execl("/bin/sh", "sh", "-c", ("exec '" QUILLMERE_CLI "' " + arguments).c_str(), nullptr);
    ::_exit(127);
  }
  std::string shown;
  std::size_t typed = 0;
  for (;;) {
    pollfd ready{terminal, POLLIN, 0};
    if (::poll(&ready, 1, 10000) <= 0) break;
    char buffer[256];
    const ssize_t n = ::read(terminal, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the program ended
    shown.append(buffer, static_cast<std::size_t>(n));
    if (typed < lines.size() && shown.ends_with(": ")) {
      const std::string line = lines[typed++] + "\n";
      if (::write(terminal, line.data(), line.size()) < 0) break;
    }
  }
  ::close(terminal);
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return shown;
}

TEST_F(CommandLine, APassphraseTypedOnTheTerminalIsNotShown) {
  int status = -1;
  const std::string shown =
      OnATerminal("set passphrase", {"blue kettle 42", "blue kettle 42"}, &status);
  EXPECT_EQ(status, 0) << shown;
  EXPECT_NE(shown.find("Passphrase (not shown): "), std::string::npos) << shown;
  EXPECT_NE(shown.find("The same passphrase again: "), std::string::npos) << shown;
  EXPECT_EQ(shown.find("blue kettle"), std::string::npos) << shown;
  EXPECT_EQ(ReadSetting(keys::kPassphrase), "blue kettle 42");
}

// Progress goes to standard error on a terminal only, and is taken off the line before the
// output; Ctrl-C stops the scan, the command fails and nothing half-read is shown or written.
TEST_F(CommandLine, ProgressOnATerminalAndCtrlCStopsTheScan) {
  for (int i = 0; i < 300; ++i) {
    WriteShortcut(home_.favorites() + "/L" + std::to_string(i) + ".url", "http://l/");
  }
  int status = -1;
  const std::string terminal = OnATerminal("show local", {}, &status);
  EXPECT_EQ(status, 0);
  const std::size_t progress = terminal.find(" favorites ...");
  EXPECT_NE(progress, std::string::npos) << terminal;
  EXPECT_LT(progress, terminal.find("\r\x1b[KL0\thttp://l/")) << terminal;
  EXPECT_EQ(Quillmere({"show", "local"}).err, "");

  ConsoleOwner::CatchInterrupts();
  std::raise(SIGINT);
  const Result shown = Quillmere({"show", "local"});
  const Result exported = Quillmere({"export", home_ / "list.txt"});
  ConsoleOwner::CatchInterrupts();  // the Ctrl-C forgotten again
  EXPECT_EQ(shown.status, 1);
  EXPECT_EQ(shown.out,
            "Reading the Favorites folder was stopped: the local favorites are as they were.\n");
  EXPECT_EQ(exported.status, 1);
  EXPECT_FALSE(fs::exists(home_ / "list.txt"));
  EXPECT_EQ(Quillmere({"show", "local"}).status, 0);
}

// What Sync keeps out, one path a line, as exclude and include leave it.
TEST_F(CommandLine, ExclusionsAreListedOneALine) {
  EXPECT_EQ(Quillmere({"exclude", "News/Daily"}).status, 0);
  EXPECT_EQ(Quillmere({"exclude", "Private"}).status, 0);
  EXPECT_EQ(Quillmere({"exclusions"}).out, "News/Daily\nPrivate\n");
  EXPECT_EQ(Quillmere({"include", "News/Daily"}).status, 0);
  EXPECT_EQ(Quillmere({"exclusions"}).out, "Private\n");
  const Result unknown = Quillmere({"include", "Elsewhere"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err, "quillmere: Elsewhere is not kept out of Sync.\n");
}

// A conflict is asked on a terminal, one question each; without one both versions stay.
TEST_F(CommandLine, SyncAsksEachConflictOnATerminal) {
  testsupport::MemoryFtpServer server;
  WriteSetting(keys::kSaveMethod, 1);
  WriteSetting(keys::kFtp, "127.0.0.1:" + std::to_string(server.port()));
  WriteSetting(keys::kUser, "alice");
  WriteSetting(keys::kPass, "s3cret");
  const std::string favorites = home_.favorites();
  WriteShortcut(favorites + "/x.url", "http://1/");
  ASSERT_EQ(Quillmere({"sync"}).status, 0);
  const auto bothChange = [&](int here, int there) {
    WriteShortcut(favorites + "/x.url", "http://" + std::to_string(here) + "/");
    server.Put("favorites.txt", "Favorites\r\n\tx\x01http://" + std::to_string(there) + "/\r\n");
  };

  bothChange(2, 3);
  const Result asked = Quillmere({"sync"}, "s\n", true);
  EXPECT_EQ(asked.status, 0) << asked.err;
  EXPECT_EQ(asked.err,
            "Conflict 1 of 1: x: its address was changed on both sides\n"
            "  here:   http://2/\n"
            "  server: http://3/\n"
            "Keep [m]ine, take the [s]erver's, keep [b]oth, or [q]uit without changing anything? "
            "[m/s/B/q] ");
  EXPECT_NE(ReadFile(favorites + "/x.url").find("URL=http://3/"), std::string::npos);

  bothChange(4, 5);
  const Result quit = Quillmere({"sync"}, "q\n", true);
  EXPECT_EQ(quit.status, 1);
  EXPECT_NE(ReadFile(favorites + "/x.url").find("URL=http://4/"), std::string::npos);
  EXPECT_EQ(server.Get("favorites.txt"), "Favorites\r\n\tx\x01http://5/\r\n");

  // Nobody to ask: both stay.
  const Result kept = Quillmere({"sync"});
  EXPECT_EQ(kept.status, 0) << kept.err;
  EXPECT_NE(ReadFile(favorites + "/x (conflict).url").find("URL=http://5/"), std::string::npos);
  EXPECT_NE(kept.out.find("Conflict at x: its address was changed on both sides; both kept.\n"),
            std::string::npos)
      << kept.out;
}

}  // namespace
