// Errors as values: a chain of nodes, each with its own text and an optional
// cause, looked through by Is/As the way callers test for a failure anywhere
// in the chain.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace trelm::rt {

class Error;

// One link of an error chain. Custom error types derive from it and decide
// their own text; Wrap-style links render "message: cause".
class ErrorNode {
 public:
  virtual ~ErrorNode() = default;
  virtual std::string Text() const = 0;
  virtual const Error* Cause() const { return nullptr; }
};

// A shared, immutable error value. A default-constructed Error is "no error".
class Error {
 public:
  Error() = default;
  explicit Error(std::shared_ptr<const ErrorNode> node) : node_(std::move(node)) {}

  // A leaf error whose text is `message`.
  static Error New(std::string message);
  // An error whose text is "message: <cause text>" and whose cause is `cause`.
  // Wrapping no error yields a leaf with `message` alone.
  static Error Wrap(std::string message, Error cause);

  explicit operator bool() const { return node_ != nullptr; }
  bool ok() const { return node_ == nullptr; }

  // The full text of the error ("" for no error).
  std::string Text() const { return node_ ? node_->Text() : std::string(); }
  // The next link of the chain, or no error.
  Error Unwrap() const;

  const ErrorNode* node() const { return node_.get(); }

  // True when `target` (compared by identity) is this error or any link of
  // its chain. Sentinel errors are created once and compared this way.
  bool Is(const Error& target) const;

  // The first link of the chain whose node is a T, or nullptr.
  template <class T>
  const T* As() const {
    for (const ErrorNode* n = node_.get(); n != nullptr;) {
      if (auto* t = dynamic_cast<const T*>(n)) return t;
      const Error* c = n->Cause();
      n = c ? c->node() : nullptr;
    }
    return nullptr;
  }

  friend bool operator==(const Error& a, const Error& b) { return a.node_ == b.node_; }

 private:
  std::shared_ptr<const ErrorNode> node_;
};

// Builds an error node of a custom type.
template <class T, class... Args>
Error MakeError(Args&&... args) {
  return Error(std::make_shared<const T>(std::forward<Args>(args)...));
}

// Convenience: Error::Wrap(message, cause).
inline Error Wrap(std::string message, Error cause) {
  return Error::Wrap(std::move(message), std::move(cause));
}

}  // namespace trelm::rt
