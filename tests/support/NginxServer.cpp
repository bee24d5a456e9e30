#include "support/NginxServer.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/TestSocket.h"

namespace testsupport {
namespace {

const char *const kNginx = "/usr/sbin/nginx";

std::string ReadWhole(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A path inside single quotes for the shell.
std::string Quoted(const std::string &text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

} // namespace

bool NginxServer::Available() {
  try {
    std::error_code ec;
    return std::filesystem::exists(NativePathOf(kNginx), ec) && !UnixPathOf(std::filesystem::current_path()).empty();
  } catch (const std::exception &) {
    return false;
  }
}

NginxServer::NginxServer(const std::filesystem::path &documentRoot, const NginxOptions &options)
    : FOptions(options) {
  FUnixPrefix = UnixPathOf(FPrefix.Path());
  FUnixRoot = UnixPathOf(documentRoot);
  std::filesystem::create_directories(FPrefix.Path() / "temp");
  std::string failure;
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (TryStart(net::FreeLoopbackPort(), failure)) return;
  }
  throw std::runtime_error("nginx did not start: " + failure);
}

NginxServer::~NginxServer() { Stop(); }

std::string NginxServer::BaseUrl() const {
  return (FOptions.Tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(FPort);
}

std::string NginxServer::Url(const std::string &path) const { return BaseUrl() + path; }

bool NginxServer::TryStart(uint16_t port, std::string &failure) {
  const std::string p = FUnixPrefix;
  std::ostringstream conf;
  conf << "daemon off;\n"
       << "worker_processes 1;\n"
       // Ignored (with a notice) when not started by root; as root, the workers
       // may read a document root in a private folder.
       << "user root root;\n"
       << "pid " << p << "/nginx.pid;\n"
       << "error_log " << p << "/error.log notice;\n"
       << "events { worker_connections 1024; }\n"
       << "http {\n"
       << "  log_format haulo '$request_method $request_uri $status \"$http_if_modified_since\" $body_bytes_sent';\n"
       << "  access_log " << p << "/access.log haulo;\n"
       << "  client_body_temp_path " << p << "/temp/body;\n"
       << "  proxy_temp_path " << p << "/temp/proxy;\n"
       << "  fastcgi_temp_path " << p << "/temp/fastcgi;\n"
       << "  uwsgi_temp_path " << p << "/temp/uwsgi;\n"
       << "  scgi_temp_path " << p << "/temp/scgi;\n"
       << "  default_type application/octet-stream;\n"
       << "  sendfile on;\n"
       << "  keepalive_requests 100000;\n"
       << "  server {\n"
       << "    listen 127.0.0.1:" << port << (FOptions.Tls ? " ssl" : "") << ";\n"
       << "    server_name localhost;\n"
       << "    root " << FUnixRoot << ";\n";
  if (FOptions.Tls) {
    conf << "    ssl_certificate " << p << "/cert.pem;\n"
         << "    ssl_certificate_key " << p << "/key.pem;\n";
    if (FOptions.RequestClientCertificate) conf << "    ssl_verify_client optional_no_ca;\n";
    if (FOptions.Tls13Only) conf << "    ssl_protocols TLSv1.3;\n";
  }
  if (FOptions.RefuseHead) conf << "    if ($request_method = HEAD) { return 405; }\n";
  for (const auto &[path, location] : FOptions.Redirects)
    conf << "    location = " << path << " { return 302 \"" << location << "\"; }\n";
  conf
       << "    location / { }\n"
       << "  }\n"
       << "}\n";
  {
    std::ofstream out(FPrefix.Path() / "nginx.conf", std::ios::binary | std::ios::trunc);
    out << conf.str();
  }
  std::filesystem::remove(FPrefix.Path() / "error.log");
  const std::filesystem::path pidFile = FPrefix.Path() / "nginx.pid";
  std::filesystem::remove(pidFile);

  // nginx stays in the foreground under the shell, which ends it when the
  // lease file goes, when this program is gone or when nginx itself ends.
  const std::filesystem::path lease = FPrefix.Path() / "lease";
  const std::filesystem::path stopped = FPrefix.Path() / "stopped";
  std::filesystem::remove(stopped);
  testenv::WriteFile(lease, "");
  // A fresh self-signed certificate when the server speaks TLS.
  const std::string certificate =
      FOptions.Tls ? "[ -e " + Quoted(p + "/cert.pem") + " ] || openssl req -x509 -newkey rsa:2048 "
                     "-nodes -days 2 -subj /CN=127.0.0.1 -addext "
                     "subjectAltName=IP:127.0.0.1 -keyout " + Quoted(p + "/key.pem") + " -out " +
                     Quoted(p + "/cert.pem") + "; "
                   : std::string();
  const std::string script = "exec </dev/null >>" + Quoted(p + "/nginx.out") + " 2>&1; " + certificate + Quoted(kNginx) +
                             " -p " + Quoted(p + "/") + " -c " + Quoted(p + "/nginx.conf") + " -e " +
                             Quoted(p + "/error.log") + " & n=$!; while [ -e " + Quoted(p + "/lease") + " ] && kill -0 " +
                             std::to_string(UnixProcessId()) +
                             " 2>/dev/null && kill -0 $n 2>/dev/null; do sleep 0.1; done; kill -TERM $n 2>/dev/null; "
                             "wait $n; : >" + Quoted(p + "/stopped");
  FShell = std::make_unique<ChildProcess>();
  FShell->Start(ShellProgram(), {"-c", script});

  // nginx writes its pid file only once it listens on the port. That the port
  // answers proves nothing: the port was free a moment ago, and another
  // program's server may have taken it since (this nginx then fails to bind).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::filesystem::exists(pidFile)) {
      FPort = port;
      return true;
    }
    if (std::filesystem::exists(stopped)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  failure = ErrorLog() + ReadWhole(FPrefix.Path() / "nginx.out");
  Stop();
  return false;
}

void NginxServer::Stop() {
  if (!FShell) return;
  std::error_code ec;
  std::filesystem::remove(FPrefix.Path() / "lease", ec);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!std::filesystem::exists(FPrefix.Path() / "stopped", ec) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Under Wine the shell is no child that a process handle could follow.
  FShell->Wait(1000);
  FShell.reset();
}

std::vector<std::string> NginxServer::AccessLogLines() const {
  std::vector<std::string> lines;
  std::istringstream in(ReadWhole(FPrefix.Path() / "access.log"));
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

std::vector<NginxAccessLogEntry> NginxServer::AccessLog() const {
  std::vector<NginxAccessLogEntry> entries;
  for (const std::string &line : AccessLogLines()) {
    NginxAccessLogEntry e;
    std::istringstream in(line);
    in >> e.Method >> e.Uri >> e.Status;
    const size_t open = line.find('"');
    const size_t close = open == std::string::npos ? open : line.find('"', open + 1);
    if (close != std::string::npos) {
      e.IfModifiedSince = line.substr(open + 1, close - open - 1);
      if (e.IfModifiedSince == "-") e.IfModifiedSince.clear();
      e.BodyBytes = std::atoll(line.c_str() + close + 1);
    }
    entries.push_back(e);
  }
  return entries;
}

std::string NginxServer::ErrorLog() const { return ReadWhole(FPrefix.Path() / "error.log"); }

} // namespace testsupport
