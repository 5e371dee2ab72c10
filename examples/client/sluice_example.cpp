// sluice_example.cpp - a small client: start the library, open a stream, drive it, stop.
#include <cstdio>
#include <string>

#include "sluice/Sluice.h"
#include "sluice/SluiceUrl.h"

// Opens one stream by URL, calls five of its operations and prints their results without judging
// them, so the exit code reflects setup alone: 2 if the library did not start, 3 if no stream
// opened, otherwise 0.
int main(int argc, char** argv) {
    const char* url = argc > 1 ? argv[1] : "example:hello";
    // What is printed never holds the URL's password.
    const std::string shown = sluice::RedactedUrl(url);
    if (Sluice_Init() != 0) {
        std::fprintf(stderr, "sluice-example: the library did not start\n");
        return 2;
    }
    IStreamInterface* stream = Sluice_CreateInstance(url);
    if (stream == nullptr) {
        std::fprintf(stderr, "sluice-example: no stream for %s\n", shown.c_str());
        // The start succeeded, so this early exit must still balance it; a failed start needs no
        // stop.
        Sluice_Fini();
        return 3;
    }
    std::printf("opened %s\n", shown.c_str());
    // The example plugin returns the sum of its arguments, here 6.
    std::printf("StartStream(1, 2, 3)   -> %ld\n", static_cast<long>(stream->StartStream(1, 2, 3)));
    std::printf("SetTransMethod(2)      -> %ld\n", static_cast<long>(stream->SetTransMethod(2)));
    std::printf("ForceIFrame()          -> %ld\n", static_cast<long>(stream->ForceIFrame()));
    std::printf("PTZControl(...)        -> %ld (not exported by the plugin)\n",
                static_cast<long>(stream->PTZControl(1, 2, 3, 4, 5)));
    std::printf("StopStream()           -> %ld\n", static_cast<long>(stream->StopStream()));
    // Destroy comes before the final stop, which unloads the plugin this call still needs.
    Sluice_DestroyInstance(stream);
    Sluice_Fini();
    std::printf("closed\n");
    return 0;
}
