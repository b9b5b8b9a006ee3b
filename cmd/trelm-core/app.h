// The bridge executable's entry: command line, signals, serving.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "internal/runtime/context.h"
#include "internal/runtime/error.h"

namespace trelm::cmd {

inline constexpr const char* kVersion = "2.0.0";

// Reads the arguments after the program name. Returns (exit, status): exit
// false means "serve".
std::pair<bool, int> handleArgs(const std::vector<std::string>& args, std::ostream& out,
                                std::ostream& err);

// Finds the daemon, builds the relay and serves stdin/stdout until the loop ends.
rt::Error run(const rt::Context& ctx);

// Blocks SIGINT and SIGTERM in this and every later thread, ignores SIGPIPE,
// and starts the one thread that waits for the signals: the first cancels the
// returned context, later ones are absorbed. Call before any other thread starts.
rt::Context WatchSignals();

}  // namespace trelm::cmd
