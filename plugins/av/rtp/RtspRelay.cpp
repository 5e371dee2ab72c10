// RtspRelay.cpp - the relay's start and stop: its listener and thread (RelayLink), and the
// stop that the thread's poll slices look at.
#include "RtspRelay.h"

#include "RelayLink.h"

namespace sluice::av::rtp {

RtspRelay::RtspRelay(std::unique_ptr<RtspConnection> server, RtspResponse described,
                     const Settings& settings)
    : m_server(std::move(server)), m_described(std::move(described)), m_settings(settings) {}

RtspRelay::~RtspRelay() {
    m_stop.store(true, std::memory_order_release);
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

bool RtspRelay::Start(std::string* url, std::string* why) {
    url->clear();
    if (!m_server) {
        *why = "no connection to the server";
        return false;
    }
    auto link = std::make_unique<Link>(*this);
    if (!link->Listen(url, why)) {
        url->clear();
        return false;
    }
    m_link = std::move(link);
    m_thread = std::thread([this] { Serve(); });
    return true;
}

void RtspRelay::Serve() {
    m_link->Run();
}

}  // namespace sluice::av::rtp
