// The update check: the version file is untrusted and runs in a capped,
// library-free Lua state; the downloads page is never taken from the file.
//
// QNetworkAccessManager on the window's thread (asynchronous, so no thread of
// its own), HTTPS only and never redirected down to HTTP; at most 511 bytes
// are read and the rest aborted; a reply that is not 2xx shows nothing. The
// file is evaluated as `return <text>` in a fresh state: no libraries, an
// empty environment, an allocator capped at 1 MB, a count hook that stops it
// after 1,000,000 instructions, all under lua_cpcall so that running out of
// memory cannot panic. The four numbers are read raw, as doubles
// range-checked before conversion.
#include "shell/update_check.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QWidget>
#include <cmath>
#include <cstdlib>
#include <string>

#include "lauxlib.h"
#include "lua.h"
#include "platform/lua_lock.h"
#include "shell/prompts.h"

namespace olm::shell {

const char UpdateCheck::kVersionUrl[] = "https://www.orbiloom.org/update/version.txt";
const char UpdateCheck::kDownloadsUrl[] = "https://www.orbiloom.org/download/";
const char UpdateCheck::kWebSiteUrl[] = "https://www.orbiloom.org/";

Version own_version() {
  return {OLM_VERSION_MAJOR, OLM_VERSION_MINOR, OLM_VERSION_PATCH, OLM_VERSION_TWEAK};
}

namespace {

// What the file's state may use: memory up to the cap, and count-hook ticks
// of 1000 instructions each.
struct Budget {
  std::size_t used = 0;
  long ticks = 0;
};

constexpr int kHookEvery = 1000;

void* capped_alloc(void* ud, void* ptr, std::size_t old_size, std::size_t new_size) {
  auto* b = static_cast<Budget*>(ud);
  if (new_size == 0) {
    std::free(ptr);
    b->used -= old_size;
    return nullptr;
  }
  // Lua counts on shrinking never failing; only growth is refused.
  if (new_size > old_size && b->used - old_size + new_size > kUpdateMemoryCap) return nullptr;
  void* p = std::realloc(ptr, new_size);
  if (!p) return nullptr;
  b->used = b->used - old_size + new_size;
  return p;
}

void count_hook(lua_State* L, lua_Debug*) {
  void* ud = nullptr;
  lua_getallocf(L, &ud);
  if (++static_cast<Budget*>(ud)->ticks > kUpdateInstructionCap / kHookEvery)
    luaL_error(L, "the version file runs too long");
}

struct Evaluation {
  std::string_view text;
  Version version{};
  bool ok = false;
};

// An element: a number, or a string that reads as one, whose whole part lies
// in 0..2147483647; checked as a double before it is converted.
bool read_version_number(lua_State* L, int table, int index, int32_t& out) {
  lua_rawgeti(L, table, index);
  bool ok = false;
  if (lua_type(L, -1) == LUA_TNUMBER || lua_type(L, -1) == LUA_TSTRING) {
    if (lua_isnumber(L, -1)) {
      const double whole = std::trunc(static_cast<double>(lua_tonumber(L, -1)));
      if (whole >= 0 && whole <= 2147483647.0) {
        out = static_cast<int32_t>(whole);
        ok = true;
      }
    }
  }
  lua_pop(L, 1);
  return ok;
}

// Runs protected: a memory error anywhere ends here, not in a panic.
int evaluate(lua_State* L) {
  auto* e = static_cast<Evaluation*>(lua_touserdata(L, 1));
  lua_settop(L, 0);
  const std::string chunk = "return " + std::string(e->text);
  if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "=version file") != 0) return 0;
  lua_newtable(L);
  lua_setfenv(L, -2);
  lua_sethook(L, count_hook, LUA_MASKCOUNT, kHookEvery);
  if (lua_pcall(L, 0, 1, 0) != 0) return 0;
  lua_sethook(L, nullptr, 0, 0);
  if (!lua_istable(L, -1)) return 0;
  // Raw reads: a file cannot reach setmetatable, but nothing here runs its
  // code outside the bounds either way.
  lua_pushliteral(L, "version");
  lua_rawget(L, -2);
  if (!lua_istable(L, -1) || lua_objlen(L, -1) != 4) return 0;
  const int t = lua_gettop(L);
  for (int i = 0; i < 4; ++i)
    if (!read_version_number(L, t, i + 1, e->version[static_cast<std::size_t>(i)])) return 0;
  e->ok = true;
  return 0;
}

