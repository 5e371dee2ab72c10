// ContainerWriterMissing.cpp - containers in a build without FFmpeg's development libraries.
#include "ContainerWriter.h"

namespace sluice::cat {

std::unique_ptr<FrameSink> MakeContainerWriter(const FormatInfo& format, const SinkTargets&,
                                               std::string* error) {
    *error = std::string("this sluice-cat was built without FFmpeg's libraries, which .") +
             format.name +
             " needs; an elementary stream (.h264, .h265, .aac, .mjpeg) or raw payloads are "
             "written without them";
    return nullptr;
}

}  // namespace sluice::cat
