// Between the core's UTF-8 std::string and Qt's QString, in one place.
#pragma once

#include <QString>
#include <string>

#include "core/qrmt_sharedtext.h"

namespace qrmt {

inline QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

inline QString Q(const TSharedText& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

inline std::string S(const QString& s) {
  return s.toStdString();
}

}  // namespace qrmt
