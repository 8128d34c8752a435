/*
 * Builds the relationships and content-types parts of a package as text, checks an export target
 * before anything is written, and reads two things from existing parts: a root element's namespace
 * prefix, by a plain text scan, and a relationship's target, through pugixml. Every failure leaves
 * through Fail, which throws the export error.
 */
#include "qrmt_package.h"

#include <pugixml.hpp>

namespace qrmt::office {

std::string Relationship(const std::string& id, const char* type, const char* target) {
  return "<Relationship Id=\"" + id + "\" Type=\"" + RelTypes + type + "\" Target=\"" + target + "\"/>";
}

std::string Relationships(std::initializer_list<std::pair<const char*, const char*>> relations) {
  std::string xml = std::string(XmlHead) + "<Relationships xmlns=\"" + NsPkgRel + "\">";
  int id = 0;
  // Ids count from 1 in the order given: {(a, x), (b, y)} makes x rId1 and y rId2.
  for (const auto& [type, target] : relations) xml += Relationship("rId" + std::to_string(++id), type, target);
  return xml + "</Relationships>";
}

std::string Override(const char* part, const char* type) {
  return std::string("<Override PartName=\"") + part + "\" ContentType=\"" + OfficeTypes + type + "\"/>";
}

std::string ContentTypes(std::initializer_list<std::pair<const char*, const char*>> parts) {
  std::string xml =
      std::string(XmlHead) +
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
  for (const auto& [part, type] : parts) xml += Override(part, type);
  return xml + "</Types>";
}

void Fail(const QString& file, const QString& reason) {
  throw EExportError(ExportFailure(file, reason));
}

void CheckTarget(TExportMode mode, const QString& file) {
  const QFileInfo info(file);
  if (info.isDir()) Fail(file, "it is a folder");
  // Only adding needs an existing file; a missing target for a new file passes, and a missing file
  // is not tested for being writable.
  if (mode == emAddToExisting && !info.exists()) Fail(file, "there is no such file");
  if (info.exists() && !info.isWritable()) Fail(file, "the file is read-only");
}

std::string RootPrefix(const std::string& xml, const std::string& localName) {
  size_t at = 0;
  while ((at = xml.find('<', at)) != std::string::npos) {
    const char next = at + 1 < xml.size() ? xml[at + 1] : 0;
    // A '<' followed by '?' or '!' opens a declaration, instruction or comment and is skipped; the
    // first other '<' opens the root.
    if (next != '?' && next != '!') break;
    ++at;
  }
  if (at == std::string::npos) return {};
  const size_t end = xml.find_first_of(" \t\r\n>/", at);
  const std::string name = xml.substr(at + 1, end - at - 1);
  // For the root "w:document" and localName "document" the prefix is "w:"; a name equal to
  // localName gives empty.
  if (name.size() > localName.size() && name.compare(name.size() - localName.size(), localName.size(), localName) == 0)
    return name.substr(0, name.size() - localName.size());
  return {};
}

std::string RelTarget(const std::string& rels, const std::string& id, const std::string& base) {
  pugi::xml_document doc;
  if (!doc.load_buffer(rels.data(), rels.size())) return {};
  for (pugi::xml_node r : doc.first_child().children()) {
    if (std::string(r.attribute("Id").value()) != id) continue;
    std::string target = r.attribute("Target").value();
    // A leading '/' means a path from the package root, so the slash is dropped; any other target
    // is joined to base, as "sheet1.xml" with base "xl/" gives "xl/sheet1.xml".
    if (!target.empty() && target[0] == '/') return target.substr(1);
    return base + target;
  }
  return {};
}

}  // namespace qrmt::office
