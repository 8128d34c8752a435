// The package beneath the office writers: a zip of XML parts, read,
// partly replaced and written again whole, and the parts every package
// has. Shared by the Word and the Excel writer.
#pragma once

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryFile>
#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "components/qrmt_export.h"
#include "core/qrmt_files.h"
#include "storage/qrmt_zip.h"

namespace qrmt::office {

inline constexpr const char* XmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
inline constexpr const char* NsMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr const char* NsRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr const char* NsPkgRel = "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr const char* NsWord = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr const char* RelTypes = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
inline constexpr const char* OfficeTypes = "application/vnd.openxmlformats-officedocument.";

// One relationship: `type` after the relationships' namespace.
std::string Relationship(const std::string& id, const char* type, const char* target);

// A relationships part: (type, target) in order, as rId1, rId2, ...
std::string Relationships(std::initializer_list<std::pair<const char*, const char*>> relations);

// The content type of one part: `type` after the office types' prefix.
std::string Override(const char* part, const char* type);

// The content types of a package: the defaults and the parts' overrides.
std::string ContentTypes(std::initializer_list<std::pair<const char*, const char*>> parts);

// Throws the export error that names `file` and `reason`.
[[noreturn]] void Fail(const QString& file, const QString& reason);

// Refuses a target that cannot be written: a folder, a missing file to
// add to, a read-only one.
void CheckTarget(TExportMode mode, const QString& file);

// The namespace prefix of a part's root element, with its colon ("w:"),
// or empty for the default namespace.
std::string RootPrefix(const std::string& xml, const std::string& localName);

// The target of the relationship `id` in `rels`, as a part name.
std::string RelTarget(const std::string& rels, const std::string& id, const std::string& base);

// A package: made new, or an existing one read and written again with
// some parts replaced. Parts are written at Commit, into a new file beside
// the old one, which takes the old one's place only when it is complete.
class TPackage {
 public:
  TPackage(const QString& file, bool create) : FFile(file) {
    if (create) return;
    int error = 0;
    std::string why;
    const int fd = OpenRegularFile(QFile::encodeName(file).toStdString(), why);
    if (fd < 0) Fail(file, QString::fromStdString(LowerFirst(why)));
    // A package cut short still starts as one: it is damaged, not foreign.
    char head[4] = {};
    const bool startsAsZip =
        ::pread(fd, head, 4, 0) == 4 && head[0] == 'P' && head[1] == 'K' && head[2] == 3 && head[3] == 4;
    FSource = zip_fdopen(fd, ZIP_RDONLY, &error);
    if (!FSource) {
      ::close(fd);
      zip_error_t e;
      zip_error_init_with_code(&e, error);
      const QString reason =
          error == ZIP_ER_NOZIP && startsAsZip ? "it is damaged (its end is missing: the file may be cut short)"
          : error == ZIP_ER_NOZIP              ? "it is not an Office Open XML file (or it is protected by a password)"
          : error == ZIP_ER_INCONS             ? QString("it is damaged (%1)").arg(zip_error_strerror(&e))
                                               : QString(zip_error_strerror(&e));
      zip_error_fini(&e);
      Fail(file, reason);
    }
  }
  ~TPackage() {
    if (FOut) zip_discard(FOut);
    if (FSource) zip_discard(FSource);
  }
  std::optional<std::string> Read(const std::string& part) const {
    if (!FSource) return std::nullopt;
    zip_stat_t st;
    if (zip_stat(FSource, part.c_str(), 0, &st) != 0) return std::nullopt;
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
      Fail(FFile, "it is protected by a password");
    // Office parts of more than 1 GiB are not documents a person made.
    if (st.size > (1u << 30)) Fail(FFile, QString("its part \"%1\" is too large").arg(QString::fromStdString(part)));
    TZipEntry f(zip_fopen(FSource, part.c_str(), 0));
    if (!f)
      Fail(FFile,
           QString("its part \"%1\" cannot be read (%2)").arg(QString::fromStdString(part), zip_strerror(FSource)));
    std::string data(static_cast<size_t>(st.size), '\0');
    const zip_int64_t n = zip_fread(f.get(), data.data(), data.size());
    // Closing checks the entry's checksum: a damaged part fails there.
    const bool ok = n == static_cast<zip_int64_t>(data.size()) && zip_fclose(f.release()) == 0;
    if (!ok) Fail(FFile, QString("it is damaged (the part \"%1\")").arg(QString::fromStdString(part)));
    return data;
  }
  // Hands the part to `take` a megabyte at a time; false when there is
  // no such part.
  bool ReadChunks(const std::string& part, const std::function<void(std::string_view)>& take) const {
    if (!FSource) return false;
    zip_stat_t st;
    if (zip_stat(FSource, part.c_str(), 0, &st) != 0) return false;
    TZipEntry f(zip_fopen(FSource, part.c_str(), 0));
    if (!f)
      Fail(FFile,
           QString("its part \"%1\" cannot be read (%2)").arg(QString::fromStdString(part), zip_strerror(FSource)));
    std::string buffer(1 << 20, '\0');
    for (;;) {
      const zip_int64_t n = zip_fread(f.get(), buffer.data(), buffer.size());
      if (n < 0) Fail(FFile, QString("it is damaged (the part \"%1\")").arg(QString::fromStdString(part)));
      if (n == 0) break;
      take(std::string_view(buffer.data(), static_cast<size_t>(n)));
    }
    if (zip_fclose(f.release()) != 0)
      Fail(FFile, QString("it is damaged (the part \"%1\")").arg(QString::fromStdString(part)));
    return true;
  }
  void Put(const std::string& part, std::string data) {
    TPart& p = Slot(part);
    p.Data = std::move(data);
    p.Temp.reset();
  }
  // A part produced by `produce`, streamed into a temporary file beside
  // the package, so that no large part is held in memory; compressed fast.
  void PutStreamed(const std::string& part, const std::function<void(TOut&)>& produce) {
    // In the temporary folder: the package's own folder may take no new file.
    auto temp = std::make_unique<QTemporaryFile>(QDir(QDir::tempPath()).filePath("qrmt-XXXXXX.part"));
    if (!temp->open()) Fail(FFile, temp->errorString());
    int error = 0;
    {
      const int fd = temp->handle();
      TOut out([&](std::string_view s) {
        for (size_t done = 0; error == 0 && done < s.size();) {
          const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
          if (n < 0 && errno == EINTR) continue;
          if (n < 0)
            error = errno;
          else
            done += static_cast<size_t>(n);
        }
      });
      produce(out);
      out.Flush();
    }
    if (error != 0) Fail(FFile, QString::fromLocal8Bit(std::strerror(error)));
    TPart& p = Slot(part);
    p.Data.clear();
    p.Temp = std::move(temp);
  }
  // Writes the package into a new file beside the named one, an existing
  // package's other parts copied as they are; the new file then takes the
  // named one's place.
  void Commit() {
    try {
      Write();
    } catch (const TReplaceError& e) {
      Fail(FFile, QString::fromLocal8Bit(e.what()));
    }
  }

