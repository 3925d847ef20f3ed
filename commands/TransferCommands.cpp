// Upload and Download, and the settings check both begin with. The commands hold the bytes: they
// write each working file once, keep the history from the same bytes, and hand the server copy
// to the model, while the store carries bytes to the server and back.
#include <unordered_set>
#include <vector>

#include "commands/CommandSupport.h"
#include "commands/Settings.h"
#include "model/FavoritesList.h"
#include "model/FavoritesScan.h"
#include "platform/Counted.h"
#include "platform/WholeFile.h"
#include "transfer/CertificateProbe.h"
#include "transfer/StoreContext.h"
#include "transfer/TrustedCertificates.h"

namespace commands {
namespace {

constexpr std::size_t kNamedInQuestion = 20;

// Each node's texts from the root's child down to it, joined by NUL (which no text holds).
template <typename Visit>
void ForEachWithKey(const FavoriteNode* root, bool skipExcluded, Visit visit) {
  if (!root) return;
  struct Level {
    const FavoriteNode* next;
    std::size_t keyLength;
  };
  std::string key;
  std::vector<Level> pending{{root->firstChild, 0}};
  while (!pending.empty()) {
    Level& level = pending.back();
    const FavoriteNode* node = level.next;
    if (!node) {
      pending.pop_back();
      continue;
    }
    level.next = node->nextSibling;
    if (skipExcluded && node->Unchecked()) continue;
    key.resize(level.keyLength);
    key += '\0';
    key += node->text;
    visit(node, key);
    if (node->firstChild) pending.push_back({node->firstChild, key.size()});
  }
}

struct Loss {
  int folders = 0;
  int links = 0;
  bool uploadEmpty = true;
  std::vector<std::string> paths;  // "Folder/Link", in the server copy's order
};

// The path of a key as the user reads it: the texts joined by "/", a link without its address.
std::string PathOf(const std::string& key) {
  std::string path;
  for (std::size_t at = 1; at <= key.size();) {
    std::size_t end = key.find('\0', at);
    if (end == std::string::npos) end = key.size();
    std::string_view text(key.data() + at, end - at);
    text = text.substr(0, text.find('\x01'));
    if (!path.empty()) path += '/';
    path += text;
    at = end + 1;
  }
  return path;
}

// What the server copy holds that the upload (the local tree without its unchecked nodes) does
// not: those folders and links would be gone from the server.
Loss WhatTheServerWouldLose(const FavoritesTree& local, const FavoritesTree& server) {
  Loss loss;
  std::unordered_set<std::string> uploaded;
  // An unchecked root uploads nothing at all.
  if (!local.Root() || !local.Root()->Unchecked()) {
    ForEachWithKey(local.Root(), true, [&](const FavoriteNode*, const std::string& key) {
      uploaded.insert(key);
      loss.uploadEmpty = false;
    });
  }
  ForEachWithKey(server.Root(), false, [&](const FavoriteNode* node, const std::string& key) {
    if (uploaded.count(key)) return;
    ++(node->IsLink() ? loss.links : loss.folders);
    loss.paths.push_back(PathOf(key));
  });
  return loss;
}

// "Uploading replaces ... (A, B, ... and 3 more)", and the whole list for the details.
bool AskToLose(CommandOwner& owner, const Loss& loss) {
  const std::string holds = platform::Counted(loss.folders, "folder", "folders") + " and " +
                            platform::Counted(loss.links, "link", "links");
  std::string named;
  std::string details;
  for (std::size_t i = 0; i < loss.paths.size(); ++i) {
    details += loss.paths[i] + "\n";
    if (i < kNamedInQuestion) named += (i ? ", " : "") + loss.paths[i];
  }
  if (loss.paths.size() > kNamedInQuestion) {
    named += " and " + std::to_string(loss.paths.size() - kNamedInQuestion) + " more";
  }
  const std::string question =
      (loss.uploadEmpty ? "The upload holds no favorites at all. Uploading replaces the server "
                          "copy, which holds " +
                              holds + ", with an empty list."
                        : "Uploading replaces the server copy, which holds " + holds +
                              " that this upload does not.") +
      (named.empty() ? "" : " They would be removed from the server: " + named + ".") +
      " Upload anyway? (The replaced copy stays in the history.)";
  return owner.Ask(question, false, details);
}

}  // namespace

std::unique_ptr<ServerStore> MakeStore(Session& session, const TransferSettings& settings) {
  TransferNetwork network = session.Network();
  network.storeTrustedCertificates = [](const std::string& trusted) {
    WriteSetting(keys::kTrustedCertificates, trusted);
  };
  Expected<std::unique_ptr<ServerStore>> store =
      MakeServerStore(session.Owner(), settings, network);
  if (!store) {
    session.Owner().LogStatus(store.error().text + "\r\n");
    return nullptr;
  }
  Sealing sealing = SealingOf(settings);
  sealing.maxListBytes = network.maxListBytes;
  return std::make_unique<SealedStore>(std::move(*store), session.Owner(), std::move(sealing));
}

bool Report(Session& session, const ServerStore& store, const Error& error) {
  if (error.text.empty()) return false;
  const bool signIn = error.Is(Error::Kind::kUnreachable) || error.Is(Error::Kind::kRefused);
  if (signIn && store.TellsSignInFailuresInABox()) {
    session.Owner().Tell(error.text, CommandOwner::Notice::kError);
    return true;
  }
  session.Owner().LogStatus(error.text + "\r\n");
  return false;
}

bool CheckTransferSettings(Session& session) {
  while (!TransferSettingsComplete(ReadTransferSettings())) {
    if (!session.Owner().FillInSettings()) return false;
  }
  return true;
}

Outcome Upload(Session& session) {
  if (!CheckTransferSettings(session)) return Outcome::kDeclined;
  const std::unique_ptr<platform::FileLock> lock = LockStateFolder(session);
  if (!lock) return Outcome::kFailed;
  const TransferSettings settings = ReadTransferSettings();
  CommandOwner& owner = session.Owner();
  const Places& places = session.GetPlaces();
  FavoritesManager& manager = session.Manager();

  // The check boxes belong to the tree the local view shows: when the Favorites folder changed
  // since, the user sees it anew and checks again before anything is sent.
  if (!ReadLocalTreeIfNone(session) && manager.TakeChangedLocalTree(places.FavoritesFolder())) {
    owner.LogStatus(
        "The Favorites folder has changed since it was shown. Check the local favorites again, "
        "then upload.\r\n");
    return Outcome::kFailed;
  }
  if (manager.LocalTree().Empty()) return Outcome::kFailed;  // its reading was stopped

  // A list too large for any way, or one that can't be written, is refused while the server
  // still holds the previous copy.
  std::string list = BuildText(manager.LocalTree());
  if (const std::size_t bound = session.Network().maxListBytes; list.size() > bound) {
    owner.ClearStatus();
    owner.LogStatus("favorites list larger than " + BoundInWords(bound) + ": not sent\r\n");
    return Outcome::kFailed;
  }
  if (platform::ReplaceFileWhole(places.WorkingFile(Places::kLocalFile), list) != 0) {
    // Uploading the list an earlier upload left would put stale favorites on the server.
    owner.ClearStatus();
    owner.LogStatus("favorites-local.txt can't be written\r\n");
    return Outcome::kFailed;
  }
  const std::unique_ptr<ServerStore> store = MakeStore(session, settings);
  if (!store) return Outcome::kFailed;

  // The copy the upload replaces, fetched first: nothing on the server changes until the user
  // knows what it would lose. The session stays open for the replacement.
  const Expected<ServerCopy> fetched = store->Fetch(ServerStore::Session::kKeep);
  // A box that says the server can't be reached says it all.
  if (!fetched) {
    if (!Report(session, *store, fetched.error())) {
      owner.LogStatus(
          "The server copy can't be read, so nothing was uploaded: an upload must replace it, "
          "not sit beside it.\r\n");
    }
    return Outcome::kFailed;
  }
  FavoritesTree server;
  if (fetched->bytes) LoadText(server, *fetched->bytes);
  const Loss loss = WhatTheServerWouldLose(manager.LocalTree(), server);
  if ((loss.uploadEmpty || loss.folders > 0 || loss.links > 0) && !AskToLose(owner, loss)) {
    owner.LogStatus("Nothing was uploaded; the server copy is as it was.\r\n");
    return Outcome::kDeclined;
  }
  const Expected<std::string> replaced = store->Replace(list, fetched->token);
  if (!replaced) {
    if (!Report(session, *store, replaced.error())) {
      owner.LogStatus("Nothing was uploaded; the server copy is as it was.\r\n");
    }
    return Outcome::kFailed;
  }
  // Only a copy that was really replaced is kept as replaced.
  if (fetched->bytes) KeepInHistory(places, *fetched->bytes, true);
  // The server copy is now the list: the server view and its working file show it.
  const std::string serverFile = places.WorkingFile(Places::kServerFile);
  if (platform::ReplaceFileWhole(serverFile, list) == 0) {
    manager.SetServerCopy(std::move(list), serverFile);
  }
  return Outcome::kDone;
}

Outcome Download(Session& session, DownloadMode mode) {
  if (!CheckTransferSettings(session)) return Outcome::kDeclined;
  const std::unique_ptr<platform::FileLock> lock = LockStateFolder(session);
  if (!lock) return Outcome::kFailed;
  const std::unique_ptr<ServerStore> store = MakeStore(session, ReadTransferSettings());
  if (!store) return Outcome::kFailed;
  CommandOwner& owner = session.Owner();
  if (mode != DownloadMode::kRetrieve) {
    const Expected<void> done = mode == DownloadMode::kList ? store->List() : store->Remove();
    if (done) return Outcome::kDone;
    Report(session, *store, done.error());
    return Outcome::kFailed;
  }
  // A failed download is a failure: the server view keeps what it showed.
  Expected<ServerCopy> fetched = store->Fetch();
  if (!fetched) {
    Report(session, *store, fetched.error());
    return Outcome::kFailed;
  }
  if (!fetched->bytes) {
    owner.LogStatus("There is no server copy yet.\r\n");
    return Outcome::kFailed;
  }
  if (!IsWholeList(*fetched->bytes)) {
    owner.LogStatus(
        "The server copy ends in the middle of a line: it was cut off on its way, so it was not "
        "taken. The server view is as it was.\r\n");
    return Outcome::kFailed;
  }
  const Places& places = session.GetPlaces();
  const std::string serverFile = places.WorkingFile(Places::kServerFile);
  if (platform::ReplaceFileWhole(serverFile, *fetched->bytes) != 0) {
    owner.LogStatus("favorites-server.txt can't be written\r\n");
    return Outcome::kFailed;
  }
  KeepInHistory(places, *fetched->bytes, false);
  session.Manager().SetServerCopy(std::move(*fetched->bytes), serverFile);
  return Outcome::kDone;
}

Outcome TrustServer(Session& session, const std::string& address) {
  CommandOwner& owner = session.Owner();
  const TransferNetwork& network = session.Network();
  const std::optional<SaveMethod> method = SaveMethodFrom(ReadSetting(keys::kSaveMethod));
  const bool ftp = method == SaveMethod::kFtp || method == SaveMethod::kTestAccount;
  const Expected<ProbedCertificate> probed =
      ProbeCertificate(owner, address, ftp ? network.ftpPort : network.pop3Port, network,
                       ReadSetting(keys::kTrustedCertificates));
  if (!probed) {
    owner.Tell(probed.error().text, CommandOwner::Notice::kError);
    return Outcome::kFailed;
  }
  const platform::CertificateCheck& check = probed->check;
  const std::string& host = probed->host;
  if (check.trusted) {
    owner.LogStatus("The certificate of " + host + " (SHA-256 " + check.fingerprint +
                    ") is trusted already.\r\n");
    return Outcome::kDone;
  }
  // As a transfer asks: only a certificate that vouches for itself may be trusted by the user.
  if (!check.selfSigned || check.fingerprint.empty()) {
    owner.Tell("The certificate of " + host + " is not trusted (" + check.reason +
                   ") and is not self-signed: it can't be trusted here.",
               CommandOwner::Notice::kError);
    return Outcome::kFailed;
  }
  if (!owner.Ask(TrustQuestion(host, check), false)) return Outcome::kDeclined;
  WriteSetting(
      keys::kTrustedCertificates,
      WithTrustedFingerprint(ReadSetting(keys::kTrustedCertificates), host, check.fingerprint));
  owner.LogStatus("The certificate of " + host + " is trusted from now on.\r\n");
  return Outcome::kDone;
}

}  // namespace commands