bool is_loopback(const QUrl& url) {
  const QString host = url.host();
  if (host == "localhost") return true;
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

}  // namespace

std::optional<Version> read_version_file(std::string_view text) {
  text = text.substr(0, std::min(text.size(), kUpdateFileCap));
  if (const std::size_t zero = text.find('\0'); zero != std::string_view::npos)
    text = text.substr(0, zero);
  if (text.empty()) return std::nullopt;
  Budget budget;
  lua_State* L = lua_newstate(capped_alloc, &budget);
  if (!L) return std::nullopt;
  Evaluation e;
  e.text = text;
  lua_cpcall(L, evaluate, &e);
  platform::close_lua_state(L);
  if (!e.ok) return std::nullopt;
  return e.version;
}

std::optional<QString> make_update_prompt(std::string_view text, const Version& own) {
  const std::optional<Version> v = read_version_file(text);
  if (!v) return std::nullopt;
  for (std::size_t i = 0; i < 4; ++i) {
    if ((*v)[i] < own[i]) return std::nullopt;
    if ((*v)[i] > own[i])
      return QString("Version %1,%2,%3,%4 available.\nDownload new version?")
          .arg((*v)[0])
          .arg((*v)[1])
          .arg((*v)[2])
          .arg((*v)[3]);
  }
  return std::nullopt;
}

UpdateCheck::UpdateCheck(QWidget* window, Prompts& prompts)
    : QObject(window),
      window_(window),
      prompts_(prompts),
      network_(new QNetworkAccessManager(this)),
      source_(kVersionUrl) {
  // A test serves the file on this machine, over plain HTTP.
  const QUrl test(QSettings().value("Test/UpdateSource").toString());
  if (test.isValid() && test.scheme() == "http" && is_loopback(test)) {
    source_ = test;
    plain_http_allowed_ = true;
  }
}

UpdateCheck::~UpdateCheck() { abort(); }

void UpdateCheck::start() {
  if (reply_) return;
  if (source_.scheme() != "https" && !plain_http_allowed_) return;
  QNetworkRequest request(source_);
  request.setHeader(QNetworkRequest::UserAgentHeader, "Orbiloom Updater");
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  request.setRawHeader("Cache-Control", "no-cache");
  request.setRawHeader("Pragma", "no-cache");
  // Never from HTTPS down to HTTP.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       plain_http_allowed_ ? QNetworkRequest::SameOriginRedirectPolicy
                                           : QNetworkRequest::NoLessSafeRedirectPolicy);
  data_.clear();
  reply_ = network_->get(request);
  reply_->setReadBufferSize(static_cast<qint64>(kUpdateFileCap) + 1);
  connect(reply_, &QNetworkReply::readyRead, this, [this] { read_some(); });
  connect(reply_, &QNetworkReply::finished, this, [this] { done(); });
}

void UpdateCheck::read_some() {
  if (!reply_) return;
  const qint64 room = static_cast<qint64>(kUpdateFileCap) - data_.size();
  if (room > 0) data_ += reply_->read(room);
  // Enough read: the rest is never taken.
  if (data_.size() >= static_cast<qsizetype>(kUpdateFileCap)) finish();
}

void UpdateCheck::done() {
  read_some();
  if (reply_) finish();
}

// Ends the download (aborting what is left of it) and asks when the text
// names a newer version.
void UpdateCheck::finish() {
  QNetworkReply* reply = reply_;
  reply_ = nullptr;
  reply->disconnect(this);
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const bool good = reply->error() == QNetworkReply::NoError && status >= 200 && status <= 299;
  reply->abort();
  reply->deleteLater();
  ++finished_;
  if (!good) return;
  const std::string text(data_.constData(), static_cast<std::size_t>(data_.size()));
  if (const std::optional<QString> prompt = make_update_prompt(text, own_version()))
    if (prompts_.confirm(window_, "Orbiloom", *prompt)) prompts_.open_url(QUrl(kDownloadsUrl));
}

void UpdateCheck::abort() {
  if (!reply_) return;
  QNetworkReply* reply = reply_;
  reply_ = nullptr;
  reply->disconnect(this);
  reply->abort();
  reply->deleteLater();
}

}  // namespace olm::shell
