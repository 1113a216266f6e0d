// Scene text and its bytes, saving, and reading a run error's line: a file
// that is not valid UTF-8 is Latin-1 and saved as Latin-1 while it fits.
#include "shell/document.h"

#include <QSaveFile>
#include <QStringDecoder>
#include <algorithm>
#include <cctype>
#include <cmath>

namespace olm::shell {

std::optional<QString> decode_scene_text(const std::string& bytes, TextEncoding& encoding) {
  if (bytes.find('\0') != std::string::npos) return std::nullopt;
  // A leading byte order mark stays in the text, so that it is saved again;
  // stateless, so that a sequence cut off at the end counts as an error.
  QStringDecoder utf8(QStringConverter::Utf8,
                      QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
  QString text = utf8.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  if (!utf8.hasError()) {
    encoding = TextEncoding::utf8;
    return text;
  }
  encoding = TextEncoding::latin1;
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string encode_scene_text(const QString& text, TextEncoding& encoding) {
  if (encoding == TextEncoding::latin1) {
    const bool fits = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 256; });
    if (fits) {
      const QByteArray bytes = text.toLatin1();
      return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
    }
    encoding = TextEncoding::utf8;
  }
  const QByteArray bytes = text.toUtf8();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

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

namespace {

// Where the number after the first "NAME:" followed by a digit starts.
size_t after_name(const std::string& error, const std::string& name) {
  if (name.empty()) return std::string::npos;
  const std::string key = name + ":";
  for (size_t at = error.find(key); at != std::string::npos; at = error.find(key, at + 1)) {
    // Not the end of a longer name.
    const unsigned char before = at > 0 ? static_cast<unsigned char>(error[at - 1]) : ' ';
    if (std::isalnum(before) || before == '_' || before == '-' || before == '.') continue;
    const size_t i = at + key.size();
    if (i < error.size() && std::isdigit(static_cast<unsigned char>(error[i]))) return i;
  }
  return std::string::npos;
}

}  // namespace

int error_line(const std::string& error, const std::string& name) {
  const size_t bracket = error.find("]:");
  const size_t named = after_name(error, name);
  if (bracket == std::string::npos && named == std::string::npos) return 0;
  size_t i = bracket != std::string::npos && (named == std::string::npos || bracket + 2 < named)
                 ? bracket + 2
                 : named;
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
