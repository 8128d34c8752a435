// Between the core's UTF-8 std::string and Qt's QString, in one place.
#pragma once

#include <QString>
#include <string>

namespace qrmt {

inline QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

inline std::string S(const QString& s) {
  return s.toStdString();
}

}  // namespace qrmt
