// Shared pieces of the sync's tests: the web service at the stand-in's host
// names, and a recorder of bus message 27.
#pragma once

#include <vector>

#include "foundation/bus/message_bus.h"
#include "sync/web_service.h"

// The configuration that points at testing_env::HttpsTestServer.
inline void UseTestWebServiceConfig() {
  CWebServiceConfig c;
  c.signOnHost = u"sso.test";
  c.serviceHost = u"zrv.test";
  c.serviceId = u"http://sso.test/qcx/";
  c.contactEmail = u"fleet@example.org";
  SetWebServiceConfig(c);
}

// The codes of every bus message 27 sent while it lives.
class BusSyncRecorder : public CMessageBusListener {
 public:
  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t) override {
    if (message == BusSync) codes.push_back(code);
    return false;
  }
  std::vector<int> codes;
};
