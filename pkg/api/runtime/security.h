// The bearer credential of the API client: where it comes from and how a
// request carries it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/runtime/context.h"
#include "internal/runtime/http.h"
#include "internal/runtime/result.h"

namespace trelm::generated {

struct BearerAuth {
  std::string Token;
  std::vector<std::string> Roles;  // not used by the client

  const std::string& GetToken() const { return Token; }
  const std::vector<std::string>& GetRoles() const { return Roles; }
  void SetToken(std::string v) { Token = std::move(v); }
  void SetRoles(std::vector<std::string> v) { Roles = std::move(v); }
};

// The credential source. `operationName` is the upper camel case name of the
// operation being called ("MachinesSnapshot"). A source declines a call's
// credential by returning ErrSkipCredential(), alone or wrapped.
class SecuritySource {
 public:
  virtual ~SecuritySource() = default;
  virtual rt::Result<generated::BearerAuth> BearerAuth(const rt::Context& ctx, std::string_view operationName) = 0;
};

// "skip client security".
const rt::Error& ErrSkipCredential();
// "security requirement is not satisfied": a call whose credential was declined.
const rt::Error& ErrCredentialNotSatisfied();

// Asks `sec` for the credential and sets "Authorization: Bearer <token>" on
// `req`. A failing source comes back wrapped `security source "BearerAuth"`;
// a token that a header cannot carry (CR, LF or NUL) is refused.
rt::Error securityBearerAuth(SecuritySource* sec, const rt::Context& ctx, std::string_view operationName,
                             rt::Request& req);

}  // namespace trelm::generated
