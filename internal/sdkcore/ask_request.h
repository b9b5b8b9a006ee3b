// The relay's view of one ask and of the receiver of its stream.
#pragma once

#include <string>
#include <vector>

#include "core/server/frames/frames.h"
#include "internal/runtime/error.h"

namespace trelm::sdkcore {

// One ask; an empty text means "not given".
struct AskRequest {
  std::string MachineID;
  std::string Prompt;
  std::string Pin;
  std::string Session;
  std::vector<std::string> AttachmentIDs;
  std::string Engine;
  std::string WorkingDir;
  std::string ProjectRootID;
  std::string Model;
};

// Receives the frames of one ask stream, in order, from one thread.
class AskSink {
 public:
  virtual ~AskSink() = default;
  virtual rt::Error Done(const frames::DoneFrame& f) = 0;
  virtual rt::Error Event(const frames::EventFrame& f) = 0;
  virtual rt::Error StreamError(const frames::ErrorFrameSSE& f) = 0;
};

}  // namespace trelm::sdkcore
