// The web service's client side: single sign-on through a CAS server (REST
// tickets and service validation) and the six calls of the farm-data web
// service, each one HTTPS request answered with a JSON object.
//
// Calls are synchronous and share no state. None shows a message: results
// and an error code go to the caller, which keeps one code (a failing call
// sets it, a succeeding one leaves it). Passwords and tickets travel only in
// the requests; they are never logged.
#pragma once

#include <string>
#include <string_view>

#include "platform/cstring.h"

// Error codes shared with the device registration.
enum SyncError : int {
  kSyncErrorNone = 0,
  kSyncErrorNotReachable = 1,
  kSyncErrorSignOn = 2,
  kSyncErrorDeviceLimit = 3,
  kSyncErrorDeviceRefused = 4,
};

// Where the service lives: configuration, never built in. Read from the
// Sync settings key ("SignOnHost", "ServiceHost", "ServiceId",
// "ContactEmail"); the service identifier defaults to the web service at the
// sign-on host, "http://<sign-on host>/qcx/".
struct CWebServiceConfig {
  CString signOnHost;
  CString serviceHost;
  CString serviceId;
  CString contactEmail;
  int port = 443;
};

CWebServiceConfig LoadWebServiceConfig();
// Tests set the configuration; an empty one means read it from the settings.
void SetWebServiceConfig(const CWebServiceConfig& config);
void ClearWebServiceConfig();

// Percent-encodes every byte outside A-Z, a-z, 0-9 and "-._~": also "/",
// ":", "?" and bytes outside ASCII, which a server decodes to the same value
// and which may not travel raw in a query.
std::string UrlEscape(std::string_view text);

bool ServiceSignOn(const CString& userName, const CString& password, CString& organization,
                   CString& maintenancePassword, int& error);
bool ServiceLogin(const CString& organization, const CString& maintenancePassword, CString& ticket, int& error);
bool ServiceLogoff(const CString& ticket);
bool ServiceGetMember(const CString& ticket, CString& organizationId, int& error);
bool ServiceSetDevice(const CString& ticket, const CString& shortName, const CString& devicePassword,
                      const CString& organizationId, int& error);
bool ServiceGetMembers(const CString& ticket, const CString& organizationId, const CString& shortName,
                       CString& memberId);
bool ServiceSetMember(const CString& ticket, const CString& organizationId, const CString& memberId,
                      const CString& password);

// The fixed user name of every organisation's maintenance account.
inline constexpr const char16_t* kMaintenanceUser = u"CorvaMaintenance";
