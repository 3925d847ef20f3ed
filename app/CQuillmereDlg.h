#pragma once

#include <QDateTime>
#include <QDialog>
#include <QElapsedTimer>
#include <QIcon>
#include <QPointer>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "app/CHelpWindow.h"
#include "app/CTreeCtrl.h"
#include "commands/Session.h"
#include "platform/CommandOwner.h"
#include "settings/CPageAutoSync.h"
#include "settings/CPageDeleteLink.h"
#include "settings/CPageMoveFavoritesFolder.h"
#include "settings/CPageSaveMethod.h"
#include "settings/CPropertySheet.h"

class QAction;
class QLabel;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QTimer;

// The main window: the local and the server favorites tree, the status log and the menu from
// which every command starts. The commands themselves are in commands/; the window routes its
// menu to them, shows what they report and refills a view when its tree was replaced. Commands
// run on the one user-interface thread; while one runs the window keeps answering (painting,
// Cancel, the close box) from Interrupted, and takes no other command.
class CQuillmereDlg : public QDialog, public CommandOwner {
  Q_OBJECT
 public:
  explicit CQuillmereDlg(Places places = Places::ForUser(), QWidget* parent = nullptr);
  ~CQuillmereDlg() override;

  // Initialises the dialog: menu, sheet, timers. The Favorites folder is read once the window
  // answers (ReadFavoritesFolder), so the window shows at once whatever the folder holds.
  bool OnInitDialog();
  // The first reading of the Favorites folder, as a command: progress beside Cancel, the local
  // view filled when it ends; then the sync "at start", when it is set. Once only; OnInitDialog
  // queues it, and a test may call it at once.
  void ReadFavoritesFolder();

  // Routes a command id (app/CommandIds.h) to its handler; false for an unknown id. While a
  // command runs only the exit question is taken.
  bool OnCommand(int commandId);

  // The status log: appends the text and shows its last line. Whatever the user typed into the
  // log stays.
  void LogStatus(std::string_view text) override;
  void ClearStatus() override;
  // A message box captioned with the program's name: the information or the stop icon.
  void Tell(std::string_view text, Notice kind) override;
  // A Yes/No box; the default answer is the default button. The details are offered beside the
  // question ("Show Details...").
  using CommandOwner::Ask;
  bool Ask(std::string_view question, bool defaultAnswer, std::string_view details) override;
  // The conflict question (CConflictDlg): true when the user pressed Sync. A sync the window
  // started by itself asks nothing: false, the sync changes nothing and waits for the user.
  bool ChooseConflicts(std::span<const SyncConflict> conflicts,
                       std::vector<ConflictChoice>& choices) override;
  // The settings sheet on its Save method page: true when the user pressed OK.
  bool FillInSettings() override;
  // Shown beside the Cancel button until the command ends.
  void Progress(std::string_view unit, long long done, long long total) override;
  // Answers the window's events (painting, Cancel, the close box); true once the user pressed
  // Cancel or confirmed the exit question.
  bool Interrupted() override;
  void EnableMenuCommand(int commandId, bool enabled);

  void OnUploadLocal();
  void OnDownloadServer();
  void OnSynchronize();
  void OnSyncBothWays();
  void OnDeleteServer();
  void OnListServer();
  void OnRefreshLocal();
  void OnServerHistory();
  void OnAbout();
  void OnSysCommand(int commandId);
  void OnSaveMethod();
  void OnDeleteLinkFolder();
  void OnMoveFavoritesFolder();
  void OnAutoSyncSetting();
  void OnBackup();
  void OnRestore();
  void OnExportText();
  void OnPrintExported();
  void OnPrintPreview();
  void OnImportBookmarks();
  void OnImportBrowser();
  void OnExportBookmarks();
  void OnHelpContents();
  void OnManageFavoritesFolder();
  void OnExpandTree();
  void OnCancel();
  void OnOK();
  void OnKeydownLocalTree(int keyCode);
  void OnKeydownServerTree(int keyCode);
  // The Cancel button: the running command ends at its next look at Interrupted.
  void OnStop();
  // "Never sync this" and "Sync this again" on the node under that point of a view.
  void OnTreeContextMenu(CTreeCtrl& view, const QPoint& at);
  // Looks whether an automatic sync is due and runs it when no command runs and no dialog is
  // open: every poll (kPollEvery apart), and once soon after the window opens.
  void PollAutoSync();

