// HttpServer.cpp - accept loop and one thread per connection, all bounded by the stop flag.
#include "HttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace sluice::avtest {

// The head is left without its final line end, since Serve adds the blank line. The length is
// taken before the body is moved away.
HttpServer::Route HttpServer::File(const std::string& contentType, std::string body) {
    Route route;
    route.head = "HTTP/1.0 200 OK\r\nContent-Type: " + contentType +
                 "\r\nContent-Length: " + std::to_string(body.size());
    route.body = std::move(body);
    return route;
}

// The zeroed address asks for port 0, so the system picks a free one and getsockname reads it back
// for Url. The socket is already listening when this returns, so a client may connect before the
// acceptor thread first runs. After a failure Stop still closes the socket.
bool HttpServer::Start() {
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listen, 8) != 0 ||
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        return false;
    }
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { Accept(); });
    return true;
}

// The order matters: once the acceptor is joined no worker can be added, and only then are the
// workers taken and joined. The listening socket is closed last, as the acceptor polls it until it
// ends. A second call, as from the destructor, finds nothing left to do. m_stop stays set, so a
// stopped server does not serve again.
void HttpServer::Stop() {
    m_stop = true;
    if (m_acceptor.joinable()) {
        m_acceptor.join();
    }
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        workers.swap(m_workers);
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    if (m_listen >= 0) {
        close(m_listen);
    }
    m_listen = -1;
}

void HttpServer::Accept() {
    while (!m_stop) {
        pollfd ready{m_listen, POLLIN, 0};
        // The 50 ms limit is what lets the loop notice m_stop; a blocking accept would hold up the
        // join in Stop.
        if (poll(&ready, 1, 50) <= 0) {
            continue;
        }
        const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        std::lock_guard<std::mutex> guard(m_lock);
        m_workers.emplace_back([this, fd] { Serve(fd); });
    }
}

// Answers one request and closes. The end of the headers is searched for in all the bytes gathered
// so far, so it is found even when split over two reads; 65536 bytes without it end the reading
// too.
void HttpServer::Serve(int fd) {
    std::string request;
    char chunk[2048];
    while (!m_stop && request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, 50) <= 0) {
            continue;
        }
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) {
            break;
        }
        request.append(chunk, static_cast<size_t>(n));
    }
    const size_t start = request.find(' ');
    // The path lies between the first two spaces: "GET /a.ts HTTP/1.0" has them at 3 and 9, which
    // gives "/a.ts". A query string stays part of it, so a route has to be added with it. A
    // request without two spaces gives "" and normally the 404.
    const size_t end = start == std::string::npos ? start : request.find(' ', start + 1);
    const std::string path =
        end == std::string::npos ? "" : request.substr(start + 1, end - start - 1);
    auto it = m_routes.find(path);
    const Route missing{"HTTP/1.0 404 Not Found\r\nContent-Length: 0", "", SIZE_MAX};
    // Binds to the stored route without copying its body. No lock is needed, because the routes
    // are all added before Start and only read afterwards.
    const Route& route = it != m_routes.end() ? it->second : missing;
    const std::string head = route.head + "\r\n\r\n";
    // With stallAfter 1000 and a body of 5000, 1000 bytes go out while a head from File still
    // promises 5000, so the client is left waiting for the rest.
    const size_t bodyBytes = std::min(route.stallAfter, route.body.size());
    std::string reply = head + route.body.substr(0, bodyBytes);
    size_t sent = 0;
    while (!m_stop && sent < reply.size()) {
        // send may take only part of the reply, hence the loop. MSG_NOSIGNAL turns a connection
        // closed by the client into an error here; otherwise SIGPIPE could end the whole test
        // process.
        const ssize_t n = send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            break;
        }
        sent += static_cast<size_t>(n);
    }
    // A stalled answer keeps the connection open and says nothing more until the stop.
    while (!m_stop && route.stallAfter != SIZE_MAX) {
        pollfd ready{fd, POLLIN, 0};
        // What the client still sends is read and dropped; a read of 0 or less means it has gone,
        // which ends the wait before the stop.
        if (poll(&ready, 1, 50) > 0 && read(fd, chunk, sizeof chunk) <= 0) {
            break;
        }
    }
    close(fd);
}

}  // namespace sluice::avtest
