/*
 * Builds the program's main window and routes its commands, the messages it receives and the
 * events it watches. The constructor creates every action, the two toolbars, the menus, five
 * status panels and the update checker. It then registers the window as a message receiver and
 * filters the whole application's events. ShowMode makes the three views inside the stacked
 * workspace on first need. The mode buttons, in one exclusive group, and ShowMode drive each other
 * through the checked state. HandleMessage turns progress messages into status text, the first
 * show restores the geometry stored in Global->Settings.Application, and closeEvent writes it
 * back.
 */
#include "Main.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWhatsThis>

#include "About.h"
#include "FileSelection.h"
#include "Modal.h"
#include "Report.h"
#include "Settings.h"
#include "app/qrmt_global.h"
#include "app/qrmt_messages.h"
#include "app/qrmt_proc.h"
#include "components/qrmt_help.h"
#include "components/qrmt_icons.h"
#include "components/qrmt_queuegrid.h"
#include "components/qrmt_strings.h"
#include "components/qrmt_updates.h"

namespace qrmt {

namespace {

// Both Load Settings and Save Settings As use this filter and open in the program folder.
constexpr const char* SettingsFilter = "Kestrune QRMT Settings files (*.settings)";
// QT_TRANSLATE_NOOP only marks the text for the translation tools; each use passes it through Tr.
constexpr const char* CountRunning = QT_TRANSLATE_NOOP(
    "qrmt", "Files are being counted. Wait until the count ends, or press ESC to abort it, and try again.");

// Handles only "%d": each one becomes the number, then each "%%" becomes "%". For example, "%d%%
// done" with 42 gives "42% done". Any other specifier stays as written.
QString Printf(const char* format, long long value) {
  QString text = QString::fromUtf8(format);
  text.replace("%d", QString::number(value));
  text.replace("%%", "%");
  return text;
}

}  // namespace

TKestruneCountQRMT::TKestruneCountQRMT(QWidget* parent) : QMainWindow(parent) {
  setObjectName("KestruneCountQRMT");
  // Global may be null here and throughout, so each use is checked or falls back to msg::AppTitle.
  setWindowTitle(Global ? Q(Global->Title + Global->ShortVersion) : QString(msg::AppTitle));
  setWindowIcon(QIcon(":/qrmt/quorimeter.png"));
  setMinimumSize(800, 450);
  resize(800, 450);

  // The index is the mode number ShowMode takes, and buttonNames and the clamp in ShowMode rely on
  // this order.
  FModes[0] = CommandAction(this, "modeSelectFiles", tr("File Selection"), "folder-open", tr("File Selection"));
  FModes[1] = CommandAction(this, "modeSettings", tr("Settings"), "preferences-system");
  FModes[2] = CommandAction(this, "modeReport", tr("Report"), "x-office-spreadsheet");
  // A QActionGroup is exclusive by default, so checking one mode unchecks the others and only the
  // newly checked action emits toggled(true).
  FModeGroup = new QActionGroup(this);
  for (int m = 0; m < 3; ++m) {
    FModes[static_cast<size_t>(m)]->setCheckable(true);
    FModeGroup->addAction(FModes[static_cast<size_t>(m)]);
    // A mode follows its button however it is switched: a click, a key,
    // or a screen reader's "toggle".
    connect(FModes[static_cast<size_t>(m)], &QAction::toggled, this, [this, m](bool on) {
      // ShowMode checks this same action again, but setChecked on an action that is already
      // checked emits nothing, so the two do not loop.
      if (on) ShowMode(m);
    });
  }
  QAction* count = CommandAction(this, "CountFiles", tr("Count Files"), "media-playback-start");
  // SelectionView hands this action to the file selection view.
  FCount = count;
  connect(count, &QAction::triggered, this, &TKestruneCountQRMT::CountFilesExecute);
  FLoad = CommandAction(this, "settingsLoad", tr("Load Settings ..."), "document-open");
  FSaveAs = CommandAction(this, "settingsSaveAs", tr("Save Settings As ..."), "document-save-as");
  FRestore = CommandAction(this, "settingsRestoreDefault", tr("Restore Default Settings"), "edit-undo");
  connect(FLoad, &QAction::triggered, this, &TKestruneCountQRMT::LoadSettingsExecute);
  connect(FSaveAs, &QAction::triggered, this, &TKestruneCountQRMT::SaveSettingsAsExecute);
  connect(FRestore, &QAction::triggered, this, &TKestruneCountQRMT::RestoreDefaultExecute);
  QAction* removeLogs = CommandAction(this, "removeLogFiles", tr("Remove Log Files"), "edit-delete");
  connect(removeLogs, &QAction::triggered, this, &TKestruneCountQRMT::RemoveLogFilesExecute);
  QAction* exitApp = CommandAction(this, "FileExit", tr("Exit"), "application-exit");
  connect(exitApp, &QAction::triggered, this, &QWidget::close);
  QAction* feedback = CommandAction(this, "contSendFeedback", tr("Send Feedback"), "mail-send");
  QAction* supportMail = CommandAction(this, "contTechnicalSupport", tr("Technical Support"), "help-contents");
  QAction* web = CommandAction(this, "contVisitOurWebSite", tr("Visit Our WebSite"), "web-browser");
  QAction* news = CommandAction(this, "contSubscribeToNewsletter", tr("Subscribe to Newsletter"), "mail-message-new");
  connect(feedback, &QAction::triggered, this, [] { Global->OpenFeedbackMail(); });
  connect(supportMail, &QAction::triggered, this, [] { Global->OpenSupportMail(); });
  connect(web, &QAction::triggered, this, [] { Global->OpenWebSite(); });
  connect(news, &QAction::triggered, this, [] { Global->OpenNewsletterMail(); });
  QAction* helpHelp = CommandAction(this, "helpHelp", tr("Help"), "help-contents");
  helpHelp->setShortcut(QKeySequence::HelpContents);  // F1
  // With the application context, F1 works while any of the program's windows is active, not only
  // this one.
  helpHelp->setShortcutContext(Qt::ApplicationShortcut);
  connect(helpHelp, &QAction::triggered, this, &TKestruneCountQRMT::HelpExecute);
  QAction* checkUpdates = CommandAction(this, "helpCheckForUpdates", tr("Check for Updates"), "system-software-update");
  connect(checkUpdates, &QAction::triggered, this, &TKestruneCountQRMT::CheckForUpdatesExecute);
  QAction* about = CommandAction(this, "helpAbout", tr("About "), "help-about");
  connect(about, &QAction::triggered, this, &TKestruneCountQRMT::AboutExecute);

  auto* countBar = addToolBar(tr("Count"));
  countBar->setObjectName("ToolBar1");
  countBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  // Fixed toolbars, together with createPopupMenu returning null, leave no way to move or hide
  // them.
  countBar->setMovable(false);
  countBar->addAction(count);
  auto* modeBar = addToolBar(tr("Modes"));
  modeBar->setObjectName("pnlMainToolbar");
  modeBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  modeBar->setMovable(false);
  for (QAction* a : FModes) modeBar->addAction(a);
  // The buttons carry the names the mode commands are known by.
  const char* buttonNames[] = {"tbSelectFiles", "tbSettings", "tbReport"};
  for (int m = 0; m < 3; ++m)
    if (QWidget* b = modeBar->widgetForAction(FModes[static_cast<size_t>(m)])) b->setObjectName(buttonNames[m]);

  QMenu* file = menuBar()->addMenu(tr("File"));
  file->setObjectName("mmFile");
  // BuildSettingsMenu fills this submenu and rebuilds it whenever the list of settings may have
  // changed.
  FSettingsMenu = file->addMenu(tr("Settings"));
  FSettingsMenu->setObjectName("mmSettings");
  file->addAction(removeLogs);
  file->addSeparator();
  file->addAction(exitApp);
  QMenu* help = menuBar()->addMenu(tr("Help"));
  help->setObjectName("mmHelp");
  help->addAction(helpHelp);
  // What's This? is Shift+F1, as everywhere: on the window, not in the menu.
  QAction* whatsThis = QWhatsThis::createAction(this);
  whatsThis->setObjectName("WhatsThis1");
  // Shift+F1 works while this window is active, even though the action sits in no menu.
  whatsThis->setShortcutContext(Qt::WindowShortcut);
  addAction(whatsThis);
  help->addAction(checkUpdates);
  QMenu* contact = help->addMenu(tr("Contact Us"));
  contact->setObjectName("mmContactUs");
  for (QAction* a : {feedback, supportMail, web, news}) contact->addAction(a);
  help->addAction(about);

  count->setWhatsThis(tr("Counts the files of the count queue and shows the report. Esc aborts a count."));
  FModes[0]->setWhatsThis(tr("Shows the file selection, where files are put into the count queue."));
  FModes[1]->setWhatsThis(tr("Shows the options: clearing the queue and the report, paths, update checks."));
  FModes[2]->setWhatsThis(tr("Shows the report: one row per counted file and the totals."));
  // Starts empty: ShowMode and SelectionView add each view the first time it is needed.
  FWorkSpace = new QStackedWidget(this);
  FWorkSpace->setObjectName("pnlWorkSpace");
  setCentralWidget(FWorkSpace);

  // One width per panel, five in all, matching FPanels. Panel 0 alone stretches and shows progress
  // and hints, panel 3 shows the queue size and panel 4 the version.
  const int widths[] = {350, 50, 50, 120, 50};
  for (size_t p = 0; p < FPanels.size(); ++p) {
    auto* label = new QLabel(this);
    label->setObjectName(QString("StBarPanel%1").arg(p));
    label->setMinimumWidth(widths[p]);
    label->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    statusBar()->addWidget(label, p == 0 ? 1 : 0);
    FPanels[p] = label;
  }
  statusBar()->setObjectName("StBar");
  statusBar()->setSizeGripEnabled(true);
  if (Global) SetStatus(4, Q(Global->VersionText));

  // Any exception from the menu build is swallowed.
  try {
    BuildSettingsMenu();
  } catch (...) {
    // The program starts anyway; the submenu may lack items.
  }
  // The update checker: the web site's information file, or the address
  // the registry's "infoFileURL" gives.
  FUpdates = new TUpdateChecker(Global ? Q(Global->VersionNumber) : QString(), this);
  // The web site and the path joined with one separator between them.
  QString address = QString(msg::WebSite);
  while (address.endsWith('/')) address.chop(1);
  address += "/download/qrmt.info";
  // The registry value replaces the default only when it exists and is not empty.
  if (const auto custom = registry::ReadString("infoFileURL"); custom && !custom->empty()) address = Q(*custom);
  FUpdates->SetAddress(QUrl(address));
  connect(FUpdates, &TUpdateChecker::NoUpdate, this, [this] {
    // Only a check started by CheckForUpdatesExecute reports that nothing new was found.
    if (!FSilentCheck)
      Dialogs().MessageBox(S(tr("No updates found")), Global->Title, TMsgIcon::Information, TMsgButtons::OK);
  });
  connect(FUpdates, &TUpdateChecker::Failed, this, [this](const QString& message) {
    // The server out of reach is news, not a fault of the program.
    if (!FSilentCheck)
      Dialogs().MessageBox(message.toStdString(), Global->Title, TMsgIcon::Information, TMsgButtons::OK);
  });
  // This lambda ignores FSilentCheck, so an available update is always offered, even from the
  // automatic check.
  connect(FUpdates, &TUpdateChecker::UpdateAvailable, this, [](const QString& version, const QUrl& download) {
    const std::string text = "Version " + version.toStdString() + " of " + Global->Title +
                             " is available. Open its download page?\n\n" + download.toString().toStdString();
    if (Dialogs().MessageBox(text, Global->Title, TMsgIcon::Question, TMsgButtons::YesNo) == mrYes)
      OpenUrl(download.toString().toStdString());
  });

  // FHandle becomes Global->MainWindow on the first show, and the destructor releases it.
  FHandle = RegisterReceiver(this);
  qApp->installEventFilter(this);  // sees every key first, for ESC
}

TKestruneCountQRMT::~TKestruneCountQRMT() {
  // The filter comes off first, so no application event reaches a window that is being destroyed.
  qApp->removeEventFilter(this);
  // Global->MainWindow is cleared only while it still names this window.
  if (Global && Global->MainWindow == FHandle) Global->MainWindow = 0;
  UnregisterReceiver(FHandle);
}

void TKestruneCountQRMT::SetStatus(int panel, const QString& text) {
  // FStatus0 keeps panel 0's own text so that event() can put it back when a hint ends.
  if (panel == 0) FStatus0 = text;
  FPanels[static_cast<size_t>(panel)]->setText(text);
}

QMenu* TKestruneCountQRMT::createPopupMenu() {
  return nullptr;  // no menu that hides the toolbars
}

bool TKestruneCountQRMT::event(QEvent* event) {
  // A hint shows in the first panel only: Qt's own status message would
  // cover all five, the queue size and the version too.
  if (event->type() == QEvent::StatusTip) {
    const QString tip = static_cast<QStatusTipEvent*>(event)->tip();
    // An empty tip means the hint has ended. Returning true keeps QMainWindow from passing the tip
    // to the status bar's message, which would cover every panel.
    FPanels[0]->setText(tip.isEmpty() ? FStatus0 : tip);
    return true;
  }
  return QMainWindow::event(event);
}

QString TKestruneCountQRMT::StatusText(int panel) const {
  // at() throws std::out_of_range for a panel outside 0 to 4.
  return FPanels.at(static_cast<size_t>(panel))->text();
}

QWidget* TKestruneCountQRMT::CurrentView() const {
  return FWorkSpace->currentWidget();
}

void TKestruneCountQRMT::showEvent(QShowEvent* event) {
  // Runs on every show, while the rest of this method runs only on the first.
  ApplyWhatsThis(this);  // what each command and control is for
  QMainWindow::showEvent(event);
  if (FShown) return;
  FShown = true;
  if (!Global) return;
  Global->MainWindow = FHandle;
  ShowMode(0);
  // Each stored coordinate that is not -1 replaces the centred default.
  QRect frame = geometry();
  if (const QScreen* screen = this->screen()) frame.moveCenter(screen->availableGeometry().center());
  const auto& a = Global->Settings.Application;
  if (a.mfLeft.Value != -1) frame.moveLeft(a.mfLeft.Value);
  if (a.mfTop.Value != -1) frame.moveTop(a.mfTop.Value);
  if (a.mfWidth.Value != -1) frame.setWidth(std::max(a.mfWidth.Value, minimumWidth()));
  if (a.mfHeight.Value != -1) frame.setHeight(std::max(a.mfHeight.Value, minimumHeight()));
  setGeometry(frame);
  // The automatic check, in the background, silent unless there is news.
  if (a.appAutoUpdate.Value)
    QTimer::singleShot(AutoUpdateDelayMs, this, [this] {
      if (FUpdates->Busy()) return;
      FSilentCheck = true;
      FUpdates->Check();
    });
}

void TKestruneCountQRMT::HelpExecute() {
  // Made once, parented to this window, and reused by each later Help.
  if (!FHelp) FHelp = new THelpWindow(this);
  FHelp->ShowContents();
  FHelp->show();
  FHelp->raise();
}

void TKestruneCountQRMT::CheckForUpdatesExecute() {
  // While a check is running, a click does nothing, and that check keeps its own FSilentCheck. An
  // automatic check therefore stays silent about "no update".
  if (FUpdates->Busy()) return;
  FSilentCheck = false;
  FUpdates->Check();
}

void TKestruneCountQRMT::closeEvent(QCloseEvent* event) {
  // Asks only when AutomationClients is set and reports at least one client. Any answer but Yes
  // leaves the window open.
  if (AutomationClients && AutomationClients() > 0 && Global &&
      Dialogs().MessageBox(
          "Programs are still connected to " + Global->Title + " through its automation interface. Close it anyway?",
          Global->Title, TMsgIcon::Warning, TMsgButtons::YesNo) != mrYes) {
    event->ignore();
    return;
  }
  // The geometry is stored before any abort, so the window comes back where it closed.
  if (Global) {
    const QRect g = geometry();
    auto& a = Global->Settings.Application;
    a.mfLeft.Value = g.left();
    a.mfTop.Value = g.top();
    a.mfWidth.Value = g.width();
    a.mfHeight.Value = g.height();
  }
  if (FReport) FReport->StoreColumnWidths();
  // A count or an add that runs stops at its next look at the events, so
  // the program ends now rather than after the last file.
  if (Global) {
    if (Global->CountRunning()) {
      Global->AbortCount();
    } else {
      // With no count running, the abort goes to the selection window instead, to stop an add of
      // files.
      SendMessage(Global->SelectionWindow, UM_ABORT);
    }
  }
  event->accept();
}

QEvent::Type TPostedMessage::EventType() {
  // The function-local static registers the type once, on first use, and every later call returns
  // that same type.
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

bool TKestruneCountQRMT::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == TPostedMessage::EventType()) {
    const auto* posted = static_cast<TPostedMessage*>(event);
    // Code and LParam come from the posted message. Other codes are not consumed and reach their
    // receiver.
    if (posted->Code == UM_APP_SET_VISIBLE) setVisible(posted->LParam != 0);
    return posted->Code == UM_APP_SET_VISIBLE || posted->Code == UM_APP_QUERY_VISIBLE;  // not passed on
  }
  // isActiveWindow is false while a modal dialog is active, so ESC in a dialog stays the dialog's.
  if (event->type() == QEvent::KeyPress && isActiveWindow()) {
    auto* key = static_cast<QKeyEvent*>(event);
    // ESC that closes a pop-up (a menu, a drop-down, What's This?) is the
    // pop-up's, not the window's.
    const bool popup = QApplication::activePopupWidget() != nullptr || QWhatsThis::inWhatsThisMode();
    // Only a plain ESC counts: no Shift, Ctrl or Alt, no mouse button held, and no auto-repeat, so
    // holding the key asks once.
    if (key->key() == Qt::Key_Escape && !popup &&
        (key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) == 0 &&
        QApplication::mouseButtons() == Qt::NoButton && !key->isAutoRepeat() && Global) {
      // The question is asked whether or not a count runs, and only Yes calls AbortCount.
      if (Dialogs().MessageBox(Tr(msg::AbortQuestion), Global->Title, TMsgIcon::Question, TMsgButtons::YesNo) == mrYes)
        Global->AbortCount();
    }
  }
  return QMainWindow::eventFilter(watched, event);  // the key goes on to the focused control
}

