/*
 * Implements the user-dialog interface with Qt's standard message box, file dialogs and text
 * input, each parented to whatever window is active. Their Qt results are turned back into the
 * interface's plain types: mr* codes, std::string paths, and a bool for the text query.
 * PlaySoundFile starts an external player as a separate process without waiting for it. It keeps
 * one static player path and at most one running process between calls, and falls back to the
 * system beep.
 */
#include "Dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

#include "components/qrmt_strings.h"

namespace qrmt {

int TQtDialogs::MessageBox(const std::string& text, const std::string& caption, TMsgIcon icon, TMsgButtons buttons) {
  QMessageBox box(QApplication::activeWindow());
  box.setWindowTitle(Q(caption));
  box.setText(Q(text));
  // Addresses and file names in a message can be copied.
  box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // TMsgIcon::None leaves the box with no icon.
  switch (icon) {
    case TMsgIcon::Information: box.setIcon(QMessageBox::Information); break;
    case TMsgIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    case TMsgIcon::Error: box.setIcon(QMessageBox::Critical); break;
    case TMsgIcon::Question: box.setIcon(QMessageBox::Question); break;
    case TMsgIcon::None: break;
  }
  switch (buttons) {
    case TMsgButtons::OK: box.setStandardButtons(QMessageBox::Ok); break;
    case TMsgButtons::OKCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case TMsgButtons::YesNo:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      // For a yes/no question, Enter gives the harmless No.
      box.setDefaultButton(QMessageBox::No);
      break;
  }
  switch (box.exec()) {
    case QMessageBox::Ok: return mrOK;
    case QMessageBox::Yes: return mrYes;
    case QMessageBox::No: return mrNo;
    case QMessageBox::Cancel: return mrCancel;
    // Any other result, such as the box being closed by Escape or its close button, counts as No
    // for a yes/no question and as Cancel otherwise.
    default: return buttons == TMsgButtons::YesNo ? mrNo : mrCancel;
  }
}

std::string TQtDialogs::OpenFileName(const std::string& caption, const std::string& folder, const std::string& filter) {
  // A cancelled dialog gives an empty string.
  return QFileDialog::getOpenFileName(QApplication::activeWindow(), Q(caption), Q(folder), Q(filter)).toStdString();
}

std::string TQtDialogs::SaveFileName(const std::string& caption, const std::string& folder, const std::string& filter) {
  // Replacing a file needs no question here: the caller decides.
  return QFileDialog::getSaveFileName(QApplication::activeWindow(), Q(caption), Q(folder), Q(filter), nullptr,
                                      QFileDialog::DontConfirmOverwrite)
      .toStdString();
}

bool TQtDialogs::InputQuery(const std::string& caption, const std::string& prompt, std::string& value) {
  bool ok = false;
  const QString answer =
      QInputDialog::getText(QApplication::activeWindow(), Q(caption), Q(prompt), QLineEdit::Normal, Q(value), &ok);
  // The caller's value changes only when the user confirms with OK.
  if (ok) value = answer.toStdString();
  return ok;
}

void PlaySoundFile(const std::string& file) {
  // The player is looked up once, on the first call, in the order paplay, pw-play, aplay. If none
  // is on the path, the name stays empty for the rest of the run.
  static const QString player = [] {
    for (const char* name : {"paplay", "pw-play", "aplay"}) {
      const QString path = QStandardPaths::findExecutable(name);
      if (!path.isEmpty()) return path;
    }
    return QString();
  }();
  // One player at a time: a run of unreadable files gives one sound, not
  // a player per file.
  static QPointer<QProcess> playing;
  // While the last player still runs, the call does nothing: no sound and no beep.
  if (playing && playing->state() != QProcess::NotRunning) return;
  const QString sound = Q(file);
  if (!player.isEmpty() && QFileInfo(sound).isFile()) {
    // The process belongs to the application object, not to a window that may close first.
    auto* process = new QProcess(qApp);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The player's output is thrown away, and its errors go to this program's error stream.
    process->setStandardOutputFile(QProcess::nullDevice());
    // The process deletes itself when it ends or fails to start, and that deletion clears the
    // QPointer `playing`.
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    QObject::connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError e) {
      if (e == QProcess::FailedToStart) process->deleteLater();
    });
    process->start(player, {sound});
    playing = process;
    return;
  }
  // No player, or a path that is not a regular file: the system beep instead.
  QApplication::beep();
}

}  // namespace qrmt
