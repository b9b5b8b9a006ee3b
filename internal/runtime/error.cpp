/*
 * The two built-in node kinds, a leaf holding a message and a link holding a message plus a cause,
 * and the walks along a chain. Unwrap and Is follow Cause() pointers, and a node whose Cause is
 * null ends the chain.
 */
#include "internal/runtime/error.h"

namespace trelm::rt {
namespace {

class MessageError final : public ErrorNode {
 public:
  explicit MessageError(std::string message) : message_(std::move(message)) {}
  std::string Text() const override { return message_; }

 private:
  std::string message_;
};

class WrappedError final : public ErrorNode {
 public:
  WrappedError(std::string message, Error cause)
      : message_(std::move(message)), cause_(std::move(cause)) {}
  // The text is rebuilt by recursion down the chain on every call.
  std::string Text() const override { return message_ + ": " + cause_.Text(); }
  const Error* Cause() const override { return &cause_; }

 private:
  std::string message_;
  Error cause_;
};

}  // namespace

Error Error::New(std::string message) { return MakeError<MessageError>(std::move(message)); }

Error Error::Wrap(std::string message, Error cause) {
  if (!cause) return New(std::move(message));
  return MakeError<WrappedError>(std::move(message), std::move(cause));
}

Error Error::Unwrap() const {
  if (!node_) return {};
  const Error* c = node_->Cause();
  return c ? *c : Error();
}

bool Error::Is(const Error& target) const {
  // A null target matches only a null error. Otherwise nodes are compared by address, so two
  // errors from separate New calls with equal text do not match.
  if (!target.node_) return node_ == nullptr;
  for (const ErrorNode* n = node_.get(); n != nullptr;) {
    if (n == target.node_.get()) return true;
    const Error* c = n->Cause();
    n = c ? c->node() : nullptr;
  }
  return false;
}

}  // namespace trelm::rt
