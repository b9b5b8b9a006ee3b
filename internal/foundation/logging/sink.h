// The live writer that every component logger writes through: it hands each
// event to the installed output sink, and discards it while none is
// installed. This program installs none, so no log output reaches standard
// output (which carries envelopes only), standard error or any file.
#pragma once

#include <memory>
#include <string_view>

#include "internal/runtime/result.h"

namespace trelm::foundation::logging {

// Receives the bytes of one event (one JSON object and a line feed). May be
// called from several threads at once.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual rt::Result<size_t> Write(std::string_view bytes) = 0;
};

// Installs `sink` for all component loggers (nullptr uninstalls). Takes
// effect for the next event written.
void SetSink(std::shared_ptr<Sink> sink);

// The writer behind every component logger: the sink, read atomically on
// each write; without one the event is dropped and reported as written.
class liveWriter {
 public:
  rt::Result<size_t> Write(std::string_view bytes) const;
};

}  // namespace trelm::foundation::logging
