#include "app/CQuillmereDlg.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <unordered_set>
#include <utility>

#include "app/CAboutDlg.h"
#include "app/CConflictDlg.h"
#include "app/CHelpWindow.h"
#include "app/CHistoryDlg.h"
#include "app/CImportBrowserDlg.h"
#include "app/CommandIds.h"
#include "app/SyncNotice.h"
#include "commands/Commands.h"
#include "commands/Settings.h"
#include "gui/DialogUnits.h"
#include "gui/FileDialogs.h"
#include "gui/MessageBox.h"
#include "gui/ModalDialog.h"
#include "model/TreeViewOps.h"
#include "platform/Desktop.h"
#include "platform/DesktopNotification.h"
#include "platform/ProgramFolder.h"
#include "print/CPreview.h"
#include "print/ExportPrint.h"

namespace {

struct MenuItem {
  const char* text;  // null: a separator
  int id;
  const char* shortcut = nullptr;
};
struct Popup {
  const char* text;
  std::initializer_list<MenuItem> items;
};

const Popup kMenu[] = {
    {"&File",
     {{"&Export as text file ...", ID_FILE_EXPORT_TEXT},
      {"&Print exported favorites ...", ID_FILE_PRINT_EXPORTED},
      {"P&rint preview ...", ID_FILE_PRINT_PREVIEW},
      {nullptr, 0},
      {"&Import bookmarks file ...", ID_FILE_IMPORT_BOOKMARKS},
      {"Import from a bro&wser ...", ID_FILE_IMPORT_BROWSER},
      {"Export as &bookmarks file ...", ID_FILE_EXPORT_BOOKMARKS},
      {nullptr, 0},
      {"E&xit", IDCANCEL}}},
    {"&Action",
     {{"&Upload local", ID_ACTION_UPLOAD_LOCAL},
      {"&Download server", ID_ACTION_DOWNLOAD_SERVER},
      {"&Snychronize", ID_ACTION_SYNCHRONIZE},
      {"D&elte server", ID_ACTION_DELETE_SERVER},
      {"&List server", ID_ACTION_LIST_SERVER},
      {"Sync both &ways", ID_ACTION_SYNC_BOTH_WAYS},
      {nullptr, 0},
      {"E&xpand tree", ID_ACTION_EXPAND_TREE},
      {"Re&fresh local", ID_ACTION_REFRESH_LOCAL, "F5"},
      {nullptr, 0},
      {"Server &history ...", ID_ACTION_SERVER_HISTORY},
      {nullptr, 0},
      {"&Backup", ID_ACTION_BACKUP},
      {"&Restore", ID_ACTION_RESTORE},
      {nullptr, 0},
      {"&Manage favorites folder ...", ID_ACTION_MANAGE_FAVORITES_FOLDER}}},
    {"&Setting",
     {{"&Save method ...", ID_SETTING_SAVE_METHOD},
      {"&Delete link folder ...", ID_SETTING_DELETE_LINK_FOLDER},
      {"&Move favorites folder ...", ID_SETTING_MOVE_FAVORITES_FOLDER},
      {"&Automatic sync ...", ID_SETTING_AUTO_SYNC}}},
    {"&Help", {{"&Contents...", ID_HELP_CONTENTS}, {nullptr, 0}, {"&About", ID_HELP_ABOUT}}},
};

// The log keeps CR LF line ends as its writers supply them; the edit shows a line break for
// each LF. A CR is dropped for display, so a line end split across two appends shows the same
// as one written whole.
QString ToDisplay(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (char c : text) {
    if (c != '\r') shown += c;
  }
  return QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size()));
}

const QStringList kBookmarksFilters{QStringLiteral("bookmarks file(*.html *.htm)"),
                                    QStringLiteral("all files(*)")};

