/*
 * Runs the web service client against a local HTTPS test server and checks both what the calls
 * return and what they put on the wire. Each fixture test hands the server a JSON configuration
 * that scripts its replies, makes the calls, then searches the server's request log for exact
 * paths and encoded bodies. The server is shared by the whole suite, while its configuration, its
 * log and the client's configuration are set afresh for each test. Failure tests also check the
 * error code and that output strings come back empty.
 */
#include "sync/web_service.h"

#include <gtest/gtest.h>

#include <memory>

#include "sync/sync_test_env.h"
#include "testing/https_test_server.h"

using testing_env::HttpsTestServer;

namespace {

// One server serves all tests of the suite, so no test may rely on replies or requests left by
// another; SetUp resets both.
class WebServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new HttpsTestServer();
    ASSERT_TRUE(server_->Start()) << server_->error();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    // A fatal failure here skips the test body, which would otherwise use a null server.
    ASSERT_NE(server_, nullptr);
    UseTestWebServiceConfig();
    server_->SetConfig("{}");
    // Without this, a log search could match a request made by an earlier test.
    server_->ClearRequests();
  }
  void TearDown() override { ClearWebServiceConfig(); }
  static HttpsTestServer* server_;
};
HttpsTestServer* WebServiceTest::server_ = nullptr;

TEST(UrlEscape, EverythingButUnreservedIsEncoded) {
  EXPECT_EQ(UrlEscape("AZaz09-._~"), "AZaz09-._~");
  // The plus sign matters most: a form decoder reads a raw "+" as a space, so it has to travel as
  // %2B.
  EXPECT_EQ(UrlEscape("a b&c+d%e=f/g:h?i#j@k"), "a%20b%26c%2Bd%25e%3Df%2Fg%3Ah%3Fi%23j%40k");
  // Each byte is encoded on its own, so the two UTF-8 bytes of one letter become two escapes.
  EXPECT_EQ(UrlEscape(std::string("\xc3\xa9\n", 3)), "%C3%A9%0A");
}

