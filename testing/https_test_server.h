// The stand-in web service (testing/fake_web_service.py) over real HTTPS on
// 127.0.0.1: the test makes its own certificate authority and a server
// certificate for the host names it serves, trusts that authority (and only
// it) for the run, and points the host names at the server. Certificate
// verification stays on. The server dies with the test process.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/https.h"
#include "testing/test_env.h"

namespace testing_env {

class HttpsTestServer {
 public:
  // Host names that the certificate covers and that are redirected here.
  static constexpr const char* kSignOnHost = "sso.test";
  static constexpr const char* kServiceHost = "zrv.test";

  HttpsTestServer() = default;
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;
  ~HttpsTestServer() {
    Stop();
    platform::ClearHttpsRedirects();
    platform::SetHttpsCertificateAuthorities(std::string());
    if (!base_.empty()) std::filesystem::remove_all(base_);
  }

  // Makes the certificates, starts the server with the configuration (a JSON
  // object) and redirects the two host names to it; the server stops itself
  // after its lifetime at the latest. False with error().
  bool Start(const std::string& configJson = "{}", unsigned lifetimeSeconds = 120) {
    base_ = MakeTempFolder("https");
    SetConfig(configJson);
    std::string out;
    std::string b = "'" + base_ + "'";
    std::string make =
        "(cd " + b + " && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 "
        "-subj '/CN=Plotmark Test CA' -addext basicConstraints=critical,CA:TRUE "
        "-addext keyUsage=critical,keyCertSign,cRLSign && "
        "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj '/CN=sso.test' && "
        "printf 'subjectAltName=DNS:sso.test,DNS:zrv.test\\n' > san.ext && "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 "
        "-extfile san.ext) 2>&1";
    if (RunCommand(make, &out) != 0) {
      error_ = "openssl failed: " + out;
      return false;
    }
    const char* source = std::getenv("PLOTMARK_SOURCE_DIR");
    std::string script = std::string(source ? source : ".") + "/testing/fake_web_service.py";
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::alarm(lifetimeSeconds);
      // Debian's interpreter (scripts/setup.sh installs it), not a wrapper found first on the path.
      ::execl("/usr/bin/python3", "python3", script.c_str(), (base_ + "/server.pem").c_str(),
               (base_ + "/server.key").c_str(), (base_ + "/config.json").c_str(), (base_ + "/requests.log").c_str(),
               (base_ + "/port").c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
      std::ifstream f(base_ + "/port");
      if (f >> port_) break;
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (port_ == 0) {
      error_ = "the web-service stand-in did not start (python3 missing?)";
      return false;
    }
    platform::SetHttpsCertificateAuthorities(base_ + "/ca.pem");
    platform::RedirectHttpsServer(kSignOnHost, 443, "127.0.0.1", port_);
    platform::RedirectHttpsServer(kServiceHost, 443, "127.0.0.1", port_);
    return true;
  }

  // Replaces the configuration; the server reads it for every request.
  void SetConfig(const std::string& configJson) {
    std::ofstream(base_ + "/config.json.tmp") << configJson;
    std::filesystem::rename(base_ + "/config.json.tmp", base_ + "/config.json");
  }
  // Every request so far, one JSON line each.
  std::string Requests() const {
    std::ifstream f(base_ + "/requests.log");
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  void ClearRequests() { std::filesystem::remove(base_ + "/requests.log"); }
  const std::string& folder() const { return base_; }
  int port() const { return port_; }
  const std::string& error() const { return error_; }

  void Stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }

 private:
  std::string base_;
  std::string error_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace testing_env