std::string FromDisplay(QString raw) {
  // Blocks of a text document are separated by U+2029 in its raw text.
  raw.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
  raw.replace(QChar::LineSeparator, QStringLiteral("\r\n"));
  const QByteArray bytes = raw.toUtf8();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The path of a node below the root, names joined by "/": the way exclusions name it.
std::string PathOf(const FavoriteNode* node) {
  std::vector<std::string_view> names;
  for (; node && node->parent; node = node->parent) names.push_back(node->Name());
  std::string path;
  for (auto name = names.rbegin(); name != names.rend(); ++name) {
    if (!path.empty()) path += '/';
    path += *name;
  }
  return path;
}

// The nodes below the root with that path (a list may hold two of one name).
std::vector<FavoriteNode*> NodesAt(FavoriteNode* root, std::string_view path) {
  std::vector<FavoriteNode*> found{root};
  while (!found.empty() && !path.empty()) {
    const size_t slash = path.find('/');
    const std::string_view name = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    std::vector<FavoriteNode*> next;
    for (FavoriteNode* parent : found) {
      for (FavoriteNode* child = parent->firstChild; child; child = child->nextSibling) {
        if (child->Name() == name) next.push_back(child);
      }
    }
    found = std::move(next);
  }
  if (found.size() == 1 && found.front() == root) return {};
  return found;
}

// The time a sync summary gives, on the local clock, to the minute or to the second.
QDateTime SyncTime(const std::string& when) {
  const QString text = QString::fromStdString(when);
  QDateTime time = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  return time.isValid() ? time : QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm"));
}

// What tells one finished sync from the next: its time, which may be to the minute only, and what
// it did.
std::string SyncStamp(const std::optional<commands::SyncSummary>& sync) {
  if (!sync) return {};
  std::string stamp = sync->when;
  for (const int count : {sync->localAdded, sync->localDeleted, sync->localMoved,
                          sync->localChanged, sync->serverAdded, sync->serverDeleted,
                          sync->serverMoved, sync->serverChanged, sync->conflicts}) {
    stamp += ' ' + std::to_string(count);
  }
  return stamp + (sync->changedSomething ? " changed" : "");
}

int SecondsBetweenSyncs(int every) {
  switch (every) {
    case 1:
      return 15 * 60;
    case 2:
      return 60 * 60;
    case 3:
      return 24 * 60 * 60;
    default:
      return 0;  // never
  }
}

}  // namespace

CQuillmereDlg::CQuillmereDlg(Places places, QWidget* parent)
    : QDialog(parent), m_session(*this, std::move(places)), m_sheet(this) {
  setWindowTitle("Quillmere");
  // Resizable and maximisable: long names and deep trees need the room.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  setSizeGripEnabled(true);
  BuildMenu();
  BuildControls();
  m_hIcon = QIcon(":/res/Quillmere.png");
}

CQuillmereDlg::~CQuillmereDlg() = default;

void CQuillmereDlg::BuildMenu() {
  m_menuBar = new QMenuBar(this);
  for (const Popup& popup : kMenu) {
    QMenu* menu = m_menuBar->addMenu(popup.text);
    for (const MenuItem& item : popup.items) {
      if (!item.text) {
        menu->addSeparator();
        continue;
      }
      // Parented to the dialog, so an item taken off its menu keeps its command.
      auto* action = new QAction(item.text, this);
      action->setData(item.id);
      if (item.shortcut) action->setShortcut(QKeySequence(QString::fromLatin1(item.shortcut)));
      menu->addAction(action);
      const int id = item.id;
      connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
      m_commands[id] = action;
    }
  }
}

