// The update check: asks the program's web server for its version file and
// offers the downloads page when it names a newer version than this one.
//
// The file is untrusted text. It stays a Lua expression, but is evaluated in
// a fresh Lua state of its own with no libraries, an allocator capped at
// kUpdateMemoryCap bytes and a count hook that ends it after
// kUpdateInstructionCap instructions; only its first 511 bytes are read and
// its numbers are range-checked before they are converted. The downloads page
// is a fixed address, never taken from the file.
#ifndef OLM_SHELL_UPDATE_CHECK_H
#define OLM_SHELL_UPDATE_CHECK_H

#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

class QNetworkAccessManager;
class QWidget;

namespace olm::shell {

class Prompts;

using Version = std::array<int32_t, 4>;

constexpr std::size_t kUpdateFileCap = 511;
constexpr std::size_t kUpdateMemoryCap = 1 << 20;
constexpr long kUpdateInstructionCap = 1000000;

// This program's version.
Version own_version();

// The version the file names, or none when it is not a table whose field
// `version` holds four whole numbers (or numeric strings) in
// 0..2147483647, or when it fails or runs out of its bounds.
std::optional<Version> read_version_file(std::string_view text);

// The question to ask when the file names a newer version than `own`.
std::optional<QString> make_update_prompt(std::string_view text, const Version& own);

class UpdateCheck final : public QObject {
 public:
  // A child of the window, which asks its questions.
  UpdateCheck(QWidget* window, Prompts& prompts);
  ~UpdateCheck() override;  // aborts a download under way

  // Starts a download unless one runs; its result asks on the window.
  void start();
  bool running() const { return reply_ != nullptr; }
  void abort();

  // Tests: how many downloads have ended (with or without a question).
  int finished() const { return finished_; }

  static const char kVersionUrl[];
  static const char kDownloadsUrl[];
  static const char kWebSiteUrl[];

 private:
  void read_some();
  void done();
  void finish();

  QWidget* window_;
  Prompts& prompts_;
  QNetworkAccessManager* network_;
  QPointer<QNetworkReply> reply_;
  QByteArray data_;
  QUrl source_;
  bool plain_http_allowed_ = false;
  int finished_ = 0;
};

}  // namespace olm::shell

#endif