TEST_F(WebServiceTest, SignOnAndLoginKeepSpecialCharacters) {
  // Both passwords hold characters that separate or escape form fields, so a missing escape would
  // change the value or split it.
  server_->SetConfig(R"({"password": "p&+%= x#", "orgpassword": "m&+=%"})");
  CString org, maint;
  int error = 0;
  ASSERT_TRUE(ServiceSignOn(u"farmer", u"p&+%= x#", org, maint, error)) << server_->Requests();
  EXPECT_EQ(error, 0);
  EXPECT_EQ(org, u"NorthFarm");
  EXPECT_EQ(maint, u"m&+=%");
  CString ticket;
  ASSERT_TRUE(ServiceLogin(org, maint, ticket, error));
  EXPECT_EQ(ticket, u"TK-1");

  std::string log = server_->Requests();
  // The ticket path must be the one with the "-cas" ending; SignOnFailures covers a location
  // without it.
  EXPECT_NE(log.find(R"("path": "/cas/rest/tickets/TGT-1-abcdef-cas")"), std::string::npos) << log;
  EXPECT_NE(log.find(R"("service": "http://sso.test/qcx/")"), std::string::npos) << log;
  EXPECT_NE(log.find(R"("agent": "Velmorite")"), std::string::npos);
  EXPECT_NE(log.find(R"("type": "application/x-www-form-urlencoded")"), std::string::npos);
  // The body is matched as sent, still encoded: "m&+=%" has to appear as m%26%2B%3D%25.
  EXPECT_NE(log.find(R"(clienttype=agdevice&username=CorvaMaintenance&orgname=NorthFarm&password=m%26%2B%3D%25)"),
            std::string::npos)
      << log;
}

TEST_F(WebServiceTest, SignOnFailures) {
  struct Case {
    const char* config;
    const char* password;
  };
  const Case cases[] = {
      {R"({"location": "https://sso.test/cas/rest/tickets/TGT-1-abcdef"})", "secret"},  // no "-cas"
      {R"({"validate": "failure"})", "secret"},
      {"{}", "wrong"},
  };
  for (const Case& c : cases) {
    server_->SetConfig(c.config);
    // The outputs start non-empty so that the checks below prove a failed sign-on clears them.
    CString org = u"x", maint = u"y";
    int error = 0;
    EXPECT_FALSE(ServiceSignOn(u"farmer", CString(c.password), org, maint, error)) << c.config;
    EXPECT_EQ(error, kSyncErrorSignOn) << c.config;
    EXPECT_TRUE(org.IsEmpty());
    EXPECT_TRUE(maint.IsEmpty());
  }
}

TEST_F(WebServiceTest, LogoffReplies) {
  struct Case {
    const char* body;
    bool ok;
  };
  // An object without a "success" member counts as success, and so do 1 and true; an empty body,
  // text that is not JSON and a success of 0 do not.
  const Case cases[] = {{"{}", true}, {"", false}, {"x", false}, {R"({"success":0})", false},
                        {R"({"success":1})", true}, {R"({"success":true})", true}, {"not json", false}};
  for (const Case& c : cases) {
    std::string body = c.body;
    std::string escaped;
    // The body is placed inside a JSON string, so its quotes need a backslash: {"success":0}
    // becomes {\"success\":0}. Only quotes are handled, so a new case containing a backslash or
    // line break would need more.
    for (char ch : body) escaped += ch == '"' ? std::string("\\\"") : std::string(1, ch);
    server_->SetConfig(R"({"replies": {"/zrv/logoff": ")" + escaped + R"("}})");
    EXPECT_EQ(ServiceLogoff(u"TK-1"), c.ok) << c.body;
  }
}

TEST_F(WebServiceTest, GetMemberAndSetDevice) {
  CString orgId;
  int error = 0;
  ASSERT_TRUE(ServiceGetMember(u"TK-1", orgId, error));
  EXPECT_EQ(orgId, u"ORG-7");
  ASSERT_TRUE(ServiceSetDevice(u"TK-1", u"VLMab12c", u"pw/&", orgId, error));
  EXPECT_EQ(error, 0);
  std::string log = server_->Requests();
  EXPECT_NE(log.find("clienttype=agdevice&ticket=TK-1&firstName=AgDevice&lastName=VLMab12c&shortname=VLMab12c&"
                     "password=pw%2F%26&country=US&timeZone=US%2FEastern&emailAddress=fleet%40example.org&"
                     "orgId=ORG-7&type=user"),
            std::string::npos)
      << log;

  // A reply that reports success but carries no organization id must still fail and clear the old
  // value.
  server_->SetConfig(R"({"replies": {"/zrv/getmember": "{\"success\":true,\"data\":{}}"}})");
  orgId = u"old";
  EXPECT_FALSE(ServiceGetMember(u"TK-1", orgId, error));
  EXPECT_EQ(error, kSyncErrorSignOn);
  EXPECT_TRUE(orgId.IsEmpty());
}

TEST_F(WebServiceTest, ExistingDeviceAccountGetsThePassword) {
  // Of the three members, "vlm1" differs only in case and must not match; of the two exact matches
  // the last one, M-2, is expected to receive the password.
  server_->SetConfig(R"({"replies": {
    "/zrv/agsetdevice": "{\"success\":false,\"errorid\":\"MEMBER_WITH_THIS_SHORTNAME_IN_THIS_ORGANIZATION_ALREADY_EXISTS\"}",
    "/zrv/getmembers": "{\"members\":[{\"shortname\":\"VLM1\",\"memberId\":\"M-1\"},{\"shortname\":\"vlm1\",\"memberId\":\"M-x\"},{\"shortname\":\"VLM1\",\"memberId\":\"M-2\"}]}"
  }})");
  int error = 0;
  EXPECT_TRUE(ServiceSetDevice(u"TK-1", u"VLM1", u"devpw", u"ORG-7", error));
  EXPECT_EQ(error, 0);
  std::string log = server_->Requests();
  EXPECT_NE(log.find("clienttype=agdevice&ticket=TK-1&orgId=ORG-7&memberid=M-2&password=devpw"),
            std::string::npos)
      << log;

  // The password reset refused: the account is not usable.
  server_->SetConfig(R"({"replies": {
    "/zrv/agsetdevice": "{\"success\":false,\"errorid\":\"MEMBER_WITH_THIS_SHORTNAME_IN_THIS_ORGANIZATION_ALREADY_EXISTS\"}",
    "/zrv/setmember": "{\"success\":0}"
  }})");
  // Here error is still 0 from the successful call above, so the code checked next was set by this
  // one.
  EXPECT_FALSE(ServiceSetDevice(u"TK-1", u"VLM1", u"devpw", u"ORG-7", error));
  EXPECT_EQ(error, kSyncErrorDeviceRefused);
}