void CQuillmereDlg::BuildControls() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  outer->setMenuBar(m_menuBar);

  // The layout in dialog units (311 x 305): two trees side by side over the status log. The
  // trees start 206 units high to the log's 59, and both grow with the window.
  const DialogUnits du(font());
  auto* grid = new QGridLayout;
  grid->setContentsMargins(du.X(7), du.Y(6), du.X(7), du.Y(7));
  grid->setHorizontalSpacing(du.X(3));
  grid->setVerticalSpacing(du.Y(3));
  outer->addLayout(grid);

  grid->addWidget(new QLabel("Local favorites:", this), 0, 0);
  grid->addWidget(new QLabel("Server favorites:", this), 0, 1);
  m_treeLocal.setParent(this);
  m_treeLocal.setObjectName("1000");
  m_treeServer.setParent(this);
  m_treeServer.setObjectName("1001");
  grid->addWidget(&m_treeLocal, 1, 0);
  grid->addWidget(&m_treeServer, 1, 1);

  auto* statusRow = new QHBoxLayout;
  statusRow->addWidget(new QLabel("Action Status:", this));
  m_lastSync = new QLabel(this);
  m_lastSync->setObjectName("lastSync");
  m_lastSync->setTextFormat(Qt::PlainText);
  // It takes the room there is and never widens the window: a long count is cut, whole on hover.
  m_lastSync->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  statusRow->addSpacing(du.X(7));
  statusRow->addWidget(m_lastSync, 1);
  m_progress = new QLabel(this);
  statusRow->addWidget(m_progress);
  m_stop = new QPushButton("Cancel", this);
  m_stop->setAutoDefault(false);
  m_stop->setEnabled(false);
  statusRow->addWidget(m_stop);
  grid->addLayout(statusRow, 2, 0, 1, 2);
  connect(m_stop, &QPushButton::clicked, this, &CQuillmereDlg::OnStop);

  m_editStatus = new QPlainTextEdit(this);
  m_editStatus->setObjectName("1005");
  // Long lines (addresses) wrap, at any character where there is no space, rather than run past
  // the window's edge. Undo would keep a second copy of every line a command wrote.
  m_editStatus->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  m_editStatus->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  m_editStatus->setUndoRedoEnabled(false);
  m_editStatus->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  m_editStatus->setTabChangesFocus(true);
  grid->addWidget(m_editStatus, 3, 0, 1, 2);

  grid->setRowStretch(1, 206);
  grid->setRowStretch(3, 59);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  for (QWidget* view : {static_cast<QWidget*>(&m_treeLocal), static_cast<QWidget*>(&m_treeServer),
                        static_cast<QWidget*>(m_editStatus)}) {
    view->setMinimumSize(du.Size(60, 30));
  }
  resize(du.Size(311, 305) + QSize(0, m_menuBar->sizeHint().height()));

  connect(&m_treeLocal, &CTreeCtrl::keyDown, this, &CQuillmereDlg::OnKeydownLocalTree);
  connect(&m_treeServer, &CTreeCtrl::keyDown, this, &CQuillmereDlg::OnKeydownServerTree);
  for (CTreeCtrl* view : {&m_treeLocal, &m_treeServer}) {
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this,
            [this, view](const QPoint& at) { OnTreeContextMenu(*view, at); });
  }
  m_autoSync = new QTimer(this);
  m_autoSync->setInterval(static_cast<int>(kPollEvery.count()));
  connect(m_autoSync, &QTimer::timeout, this, &CQuillmereDlg::PollAutoSync);
  setTabOrder(&m_treeLocal, &m_treeServer);
  setTabOrder(&m_treeServer, m_editStatus);
}

bool CQuillmereDlg::OnInitDialog() {
  // The About entry of the window's system menu has no counterpart on this desktop; "&About"
  // in the Help menu opens the same box.
  setWindowIcon(m_hIcon);

  QMenu* action = m_menuBar->actions().at(1)->menu();
  action->removeAction(m_commands[ID_ACTION_DELETE_SERVER]);
  action->removeAction(m_commands[ID_ACTION_LIST_SERVER]);

  m_imageList = {QIcon(), QIcon(":/res/checkbox-empty.png"), QIcon(":/res/checkbox-checked.png"),
                 QIcon(":/res/checkbox-partial.png")};
  m_treeLocal.SetStateImageList(&m_imageList);
  m_treeServer.SetStateImageList(&m_imageList);

  UpdateRestoreItem();
  TakeOutsideSync();
  ShowLastSync();

  m_sheet.AddPage(&m_pageSaveMethod);
  m_sheet.AddPage(&m_pageDeleteLink);
  m_sheet.AddPage(&m_pageMoveFolder);
  m_sheet.AddPage(&m_pageAutoSync);
  m_sheet.SetTitle("Setting");

  m_startSyncDue = ReadSetting(keys::kAutoSyncAtStart) != 0;
  m_autoSync->start();
  // Once the window is up and answering, not before it is shown: a folder of a million links
  // takes seconds to read.
  m_firstReadDue = true;
  QTimer::singleShot(0, this, &CQuillmereDlg::ReadFavoritesFolder);
  return true;
}

void CQuillmereDlg::ReadFavoritesFolder() {
  if (!std::exchange(m_firstReadDue, false)) return;
  Run([this] { commands::RefreshLocal(m_session); });
  // "At start": after the reading, which the sync would otherwise find running.
  if (m_startSyncDue) PollAutoSync();
}

QAction* CQuillmereDlg::MenuCommand(int commandId) const {
  const auto found = m_commands.find(commandId);
  return found == m_commands.end() ? nullptr : found->second;
}

