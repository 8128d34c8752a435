/*
 * Runs the program's command-line side: the usage text, the "count" command and the "formats"
 * command. Both commands take formats and options from the settings container through
 * LoadSettingsForCli, opened read-only. RunCountCommand parses options, checks the paths and the
 * output target, then starts a walker thread that feeds the count engine while the calling thread
 * polls the engine. Each result is written as a row, held back for sorting, or added to a
 * per-format summary, and at the end the report is finished, exported or committed. ecUsage marks
 * trouble with the command line, the settings or the writing; ecUnreadable marks files that
 * failed, walk errors or missing paths.
 */
#include "qrmt_cli.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

#include "cli/qrmt_cli_collect.h"
#include "cli/qrmt_cli_options.h"
#include "cli/qrmt_cli_summary.h"
#include "cli/qrmt_cli_writers.h"

namespace qrmt {

using namespace cli;

// The formats and options of the settings container: `file` when given,
// else the one the desktop program uses; the defaults when that does not
// exist yet. Nothing is written. On failure returns the message.
std::optional<std::string> LoadSettingsForCli(const std::string& file, TSettings& settings, TFileTypeList& types) {
  // When no file is named, the desktop program's container is used, and its absence is not an
  // error: the defaults come back and no container is created.
  std::string name = file;
  if (name.empty()) {
    name = SettingsFileInUse(ProgramFolderPath());
    std::error_code ec;
    if (!fs::exists(name, ec)) {
      settings = DefaultSettings();
      LoadDefaultFileTypes(types);
      return std::nullopt;
    }
  }
  TSingleFileSystem store;
  // Only TSFSError becomes a message. No `refused` counter is passed, so format files left out for
  // their size go unreported here.
  try {
    store.Open(name, ContainerPassword(), TSFSOpenMode::ReadOnly);
    ReadSettingsStore(store, settings, types);
  } catch (const TSFSError& e) {
    return e.what();
  }
  return std::nullopt;
}

// Help for the program as a whole; the counter's own options come from CountUsage.
std::string ProgramUsage() {
  return std::string(
             "Usage: quorimeter [FILE|FOLDER]...\n"
             "       quorimeter count [OPTIONS] PATH...\n"
             "       quorimeter formats [--settings FILE]\n"
             "       quorimeter --help | --version\n"
             "\n"
             "       quorimeter -RegServer | -UnregServer | -Automation\n"
             "\n"
             "Without a command the desktop program opens; files and folders named\n"
             "go into its count queue.\n"
             "\n"
             "Automation (the D-Bus service KestruneQRMT.QRMTApplication):\n"
             "  -RegServer     write the per-user activation file for this copy\n"
             "  -UnregServer   remove it\n"
             "  -Automation    started for a client (also -Embedding): the program\n"
             "                 ends when the last client leaves\n"
             "A call waits until the user closes the program's box: give clients a\n"
             "long timeout.\n"
             "\n") +
         "Run 'quorimeter count --help' for the options of the command-line counter.\n";
}

// The steps run in this order: options, help and version, the path list, checks on the output
// target, path existence, settings and filters, then counting. Help and version return before any
// path or the settings are looked at.
int RunCountCommand(const std::vector<std::string>& args, TCliStreams io) {
  TOptions options;
  bool help = false, version = false;
  if (auto error = ParseOptions(args, options, help, version)) {
    io.Err << "quorimeter count: " << *error << "\nTry 'quorimeter count --help'.\n";
    return ecUsage;
  }
  if (help) {
    io.Out << CountUsage();
    return ecOk;
  }
  if (version) {
    io.Out << ProgramVersionText << "\n";
    return ecOk;
  }
  // Paths read from the list are added after those given on the command line.
  if (!options.FilesFrom.empty()) {
    // One path a line (or NUL-separated with -0); "-" is standard input.
    std::ifstream file;
    std::istream* in = &std::cin;
    if (options.FilesFrom != "-") {
      file.open(options.FilesFrom, std::ios::binary);
      if (!file) {
        io.Err << "quorimeter count: cannot read '" << options.FilesFrom << "': " << std::strerror(errno) << "\n";
        return ecUsage;
      }
      in = &file;
    }
    // With -0 the separator is NUL and a trailing CR stays part of the name; otherwise a CR LF
    // list reads like an LF one. Empty entries are dropped, so "a\n\nb\n" gives two paths.
    for (std::string line; std::getline(*in, line, options.NulSeparated ? '\0' : '\n');) {
      if (!options.NulSeparated && !line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) options.Paths.push_back(line);
    }
  }
  if (options.Paths.empty()) {
    io.Err << "quorimeter count: no PATH given\nTry 'quorimeter count --help'.\n";
    return ecUsage;
  }
  // "-o -" is standard output; a FIFO or a device named by -o (a pipe as
  // /dev/stdout) is written as it is, not replaced.
  const std::string target = options.OutputFile == "-" ? std::string() : options.OutputFile;
  // stat follows symbolic links, so /dev/stdout that leads to a pipe counts as a stream. A target
  // that does not exist yet, or a regular file, is replaced instead.
  struct stat targetStat {};
  const bool toStream = !target.empty() && ::stat(target.c_str(), &targetStat) == 0 && !S_ISREG(targetStat.st_mode) &&
                        !S_ISDIR(targetStat.st_mode);
  // A binary export bound for a terminal is refused before anything is counted.
  if (options.Format == TFormat::Export && target.empty() &&
      ExportFormats()[static_cast<size_t>(options.ExportFormat)].Binary && io.OutIsTerminal) {
    io.Err << "quorimeter count: the format is binary: give an output file (-o FILE) or send standard output to a "
              "file or a pipe\nTry 'quorimeter count --help'.\n";
    return ecUsage;
  }
  // A PATH that is not there is named and passed over; only when none is
  // there is the command line itself wrong.
  std::vector<std::string> present;
  for (const std::string& p : options.Paths) {
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    // An error from status, such as a permission error, is shown with its own message; plain
    // absence gets the message of no_such_file_or_directory.
    if (ec || !fs::exists(st)) {
      if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
      io.Err << "quorimeter count: cannot access '" << p << "': " << ec.message() << "\n";
      continue;
    }
    present.push_back(p);
  }
  // Each missing path has been named above, so no further message is printed.
  if (present.empty()) return ecUsage;
  // Kept so that the exit code still marks the run when every path that is there counted without
  // trouble.
  const bool somePathMissing = present.size() != options.Paths.size();
  options.Paths = std::move(present);

  TFileTypeList types;
  TSettings settings;
  if (auto error = LoadSettingsForCli(options.SettingsFile, settings, types)) {
    io.Err << "quorimeter count: " << *error << "\n";
    return ecUsage;
  }
  if (auto error = ApplyFormatFilters(options, types)) {
    io.Err << "quorimeter count: " << *error << "\n";
    return ecUsage;
  }

  std::ofstream stream;
  std::unique_ptr<TFileReplacement> replacement;
  // The sink forwards to `replacement`, and `replacing` becomes the output only once `replacement`
  // has been made.
  TSinkBuffer sink([&](const char* data, size_t size) { replacement->Write(data, size); });
  std::ostream replacing(&sink);
  std::ostream* out = &io.Out;
  // Unreadable files in red, on a terminal, unless the user asks for no
  // colour (https://no-color.org).
  const char* noColour = std::getenv("NO_COLOR");
  // NO_COLOR set to an empty string leaves colour on.
  bool colour = io.OutIsTerminal && (noColour == nullptr || *noColour == '\0');
  // The export writers make their file themselves, whole or not at all;
  // so does the replacement for the other formats: an old report stays
  // until the new one is complete.
  const std::string exportFile = toStream ? std::string() : target;
  if (toStream) {
    // Opened for appending, so a FIFO or device is not truncated.
    stream.open(target, std::ios::binary | std::ios::app);
    if (!stream) {
      io.Err << "quorimeter count: cannot write to '" << target << "': " << std::strerror(errno) << "\n";
      return ecUsage;
    }
    out = &stream;
    colour = false;
  } else if (!target.empty() && options.Format != TFormat::Export) {
    try {
      replacement = std::make_unique<TFileReplacement>(target, true);
    } catch (const TReplaceError& e) {
      io.Err << "quorimeter count: cannot write to '" << target << "': " << e.what() << "\n";
      return ecUsage;
    }
    out = &replacing;
    colour = false;
  }

  // The walker calls Finish whether the walk ends normally or throws, so TryNext comes to report
  // Done and the loop below ends; a thrown error goes to the collector through Fail.
  TCountEngine engine(options.Jobs);
  engine.Begin();
  TFileCollector collector(types, options.AllFiles, settings.FileSelection.zipEnabled.Value, engine, options.Excludes);
  collector.SetExtensions(options.IncludeExt, options.ExcludeExt);
  collector.SetUseIgnores(!options.NoIgnore);
  std::thread walker([&] {
    try {
      collector.AddPaths(options.Paths);
    } catch (const std::exception& e) {
      collector.Fail(std::string("quorimeter count: the walk stopped: ") + e.what());
    }
    engine.Finish();
  });
  TReportWriter writer(*out, options.ByFormat ? TFormat::Export : options.Format, colour);
  TCliExport exporter(options.ExportFormat, options.ShowPath);
  TFormatSummary summary(types);
  summary.SortColumn = options.SortColumn;
  if (options.ByFolder > 0) summary.ByFolder(options.Paths, options.ByFolder);
  // With --sort the rows wait until all are counted, then go in its order.
  std::vector<TCountResult> held;
  // Sends one result either to the exporter, which gathers it, or to the writer as a report row.
  auto take = [&](const TCountResult& r) {
    if (options.Format == TFormat::Export) {
      exporter.Row(r);
    } else {
      writer.Row(MakeReportRow(r, options.ShowPath), r);
    }
  };
  // The progress line stays off a terminal that rows are written to while
  // it would show: it would stand in their place.
  const bool rowsWhileCounting =
      !options.ByFormat && (options.Format == TFormat::Csv || options.Format == TFormat::Tsv ||
                            options.Format == TFormat::Json || options.Format == TFormat::Markdown);
  // The progress line shows only when standard error is a terminal, and not while rows go to that
  // same terminal as they arrive.
  TProgress progress(io.Err, io.ErrIsTerminal && !(out == &io.Out && io.OutIsTerminal && rowsWhileCounting));
  std::vector<std::string> failures;
  writer.Begin();
  TCountResult result;
  auto printMessages = [&] {
    auto messages = collector.TakeMessages();
    if (messages.empty()) return;
    progress.Clear();
    for (const auto& m : messages) io.Err << m << "\n";
  };
  for (;;) {
    // Waits at most 100 ms, so messages and progress are brought up to date even when no result
    // arrives.
    auto state = engine.TryNext(result, std::chrono::milliseconds(100));
    if (state == TCountEngine::TWait::Done) break;
    if (state == TCountEngine::TWait::Ready) {
      if (options.ByFormat) {
        summary.Add(result);
      } else if (options.SortColumn >= 0) {
        held.push_back(result);
      } else {
        take(result);
      }
      // Failures are kept and printed after the report, so they do not mix with the rows.
      if (result.Failed()) failures.push_back(result.Error);
    }
    printMessages();
    progress.Update(engine.Taken(), engine.Count());
  }
  walker.join();
  printMessages();
  progress.Clear();
  // `held` fills only when a sort column is given and --by-format is not.
  if (!held.empty()) {
    const int column = options.SortColumn;
    // A negative Count marks a column with no count, which sorts by name in ascending order.
    // Otherwise Count indexes ReportCounts, whose Result points to the field compared. With paths
    // shown, "/a/" and "x.c" compare as "/a/x.c".
    const int count = ReportColumns[static_cast<size_t>(column)].Count;
    auto name = [&](const TCountResult& r) { return options.ShowPath ? r.Path + r.FileName : r.FileName; };
    // Names alphabetically, counts the most first; ties keep the order
    // they were counted in.
    std::stable_sort(held.begin(), held.end(), [&](const TCountResult& a, const TCountResult& b) {
      if (count < 0) return name(a) < name(b);
      const auto field = ReportCounts[static_cast<size_t>(count)].Result;
      return a.*field > b.*field;
    });
    for (const TCountResult& r : held) take(r);
  }
  if (options.ByFormat && options.Format == TFormat::Export) {
    if (auto error = WriteTableExport(TSummaryTable(summary), static_cast<int>(TFormatSummary::Titles().size()),
                                      options.ExportFormat, exportFile, *out)) {
      io.Err << "quorimeter count: " << *error << "\n";
      return ecUsage;
    }
  } else if (options.ByFormat) {
    summary.Write(*out, options.Format, colour);
  } else if (options.Format == TFormat::Export) {
    if (auto error = exporter.Write(exportFile, *out)) {
      io.Err << "quorimeter count: " << *error << "\n";
      return ecUsage;
    }
  } else {
    writer.End();
  }
  out->flush();
  // When the stream has failed, the sink's error gives the reason. The commit happens only on a
  // good stream, so a failed write never replaces the target.
  std::string failure = !*out ? sink.Error() : std::string();
  if (*out && replacement) {
    try {
      replacement->Commit();
    } catch (const TReplaceError& e) {
      failure = e.what();
    }
  }
  if (toStream) stream.close();
  // A report that could not be written returns ecUsage before the counting failures are listed.
  if (!*out || !failure.empty()) {
    io.Err << "quorimeter count: cannot write the report" << (target.empty() ? std::string() : " to '" + target + "'")
           << (failure.empty() ? "" : ": " + failure) << "\n";
    return ecUsage;
  }
  for (const std::string& f : failures) io.Err << "quorimeter count: " << f << "\n";
  // One failed file, one walk error or one missing path is enough for ecUnreadable.
  return (failures.empty() && !collector.HadErrors() && !somePathMissing) ? ecOk : ecUnreadable;
}

}  // namespace qrmt

