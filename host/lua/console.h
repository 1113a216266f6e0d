// The console stream: where print, hook errors and run errors go.
//
// Every thread that runs Lua writes here; each piece is written and flushed
// whole under one mutex. The window routes it into its console pane; the
// batch runner leaves it on standard output.
#ifndef OLM_HOST_CONSOLE_H
#define OLM_HOST_CONSOLE_H

#include <functional>
#include <string_view>

namespace olm {

void console_write(std::string_view text);

using ConsoleSink = std::function<void(std::string_view)>;
// Replaces where the console goes; an empty sink restores standard output.
void set_console_sink(ConsoleSink sink);

}  // namespace olm

#endif