bool CQuillmereDlg::OnCommand(int commandId) {
  switch (commandId) {
    case IDOK:
    case IDCANCEL:
    case ID_HELP_CONTENTS:
    case ID_HELP_ABOUT:
    case ID_ACTION_SYNCHRONIZE:
    case ID_ACTION_SYNC_BOTH_WAYS:
    case ID_SETTING_AUTO_SYNC:
    case ID_ACTION_UPLOAD_LOCAL:
    case ID_ACTION_DOWNLOAD_SERVER:
    case ID_ACTION_REFRESH_LOCAL:
    case ID_ACTION_SERVER_HISTORY:
    case ID_SETTING_SAVE_METHOD:
    case ID_ACTION_BACKUP:
    case ID_ACTION_RESTORE:
    case ID_FILE_EXPORT_TEXT:
    case ID_FILE_PRINT_EXPORTED:
    case ID_FILE_PRINT_PREVIEW:
    case ID_FILE_IMPORT_BOOKMARKS:
    case ID_FILE_IMPORT_BROWSER:
    case ID_FILE_EXPORT_BOOKMARKS:
    case ID_SETTING_DELETE_LINK_FOLDER:
    case ID_SETTING_MOVE_FAVORITES_FOLDER:
    case ID_ACTION_MANAGE_FAVORITES_FOLDER:
    case ID_ACTION_EXPAND_TREE:
    case ID_ACTION_DELETE_SERVER:
    case ID_ACTION_LIST_SERVER:
      break;
    default:
      return false;
  }
  // One command at a time: during one, only the way out is open.
  if (m_busy && commandId != IDCANCEL) return true;
  Dispatch(commandId);
  return true;
}

void CQuillmereDlg::Dispatch(int commandId) {
  switch (commandId) {
    case IDOK:
      return OnOK();
    case IDCANCEL:
      return OnCancel();
    case ID_HELP_CONTENTS:
      return OnHelpContents();
    case ID_HELP_ABOUT:
      return OnAbout();
    case ID_ACTION_SYNCHRONIZE:
      return OnSynchronize();
    case ID_ACTION_SYNC_BOTH_WAYS:
      return OnSyncBothWays();
    case ID_SETTING_AUTO_SYNC:
      return OnAutoSyncSetting();
    case ID_ACTION_UPLOAD_LOCAL:
      return OnUploadLocal();
    case ID_ACTION_DOWNLOAD_SERVER:
      return OnDownloadServer();
    case ID_ACTION_REFRESH_LOCAL:
      return OnRefreshLocal();
    case ID_ACTION_SERVER_HISTORY:
      return OnServerHistory();
    case ID_SETTING_SAVE_METHOD:
      return OnSaveMethod();
    case ID_ACTION_BACKUP:
      return OnBackup();
    case ID_ACTION_RESTORE:
      return OnRestore();
    case ID_FILE_EXPORT_TEXT:
      return OnExportText();
    case ID_FILE_PRINT_EXPORTED:
      return OnPrintExported();
    case ID_FILE_PRINT_PREVIEW:
      return OnPrintPreview();
    case ID_FILE_IMPORT_BOOKMARKS:
      return OnImportBookmarks();
    case ID_FILE_IMPORT_BROWSER:
      return OnImportBrowser();
    case ID_FILE_EXPORT_BOOKMARKS:
      return OnExportBookmarks();
    case ID_SETTING_DELETE_LINK_FOLDER:
      return OnDeleteLinkFolder();
    case ID_SETTING_MOVE_FAVORITES_FOLDER:
      return OnMoveFavoritesFolder();
    case ID_ACTION_MANAGE_FAVORITES_FOLDER:
      return OnManageFavoritesFolder();
    case ID_ACTION_EXPAND_TREE:
      return OnExpandTree();
    case ID_ACTION_DELETE_SERVER:
      return OnDeleteServer();
    case ID_ACTION_LIST_SERVER:
      return OnListServer();
    default:
      return;
  }
}

void CQuillmereDlg::LogStatus(std::string_view text) {
  m_strStatus.append(text);
  // A command may write lines far faster than anyone reads them: the log shows them when the
  // window next answers (Interrupted), at most kAnswerEvery apart, never once a line.
  if (!m_busy) {
    ShowLog();
  } else if (AnswerDue()) {
    Answer();
  }
}

void CQuillmereDlg::ShowLog() {
  if (m_logShown == m_strStatus.size()) return;
  QTextDocument* document = m_editStatus->document();
  if (document->isModified()) {
    // The user typed into the log: that text is the log now, followed by what came since.
    const std::string since = m_strStatus.substr(m_logShown);
    m_strStatus = FromDisplay(document->toRawText()) + since;
    m_editStatus->setPlainText(ToDisplay(m_strStatus));
  } else {
    // The edit still shows exactly the part of m_strStatus shown so far: appending the rest gives
    // what rewriting it would.
    QTextCursor end(document);
    end.movePosition(QTextCursor::End);
    end.insertText(ToDisplay(std::string_view(m_strStatus).substr(m_logShown)));
  }
  m_logShown = m_strStatus.size();
  document->setModified(false);
  QScrollBar* bar = m_editStatus->verticalScrollBar();
  bar->setValue(bar->maximum());
}