namespace qrmt {

// Only --settings is accepted, either as a separate value or after "=". A "--settings" given last,
// with no value after it, is reported as an unknown argument.
int RunFormatsCommand(const std::vector<std::string>& args, TCliStreams io) {
  std::string file;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--settings" && i + 1 < args.size()) {
      file = args[++i];
    } else if (args[i].rfind("--settings=", 0) == 0) {
      // The 11 characters of "--settings=" are skipped.
      file = args[i].substr(11);
    } else if (args[i] == "-h" || args[i] == "--help") {
      io.Out << "Usage: quorimeter formats [--settings FILE]\n"
                "Lists the file formats in list order: title, enabled flag, masks, delimiters.\n";
      return ecOk;
    } else {
      io.Err << "quorimeter formats: unknown argument '" << args[i] << "'\n";
      return ecUsage;
    }
  }
  TSettings settings;
  TFileTypeList types;
  if (auto error = LoadSettingsForCli(file, settings, types)) {
    io.Err << "quorimeter formats: " << *error << "\n";
    return ecUsage;
  }
  const std::vector<std::string> typeNames = CommentTypeNames();
  for (const auto& t : types) {
    io.Out << t->Title << (t->Enabled ? "  [enabled]" : "  [disabled]") << "\n  masks:";
    if (t->Extensions.Empty()) io.Out << " (none)";
    for (const auto& e : t->Extensions) io.Out << " " << e->Value << (e->Enabled ? "" : " (off)");
    io.Out << "\n  delimiters:";
    if (t->Comments.Empty()) io.Out << " (none)";
    bool first = true;
    for (const auto& c : t->Comments) {
      io.Out << (first ? " " : "; ");
      first = false;
      // A comment type with no name in the list is shown by its number.
      if (c->CommentType < typeNames.size()) {
        io.Out << typeNames[c->CommentType];
      } else {
        io.Out << "type " << static_cast<int>(c->CommentType);
      }
      io.Out << " \"" << c->StartSymbol << "\"";
      // The stop symbol is printed only for type 1.
      if (c->CommentType == 1) io.Out << " to \"" << c->StopSymbol << "\"";
      // A fixed column of 0 is not printed.
      if (c->FixedCol != 0) io.Out << " column " << c->FixedCol;
    }
    io.Out << "\n";
  }
  return ecOk;
}

}  // namespace qrmt