void TKestruneCountQRMT::ShowMode(int mode) {
  QWidget* view = nullptr;
  switch (mode) {
    // Any mode other than 0 or 1 shows the report.
    case 0: view = SelectionView(); break;
    case 1:
      if (!FSettings) {
        // Each view is parented to the workspace, which owns it from then on.
        FSettings = new TfrmSettings(FWorkSpace);
        FWorkSpace->addWidget(FSettings);
      }
      view = FSettings;
      break;
    default:
      if (!FReport) {
        FReport = new TfrmReport(FWorkSpace);
        FWorkSpace->addWidget(FReport);
      }
      view = FReport;
      break;
  }
  FWorkSpace->setCurrentWidget(view);
  // The clamp turns a mode above 2 into the report button's index, for example 7 into 2.
  FModes[static_cast<size_t>(std::clamp(mode, 0, 2))]->setChecked(true);  // its toggle finds the view shown
}

void TKestruneCountQRMT::OpenPaths(const QStringList& paths) {
  ShowMode(0);
  QStringList absolute;
  // Relative paths resolve against the process's current directory.
  for (const QString& p : paths) absolute << QFileInfo(p).absoluteFilePath();
  SelectionView()->AddDropped(absolute);
}

TfrmFileSelection* TKestruneCountQRMT::SelectionView() {
  if (!FSelection) {
    FSelection = new TfrmFileSelection(FWorkSpace);
    FSelection->SetCountAction(FCount);
    FWorkSpace->addWidget(FSelection);
  }
  return FSelection;
}

