// AvErrors.cpp - the error table.
#include "AvErrors.h"

#include <cerrno>

#include "sluice/SluiceMedia.h"

extern "C" {
#include <libavutil/error.h>
}

namespace sluice::av {

intptr_t SluiceErrorFor(int averror) {
    switch (averror) {
        case AVERROR(ETIMEDOUT):
            return SLUICE_E_TIMEOUT;
        case AVERROR(ENOENT):
        case AVERROR_HTTP_NOT_FOUND:
        case AVERROR_STREAM_NOT_FOUND:
            return SLUICE_E_NOT_FOUND;
        case AVERROR(ENOMEM):
            return SLUICE_E_NO_MEMORY;
        // What the URL asks for is not allowed or not built in: a protocol off the stream's
        // whitelist, a format FFmpeg lacks.
        case AVERROR(EINVAL):
        case AVERROR_PROTOCOL_NOT_FOUND:
        case AVERROR_DEMUXER_NOT_FOUND:
            return SLUICE_E_INVALID_ARGUMENT;
        default:
            return SLUICE_E_IO;
    }
}

std::string AvErrorText(int averror) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(averror, text, sizeof text);
    return text;
}

}  // namespace sluice::av
