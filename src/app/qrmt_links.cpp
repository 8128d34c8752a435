// The program's mail and web links, and what the user is told when no
// program opens them.
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "app/qrmt_messages.h"
#include "app/qrmt_proc.h"
#include "components/qrmt_strings.h"
#include "core/qrmt_const.h"
#include "core/qrmt_engine.h"
#include "core/qrmt_files.h"
#include "core/qrmt_report.h"
#include "qrmt_global.h"

namespace qrmt {

void TqrmtGlobal::OpenNewsletterMail() {
  OpenOrTell(BuildNewsletterMailText());
}

void TqrmtGlobal::OpenSupportMail() {
  OpenOrTell(BuildSupportMailText(Title, VersionText, GetWindowsName(), GetBrowserVersion()));
}

void TqrmtGlobal::OpenFeedbackMail() {
  OpenOrTell(BuildFeedbackMailText(Title, VersionText));
}

void TqrmtGlobal::OpenWebSite() {
  OpenOrTell(msg::WebSite);
}

void TqrmtGlobal::OpenOrTell(const std::string& url) {
  // Without a mail program or a browser nothing would happen at all.
  if (!OpenUrl(url))
    Dialogs().MessageBox(ReplaceFirst(Tr(msg::NoProgramFor), "%1", url), Title, TMsgIcon::Information, TMsgButtons::OK);
}

}  // namespace qrmt
