// A machine roster answer of any size, built from the generated types so that
// it is exactly what the daemon sends: every field set on half the machines,
// the optional ones left out on the other half.
#pragma once

#include <string>

#include "pkg/api/generated/machines.gen.h"

namespace trelm::bench {

inline std::string RosterJSON(int machines) {
  generated::MachineListSnapshot snap;
  snap.Epoch = "2f9c1e4a-7b1d-4c0e-9a55-0d3f6b8e2c71";
  snap.Sequence = 1234567;
  snap.Machines.emplace();
  for (int i = 0; i < machines; ++i) {
    generated::MachineListItem m;
    const std::string n = std::to_string(i);
    m.AgentVersion.SetTo("2.0.0");
    m.Architecture.SetTo("arm64");
    m.Connected = i % 3 != 0;
    m.CPUPercent.SetTo(static_cast<float>(i % 100) + 0.25f);
    m.DiskPercent.SetTo(61.5f);

    m.DisplayName = "Studio \"" + n + "\"";
    m.FleetID = "fleet-0123456789abcdef";
    m.IPAddress.SetTo("10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250));
    if (i < 2) {
      m.IsCoordinator.SetTo(i == 0);
      m.IsThisDevice.SetTo(i == 1);
    }
    m.LastSeenAt = "2026-12-13T14:22:00.123456Z";
    m.MachineID = "m-" + std::to_string(1000000 + i) + "-0123456789abcdef";
    m.MemoryPercent.SetTo(42.125f);

    if (i % 2 == 0) {
      m.MetricsCollectedAt.SetTo("2026-12-13T14:21:58Z");
      m.ModelAlias.SetTo("default");
      m.PublicKeyFingerprint.SetTo("SHA256:0123456789abcdefghijklmnopqrstuvwxyzABCDE");
      m.PublicKeyStatus.SetTo("trusted");
    }
    m.MetricsReported.SetTo(true);
    m.Os.SetTo("darwin");
    m.OsVersion.SetTo("15.2");
    m.PortableName = "studio-" + n;
    m.Presence.SetTo(i % 2 ? "online" : "idle");
    m.RequiresPin = i % 5 == 0;
    m.Unread = i % 17;
    m.UptimeSeconds.SetTo(int64_t{86400} * (i % 30));
    snap.Machines->push_back(std::move(m));
  }
  return snap.MarshalJSON();
}

}  // namespace trelm::bench
