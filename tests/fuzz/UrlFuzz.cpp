// Any bytes as the URL of Sluice_CreateInstance, against plugins filed under names the fuzzer
// can reach (one short, one long, one of odd bytes). Asserted for every input: the scheme is
// exactly the bytes before the first colon; a filed scheme gives a stream of that plugin and no
// record; anything else gives null and exactly one error record with the documented text; every
// stream created is destroyed once.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "FakePlatform.h"
#include "FakePlugins.h"
#include "sluice/Sluice.h"

namespace {

struct Filed {
    const char* name;
    int plugin;
};
const Filed kFiled[] = {{"a", 0},
                        {"rtsp", 1},
                        {"\x7f\xff sp\tace", 2},
                        {"a-scheme-longer-than-any-short-string-buffer", 3}};

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}

void StartOnce() {
    static bool started = false;
    if (started)
        return;
    started = true;
    fake::TheManager().Reset();
    fake::ResetPlugins();
    const fake::EntryMap entries[] = {
        fake::FakePlugin<0>::Entries(), fake::FakePlugin<1>::Entries(),
        fake::FakePlugin<2>::Entries(), fake::FakePlugin<3>::Entries()};
    for (const Filed& f : kFiled) {
        fake::Plugin(f.plugin).recordCalls = false;
        fake::Plugin(f.plugin).result = 100 + f.plugin;  // tells which plugin a call reached
        fake::TheManager().AddPlugin(f.name, entries[f.plugin]);
    }
    Check(Sluice_Init() == 0, "start");
}

const Filed* Find(std::string_view scheme) {
    for (const Filed& f : kFiled) {
        if (scheme == f.name)
            return &f;
    }
    return nullptr;
}

void ExpectOneError(const std::string& message) {
    const auto records = fake::TheLog().Records();
    Check(records.size() == 1, "one record for a refusal");
    Check(records[0].level == 5 && records[0].tag == "StreamError", "an error record");
    const std::string& text = records[0].text;
    // The fake log formats into a fixed buffer: compare what fits.
    const std::string tail = ">\t<Sluice_CreateInstance>," + message;
    const size_t at = text.find(">\t<");
    Check(at != std::string::npos, "record shape");
    Check(text.compare(at, std::string::npos, tail, 0, text.size() - at) == 0, "record text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce();
    fake::TheLog().Clear();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string_view url(bytes.c_str());  // what the library sees: up to the first NUL

    int createsBefore[fake::kPluginCount];
    for (int i = 0; i < fake::kPluginCount; ++i)
        createsBefore[i] = fake::Plugin(i).creates;

    IStreamInterface* stream = Sluice_CreateInstance(bytes.c_str());

    const size_t colon = url.find(':');
    const Filed* filed = colon == std::string_view::npos ? nullptr : Find(url.substr(0, colon));
    if (filed != nullptr) {
        Check(stream != nullptr, "a filed scheme gives a stream");
        Check(fake::TheLog().Records().empty(), "no record for a stream");
        Check(stream->ForceIFrame() == 100 + filed->plugin, "the stream reaches its plugin");
        Sluice_DestroyInstance(stream);
    } else {
        Check(stream == nullptr, "an unfiled scheme gives null");
        if (colon == std::string_view::npos) {
            ExpectOneError("sluice CreateInstance,  url is invalid");
        } else if (colon == 0) {
            ExpectOneError("sluice CreateInstance,  proto is empty");
        } else {
            ExpectOneError("sluice CreateInstance,  get plugin failed, " +
                           std::string(url.substr(0, colon)));
        }
    }
    for (int i = 0; i < fake::kPluginCount; ++i) {
        const int created = fake::Plugin(i).creates - createsBefore[i];
        Check(created == (filed != nullptr && filed->plugin == i ? 1 : 0), "one create at most");
        Check(fake::Plugin(i).creates == fake::Plugin(i).destroys, "every stream destroyed once");
    }
    return 0;
}
