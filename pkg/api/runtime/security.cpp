/*
 * Holds the client's shared credential errors and puts a bearer token on outgoing requests.
 * securityBearerAuth asks the SecuritySource for the named operation's credential, wraps a failure
 * with the source name, checks the token against header rules and only then sets the header, so a
 * refused token leaves req untouched.
 */
#include "pkg/api/runtime/security.h"

#include "internal/runtime/gofmt.h"

namespace trelm::generated {

const rt::Error& ErrSkipCredential() {
  // Built on the first call; every later call returns this same object.
  static const rt::Error e = rt::Error::New("skip client security");
  return e;
}

const rt::Error& ErrCredentialNotSatisfied() {
  static const rt::Error e = rt::Error::New("security requirement is not satisfied");
  return e;
}

rt::Error securityBearerAuth(SecuritySource* sec, const rt::Context& ctx, std::string_view operationName,
                             rt::Request& req) {
  if (sec == nullptr) return rt::Wrap("security source \"BearerAuth\"", rt::Error::New("no credential source"));
  auto cred = sec->BearerAuth(ctx, operationName);
  if (!cred.ok()) return rt::Wrap("security source \"BearerAuth\"", cred.error());
  if (!rt::ValidHeaderValue(cred->Token))
    return rt::Error::New("invalid header field value for " + rt::Quote("Authorization"));
  req.header.Set("Authorization", "Bearer " + cred->Token);
  return {};
}

}  // namespace trelm::generated