void TKestruneCountQRMT::CountFilesExecute() {
  if (!Global) return;
  TCountQueueModel* queue = SelectionView()->Queue();
  // The queue is flushed before its size is read and its rows are taken.
  queue->Flush();
  if (queue->Count() == 0) {
    Dialogs().MessageBox(Tr(msg::AddFilesFirst), Global->Title, TMsgIcon::Information, TMsgButtons::OK);
    // With an empty queue, the window goes back to the file selection unless it is already there.
    if (!FModes[0]->isChecked()) ShowMode(0);
    return;
  }
  // The report is shown before the count starts. When CountFiles returns false, the count-running
  // message is told instead.
  ShowMode(2);
  try {
    if (!Global->CountFiles(queue->Rows()))
      Dialogs().MessageBox(Tr(CountRunning), Global->Title, TMsgIcon::Information, TMsgButtons::OK);
  } catch (const std::exception& e) {
    ShowError(e);
  }
}

void TKestruneCountQRMT::ShowError(const std::exception& e) {
  Dialogs().MessageBox(e.what(), Global ? Global->Title : msg::AppTitle, TMsgIcon::Error, TMsgButtons::OK);
}

bool TKestruneCountQRMT::RefuseWhileCounting() {
  // Returns true only after telling the user why, and each caller then stops.
  if (!Global || !Global->CountRunning()) return false;
  Dialogs().MessageBox(Tr(CountRunning), Global->Title, TMsgIcon::Information, TMsgButtons::OK);
  return true;
}

