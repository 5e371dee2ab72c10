// AvLog.cpp - records of the plugin's, and FFmpeg's lines routed by thread.
#include "AvLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

namespace sluice::av {
namespace {

thread_local FfmpegLogScope* t_scope = nullptr;

int RecordLevel(int ffmpegLevel) {
    if (ffmpegLevel <= AV_LOG_ERROR) {
        return KIVLOG_LEVEL_ERROR;
    }
    if (ffmpegLevel <= AV_LOG_WARNING) {
        return KIVLOG_LEVEL_WARNING;
    }
    if (ffmpegLevel <= AV_LOG_INFO) {
        return KIVLOG_LEVEL_INFO;
    }
    return KIVLOG_LEVEL_DEBUG;
}

// Every occurrence of each secret in `line` becomes "***".
void Hide(const std::vector<std::string>& secrets, std::string* line) {
    for (const std::string& secret : secrets) {
        if (secret.empty()) {
            continue;
        }
        for (size_t at = line->find(secret); at != std::string::npos;
             at = line->find(secret, at + 3)) {
            line->replace(at, secret.size(), "***");
        }
    }
}

void Route(void* context, int level, const char* format, va_list arguments) {
    FfmpegLogScope* scope = t_scope;
    if (scope == nullptr) {
        av_log_default_callback(context, level, format, arguments);
        return;
    }
    // FFmpeg's debug and trace lines cost formatting at every packet: left out.
    if (level > AV_LOG_VERBOSE) {
        return;
    }
    std::string& line = scope->Line();
    char piece[1024];
    int prefix = line.empty() ? 1 : 0;  // "[rtsp @ 0x...]" only where a line begins
    av_log_format_line2(context, level, format, arguments, piece, sizeof piece, &prefix);
    line += piece;
    if (line.empty() || line.back() != '\n') {
        return;  // the rest of the line comes with the next call
    }
    line.pop_back();
    Hide(scope->Secrets(), &line);
    if (level <= AV_LOG_ERROR) {
        scope->NoteErrorLine(line);
    }
    const int recordLevel = scope->Stopping() ? KIVLOG_LEVEL_DEBUG : RecordLevel(level);
    kivlog_write(recordLevel, "ffmpeg", "%s", line.c_str());
    line.clear();
}

}  // namespace

void AvLog(int level, const char* format, ...) {
    char message[KIVLOG_MAX_MESSAGE];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    kivlog_write(level, "av", "%s", message);
}

void RouteFfmpegLog() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(&Route); });
}

FfmpegLogScope::FfmpegLogScope(std::vector<std::string> secrets, std::function<bool()> stopping)
    : m_secrets(std::move(secrets)), m_stopping(std::move(stopping)), m_outer(t_scope) {
    t_scope = this;
}

FfmpegLogScope::~FfmpegLogScope() {
    t_scope = m_outer;
}

FfmpegLogScope* FfmpegLogScope::Current() {
    return t_scope;
}

void FfmpegLogScope::NoteErrorLine(const std::string& line) {
    // "[tls @ 0x...] Peer certificate failed verification", "... does not match hostname x"
    constexpr const char* kTls = "[tls @ ";
    if (line.rfind(kTls, 0) != 0 || line.find("certificate") == std::string::npos) {
        return;
    }
    const size_t text = line.find("] ");
    m_certificate = text == std::string::npos ? line : line.substr(text + 2);
}

}  // namespace sluice::av
