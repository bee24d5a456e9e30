#include "support/NginxServer.h"

#include <chrono>
#include <sstream>

#include "support/TestSocket.h"

namespace testsupport {
namespace {

const char *const kNginx = "/usr/sbin/nginx";
// The path of the requests that mark how far the access log has been written.
const char *const kFencePath = "/.haulo-log-fence-";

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
  FUnixRoot = UnixPathOf(documentRoot);
  std::filesystem::create_directories(FServer.Prefix() / "temp");
  LeasedServer::StartOnFreePort("nginx", [this](uint16_t port, std::string &failure) { return TryStart(port, failure); });
}

NginxServer::~NginxServer() { Stop(); }

std::string NginxServer::BaseUrl() const {
  return (FOptions.Tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(FPort);
}

std::string NginxServer::Url(const std::string &path) const { return BaseUrl() + path; }

bool NginxServer::TryStart(uint16_t port, std::string &failure) {
  const std::string p = FServer.UnixPrefix();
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
       << "  log_format haulo '$request_method $request_uri $status \"$http_if_modified_since\" $body_bytes_sent \"$http_user_agent\"';\n"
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
  testenv::WriteFile(FServer.Prefix() / "nginx.conf", conf.str());
  std::filesystem::remove(FServer.Prefix() / "error.log");
  const std::filesystem::path pidFile = FServer.Prefix() / "nginx.pid";
  std::filesystem::remove(pidFile);

  // A fresh self-signed certificate when the server speaks TLS.
  const std::string certificate =
      FOptions.Tls ? "[ -e " + ShellQuoted(p + "/cert.pem") + " ] || openssl req -x509 -newkey rsa:2048 "
                     "-nodes -days 2 -subj /CN=127.0.0.1 -addext "
                     "subjectAltName=IP:127.0.0.1 -keyout " + ShellQuoted(p + "/key.pem") + " -out " +
                     ShellQuoted(p + "/cert.pem") + "; "
                   : std::string();
  FServer.Launch(certificate,
                 ShellQuoted(kNginx) + " -p " + ShellQuoted(p + "/") + " -c " + ShellQuoted(p + "/nginx.conf") + " -e " +
                     ShellQuoted(p + "/error.log"),
                 "nginx.out");

  // nginx writes its pid file only once it listens on the port. That the port
  // answers proves nothing: the port was free a moment ago, and another
  // program's server may have taken it since (this nginx then fails to bind).
  if (FServer.WaitUntil([&] { return std::filesystem::exists(pidFile); }, std::chrono::seconds(15))) {
    FPort = port;
    return true;
  }
  failure = ErrorLog() + ReadWholeFile(FServer.Prefix() / "nginx.out");
  Stop();
  return false;
}

void NginxServer::Stop() { FServer.Stop(); }

// nginx writes a request's log line only after the last byte of its answer
// has gone out: a client may have read the answer and ended while the line is
// still to be written, for longer the busier the machine is. The one worker
// serves its events in turn, so once it has answered a request of our own,
// every answer sent before is logged too, and the fence's own line shows when.
void NginxServer::FenceAccessLog() const {
  if (FPort == 0) return;
  const std::string path = kFencePath + std::to_string(++FFences);
  const net::SocketHandle socket = net::ConnectLoopback(FPort);
  if (socket == net::kInvalidSocket) return; // the server is gone: its log is complete
  const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  if (net::SendAll(socket, request.data(), request.size())) {
    char buffer[4096];
    while (net::WaitReadable(socket, 30000) == 1 && net::Receive(socket, buffer, sizeof buffer) > 0) {
    }
  }
  net::Close(socket);
  const std::string marker = " " + path + " ";
  FServer.WaitUntil([&] { return ReadWholeFile(FServer.Prefix() / "access.log").find(marker) != std::string::npos; },
                    std::chrono::seconds(30));
}

std::vector<std::string> NginxServer::AccessLogLines() const {
  FenceAccessLog();
  std::vector<std::string> lines;
  std::istringstream in(ReadWholeFile(FServer.Prefix() / "access.log"));
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line.find(kFencePath) == std::string::npos) lines.push_back(line);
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
      // The last field, in quotes of its own; nginx writes a quote in it as \x22.
      const size_t agentOpen = line.find('"', close + 1);
      if (agentOpen != std::string::npos && line.size() > agentOpen + 1 && line.back() == '"') {
        e.UserAgent = line.substr(agentOpen + 1, line.size() - agentOpen - 2);
        if (e.UserAgent == "-") e.UserAgent.clear();
      }
    }
    entries.push_back(e);
  }
  return entries;
}

std::string NginxServer::ErrorLog() const { return ReadWholeFile(FServer.Prefix() / "error.log"); }

} // namespace testsupport
