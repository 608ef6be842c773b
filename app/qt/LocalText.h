#pragma once

#include <QString>

#include <string>

namespace qvm {

// The program's texts are in the locale's encoding, as the widgets' texts
// come and go.
inline QString Wide(const std::string& text) {
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string Narrow(const QString& text) { return text.toLocal8Bit().toStdString(); }

} // namespace qvm