void CQuillmereDlg::ClearStatus() {
  m_strStatus.clear();
  m_logShown = 0;
  m_editStatus->clear();
  m_editStatus->document()->setModified(false);
}

void CQuillmereDlg::Tell(std::string_view text, Notice kind) {
  if (m_background) {
    // Nobody asked for this sync: a box would jump at the user. The log and the notification
    // say it instead.
    LogStatus(std::string(text) + "\r\n");
    if (kind == Notice::kError) m_backgroundError = text;
    return;
  }
  // Whatever led up to the box stands in the log while it is open.
  ShowLog();
  ShowMessageBox(this, text, MB_OK | (kind == Notice::kError ? MB_ICONSTOP : MB_ICONINFORMATION));
}

bool CQuillmereDlg::Ask(std::string_view question, bool defaultAnswer, std::string_view details) {
  // An automatic sync asks nothing; a question that still comes is answered No, which changes
  // nothing.
  if (m_background) return false;
  ShowLog();
  return ShowMessageBox(this, question,
                        MB_YESNO | MB_ICONQUESTION | (defaultAnswer ? 0 : MB_DEFBUTTON2),
                        details) == IDYES;
}

bool CQuillmereDlg::ChooseConflicts(std::span<const SyncConflict> conflicts,
                                    std::vector<ConflictChoice>& choices) {
  if (m_background) return false;
  ShowLog();
  CConflictDlg dialog(conflicts, choices, this);
  if (RunModal(dialog) != QDialog::Accepted) return false;
  choices = dialog.Choices();
  return true;
}

bool CQuillmereDlg::FillInSettings() {
  if (m_background) return false;
  ShowLog();
  m_sheet.SetActivePage(0);
  return m_sheet.DoModal() == IDOK;
}

void CQuillmereDlg::Progress(std::string_view unit, long long done, long long total) {
  const QLocale locale;
  const QString what = QString::fromUtf8(unit.data(), static_cast<qsizetype>(unit.size()));
  m_progress->setText(
      total > 0 ? QString("%1 of %2 %3").arg(locale.toString(done), locale.toString(total), what)
                : QString("%1 %2").arg(locale.toString(done), what));
  Interrupted();
}

bool CQuillmereDlg::Interrupted() {
  // A command may ask thousands of times a second; answering each time would spend its time on
  // painting. Every kAnswerEvery is as good to the user as at once.
  if (!m_busy || AnswerDue()) Answer();
  return m_busy && m_stopAsked;
}

bool CQuillmereDlg::AnswerDue() const {
  return !m_answered.isValid() || m_answered.hasExpired(kAnswerEvery.count());
}

