/*
 * Speaks to a sign-on host and a service host over HTTPS to sign a user on and to set up a
 * device's account. ServiceSignOn turns a user's name and password into an organization and a
 * maintenance password, ServiceLogin turns those into a ticket, and the remaining service calls
 * send that ticket along. Requests go through Call, which looks up the configuration anew. Replies
 * are read through the Json holder, apart from the sign-on's, which are headers, plain text and
 * XML. Text outputs are emptied at the start, so a failed call leaves no old value behind.
 */
#include "sync/web_service.h"

#include <cJSON.h>

#include <mutex>
#include <optional>
#include <vector>

#include "foundation/formats/xml_document.h"
#include "foundation/settings/registry_keys.h"
#include "foundation/settings/settings_store.h"
#include "platform/https.h"

namespace {

constexpr const char* kAgent = "Velmorite";
// Longest text handed back from a reply; Cut shortens longer ones without reporting an error.
constexpr int kMaxOutput = 63;
constexpr const char* kFormContent = "Content-Type: application/x-www-form-urlencoded";

std::mutex g_configMutex;
// Once set, this replaces the registry values as a whole; it is empty until SetWebServiceConfig is
// called.
std::optional<CWebServiceConfig> g_config;

// Texts cross the wire as UTF-8.
std::string Wire(const CString& text) { return platform::ToUtf8(text.view()); }
CString Cut(const CString& text) { return text.GetLength() > kMaxOutput ? text.Left(kMaxOutput) : text; }
CString FromWire(const char* text) { return Cut(platform::FromUtf8(text ? text : "")); }

std::string Param(const char* name, const CString& value) { return std::string(name) + "=" + UrlEscape(Wire(value)); }

// Joins the parts as they are, so values must be escaped already: /p with a=1 and b=2 gives
// /p?a=1&b=2.
std::string Query(const char* path, std::initializer_list<std::string> params) {
  std::string q = path;
  char sep = '?';
  for (const std::string& p : params) {
    q += sep;
    q += p;
    sep = '&';
  }
  return q;
}

enum class Transport { kOk, kNoReply };

// kOk says no more than that the request went through; what the reply means is for the caller to
// judge from its headers or body.
Transport Call(const CString& host, const std::string& method, const std::string& path, const std::string& body,
               platform::HttpsReply& reply) {
  CWebServiceConfig config = LoadWebServiceConfig();
  std::vector<std::string> headers;
  if (method == "POST") headers.push_back(kFormContent);
  std::string h = Wire(host);
  // With no host configured, no request is made and the caller sees the same result as for a lost
  // connection.
  if (h.empty()) return Transport::kNoReply;
  return platform::HttpsRequest(kAgent, h, config.port, method, path, headers, body, reply) ? Transport::kOk
                                                                                             : Transport::kNoReply;
}

// A parsed JSON object reply, freed with the holder.
struct Json {
  cJSON* root = nullptr;
  explicit Json(const std::string& body) {
    root = cJSON_ParseWithLength(body.data(), body.size());
    // Arrays and bare values are dropped here, so Get works on an object or on nothing.
    if (root && !cJSON_IsObject(root)) {
      cJSON_Delete(root);
      root = nullptr;
    }
  }
  ~Json() { cJSON_Delete(root); }
  // A copy would free the same tree twice.
  Json(const Json&) = delete;
  Json& operator=(const Json&) = delete;
  // The item still belongs to the holder and must not be used after it is gone. A failed parse
  // reads like a missing key.
  cJSON* Get(const char* key) const { return root ? cJSON_GetObjectItemCaseSensitive(root, key) : nullptr; }
};

// "success": true, or a non-zero number. Missing: nullopt.
std::optional<bool> Success(const Json& json) {
  cJSON* s = json.Get("success");
  if (!s) return std::nullopt;
  if (cJSON_IsBool(s)) return cJSON_IsTrue(s) != 0;
  if (cJSON_IsNumber(s)) return s->valuedouble != 0;
  // Other types, such as the text "true", count as missing.
  return std::nullopt;
}

const char* StringOf(cJSON* item) { return cJSON_IsString(item) ? item->valuestring : nullptr; }

void SetError(int& error, int code) { error = code; }

}  // namespace

