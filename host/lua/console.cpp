// Console stream with one writer at a time.
#include "host/lua/console.h"

#include <cstdio>
#include <mutex>

namespace olm {
namespace {
std::mutex& console_mutex() {
  static std::mutex* m = new std::mutex;  // outlives every thread that prints
  return *m;
}
ConsoleSink& console_sink() {
  static ConsoleSink* s = new ConsoleSink;
  return *s;
}
}  // namespace

void console_write(std::string_view text) {
  std::lock_guard<std::mutex> lock(console_mutex());
  if (ConsoleSink& sink = console_sink()) {
    sink(text);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void set_console_sink(ConsoleSink sink) {
  std::lock_guard<std::mutex> lock(console_mutex());
  console_sink() = std::move(sink);
}

}  // namespace olm
