// A tiny HTTP/1.0 server on 127.0.0.1 for the download tests: serves the
// files it was given from memory and answers 404 for anything else. It runs
// on one thread, serves connections one at a time and stops with the test.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

// The constructor binds the socket and starts the thread, which accepts and answers until the
// destructor stops it. files_ does not change after that, so the thread reads it without a lock;
// the stop flag and the request counter are atomic because both threads use them.
class LoopbackHttp {
 public:
  explicit LoopbackHttp(std::map<std::string, std::string> files) : files_(std::move(files)) {
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname then reads it back for url().
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    // On failure no thread starts and port_ stays 0.
    if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        listen(listen_fd_, 8) != 0 || getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
      return;
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackHttp() {
    stop_ = true;
    // Shutdown wakes a blocked accept4. The descriptor is closed only after the join, so the
    // thread cannot use a number that was already reused.
    if (listen_fd_ >= 0) shutdown(listen_fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (listen_fd_ >= 0) close(listen_fd_);
  }
  std::string url(const std::string &path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int requests() const { return requests_; }

 private:
  void serve() {
    while (!stop_) {
      const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) break;
      answer(fd);
      close(fd);
    }
  }
  void answer(int fd) {
    std::string request;
    char buf[1024];
    // A request may arrive in pieces, so reading goes on to the blank line that ends the headers,
    // or to about 16 KB.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384) {
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) return;
      request.append(buf, size_t(n));
    }
    requests_++;
    // For "GET /a.zip HTTP/1.0" start is 4 and end is 10, which gives "/a.zip" as the key.
    const size_t start = request.find(' ') + 1, end = request.find(' ', start);
    const auto it = files_.find(request.substr(start, end - start));
    const std::string body = it == files_.end() ? "not found\n" : it->second;
    const std::string head = std::string(it == files_.end() ? "HTTP/1.0 404 Not Found" : "HTTP/1.0 200 OK") +
                             "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    const std::string reply = head + body;
    size_t sent = 0;
    // A write may take only part of the reply, so the rest is sent from where it stopped.
    while (sent < reply.size()) {
      const ssize_t n = write(fd, reply.data() + sent, reply.size() - sent);
      if (n <= 0) return;
      sent += size_t(n);
    }
  }

  std::map<std::string, std::string> files_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};