void TKestruneCountQRMT::BuildSettingsMenu() {
  // The whole submenu is rebuilt, including the item checked for the settings in use.
  FSettingsMenu->clear();
  if (!Global) return;
  auto* group = new QActionGroup(FSettingsMenu);
  // completeBaseName drops only the last suffix, so "a.b.settings" gives "a.b", which is compared
  // with each listed name.
  const std::string inUse = QFileInfo(Q(Global->SettingsFile)).completeBaseName().toStdString();
  const auto names = Global->ListSettingsNames();
  for (const std::string& name : names) {
    QAction* item = FSettingsMenu->addAction(Q(name));
    item->setObjectName(Q("mmSettings_" + name));
    item->setCheckable(true);
    item->setChecked(name == inUse);
    group->addAction(item);
    connect(item, &QAction::triggered, this, [this, name] {
      if (RefuseWhileCounting()) {
        // Rebuilding moves the check mark back to the settings still in use.
        BuildSettingsMenu();  // the check mark goes back
        return;
      }
      try {
        Global->LoadNamedSettings(name);
      } catch (const std::exception& e) {
        ShowError(e);
        BuildSettingsMenu();
      }
    });
  }
  // The separator appears only when there are named settings above it.
  if (!names.empty()) FSettingsMenu->addSeparator();
  FSettingsMenu->addAction(FLoad);
  FSettingsMenu->addAction(FSaveAs);
  FSettingsMenu->addAction(FRestore);
}