TEST_F(WebServiceTest, SetDeviceRefusals) {
  struct Case {
    const char* reply;
    int error;
  };
  const Case cases[] = {
      {R"({\"success\":false,\"errorid\":\"MEMBER_COUNT_LIMIT_REACHED\"})", kSyncErrorDeviceLimit},
      {R"({\"success\":false,\"errorid\":\"SOMETHING_ELSE\"})", kSyncErrorDeviceRefused},
      {"<html>busy</html>", kSyncErrorDeviceRefused},
  };
  for (const Case& c : cases) {
    // The replies in the table already carry their backslashes, so they go in unchanged, unlike in
    // LogoffReplies.
    server_->SetConfig(std::string(R"({"replies": {"/zrv/agsetdevice": ")") + c.reply + "\"}}");
    int error = 0;
    EXPECT_FALSE(ServiceSetDevice(u"TK-1", u"VLM1", u"devpw", u"ORG-7", error)) << c.reply;
    EXPECT_EQ(error, c.error) << c.reply;
  }
}

TEST_F(WebServiceTest, NoConnectionOrUntrustedServer) {
  CWebServiceConfig c = LoadWebServiceConfig();
  // Only the service host changes; the sign-on host still points at the test server, which the
  // certificate check below needs.
  c.serviceHost = u"127.0.0.1";  // nothing listens on 443 here
  SetWebServiceConfig(c);
  int error = 0;
  // The device account was not made: a refusal (the registration itself
  // tells an unreachable service, before it signs on).
  EXPECT_FALSE(ServiceSetDevice(u"TK-1", u"VLM1", u"devpw", u"ORG-7", error));
  EXPECT_EQ(error, kSyncErrorDeviceRefused);
  CString ticket, orgId;
  // A succeeding call leaves the code alone, so it is reset before each call to show that this
  // call set it.
  error = 0;
  EXPECT_FALSE(ServiceLogin(u"NorthFarm", u"m", ticket, error));
  EXPECT_EQ(error, kSyncErrorSignOn);
  error = 0;
  EXPECT_FALSE(ServiceGetMember(u"TK-1", orgId, error));
  EXPECT_EQ(error, kSyncErrorSignOn);

  // A server whose certificate no trusted authority signed is not talked to.
  platform::SetHttpsCertificateAuthorities("/nonexistent/ca.pem");
  CString org, maint;
  error = 0;
  EXPECT_FALSE(ServiceSignOn(u"farmer", u"secret", org, maint, error));
  EXPECT_EQ(error, kSyncErrorSignOn);
  // An empty log shows that the connection ended before any request, and so any password, was
  // sent.
  EXPECT_EQ(server_->Requests(), "");
  // The authority file is a setting outside the fixture, so it is put back for later tests. The
  // checks above are EXPECTs, so a failing one still reaches this line.
  platform::SetHttpsCertificateAuthorities(server_->folder() + "/ca.pem");
}

}  // namespace
