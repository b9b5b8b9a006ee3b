#include "harness.h"

#include <gtest/gtest.h>

namespace trelm::generated::careapi {
namespace {

template <class Res>
std::function<std::string(const Client&, const rt::Context&)> Call(rt::Result<Res> (Client::*m)(const rt::Context&)
                                                                       const) {
  return [m](const Client& c, const rt::Context& ctx) { return Describe((c.*m)(ctx)); };
}

template <class Res, class Arg>
std::function<std::string(const Client&, const rt::Context&)> Call(rt::Result<Res> (Client::*m)(const rt::Context&, Arg)
                                                                       const,
                                                                   Arg arg) {
  return [m, arg](const Client& c, const rt::Context& ctx) { return Describe((c.*m)(ctx, arg)); };
}

CareApprovalDecisionRequest Decision() {
  CareApprovalDecisionRequest r;
  r.Decision = "approve";
  r.Note = OptString("go \"ahead\"");
  return r;
}

}  // namespace

const std::vector<OperationCase>& Operations() {
  static const std::vector<OperationCase> ops = {
      {"AdminCareList", "admin_care_list", "GET", "/api/admin/care?limit=25", true, std::nullopt,
       Call(&Client::AdminCareList, AdminCareListParams{OptInt64(25)})},
      {"AdminMachineCareDiagnosticRun", "admin_machine_care_diagnostic_run", "POST",
       "/api/admin/machines/m-1/care/diagnostics", true, std::nullopt,
       Call(&Client::AdminMachineCareDiagnosticRun, AdminMachineCareDiagnosticRunParams{"m-1", OptString(kPin)})},
      {"AdminMachineCareGet", "admin_machine_care_get", "GET", "/api/admin/machines/m-1/care", true, std::nullopt,
       Call(&Client::AdminMachineCareGet, AdminMachineCareGetParams{"m-1"})},
      {"CareApprovalDecide", "care_approval_decide", "POST", "/api/care/approvals/ap-1/decision", true,
       R"({"decision":"approve","note":"go \"ahead\""})",
       [](const Client& c, const rt::Context& ctx) {
         return Describe(c.CareApprovalDecide(ctx, Decision(), CareApprovalDecideParams{"ap-1"}));
       }},
      {"CareApprovalsList", "care_approvals_list", "GET", "/api/care/approvals", true, std::nullopt,
       Call(&Client::CareApprovalsList)},
      {"LocalCareCleanupPropose", "local_care_cleanup_propose", "POST", "/api/local/care/cleanup-propose", true,
       R"({"source_code":"abc"})",
       [](const Client& c, const rt::Context& ctx) {
         return Describe(c.LocalCareCleanupPropose(ctx, CareProposeRequest{"abc"}));
       }},
      {"LocalCareCleanupScanGet", "local_care_cleanup_scan_get", "GET", "/api/local/care/cleanup-scan", true,
       std::nullopt, Call(&Client::LocalCareCleanupScanGet)},
      {"LocalCareCleanupScanRun", "local_care_cleanup_scan_run", "POST", "/api/local/care/cleanup-scan", true,
       std::nullopt, Call(&Client::LocalCareCleanupScanRun)},
      {"LocalCareDiagnosticGet", "local_care_diagnostic_get", "GET", "/api/local/care/diagnostics/run-1", true,
       std::nullopt, Call(&Client::LocalCareDiagnosticGet, LocalCareDiagnosticGetParams{"run-1"})},
      {"LocalCareDiagnosticRun", "local_care_diagnostic_run", "POST", "/api/local/care/diagnostics", true, std::nullopt,
       Call(&Client::LocalCareDiagnosticRun)},
      {"LocalCareStatus", "local_care_status", "GET", "/api/local/care/status", true, std::nullopt,
       Call(&Client::LocalCareStatus)},
      {"LocalCareStorageInventoryGet", "local_care_storage_inventory_get", "GET", "/api/local/care/storage-inventory",
       true, std::nullopt, Call(&Client::LocalCareStorageInventoryGet)},
      {"LocalCareStorageInventoryRun", "local_care_storage_inventory_run", "POST", "/api/local/care/storage-inventory",
       true, std::nullopt, Call(&Client::LocalCareStorageInventoryRun)},
  };
  return ops;
}

const OperationCase& OperationNamed(std::string_view name) {
  for (const auto& op : Operations())
    if (op.name == name) return op;
  ADD_FAILURE() << "no operation " << name;
  return Operations().front();
}

}  // namespace trelm::generated::careapi
