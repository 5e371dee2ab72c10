// RtspAuth.h - the Authorization header an RTSP server asks for in its 401: Digest (RFC 2617,
// MD5, with or without qop=auth) where it offers it, else Basic.
#ifndef SLUICE_AV_RTP_RTSPAUTH_H
#define SLUICE_AV_RTP_RTSPAUTH_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sluice::av::rtp {

class RtspAuth {
public:
    // The login, as the URL held it once its %XX escapes are undone.
    RtspAuth(std::string user, std::string password)
        : m_user(std::move(user)), m_password(std::move(password)) {}

    // Takes a 401's WWW-Authenticate values. False when none is of a scheme read here (or the
    // Digest asks for an algorithm other than MD5).
    bool Challenge(const std::vector<std::string>& offers);
    bool Ready() const { return m_scheme != Scheme::None; }

    // "Authorization: ..." for a request, or empty before a challenge.
    std::string HeaderFor(std::string_view method, std::string_view uri);

private:
    enum class Scheme { None, Basic, Digest };
    Scheme m_scheme = Scheme::None;
    std::string m_user;
    std::string m_password;
    std::string m_realm;
    std::string m_nonce;
    std::string m_opaque;
    bool m_qopAuth = false;
    uint32_t m_count = 0;  // nc: requests answered under this nonce
};

}  // namespace sluice::av::rtp

#endif  // SLUICE_AV_RTP_RTSPAUTH_H
