// AvLog.h - the av plugin's records go to the log library, as the library's own do: its own
// texts (why a stream failed, what it chose), and the lines FFmpeg writes while it works for
// one of the plugin's streams, so that they are filtered, escaped and kept as every other
// record, never printed on stderr behind the log's back.
#ifndef SLUICE_AV_AVLOG_H
#define SLUICE_AV_AVLOG_H

#include <functional>
#include <string>
#include <vector>

#include "kivlog.h"

namespace sluice::av {

// One record of tag "av": a printf-style message, cut at the log library's limit.
void AvLog(int level, const char* format, ...) KIVLOG_PRINTF_CHECK(2, 3);

// Sends FFmpeg's log lines of the threads that hold a scope below to the log library; lines of
// every other thread go on to FFmpeg's own default output as before, so that a client's own use
// of FFmpeg sees no change. Installed once per process, at the first av stream.
void RouteFfmpegLog();

// While it lives, FFmpeg's lines on this thread are the plugin's: written as records of tag
// "ffmpeg", with each of `secrets` (a URL's password, as typed and unescaped) hidden wherever a
// line shows it, and demoted to
// debug once `stopping` says the stream is being stopped (what a stop cuts short, FFmpeg calls
// corrupt or invalid; it is no news to the client that stopped it).
class FfmpegLogScope {
public:
    FfmpegLogScope(std::vector<std::string> secrets, std::function<bool()> stopping);
    ~FfmpegLogScope();
    FfmpegLogScope(const FfmpegLogScope&) = delete;
    FfmpegLogScope& operator=(const FfmpegLogScope&) = delete;

    const std::vector<std::string>& Secrets() const { return m_secrets; }
    bool Stopping() const { return m_stopping(); }
    std::string& Line() { return m_line; }

    // The scope of this thread, or null.
    static FfmpegLogScope* Current();
    // What FFmpeg's TLS layer last said of a certificate it refused (its error line, without
    // the context's prefix), or "": a failed open can say why in the plugin's own words.
    const std::string& CertificateRefusal() const { return m_certificate; }
    void ForgetCertificateRefusal() { m_certificate.clear(); }
    void NoteErrorLine(const std::string& line);

private:
    std::vector<std::string> m_secrets;
    std::function<bool()> m_stopping;
    FfmpegLogScope* m_outer;
    std::string m_line;  // a line FFmpeg writes in pieces, until its newline
    std::string m_certificate;
};

}  // namespace sluice::av

#endif  // SLUICE_AV_AVLOG_H
