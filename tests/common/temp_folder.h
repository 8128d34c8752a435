// A fresh folder of one test under the system's temporary folder, with a
// name no other test or test process has, removed with all it holds when
// the test ends.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qrmt::test {

class TTempFolder {
 public:
  // `tag` names the folder ("qrmt-TAG-XXXXXX"), to tell whose it is.
  explicit TTempFolder(const std::string& tag = "test") {
    // The real temporary folder, taken once: some tests point TMPDIR into
    // their own folders.
    static const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::string pattern = (base / ("qrmt-" + tag + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder in " + base.string());
    FPath = pattern;
  }
  ~TTempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  const std::filesystem::path& Path() const { return FPath; }
  // The full name of `relative` inside the folder.
  std::string File(const std::string& relative) const { return (FPath / relative).string(); }
  // Writes `bytes` to `relative`, making its folders; returns its full name.
  std::string Write(const std::string& relative, std::string_view bytes) const {
    const std::filesystem::path file = FPath / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file.string();
  }

 private:
  std::filesystem::path FPath;
};

}  // namespace qrmt::test