void TKestruneCountQRMT::LoadSettingsExecute() {
  if (RefuseWhileCounting()) return;
  const std::string file = Dialogs().OpenFileName(S(tr("Load Settings")), Global->ProgramFolder, SettingsFilter);
  // An empty name means the dialog was cancelled.
  if (file.empty()) return;
  // The container of that name in the program folder, wherever it was picked.
  try {
    Global->LoadNamedSettings(QFileInfo(Q(file)).completeBaseName().toStdString());
  } catch (const std::exception& e) {
    ShowError(e);
  }
}

void TKestruneCountQRMT::SaveSettingsAsExecute() {
  if (RefuseWhileCounting()) return;
  std::string file = Dialogs().SaveFileName(S(tr("Save Settings As")), Global->ProgramFolder, SettingsFilter);
  if (file.empty()) return;
  const QFileInfo info(Q(file));
  // Whatever extension was typed is replaced. For example, "dir/my.cfg" becomes "dir/my" plus
  // SettingsExtension.
  file = (info.dir().filePath(info.completeBaseName()) + SettingsExtension).toStdString();
  try {
    Global->SaveSettingsAs(file);
  } catch (const std::exception& e) {
    ShowError(e);
  }
  // Rebuilt even after a failed save, so the menu lists what is on disk.
  BuildSettingsMenu();
}

