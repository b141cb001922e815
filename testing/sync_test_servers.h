// The real FTP server and the stand-in web service on loopback that a sync
// test suite shares: Start in SetUpTestSuite, Stop in TearDownTestSuite, and
// each test asserts running() before it uses them.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "testing/ftp_test_server.h"
#include "testing/https_test_server.h"

namespace testing_env {

class SyncTestServers {
 public:
  // Starts both; a fatal failure names the one that did not start, and
  // running() stays false.
  void Start() {
    ftp_ = std::make_unique<FtpTestServer>();
    ASSERT_TRUE(ftp_->Start()) << ftp_->error();
    web_ = std::make_unique<HttpsTestServer>();
    ASSERT_TRUE(web_->Start()) << web_->error();
    started_ = true;
  }
  void Stop() {
    started_ = false;
    ftp_.reset();
    web_.reset();
  }
  bool running() const { return started_; }
  FtpTestServer& ftp() const { return *ftp_; }
  HttpsTestServer& web() const { return *web_; }

 private:
  std::unique_ptr<FtpTestServer> ftp_;
  std::unique_ptr<HttpsTestServer> web_;
  bool started_ = false;
};

}  // namespace testing_env