 private:
  void Write() {
    // Through a link to its target; in place only where the folder takes
    // no new file.
    TFileReplacement target(QFile::encodeName(FFile).toStdString(), true);
    // libzip writes a file by its name: beside the target, or, to be
    // copied in place, in the temporary folder.
    std::unique_ptr<QTemporaryFile> scratch;
    QByteArray outPath = QByteArray::fromStdString(target.WritePath());
    if (target.InPlace()) {
      scratch = std::make_unique<QTemporaryFile>(QDir(QDir::tempPath()).filePath("qrmt-XXXXXX.zip"));
      if (!scratch->open()) Fail(FFile, scratch->errorString());
      scratch->close();
      outPath = QFile::encodeName(scratch->fileName());
    }
    int error = 0;
    FOut = zip_open(outPath.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!FOut) Fail(FFile, "a new file cannot be made beside it");
    if (FSource) {
      const zip_int64_t entries = zip_get_num_entries(FSource, 0);
      for (zip_int64_t i = 0; i < entries; ++i) {
        const char* name = zip_get_name(FSource, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        if (!name) Fail(FFile, "it is damaged");
        if (Find(name)) {
          Add(*Find(name));
          continue;
        }
        // Raw: the part's bytes as they were, not compressed again.
        zip_source_t* src = zip_source_zip(FOut, FSource, static_cast<zip_uint64_t>(i), ZIP_FL_COMPRESSED, 0, -1);
        if (!src || zip_file_add(FOut, name, src, ZIP_FL_ENC_RAW) < 0) {
          if (src) zip_source_free(src);
          Fail(FFile, zip_strerror(FOut));
        }
      }
    }
    for (TPart& p : FParts)
      if (!p.Added) Add(p);
    if (zip_close(FOut) != 0) {
      const QString reason = zip_strerror(FOut);
      Fail(FFile, reason);
    }
    FOut = nullptr;
    if (FSource) zip_discard(FSource);  // read to the end: the old file may now be rewritten
    FSource = nullptr;
    if (scratch) {
      QFile in(scratch->fileName());
      if (!in.open(QIODevice::ReadOnly)) Fail(FFile, in.errorString());
      for (;;) {
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty()) break;
        target.Write(chunk.constData(), static_cast<size_t>(chunk.size()));
      }
    }
    target.Commit();
    if (target.InPlace()) NoteInPlace(FFile);
  }

  struct TPart {
    std::string Name;
    std::string Data;
    std::unique_ptr<QTemporaryFile> Temp;
    bool Added = false;
  };
  TPart& Slot(const std::string& part) {
    if (TPart* p = Find(part)) return *p;
    FParts.push_back(TPart{part, {}, nullptr, false});
    return FParts.back();
  }
  TPart* Find(const std::string& part) {
    for (TPart& p : FParts)
      if (p.Name == part) return &p;
    return nullptr;
  }
  void Add(TPart& p) {
    zip_source_t* src = nullptr;
    if (p.Temp) {
      const QByteArray path = QFile::encodeName(p.Temp->fileName());
      src = zip_source_file(FOut, path.constData(), 0, -1);
    } else {
      src = zip_source_buffer(FOut, p.Data.data(), p.Data.size(), 0);
    }
    const zip_int64_t index = src ? zip_file_add(FOut, p.Name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
      if (src) zip_source_free(src);
      Fail(FFile, zip_strerror(FOut));
    }
    // Large generated parts: fast compression, as the office programs use.
    if (p.Temp) zip_set_file_compression(FOut, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
    p.Added = true;
  }

  QString FFile;
  zip_t* FSource = nullptr;
  zip_t* FOut = nullptr;
  std::deque<TPart> FParts;  // alive until the close, which reads them
};

}  // namespace qrmt::office