void TKestruneCountQRMT::RestoreDefaultExecute() {
  if (RefuseWhileCounting()) return;
  // Nothing changes unless the user answers Yes.
  if (Dialogs().MessageBox(Tr(msg::AreYouSure), Global->Title, TMsgIcon::Question, TMsgButtons::YesNo) == mrYes)
    Global->RestoreDefaultSettings();
}

void TKestruneCountQRMT::RemoveLogFilesExecute() {
  // Only what the log wrote: a user's own "*.log" beside the program stays.
  RemoveLogFiles();
}

void TKestruneCountQRMT::AboutExecute() {
  // A local dialog, destroyed when RunModal returns.
  TfrmAbout about(this);
  RunModal(about);
}

intptr_t TKestruneCountQRMT::HandleMessage(unsigned code, uintptr_t wParam, intptr_t lParam) {
  switch (code) {
    // A wParam of 1 shows the message in panel 0, and any other value clears the panel.
    case UM_ADDING_FILES: SetStatus(0, wParam == 1 ? QString::fromStdString(Tr(msg::AddingFiles)) : QString()); break;
    case UM_COUNT_PROGRESS:
      // The progress value comes from lParam. For example, a "%d" text with lParam 30 shows 30.
      SetStatus(0, wParam == 1 ? Printf(Tr(msg::CountingProgress).c_str(), lParam) : QString());
      break;
    // The queue size comes from wParam and goes to panel 3, and it is shown whatever its value.
    case UM_QUEUE_SIZE: SetStatus(3, Printf(Tr(msg::FilesToCount).c_str(), static_cast<long long>(wParam))); break;
    case UM_EXPORT_PROGRESS:
      SetStatus(0, wParam == 1 ? Printf(Tr(msg::ExportProgress).c_str(), lParam) : QString());
      break;
    case UM_UNZIP_PROGRESS:
      // Unlike the other progress messages, this one is always shown and takes its count from
      // wParam.
      SetStatus(0, Printf(Tr(msg::ExtractProgress).c_str(), static_cast<long long>(wParam)));
      break;
    case UM_CHECK_UPDATES: CheckForUpdatesExecute(); break;
    case UM_SHOW_REPORT: ShowMode(2); break;
    default: break;
  }
  // Every code, handled or not, returns 0.
  return 0;
}

}  // namespace qrmt
