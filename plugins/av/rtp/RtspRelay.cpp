// RtspRelay.cpp - not there yet: Start refuses, and the stream reads through FFmpeg directly.
#include "RtspRelay.h"

namespace sluice::av::rtp {

RtspRelay::RtspRelay(std::unique_ptr<RtspConnection> server, RtspResponse described,
                     const Settings& settings)
    : m_server(std::move(server)), m_described(std::move(described)), m_settings(settings) {}

RtspRelay::~RtspRelay() {
    m_stop = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

bool RtspRelay::Start(std::string* url, std::string* why) {
    url->clear();
    *why = "no relay";
    return false;
}

void RtspRelay::Serve() {}

}  // namespace sluice::av::rtp
