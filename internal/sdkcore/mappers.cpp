/*
 * Turns the generated records that the relay returns into corev2 contract messages: bootstrap
 * info, the machine roster and one machine's chat messages. Plain record fields are always copied,
 * while optional ones are copied only when set, so an unset key stays unset in the message.
 * mapRoster takes its snapshot by value and moves each item's text into the message through
 * mapItem; mapBootstrap and mapMessages copy from const records.
 */
#include "internal/sdkcore/dispatch.h"

namespace trelm::sdkcore {

corev2::SystemBootstrapResponse mapBootstrap(const generated::BootstrapInfo& info) {
  corev2::SystemBootstrapResponse out;
  if (info.Version.IsSet()) out.set_version(info.Version.Value);
  out.set_bundle_id(info.BundleID);
  // mutable_web_contract creates the submessage, so the range is present in every answer, even
  // when all three values are zero.
  corev2::WebContractRange* wc = out.mutable_web_contract();
  wc->set_current(info.WebContract.Current);
  wc->set_min_client(info.WebContract.MinClient);
  wc->set_max_client(info.WebContract.MaxClient);
  // An absent capabilities list adds nothing, the same as an empty one.
  if (info.Capabilities) {
    for (const std::string& c : *info.Capabilities) out.add_capabilities(c);
  }
  if (info.Update.IsSet()) {
    const generated::BootstrapUpdate& u = info.Update.Value;
    // The update submessage is created whenever Update is set, so it reads as present even when
    // none of its three fields is set.
    corev2::BootstrapUpdate* up = out.mutable_update();
    if (u.Phase.IsSet()) up->set_phase(u.Phase.Value);
    if (u.CurrentVersion.IsSet()) up->set_current_version(u.CurrentVersion.Value);
    if (u.NewVersion.IsSet()) up->set_new_version(u.NewVersion.Value);
  }
  return out;
}

namespace {

// Moves the text out of `in`: the record is not used afterwards.
void mapItem(generated::MachineListItem& in, corev2::MachineListItem& out) {
  out.set_machine_id(std::move(in.MachineID));
  out.set_display_name(std::move(in.DisplayName));
  out.set_portable_name(std::move(in.PortableName));
  out.set_fleet_id(std::move(in.FleetID));
  out.set_connected(in.Connected);
  out.set_requires_pin(in.RequiresPin);
  out.set_last_seen_at(std::move(in.LastSeenAt));
  out.set_unread(in.Unread);
  // offline_reason and pin_unenforced are not carried.
  if (in.LastMessageFailed.IsSet()) out.set_last_message_failed(in.LastMessageFailed.Value);
  if (in.Os.IsSet()) out.set_os(std::move(in.Os.Value));
  if (in.Architecture.IsSet()) out.set_architecture(std::move(in.Architecture.Value));
  if (in.AgentVersion.IsSet()) out.set_agent_version(std::move(in.AgentVersion.Value));
  if (in.PublicKeyFingerprint.IsSet()) {
    out.set_public_key_fingerprint(std::move(in.PublicKeyFingerprint.Value));
  }
  if (in.PublicKeyStatus.IsSet()) out.set_public_key_status(std::move(in.PublicKeyStatus.Value));
  if (in.Presence.IsSet()) out.set_presence(std::move(in.Presence.Value));
  if (in.ModelAlias.IsSet()) out.set_model_alias(std::move(in.ModelAlias.Value));
  if (in.MetricsReported.IsSet()) out.set_metrics_reported(in.MetricsReported.Value);
  if (in.MetricsCollectedAt.IsSet()) out.set_metrics_collected_at(std::move(in.MetricsCollectedAt.Value));
  if (in.CPUPercent.IsSet()) out.set_cpu_percent(in.CPUPercent.Value);
  if (in.MemoryPercent.IsSet()) out.set_memory_percent(in.MemoryPercent.Value);
  if (in.MemoryTotalBytes.IsSet()) out.set_memory_total_bytes(in.MemoryTotalBytes.Value);
  if (in.DiskPercent.IsSet()) out.set_disk_percent(in.DiskPercent.Value);
  if (in.DiskTotalBytes.IsSet()) out.set_disk_total_bytes(in.DiskTotalBytes.Value);
  if (in.OsVersion.IsSet()) out.set_os_version(std::move(in.OsVersion.Value));
  if (in.IPAddress.IsSet()) out.set_ip_address(std::move(in.IPAddress.Value));
  if (in.UptimeSeconds.IsSet()) out.set_uptime_seconds(in.UptimeSeconds.Value);
  // The field is named virtual, a C++ keyword, so protobuf gives its setter a trailing underscore.
  if (in.Virtual.IsSet()) out.set_virtual_(in.Virtual.Value);
  if (in.IsCoordinator.IsSet()) out.set_is_coordinator(in.IsCoordinator.Value);
  if (in.IsThisDevice.IsSet()) out.set_is_this_device(in.IsThisDevice.Value);
}

}  // namespace

// Taken by value so that a caller can move the snapshot in; its strings are then moved into the
// message, not copied.
corev2::MachineRosterSnapshot mapRoster(generated::MachineListSnapshot snapshot) {
  corev2::MachineRosterSnapshot out;
  out.set_epoch(std::move(snapshot.Epoch));
  out.set_sequence(snapshot.Sequence);
  if (snapshot.Machines) {
    // Sizes the repeated field once from the item count, so adding items does not regrow it;
    // protobuf's repeated fields count in int.
    out.mutable_machines()->Reserve(static_cast<int>(snapshot.Machines->size()));
    for (generated::MachineListItem& item : *snapshot.Machines) {
      // Each add_machines call appends an empty item that mapItem then fills, so the output keeps
      // the snapshot's order.
      mapItem(item, *out.add_machines());
    }
  }
  return out;
}

// Copies every text, because the records are const here; an empty vector gives a list with no
// messages.
corev2::MachineMessageList mapMessages(const std::vector<generated::ChatMessage>& messages) {
  corev2::MachineMessageList out;
  for (const generated::ChatMessage& in : messages) {
    corev2::ChatMessage* m = out.add_messages();
    m->set_id(in.ID);
    m->set_seq(in.Seq);
    m->set_author_kind(in.AuthorKind);
    m->set_author_id(in.AuthorID);
    m->set_role(in.Role);
    m->set_content(in.Content);
    m->set_created_at(in.CreatedAt);
    if (in.ToolCallID.IsSet()) m->set_tool_call_id(in.ToolCallID.Value);
    if (in.EventType.IsSet()) m->set_event_type(in.EventType.Value);
    // blocks are not carried; null attachments count as none.
    if (in.Attachments.IsSet() && !in.Attachments.IsNull() && in.Attachments.Value) {
      for (const generated::ChatAttachment& a : *in.Attachments.Value) {
        corev2::ChatAttachment* att = m->add_attachments();
        att->set_id(a.ID);
        att->set_url(a.URL);
        att->set_name(a.Name);
        att->set_mime_type(a.MimeType);
        att->set_size_bytes(a.SizeBytes);
        att->set_type(a.Type);
      }
    }
  }
  return out;
}

}  // namespace trelm::sdkcore