void CQuillmereDlg::Answer() {
  // Started first: a handler that asks again meanwhile (a box's own loop) is not answered twice.
  m_answered.start();
  ShowLog();
  // Only Cancel, the close box, the log and the window itself take input now: the menus are
  // grey and the views frozen, so nothing the user does can start or change anything else.
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void CQuillmereDlg::OnStop() {
  if (!m_busy) return;
  m_stopAsked = true;
  m_stop->setEnabled(false);
  m_progress->setText("Stopping ...");
}

void CQuillmereDlg::EnableMenuCommand(int commandId, bool enabled) {
  if (QAction* action = MenuCommand(commandId)) action->setEnabled(enabled);
}

template <typename Command>
void CQuillmereDlg::Run(Command command) {
  if (m_busy) return;
  m_busy = true;
  m_stopAsked = false;
  QWidget* focused = focusWidget();
  const CTreeCtrl::State local = m_treeLocal.SaveState();
  const CTreeCtrl::State server = m_treeServer.SaveState();
  m_treeLocal.Freeze();
  m_treeServer.Freeze();
  for (QAction* popup : m_menuBar->actions()) popup->setEnabled(false);
  m_stop->setEnabled(true);
  // A sync the window started by itself leaves the pointer to the user.
  if (!m_background) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  const std::string folder = m_session.GetPlaces().FavoritesFolder();

  m_answered.invalidate();
  command();
  ShowLog();
  // The settings sheet the command may have opened moved the Favorites folder, or another run
  // synced it meanwhile: show it as it is now.
  const bool outside = TakeOutsideSync();
  if (m_session.GetPlaces().FavoritesFolder() != folder || outside) {
    commands::RefreshLocal(m_session);
  }
  // That run also stored the server copy it left: the server view shows it.
  if (outside) m_session.Manager().TakeChangedServerCopy();

  if (!m_background) QGuiApplication::restoreOverrideCursor();
  m_stop->setEnabled(false);
  m_progress->clear();
  for (QAction* popup : m_menuBar->actions()) popup->setEnabled(true);
  // A tree replaced by the command is shown afresh; any other is shown as the user left it (it
  // may have been read again from the same copy, so its nodes are new).
  FavoritesManager& manager = m_session.Manager();
  if (manager.LocalGeneration() != m_shownLocal) {
    ShowLocalTree();
  } else {
    m_treeLocal.Thaw(manager.LocalTree().Root(), local);
    ShowExclusions(m_treeLocal);
  }
  if (manager.ServerGeneration() != m_shownServer) {
    ShowServerTree();
  } else {
    m_treeServer.Thaw(manager.ServerTree().Root(), server);
    ShowExclusions(m_treeServer);
  }
  if (focused && focused->isEnabled()) focused->setFocus();
  m_busy = false;
  if (m_exitAsked) QDialog::reject();
}

void CQuillmereDlg::OnUploadLocal() {
  Run([this] { commands::Upload(m_session); });
}

void CQuillmereDlg::OnDownloadServer() {
  Run([this] { commands::Download(m_session); });
}

void CQuillmereDlg::OnSynchronize() {
  Run([this] { commands::Synchronize(m_session); });
}

void CQuillmereDlg::OnSyncBothWays() {
  RunSync(false);
}

void CQuillmereDlg::RunSync(bool automatic) {
  commands::SyncSummary summary{};
  commands::Outcome outcome = commands::Outcome::kFailed;
  m_background = automatic;
  m_backgroundError.clear();
  std::size_t logged = 0;  // where the sync's own lines begin in the log
  Run([&] {
    // The log says why a sync began that nobody chose from the menu.
    if (automatic) LogStatus("Automatic sync\r\n");
    logged = m_strStatus.size();
    outcome = commands::SyncBothWays(m_session, {.automatic = automatic}, &summary);
    // This window's own sync: nothing to read again for it.
    TakeOutsideSync();
  });
  m_background = false;
  ShowLastSync();
  if (!automatic) return;
  std::string failure = m_backgroundError;
  if (failure.empty() && logged <= m_strStatus.size()) {
    // The last line the sync wrote says why.
    std::string_view log = std::string_view(m_strStatus).substr(logged);
    while (log.ends_with('\n') || log.ends_with('\r')) log.remove_suffix(1);
    failure = log.substr(log.find_last_of('\n') + 1);
  }
  if (failure.empty()) failure = "The status log in Quillmere says more.";
  if (const std::optional<SyncNotice> notice = NoticeOfAutomaticSync(outcome, summary, failure)) {
    platform::ShowDesktopNotification(notice->summary, notice->body);
  }
}

void CQuillmereDlg::SetPollEvery(std::chrono::milliseconds every) {
  m_autoSync->setInterval(static_cast<int>(every.count()));
}

void CQuillmereDlg::PollAutoSync() {
  // Only when the window is idle: no command, and no box or sheet waiting on the user (their
  // event loops would run a sync under them).
  if (m_busy || m_exitAsked || QApplication::activeModalWidget() ||
      QApplication::activePopupWidget()) {
    return;
  }
  bool due = std::exchange(m_startSyncDue, false);
  const int seconds = SecondsBetweenSyncs(ReadSetting(keys::kAutoSync));
  if (!due && seconds > 0) {
    // From the last sync that ended (this window's or another run's) or the last attempt, which
    // may have failed or waited, whichever came later. A time ahead of the clock (the clock was
    // set back) counts as long ago.
    const QDateTime now = m_clock();
    QDateTime last;
    const std::optional<commands::SyncSummary> ended = commands::LastSync(m_session);
    for (const QDateTime& when : {ended ? SyncTime(ended->when) : QDateTime(), m_lastAttempt}) {
      if (when.isValid() && when <= now && (!last.isValid() || when > last)) last = when;
    }
    due = !last.isValid() || last.secsTo(now) >= seconds;
  }
  // Without an account there is nothing to sync with, and nobody to ask for one.
  if (!due || !TransferSettingsComplete(ReadTransferSettings())) return;
  m_lastAttempt = m_clock();
  RunSync(true);
}

bool CQuillmereDlg::TakeOutsideSync() {
  std::string stamp = SyncStamp(commands::LastSync(m_session));
  if (stamp == m_knownSync) return false;
  m_knownSync = std::move(stamp);
  return true;
}

void CQuillmereDlg::ShowLastSync() {
  const std::optional<commands::SyncSummary> last = commands::LastSync(m_session);
  m_lastSync->setText(last ? FromUtf8("Last sync: " + last->when + ", " + ChangesText(*last))
                           : QString());
  m_lastSync->setToolTip(m_lastSync->text());
}

void CQuillmereDlg::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() != QEvent::ActivationChange || !isActiveWindow() || m_busy) return;
  if (TakeOutsideSync()) {
    Run([this] {
      commands::RefreshLocal(m_session);
      m_session.Manager().TakeChangedServerCopy();
    });
    ShowLastSync();
  }
}

