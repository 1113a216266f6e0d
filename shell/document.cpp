#include "shell/document.h"

#include <QSaveFile>
#include <algorithm>
#include <cctype>
#include <cmath>

namespace olm::shell {

bool save_text(const QString& path, const std::string& text, QString& why) {
  QSaveFile file(path);
  // Unbuffered: a short write (a full disk, a size limit) shows in the count
  // instead of passing unnoticed through the buffer's flush.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
    why = file.errorString();
    return false;
  }
  const qint64 n = file.write(text.data(), static_cast<qint64>(text.size()));
  if (n != static_cast<qint64>(text.size())) {
    why = file.errorString();
    file.cancelWriting();
    return false;
  }
  if (!file.commit()) {
    why = file.errorString();
    return false;
  }
  return true;
}

int error_line(const std::string& error) {
  const size_t at = error.find("]:");
  if (at == std::string::npos) return 0;
  size_t i = at + 2;
  while (i < error.size() && (error[i] == ' ' || error[i] == '\t')) ++i;
  bool negative = false;
  if (i < error.size() && (error[i] == '+' || error[i] == '-')) negative = error[i++] == '-';
  long n = 0;
  while (i < error.size() && std::isdigit(static_cast<unsigned char>(error[i])) && n < 100000000)
    n = n * 10 + (error[i++] - '0');
  return static_cast<int>(negative ? -n : n);
}

int progress_percent(double fraction) {
  if (std::isnan(fraction)) return 0;
  const double percent = std::min(fraction, 1.0) * 100 + 0.5;
  return percent <= 0 ? 0 : static_cast<int>(std::min(percent, 100.0));
}

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace olm::shell