CWebServiceConfig LoadWebServiceConfig() {
  {
    std::lock_guard<std::mutex> lock(g_configMutex);
    if (g_config) return *g_config;
  }
  CWebServiceConfig c;
  CString key = ProgramSubKeyPath(kSyncSubKey);
  RegReadString(key, u"SignOnHost", c.signOnHost);
  RegReadString(key, u"ServiceHost", c.serviceHost);
  RegReadString(key, u"ServiceId", c.serviceId);
  RegReadString(key, u"ContactEmail", c.contactEmail);
  if (c.serviceId.IsEmpty() && !c.signOnHost.IsEmpty()) c.serviceId = u"http://" + c.signOnHost + u"/qcx/";
  return c;
}

void SetWebServiceConfig(const CWebServiceConfig& config) {
  std::lock_guard<std::mutex> lock(g_configMutex);
  g_config = config;
}

void ClearWebServiceConfig() {
  std::lock_guard<std::mutex> lock(g_configMutex);
  g_config.reset();
}

std::string UrlEscape(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that bytes from 0x80 up index kHex correctly: the UTF-8 bytes C3 A9 become
  // %C3%A9, and a space becomes %20.
  for (unsigned char c : text) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '.' || c == '_' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Three requests in a row: the credentials yield a ticket-granting ticket, that yields a ticket
// for one service, and validating this yields the organization and maintenance password. Each
// failure sets kSyncErrorSignOn; error is left alone on success.
bool ServiceSignOn(const CString& userName, const CString& password, CString& organization,
                   CString& maintenancePassword, int& error) {
  organization.Empty();
  maintenancePassword.Empty();
  CWebServiceConfig config = LoadWebServiceConfig();
  platform::HttpsReply reply;
  std::string form = Param("username", userName) + "&" + Param("password", password);
  if (Call(config.signOnHost, "POST", "/cas/rest/tickets/", form, reply) != Transport::kOk) {
    SetError(error, kSyncErrorSignOn);
    return false;
  }
  // The ticket-granting ticket's URL: from one character after "Location:"
  // through the first "-cas".
  size_t location = reply.headers.find("Location:");
  size_t casEnd = location == std::string::npos ? std::string::npos : reply.headers.find("-cas", location);
  size_t lineEnd = location == std::string::npos ? std::string::npos : reply.headers.find('\n', location);
  // The -cas has to stand on the Location line itself; a match in a later line, or none at all, is
  // treated as no ticket.
  if (casEnd == std::string::npos || (lineEnd != std::string::npos && casEnd > lineEnd)) {
    SetError(error, kSyncErrorSignOn);
    return false;
  }
  // Skips the nine characters of "Location:" and one more, and keeps the four of "-cas":
  // "Location: X/cas/rest/tickets/T1-cas" gives X/cas/rest/tickets/T1-cas.
  std::string ticketUrl = reply.headers.substr(location + 10, casEnd + 4 - (location + 10));
  size_t pathStart = ticketUrl.find("/cas/rest/tickets/");
  if (pathStart == std::string::npos) {
    SetError(error, kSyncErrorSignOn);
    return false;
  }
  // Whatever precedes the path is dropped, as Call takes the host separately; the example leaves
  // /cas/rest/tickets/T1-cas.
  std::string ticketPath = ticketUrl.substr(pathStart);

  std::string serviceForm = "service=" + UrlEscape(Wire(config.serviceId));
  if (Call(config.signOnHost, "POST", ticketPath, serviceForm, reply) != Transport::kOk) {
    SetError(error, kSyncErrorSignOn);
    return false;
  }
  std::string serviceTicket = reply.body;
  // A trailing line break would otherwise be escaped into the ticket as %0A or %0D.
  while (!serviceTicket.empty() && (serviceTicket.back() == '\n' || serviceTicket.back() == '\r'))
    serviceTicket.pop_back();

  // CAS accepts a service ticket only for the service it was issued for, so the same serviceId is
  // sent as in the request before.
  std::string validate = "/cas/serviceValidate?service=" + UrlEscape(Wire(config.serviceId)) +
                         "&ticket=" + UrlEscape(serviceTicket);
  if (Call(config.signOnHost, "GET", validate, std::string(), reply) != Transport::kOk) {
    SetError(error, kSyncErrorSignOn);
    return false;
  }
  CXmlDocument doc;
  if (doc.LoadFromMemory(reply.body.data(), reply.body.size(), CString(u"serviceValidate"))) {
    CXmlNode* response = doc.GetRoot() ? doc.GetRoot()->FindChild(u"cas:serviceResponse") : nullptr;
    CXmlNode* success = response ? response->FindChild(u"cas:authenticationSuccess") : nullptr;
    if (success) {
      organization = Cut(success->GetValue(u"cas:qcx_user", CString()));
      maintenancePassword = Cut(success->GetValue(u"cas:qcx_password", CString()));
    }
  }
  // ServiceLogin takes the two values together, so the caller gets both or neither.
  if (organization.IsEmpty() || maintenancePassword.IsEmpty()) {
    organization.Empty();
    maintenancePassword.Empty();
    SetError(error, kSyncErrorSignOn);
    return false;
  }
  return true;
}

bool ServiceLogin(const CString& organization, const CString& maintenancePassword, CString& ticket, int& error) {
  ticket.Empty();
  platform::HttpsReply reply;
  std::string path = Query("/zrv/login", {"clienttype=agdevice", Param("username", kMaintenanceUser),
                                          Param("orgname", organization), Param("password", maintenancePassword)});
  if (Call(LoadWebServiceConfig().serviceHost, "GET", path, std::string(), reply) != Transport::kOk) {
    SetError(error, kSyncErrorSignOn);
    return false;
  }
  Json json(reply.body);
  // A true success and a ticket text are both needed; if one is absent the ticket stays empty, and
  // that is what the failure test looks at.
  if (Success(json).value_or(false)) ticket = FromWire(StringOf(json.Get("ticket")));
  if (ticket.IsEmpty()) {
    SetError(error, kSyncErrorSignOn);
    return false;
  }
  return true;
}

bool ServiceLogoff(const CString& ticket) {
  platform::HttpsReply reply;
  std::string path = Query("/zrv/logoff", {"clienttype=agdevice", Param("ticket", ticket)});
  if (Call(LoadWebServiceConfig().serviceHost, "GET", path, std::string(), reply) != Transport::kOk) return false;
  // An empty object is a good logoff although it has no success field, so it is accepted before
  // Success could reject it.
  if (reply.body == "{}") return true;
  if (reply.body.size() < 3) return false;
  Json json(reply.body);
  return Success(json).value_or(false);
}

bool ServiceGetMember(const CString& ticket, CString& organizationId, int& error) {
  organizationId.Empty();
  platform::HttpsReply reply;
  std::string path = Query("/zrv/getmember", {"clienttype=agdevice", Param("ticket", ticket)});
  if (Call(LoadWebServiceConfig().serviceHost, "GET", path, std::string(), reply) != Transport::kOk) {
    SetError(error, kSyncErrorSignOn);
    return false;
  }
  Json json(reply.body);
  cJSON* data = json.Get("data");
  // The reply spells the key orgID while requests send orgId; the lookup is case-sensitive, so the
  // two spellings must not be unified.
  if (Success(json).value_or(false) && cJSON_IsObject(data))
    organizationId = FromWire(StringOf(cJSON_GetObjectItemCaseSensitive(data, "orgID")));
  if (organizationId.IsEmpty()) {
    SetError(error, kSyncErrorSignOn);
    return false;
  }
  return true;
}

bool ServiceSetDevice(const CString& ticket, const CString& shortName, const CString& devicePassword,
                      const CString& organizationId, int& error) {
  CWebServiceConfig config = LoadWebServiceConfig();
  platform::HttpsReply reply;
  // The fixed parts are already escaped: US%2FEastern stands for US/Eastern, and passing it
  // through Param would turn its % into %25.
  std::string path = Query(
      "/zrv/agsetdevice",
      {"clienttype=agdevice", Param("ticket", ticket), "firstName=AgDevice", Param("lastName", shortName),
       Param("shortname", shortName), Param("password", devicePassword), "country=US", "timeZone=US%2FEastern",
       Param("emailAddress", config.contactEmail), Param("orgId", organizationId), "type=user"});
  // Unlike the bare protocol, which counts a call that failed on the way or
  // a reply that does not parse as created, the device account is reported
  // as not made: nothing of the registration is stored then, and the user
  // can try again.
  if (Call(config.serviceHost, "GET", path, std::string(), reply) != Transport::kOk) {
    SetError(error, kSyncErrorDeviceRefused);
    return false;
  }
  Json json(reply.body);
  std::optional<bool> success = Success(json);
  if (!success) {
    SetError(error, kSyncErrorDeviceRefused);
    return false;
  }
  if (*success) return true;
  // std::string cannot be built from a null pointer, so a missing errorid becomes an empty text,
  // which ends as a plain refusal.
  std::string errorId = StringOf(json.Get("errorid")) ? StringOf(json.Get("errorid")) : "";
  if (errorId == "MEMBER_WITH_THIS_SHORTNAME_IN_THIS_ORGANIZATION_ALREADY_EXISTS") {
    // The account exists: give it this device's password. A refused reset
    // leaves an account that does not take the device's password: reported
    // as a refusal, not as a device account made.
    CString memberId;
    ServiceGetMembers(ticket, organizationId, shortName, memberId);
    if (ServiceSetMember(ticket, organizationId, memberId, devicePassword)) return true;
    SetError(error, kSyncErrorDeviceRefused);
    return false;
  }
  SetError(error, errorId == "MEMBER_COUNT_LIMIT_REACHED" ? kSyncErrorDeviceLimit : kSyncErrorDeviceRefused);
  return false;
}

bool ServiceGetMembers(const CString& ticket, const CString& organizationId, const CString& shortName,
                       CString& memberId) {
  memberId.Empty();
  platform::HttpsReply reply;
  std::string path = Query("/zrv/getmembers", {"clienttype=agdevice", Param("ticket", ticket),
                                               Param("orgId", organizationId), "type=user"});
  if (Call(LoadWebServiceConfig().serviceHost, "GET", path, std::string(), reply) != Transport::kOk) return false;
  Json json(reply.body);
  cJSON* members = json.Get("members");
  if (!cJSON_IsArray(members)) return false;
  std::string wanted = Wire(shortName);
  cJSON* member = nullptr;
  cJSON_ArrayForEach(member, members) {
    const char* name = StringOf(cJSON_GetObjectItemCaseSensitive(member, "shortname"));
    const char* id = StringOf(cJSON_GetObjectItemCaseSensitive(member, "memberId"));
    // The loop does not stop at a match, so of several members with the same short name the last
    // one counts.
    if (name && id && wanted == name) memberId = FromWire(id);
  }
  return !memberId.IsEmpty();
}

// Reports no error code of its own: ServiceSetDevice turns a false from here into
// kSyncErrorDeviceRefused.
bool ServiceSetMember(const CString& ticket, const CString& organizationId, const CString& memberId,
                      const CString& password) {
  platform::HttpsReply reply;
  std::string path = Query("/zrv/setmember", {"clienttype=agdevice", Param("ticket", ticket),
                                              Param("orgId", organizationId), Param("memberid", memberId),
                                              Param("password", password)});
  if (Call(LoadWebServiceConfig().serviceHost, "GET", path, std::string(), reply) != Transport::kOk) return false;
  Json json(reply.body);
  return Success(json).value_or(false);
}