void CQuillmereDlg::OnTreeContextMenu(CTreeCtrl& view, const QPoint& at) {
  if (m_busy) return;
  const FavoriteNode* node = FavoritesModel::NodeOf(view.indexAt(at));
  if (!node || !node->parent) return;  // the Favorites folder itself is always synced
  const std::string path = PathOf(node);
  const std::vector<std::string> excluded = commands::SyncExclusions(m_session);
  const bool isExcluded = std::find(excluded.begin(), excluded.end(), path) != excluded.end();
  QMenu menu(this);
  QAction* action = menu.addAction(isExcluded ? "Sync this &again" : "&Never sync this");
  // Below a node kept out there is nothing more to keep out.
  if (!isExcluded && view.Greyed(node)) action->setEnabled(false);
  if (menu.exec(view.viewport()->mapToGlobal(at)) != action) return;
  Run([&] {
    if (isExcluded) {
      commands::IncludeInSync(m_session, path);
    } else {
      commands::ExcludeFromSync(m_session, path);
    }
  });
}

void CQuillmereDlg::ShowExclusions(CTreeCtrl& view) {
  FavoriteNode* root = CTreeCtrl::AsNode(view.FirstRoot());
  std::unordered_set<const FavoriteNode*> greyed;
  if (root) {
    for (const std::string& path : commands::SyncExclusions(m_session)) {
      for (FavoriteNode* node : NodesAt(root, path)) {
        greyed.insert(node);
        SetSubtreeCheck(view, node, kUnchecked);
        UpdateAncestorChecks(view, node, kUnchecked);
      }
    }
  }
  view.SetGreyed(std::move(greyed));
}

void CQuillmereDlg::OnDeleteServer() {
  Run([this] { commands::Download(m_session, DownloadMode::kDelete); });
}

void CQuillmereDlg::OnListServer() {
  Run([this] { commands::Download(m_session, DownloadMode::kList); });
}

void CQuillmereDlg::OnRefreshLocal() {
  Run([this] { commands::RefreshLocal(m_session); });
}

void CQuillmereDlg::OnServerHistory() {
  CHistoryDlg history(commands::History(m_session), this);
  if (RunModal(history) != QDialog::Accepted || history.Chosen() < 0) return;
  const auto chosen = static_cast<std::size_t>(history.Chosen());
  Run([this, chosen] { commands::RestoreHistory(m_session, chosen); });
}

void CQuillmereDlg::OnAbout() {
  OnSysCommand(IDM_ABOUTBOX);
}

void CQuillmereDlg::OnSysCommand(int commandId) {
  if ((commandId & 0xFFF0) != IDM_ABOUTBOX) return;
  CAboutDlg about(m_hIcon, this);
  RunModal(about);
}

void CQuillmereDlg::OpenSheet(int page) {
  const std::string folder = m_session.GetPlaces().FavoritesFolder();
  m_sheet.SetActivePage(page);
  m_sheet.DoModal();
  // The Favorites folder moved (OK, or Apply then Cancel): show the new one at once.
  if (m_session.GetPlaces().FavoritesFolder() != folder) OnRefreshLocal();
}

void CQuillmereDlg::OnSaveMethod() {
  OpenSheet(0);
}

void CQuillmereDlg::OnDeleteLinkFolder() {
  OpenSheet(1);
}

void CQuillmereDlg::OnMoveFavoritesFolder() {
  OpenSheet(2);
}

void CQuillmereDlg::OnAutoSyncSetting() {
  OpenSheet(3);
}

void CQuillmereDlg::OnBackup() {
  Run([this] { commands::Backup(m_session); });
  UpdateRestoreItem();
}