  // Test seams: the clock the automatic sync is scheduled by, and how often it looks.
  void SetClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
  void SetPollEvery(std::chrono::milliseconds every);

  // For tests and the other dialogs.
  QMenuBar* MenuBar() const { return m_menuBar; }
  QAction* MenuCommand(int commandId) const;
  QPlainTextEdit* StatusEdit() const { return m_editStatus; }
  QPushButton* StopButton() const { return m_stop; }
  QLabel* ProgressLabel() const { return m_progress; }
  QLabel* LastSyncLabel() const { return m_lastSync; }
  CHelpWindow* HelpWindow() const { return m_help; }
  const std::string& StatusText() const { return m_strStatus; }
  bool Busy() const { return m_busy; }

  Session m_session;
  CTreeCtrl m_treeLocal;
  CTreeCtrl m_treeServer;
  std::string m_strStatus;
  CPropertySheet m_sheet;
  CPageSaveMethod m_pageSaveMethod;
  CPageDeleteLink m_pageDeleteLink;
  CPageMoveFavoritesFolder m_pageMoveFolder;
  CPageAutoSync m_pageAutoSync;
  CTreeCtrl::StateImages m_imageList;
  QIcon m_hIcon;

 public slots:
  void accept() override;  // Enter: OnOK
  void reject() override;  // Esc and the close box: OnCancel

 protected:
  // Coming back to the window: a sync that ran meanwhile (the systemd timer's) is shown.
  void changeEvent(QEvent* event) override;

 private:
  void BuildControls();
  void BuildMenu();
  void Dispatch(int commandId);
  // Runs a command under the wait cursor with the menus greyed and the views frozen, then
  // refills each view whose tree it replaced and shows the others as they were.
  template <typename Command>
  void Run(Command command);
  void OpenSheet(int page);
  void ShowLocalTree();
  void ShowServerTree();
  void UpdateRestoreItem();
  // Sync both ways; an automatic one asks nothing and ends in a desktop notification when it
  // changed something, failed or waits for the user.
  void RunSync(bool automatic);
  // "Last sync: <time>, <counts>" beside the status log.
  void ShowLastSync();
  // Whether a sync ended that this window has not seen (another run's): remembers it.
  bool TakeOutsideSync();
  // The nodes kept out of Sync: unchecked and greyed, everything below them too.
  void ShowExclusions(CTreeCtrl& view);
  // Shows what was appended to the log since it was last shown.
  void ShowLog();
  // Shows the log and processes the window's events: painting, Cancel, the close box.
  void Answer();
  bool AnswerDue() const;

  // How often a running command lets the window answer.
  static constexpr std::chrono::milliseconds kAnswerEvery{50};
  // How often the window looks whether an automatic sync is due.
  static constexpr std::chrono::milliseconds kPollEvery{30'000};

  QMenuBar* m_menuBar = nullptr;
  QPlainTextEdit* m_editStatus = nullptr;
  QPushButton* m_stop = nullptr;
  QLabel* m_progress = nullptr;
  QLabel* m_lastSync = nullptr;
  QTimer* m_autoSync = nullptr;  // PollAutoSync
  std::function<QDateTime()> m_clock = [] { return QDateTime::currentDateTime(); };
  QDateTime m_lastAttempt;        // the window's last automatic sync began
  std::string m_knownSync;        // the last sync this window knows of (SyncStamp)
  std::string m_backgroundError;  // what an automatic sync would have told in a box
  QPointer<CHelpWindow> m_help;
  std::map<int, QAction*> m_commands;  // every menu command, the removed ones included
  std::size_t m_logShown = 0;          // the bytes of m_strStatus the log shows
  QElapsedTimer m_answered;            // since the window last answered during a command
  unsigned m_shownLocal = 0;           // the generation of the local tree the local view shows
  unsigned m_shownServer = 0;          // the same for the server view
  bool m_busy = false;                 // a command runs
  bool m_stopAsked = false;            // Cancel, or Yes to the exit question, during it
  bool m_exitAsked = false;            // Yes to the exit question during a command: close after it
  bool m_background = false;           // the command is an automatic sync: nobody is asked
  bool m_startSyncDue = false;         // "at start": the first poll syncs
  bool m_firstReadDue = false;         // the Favorites folder waits for its first reading
};
