// HttpServer.h - a small HTTP/1.0 server on 127.0.0.1 inside the test process, for the http
// protocol tests: whole files, answers that stall, redirects and playlists.
#ifndef SLUICE_TESTS_AV_HTTPSERVER_H
#define SLUICE_TESTS_AV_HTTPSERVER_H

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sluice::avtest {

class HttpServer {
public:
    struct Route {
        std::string head;  // status line and headers, without the blank line
        std::string body;
        // Bytes of the body sent before the server goes silent, keeping the connection open (at
        // most the whole body); SIZE_MAX: the server closes the connection after the body.
        size_t stallAfter = SIZE_MAX;
    };

    ~HttpServer() { Stop(); }

    void Add(const std::string& path, Route route) { m_routes[path] = std::move(route); }
    static Route File(const std::string& contentType, std::string body);

    // Listens on a free port and serves until Stop. Add every route before.
    bool Start();
    void Stop();
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }

private:
    void Accept();
    void Serve(int fd);

    std::map<std::string, Route> m_routes;  // read-only while serving
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_acceptor;
    std::mutex m_lock;  // guards m_workers
    std::vector<std::thread> m_workers;
};

}  // namespace sluice::avtest

#endif  // SLUICE_TESTS_AV_HTTPSERVER_H
