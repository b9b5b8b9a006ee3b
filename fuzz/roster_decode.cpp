// The generated decoders take a member's key in place when the input writes
// it compactly (`,"key":`) and it is one of the keys they declare; any other
// form goes the general way (ObjNext, then a search of the key table). This
// target decodes every input as a machine roster twice: as given, and with a
// space after each '{' and ',' outside strings, which sends every key the
// general way without changing what the text means. Both must reach the same
// verdict and, on success, the same records. The first is read into records
// handed back from a roster with every field set, as the bridge reads each
// roster into the records of the one before; the second is read afresh.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/api/generated/machines.gen.h"

namespace {

std::string Spaced(std::string_view in) {
  std::string out;
  out.reserve(in.size() * 2);
  bool inString = false;
  for (size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    out.push_back(c);
    if (inString) {
      if (c == '\\' && i + 1 < in.size()) {
        out.push_back(in[++i]);
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == ',') {
      out.push_back(' ');
    }
  }
  return out;
}

// Three machines with every field set.
const std::vector<trelm::generated::MachineListItem>& Full() {
  static const std::vector<trelm::generated::MachineListItem> full = [] {
    const std::string item =
        R"({"agent_version":"a","architecture":"arm64","connected":true,"cpu_percent":1.5,"disk_percent":2.5,)"
        R"("disk_total_bytes":3,"display_name":"Studio with a long name","fleet_id":"fleet-0123456789abcdef",)"
        R"("ip_address":"10.0.0.1","is_coordinator":true,"is_this_device":false,"last_message_failed":true,)"
        R"("last_seen_at":"2026-12-13T14:22:00Z","machine_id":"m-1000000-0123456789abcdef","memory_percent":4.5,)"
        R"("memory_total_bytes":5,"metrics_collected_at":"2026-12-13T14:21:58Z","metrics_reported":true,)"
        R"("model_alias":"default","offline_reason":"asleep","os":"darwin","os_version":"15.2","pin_unenforced":true,)"
        R"("portable_name":"studio","presence":"online","public_key_fingerprint":"SHA256:0123456789abcdef",)"
        R"("public_key_status":"trusted","requires_pin":true,"unread":7,"uptime_seconds":86400,"virtual":true})";
    trelm::generated::MachineListSnapshot snap;
    if (snap.UnmarshalJSON(R"({"epoch":"e","machines":[)" + item + "," + item + "," + item + R"(],"sequence":1})"))
      std::abort();
    return *snap.Machines;
  }();
  return full;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  auto& spare = trelm::generated::detail::SpareElements<trelm::generated::MachineListItem>();
  trelm::generated::GiveBackElements(std::vector<trelm::generated::MachineListItem>(Full()));
  trelm::generated::MachineListSnapshot direct;
  const trelm::rt::Error directErr = direct.UnmarshalJSON(in);
  spare.clear();  // when the input held no list to read into them
  trelm::generated::MachineListSnapshot general;
  const trelm::rt::Error generalErr = general.UnmarshalJSON(Spaced(in));
  if (static_cast<bool>(directErr) != static_cast<bool>(generalErr)) std::abort();
  if (!directErr && direct.MarshalJSON() != general.MarshalJSON()) std::abort();
  return 0;
}
