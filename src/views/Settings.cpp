/*
 * Shows four option checkboxes in titled group boxes, each bound to one boolean option in
 * Global->Settings. FormShow loads the boxes from the settings on every show and on
 * UM_SETTINGS_CHANGED. While it loads, FFilled is false, so the toggled handlers do not write the
 * loaded values back. Afterwards every click is written to its option at once.
 */
#include "Settings.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QVBoxLayout>

#include "app/qrmt_global.h"
#include "app/qrmt_messages.h"
#include "components/qrmt_icons.h"

namespace qrmt {

namespace {

// The group must already have a layout; Group gives each one a vertical layout.
QCheckBox* Box(QGroupBox* group, const char* name, const QString& caption) {
  auto* box = new QCheckBox(caption, group);
  box->setObjectName(name);
  group->layout()->addWidget(box);
  return box;
}

QGroupBox* Group(QWidget* parent, QVBoxLayout* layout, const char* name, const char* caption) {
  auto* group = new QGroupBox(caption, parent);
  group->setObjectName(name);
  group->setLayout(new QVBoxLayout);
  // The groups stay at most 420 pixels wide however wide the page is.
  group->setMaximumWidth(420);
  layout->addWidget(group);
  return group;
}

}  // namespace

TfrmSettings::TfrmSettings(QWidget* parent) : QWidget(parent) {
  setObjectName("frmSettings");
  auto* layout = new QVBoxLayout(this);
  QGroupBox* selection = Group(this, layout, "gbFileSelection", "  File Selection  ");
  FClearCountQueue = Box(selection, "cqClearCountQueue", tr("Clear count queue after count"));
  QGroupBox* report = Group(this, layout, "gbReport", "  Report  ");
  FShowPath = Box(report, "rptShowPath", tr("Show Path"));
  FClearBeforeCount = Box(report, "rptClearBeforeCount", tr("Clear report before new count"));
  QGroupBox* counting = Group(this, layout, "gbCounting", "  Counting  ");
  counting->hide();  // a group without options
  QGroupBox* updates = Group(this, layout, "gbCheckForUpdates", "  Check for updates  ");
  FCheckForUpdates = Box(updates, "cbCheckForUpdates", tr("Check for updates automatically at program start"));
  layout->addStretch(1);

  // A click writes the new state into its option at once, once the boxes
  // show the options.
  auto bind = [this](QCheckBox* box, auto option) {
    connect(box, &QCheckBox::toggled, this, [this, option](bool on) {
      if (FFilled && Global) option(*Global).Value = on;
    });
  };
  bind(FClearCountQueue,
       [](TqrmtGlobal& g) -> TSettingsBooleanValue& { return g.Settings.FileSelection.ClearCountQueue; });
  bind(FShowPath, [](TqrmtGlobal& g) -> TSettingsBooleanValue& { return g.Settings.Report.ShowPath; });
  bind(FClearBeforeCount, [](TqrmtGlobal& g) -> TSettingsBooleanValue& { return g.Settings.Report.ClearBeforeCount; });
  bind(FCheckForUpdates, [](TqrmtGlobal& g) -> TSettingsBooleanValue& { return g.Settings.Application.appAutoUpdate; });
  FHandle = RegisterReceiver(this);
}

TfrmSettings::~TfrmSettings() {
  // Cleared only if it still names this page, so another page's registration is left in place.
  if (Global && Global->SettingsWindow == FHandle) Global->SettingsWindow = 0;
  UnregisterReceiver(FHandle);
}

void TfrmSettings::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  FormShow();
}

void TfrmSettings::FormShow() {
  ApplyWhatsThis(this);  // what each command and control is for
  if (!Global) return;
  Global->SettingsWindow = FHandle;
  // setChecked emits toggled when a box changes state; with the flag false those signals do not
  // write back.
  FFilled = false;
  const TSettings& s = Global->Settings;
  FCheckForUpdates->setChecked(s.Application.appAutoUpdate.Value);
  FClearCountQueue->setChecked(s.FileSelection.ClearCountQueue.Value);
  FShowPath->setChecked(s.Report.ShowPath.Value);
  FClearBeforeCount->setChecked(s.Report.ClearBeforeCount.Value);
  FFilled = true;
}

intptr_t TfrmSettings::HandleMessage(unsigned code, uintptr_t, intptr_t) {
  // Only re-reads the settings into the boxes, through FormShow; it always returns 0.
  if (code == UM_SETTINGS_CHANGED) FormShow();  // re-read, nothing written back
  return 0;
}

}  // namespace qrmt
