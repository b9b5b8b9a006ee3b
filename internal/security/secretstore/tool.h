// Running the keychain tool as a child process, with no shell in between.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/runtime/error.h"

namespace trelm::secretstore {

struct ToolRun {
  rt::Error err;       // start failure, or the tool's non-zero exit ("exit status 44")
  std::string output;  // standard output and standard error, interleaved
};

// Runs argv[0] with the other elements as its arguments, standard input
// empty, and collects the combined output.
ToolRun runToolCombined(const std::vector<std::string>& argv);

// Runs argv[0] with `input` on its standard input, then end of input; the
// tool's output is discarded. Fails when the tool cannot be started, the
// input cannot be written, or the tool exits with a non-zero status.
rt::Error runToolWithInput(const std::vector<std::string>& argv, std::string_view input);

}  // namespace trelm::secretstore
