// A URI property of the API: the text of an HTTP request target, checked on
// reading (an absolute URI with a scheme, or an absolute path).
#pragma once

#include <string>
#include <string_view>

#include "internal/runtime/result.h"

namespace trelm::generated {

class URI {
 public:
  URI() = default;
  // Parses `text` as a request target; an empty text, a relative reference
  // or a fragment fails.
  static rt::Result<URI> Parse(std::string_view text);

  const std::string& String() const { return text_; }
  friend bool operator==(const URI&, const URI&) = default;

 private:
  explicit URI(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace trelm::generated