void CQuillmereDlg::OnRestore() {
  Run([this] { commands::Restore(m_session); });
  // A backup name that holds no folder leaves nothing to restore from.
  EnableMenuCommand(ID_ACTION_RESTORE, commands::CanRestore(m_session));
}

void CQuillmereDlg::OnExportText() {
  ExportTextWithDialog(this, m_session);
}

void CQuillmereDlg::OnPrintExported() {
  PrintExported(this, m_session);
}

void CQuillmereDlg::OnPrintPreview() {
  CPreview preview([this] { return commands::LocalListText(m_session); }, this);
  RunModal(preview);
}

void CQuillmereDlg::OnImportBookmarks() {
  const std::unique_ptr<QFileDialog> dialog =
      MakeOpenDialog(this, QStringLiteral("Import bookmarks file"), kBookmarksFilters);
  const std::optional<std::string> file = ChooseFile(*dialog);
  if (!file) return;
  Run([this, &file] { commands::ImportBookmarks(m_session, *file); });
}

void CQuillmereDlg::OnImportBrowser() {
  const std::vector<commands::FoundProfile> profiles = commands::FindBrowserProfiles(m_session);
  CImportBrowserDlg dialog(profiles, this);
  if (RunModal(dialog) != QDialog::Accepted || dialog.Chosen() < 0) return;
  const BrowserProfile& chosen = profiles[static_cast<std::size_t>(dialog.Chosen())].profile;
  Run([this, &chosen] { commands::ImportBrowserProfile(m_session, chosen); });
}

void CQuillmereDlg::OnExportBookmarks() {
  const std::unique_ptr<QFileDialog> dialog =
      MakeSaveDialog(this, QStringLiteral("Export as bookmarks file"), QStringLiteral("html"),
                     kBookmarksFilters, QStringLiteral("bookmarks.html"));
  const std::optional<std::string> file = ChooseFile(*dialog);
  if (!file) return;
  Run([this, &file] { commands::ExportBookmarks(m_session, *file); });
}

void CQuillmereDlg::OnHelpContents() {
  if (!m_help) m_help = new CHelpWindow(this);
  m_help->ShowContents(CHelpWindow::HelpFolder(platform::ExecutablePath()));
}

void CQuillmereDlg::OnManageFavoritesFolder() {
  platform::OpenFolderWindow(m_session.GetPlaces().FavoritesFolder());
}

void CQuillmereDlg::OnExpandTree() {
  ExpandAll(m_treeLocal, m_treeLocal.FirstRoot());
  ExpandAll(m_treeServer, m_treeServer.FirstRoot());
}

void CQuillmereDlg::OnCancel() {
  if (ShowMessageBox(this, "Are you sure want to exit?", MB_YESNO | MB_ICONQUESTION) != IDYES) {
    return;
  }
  if (m_busy) {
    // The command ends first (at its next look at Interrupted), then the window closes.
    m_exitAsked = true;
    OnStop();
    return;
  }
  QDialog::reject();
}

void CQuillmereDlg::OnOK() {}

void CQuillmereDlg::accept() {
  OnOK();
}

void CQuillmereDlg::reject() {
  // Esc, the close box and "E&xit" while a command runs: the exit question is asked once.
  if (m_exitAsked) return;
  OnCommand(IDCANCEL);
}

void CQuillmereDlg::OnKeydownLocalTree(int keyCode) {
  ToggleSelectedCheck(m_treeLocal, keyCode);
}

void CQuillmereDlg::OnKeydownServerTree(int keyCode) {
  ToggleSelectedCheck(m_treeServer, keyCode);
}

void CQuillmereDlg::ShowLocalTree() {
  m_treeLocal.DeleteAllItems();
  ShowTree(m_treeLocal, m_session.Manager().LocalTree().Root());
  m_treeLocal.Expand(m_treeLocal.FirstRoot());
  ShowExclusions(m_treeLocal);
  m_shownLocal = m_session.Manager().LocalGeneration();
}

void CQuillmereDlg::ShowServerTree() {
  m_treeServer.DeleteAllItems();
  ShowTree(m_treeServer, m_session.Manager().ServerTree().Root());
  m_treeServer.Expand(m_treeServer.FirstRoot());
  ShowExclusions(m_treeServer);
  m_shownServer = m_session.Manager().ServerGeneration();
}

void CQuillmereDlg::UpdateRestoreItem() {
  EnableMenuCommand(ID_ACTION_RESTORE, commands::BackupExists(m_session));
}
