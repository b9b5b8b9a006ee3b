// Whether a TCP port can be listened on.
#pragma once

#include <string_view>

namespace trelm::foundation::netports {

// True when a TCP listener can be opened on `addr` ("host:port"; an empty
// host means every interface). The listener is closed at once; any failure
// (port taken, address not local, malformed address) gives false.
bool PortFree(std::string_view addr);

}  // namespace trelm::foundation::netports
