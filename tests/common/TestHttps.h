// HTTPS for the tests of the web requests, all on 127.0.0.1: self-signed certificates made with
// OpenSSL, cpp-httplib's SSL server answering the version query, and an HTTP proxy that tunnels
// CONNECT requests to 127.0.0.1 only and keeps the request it received.
#pragma once

#include "tests/common/LoopbackServer.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

// A key and a self-signed certificate for the address 127.0.0.1.
class TTestCertificate {
public:
  explicit TTestCertificate(long serial = 1) : Key(EVP_EC_gen("P-256")), Certificate(X509_new()) {
    if (Key == nullptr || Certificate == nullptr) throw std::runtime_error("no test certificate");
    X509_set_version(Certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(Certificate), serial);
    X509_gmtime_adj(X509_getm_notBefore(Certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(Certificate), 24 * 3600);
    X509_set_pubkey(Certificate, Key);
    X509_NAME* name = X509_get_subject_name(Certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(Certificate, name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, Certificate, Certificate, nullptr, nullptr, 0);
    X509_EXTENSION* names =
        X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1");
    X509_add_ext(Certificate, names, -1);
    X509_EXTENSION_free(names);
    if (X509_sign(Certificate, Key, EVP_sha256()) == 0)
      throw std::runtime_error("cannot sign the test certificate");
  }
  ~TTestCertificate() {
    X509_free(Certificate);
    EVP_PKEY_free(Key);
  }
  TTestCertificate(const TTestCertificate&) = delete;
  TTestCertificate& operator=(const TTestCertificate&) = delete;

  // Writes the certificate as PEM, for a client to trust.
  void Save(const std::string& fileName) const {
    FILE* file = std::fopen(fileName.c_str(), "w");
    if (file == nullptr) throw std::runtime_error("cannot write " + fileName);
    PEM_write_X509(file, Certificate);
    std::fclose(file);
  }

  EVP_PKEY* Key;
  X509* Certificate;
};

// cpp-httplib's SSL server on 127.0.0.1 answering GET /license/getversion.php with a body of
// the test's; it keeps the query of the last request.
class TTestVersionServer {
public:
  explicit TTestVersionServer(const TTestCertificate& certificate, std::string body,
                              int status = 200)
      : Server(certificate.Certificate, certificate.Key) {
    Server.Get("/license/getversion.php",
               [this, body = std::move(body), status](const httplib::Request& request,
                                                      httplib::Response& response) {
                 {
                   std::lock_guard lock(Lock);
                   for (const auto& [name, value] : request.params)
                     Query += (Query.empty() ? "" : "&") + name + "=" + value;
                 }
                 response.status = status;
                 response.set_content(body, "text/xml");
               });
    Port = Server.bind_to_any_port("127.0.0.1");
    if (Port <= 0) throw std::runtime_error("cannot listen on 127.0.0.1");
    Thread = std::thread([this] { Server.listen_after_bind(); });
  }
  ~TTestVersionServer() {
    Server.stop();
    Thread.join();
  }

  std::string Address() const { return "https://127.0.0.1:" + std::to_string(Port); }
  std::string GetQuery() {
    std::lock_guard lock(Lock);
    return Query;
  }

private:
  httplib::SSLServer Server;
  int Port = 0;
  std::thread Thread;
  std::mutex Lock;
  std::string Query;
};

// An HTTP proxy for one connection: it keeps the request header it receives and tunnels a
// CONNECT to 127.0.0.1 (any other host gets 403).
class TTestHttpProxy {
public:
  TTestHttpProxy() : Server([this](int socket) { Serve(socket); }) {}

  int32_t GetPort() const { return Server.GetPort(); }
  // The request header as received, up to the empty line; empty until one came.
  std::string GetRequest() {
    std::lock_guard lock(Lock);
    return Request;
  }

private:
  void Serve(int client) {
    std::string header;
    char c;
    while (header.size() < 16384 && header.find("\r\n\r\n") == std::string::npos) {
      if (!ReceiveAll(client, &c, 1)) return;
      header += c;
    }
    {
      std::lock_guard lock(Lock);
      Request = header;
    }
    const std::string prefix = "CONNECT 127.0.0.1:";
    if (header.rfind(prefix, 0) != 0) {
      SendAll(client, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
      return;
    }
    const int port = std::atoi(header.c_str() + prefix.size());
    const int target = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(target, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(target);
      SendAll(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
      return;
    }
    SendAll(client, "HTTP/1.1 200 Connection established\r\n\r\n");
    Pump(client, target);
    close(target);
  }

  // Copies bytes both ways until either side closes or nothing moves for a while.
  static void Pump(int a, int b) {
    char buffer[16384];
    for (;;) {
      pollfd entries[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
      if (poll(entries, 2, LoopbackWaitMs) <= 0) return;
      for (int i = 0; i < 2; ++i) {
        if ((entries[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        const ssize_t n = recv(entries[i].fd, buffer, sizeof buffer, 0);
        if (n <= 0 || !SendAll(i == 0 ? b : a, buffer, static_cast<size_t>(n))) return;
      }
    }
  }

  std::mutex Lock;
  std::string Request;
  TLoopbackServer Server;  // last: its thread starts once the rest exists
};
