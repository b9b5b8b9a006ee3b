#include "internal/runtime/input_watch.h"

#include <any>

namespace trelm::rt {
namespace {

const int kInputWatchKey = 0;

}  // namespace

Context WithInputWatch(const Context& ctx, const InputWatch* watch) { return ctx.WithValue(&kInputWatchKey, watch); }

const InputWatch* InputWatchOf(const Context& ctx) {
  const std::any* v = ctx.Value(&kInputWatchKey);
  return v != nullptr ? std::any_cast<const InputWatch*>(*v) : nullptr;
}

}  // namespace trelm::rt
