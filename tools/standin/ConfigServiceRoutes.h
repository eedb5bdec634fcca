#pragma once

#include "CStandInServer.h"

// The uninstaller's configuration service: the popover configuration with its questions and
// recommended products, their icons and link page, the feedback post, the two uninstall
// reports and the analytics collect path.
namespace ConfigServiceRoutes {

CStandInServer::STResponse PopoverConfig(const STRecordedRequest& request, const CStandInServer::STOptions& options);
CStandInServer::STResponse SubmitFeedback(const STRecordedRequest& request, const CStandInServer::STOptions& options);
CStandInServer::STResponse UninstallReport(const STRecordedRequest& request, const CStandInServer::STOptions& options);
CStandInServer::STResponse ProductUrl(const STRecordedRequest& request, const CStandInServer::STOptions& options);
CStandInServer::STResponse ProductIcon(const STRecordedRequest& request, const CStandInServer::STOptions& options);
CStandInServer::STResponse Collect(const STRecordedRequest& request, const CStandInServer::STOptions& options);

// The report paths that "uninstall_data.json" of a fake installation names.
constexpr const char* kGuestReportPath = "/reportGuestUninstall";
constexpr const char* kMemberReportPath = "/reportMemberUninstall";
// Longer than the uninstaller waits for its configuration.
constexpr int kSlowMs = 3500;

} // namespace ConfigServiceRoutes
