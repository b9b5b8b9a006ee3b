#include "support/fake_http.h"

#include <algorithm>
#include <cstring>

namespace trelm::testing {

rt::Result<size_t> ScriptedBody::Read(char* buf, size_t n) {
  while (next_ < chunks_.size() && offset_ == chunks_[next_].size()) {
    ++next_;
    offset_ = 0;
  }
  if (next_ == chunks_.size()) {
    if (end_) return end_;
    return size_t{0};
  }
  const std::string& c = chunks_[next_];
  const size_t k = std::min(n, c.size() - offset_);
  std::memcpy(buf, c.data() + offset_, k);
  offset_ += k;
  consumed_ += k;
  if (read_) *read_ += k;
  return k;
}

void ScriptedBody::Close() {
  if (closed_) ++*closed_;
}

rt::Result<size_t> EndlessBody::Read(char* buf, size_t n) {
  if (tally_->read >= kCeiling) return rt::Error::New("endless body read past its ceiling");
  std::memset(buf, ' ', n);
  tally_->read += n;
  return n;
}

rt::Response MakeResponse(int status, std::string contentType, std::unique_ptr<rt::Body> body) {
  rt::Response r;
  r.status = status;
  if (!contentType.empty()) r.header.Set("Content-Type", std::move(contentType));
  r.body = std::move(body);
  return r;
}

rt::Response MakeResponse(int status, std::string contentType, std::string body) {
  return MakeResponse(status, std::move(contentType), rt::StringBody(std::move(body)));
}

rt::Result<rt::Response> FakeDoer::Do(const rt::Context& ctx, const rt::Request& req) {
  {
    std::lock_guard lock(mu_);
    requests_.push_back(req);
  }
  return handler_(ctx, req);
}

std::vector<rt::Request> FakeDoer::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

}  // namespace trelm::testing
