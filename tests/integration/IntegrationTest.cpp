// The library with the real plugin manager and log library, and real plugin libraries listed in
// a config file in a temporary folder.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sluice/Sluice.h"

namespace fs = std::filesystem;

namespace {

struct RecorderCall {
    const char* entry;
    intptr_t args[6];
    int argCount;
};

class IntegrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/sluice-integration-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_oldCwd = fs::current_path();
        setenv("KIVLOG_FILE", (m_dir / "log.txt").c_str(), 1);
        setenv("RECORDER_EVENTS", (m_dir / "events.txt").c_str(), 1);
    }

    void TearDown() override {
        for (int i = 0; i < 8; ++i) {
            Sluice_Fini();
        }
        fs::current_path(m_oldCwd);
        unsetenv("KIVLOG_FILE");
        unsetenv("RECORDER_EVENTS");
        fs::remove_all(m_dir);
    }

    // Writes Sluice_Plugin.ini listing `plugins` (name, path) and makes the folder current.
    void WriteConfig(const std::vector<std::pair<std::string, std::string>>& plugins) {
        std::ofstream out(m_dir / "Sluice_Plugin.ini");
        out << "; written by the test\n[Plugins]\n";
        for (const auto& [name, path] : plugins) {
            out << name << " = " << path << "\n";
        }
        out.close();
        fs::current_path(m_dir);
    }

    static std::vector<std::string> ReadLines(const fs::path& path) {
        std::vector<std::string> lines;
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    std::vector<std::string> Events() const { return ReadLines(m_dir / "events.txt"); }

    // Records of the library with this level, tag and operation, as "message" texts.
    std::vector<std::string> Messages(int level, const std::string& tag,
                                      const std::string& operation) const {
        std::vector<std::string> messages;
        const std::string head = " " + std::to_string(level) + " " + tag + " <";
        const std::string mid = ">\t<" + operation + ">,";
        for (const auto& line : ReadLines(m_dir / "log.txt")) {
            size_t h = line.find(head);
            if (h == std::string::npos) {
                continue;
            }
            size_t m = line.find(mid, h);
            if (m == std::string::npos) {
                continue;
            }
            messages.push_back(line.substr(m + mid.size()));
        }
        return messages;
    }

    std::vector<std::string> LoadMessages() const {
        return Messages(3, "StreamInfo", "LoadPlugin");
    }

    // A function of a plugin library that the plugin manager has open.
    template <typename Fn>
    static Fn PluginFunction(const char* library, const char* name) {
        void* handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
        if (handle == nullptr) {
            return nullptr;
        }
        Fn fn = reinterpret_cast<Fn>(dlsym(handle, name));
        dlclose(handle);  // drops only the reference taken here
        return fn;
    }

    fs::path m_dir;
    fs::path m_oldCwd;
};

TEST_F(IntegrationTest, CompletePluginsAreServedAndIncompleteOnesRefused) {
    WriteConfig({{"full", RECORDER_FULL},
                 {"noforce", RECORDER_NO_FORCE},
                 {"basic", RECORDER_BASIC},
                 {"refuse", RECORDER_REFUSE},
                 {"noinit", RECORDER_NO_INIT}});
    ASSERT_EQ(Sluice_Init(), 0);

    EXPECT_EQ(LoadMessages(),
              (std::vector<std::string>{"sluice load plugin, plugin name[full], ret[0]",
                                        "sluice load plugin, plugin name[noforce], ret[-1]",
                                        "sluice load plugin, plugin name[basic], ret[0]",
                                        "sluice load plugin, plugin name[refuse], ret[0]",
                                        "sluice load plugin, plugin name[noinit], ret[-1]"}));
    // The plugin without Sluice_Init links libsluice.so, which exports a Sluice_Init of its
    // own: the manager must not hand that one out as the plugin's.
    EXPECT_EQ(Events(), (std::vector<std::string>{"full init", "basic init", "refuse init"}));

    IStreamInterface* stream = Sluice_CreateInstance("full://camera/1");
    ASSERT_NE(stream, nullptr);
    Sluice_DestroyInstance(stream);

    EXPECT_EQ(Sluice_CreateInstance("noforce:x"), nullptr);
    EXPECT_EQ(Sluice_CreateInstance("noinit:x"), nullptr);
    EXPECT_EQ(Sluice_CreateInstance("refuse:x"), nullptr);
    EXPECT_EQ(Messages(5, "StreamError", "Sluice_CreateInstance"),
              (std::vector<std::string>{"sluice CreateInstance,  get plugin failed, noforce",
                                        "sluice CreateInstance,  get plugin failed, noinit",
                                        "sluice CreateInstance,  init stream failed"}));

    IStreamInterface* basic = Sluice_CreateInstance("basic:x");
    ASSERT_NE(basic, nullptr);
    EXPECT_EQ(basic->PTZControl(1, 2, 3, 4, 5), -1);
    EXPECT_EQ(basic->GetVideoEffect(), -1);
    EXPECT_EQ(basic->SetVideoEffect(1, 2, 3, 4), -1);
    Sluice_DestroyInstance(basic);

    Sluice_Fini();
    // Stopped in reverse load order; the refused plugins were never started or stopped.
    EXPECT_EQ(Events(), (std::vector<std::string>{
                            "full init", "basic init", "refuse init", "full create",
                            "full destroy 20480", "refuse refuse", "basic create",
                            "basic destroy 20480", "refuse fini", "basic fini", "full fini"}));
}

TEST_F(IntegrationTest, EveryOperationForwardsBitForBit) {
    WriteConfig({{"full", RECORDER_FULL}});
    ASSERT_EQ(Sluice_Init(), 0);
    auto last = PluginFunction<const RecorderCall* (*)()>(RECORDER_FULL, "Recorder_Last");
    auto setResult = PluginFunction<void (*)(intptr_t)>(RECORDER_FULL, "Recorder_SetResult");
    ASSERT_NE(last, nullptr);
    ASSERT_NE(setResult, nullptr);

    IStreamInterface* s = Sluice_CreateInstance("full:");
    ASSERT_NE(s, nullptr);
    const intptr_t v[5] = {INTPTR_MIN, INTPTR_MAX, -1, 0, 0x0102030405060708};
    struct Row {
        const char* entry;
        int argCount;
        intptr_t (*call)(IStreamInterface*, const intptr_t*);
    };
    const Row rows[] = {
        {"Sluice_StartStream", 4,
         [](IStreamInterface* x, const intptr_t* a) { return x->StartStream(a[0], a[1], a[2]); }},
        {"Sluice_StopStream", 1,
         [](IStreamInterface* x, const intptr_t*) { return x->StopStream(); }},
        {"Sluice_SetDataCallBack", 3,
         [](IStreamInterface* x, const intptr_t* a) { return x->SetDataCallBack(a[0], a[1]); }},
        {"Sluice_SetMsgCallBack", 3,
         [](IStreamInterface* x, const intptr_t* a) { return x->SetMsgCallBack(a[0], a[1]); }},
        {"Sluice_SetTransMethod", 2,
         [](IStreamInterface* x, const intptr_t* a) { return x->SetTransMethod(a[0]); }},
        {"Sluice_ForceIFrame", 1,
         [](IStreamInterface* x, const intptr_t*) { return x->ForceIFrame(); }},
        {"Sluice_PTZControl", 6,
         [](IStreamInterface* x, const intptr_t* a) {
             return x->PTZControl(a[0], a[1], a[2], a[3], a[4]);
         }},
        {"Sluice_GetVideoEffect", 1,
         [](IStreamInterface* x, const intptr_t*) { return x->GetVideoEffect(); }},
        {"Sluice_SetVideoEffect", 5,
         [](IStreamInterface* x, const intptr_t* a) {
             return x->SetVideoEffect(a[0], a[1], a[2], a[3]);
         }},
    };
    for (const Row& row : rows) {
        for (intptr_t result : {intptr_t{0}, intptr_t{-1}, INTPTR_MIN, INTPTR_MAX}) {
            SCOPED_TRACE(std::string(row.entry) + " result " + std::to_string(result));
            setResult(result);
            EXPECT_EQ(row.call(s, v), result);
            const RecorderCall* call = last();
            EXPECT_STREQ(call->entry, row.entry);
            ASSERT_EQ(call->argCount, row.argCount);
            EXPECT_EQ(call->args[0], 0x5000);  // the plugin's own handle
            for (int i = 1; i < row.argCount; ++i) {
                EXPECT_EQ(call->args[i], v[i - 1]);
            }
        }
    }
    Sluice_DestroyInstance(s);
}

TEST_F(IntegrationTest, RelativePathsAreResolvedAgainstTheConfigFolder) {
    fs::copy_file(RECORDER_FULL, m_dir / "librelative.so");
    WriteConfig({{"rel", "./librelative.so"}, {"missing", "./libnothere.so"}});
    ASSERT_EQ(Sluice_Init(), 0);
    EXPECT_EQ(LoadMessages(),
              (std::vector<std::string>{"sluice load plugin, plugin name[rel], ret[0]"}));
    IStreamInterface* s = Sluice_CreateInstance("rel:x");
    EXPECT_NE(s, nullptr);
    Sluice_DestroyInstance(s);
}

TEST_F(IntegrationTest, MissingConfigFailsTheStartWithTheManagersErrorCode) {
    fs::current_path(m_dir);  // no Sluice_Plugin.ini here
    EXPECT_EQ(Sluice_Init(), -1);
    auto errors = Messages(5, "StreamError", "Sluice_Init");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("sluice init failed, plugin manager load error, pluginhandle:0x", 0),
              0u)
        << errors[0];
    EXPECT_EQ(errors[0].substr(errors[0].rfind(", err:")), ", err:2");
}

TEST_F(IntegrationTest, TwoLinesOfOneNameStartBothAndServeTheFirst) {
    WriteConfig({{"dup", RECORDER_FULL}, {"dup", RECORDER_BASIC}});
    ASSERT_EQ(Sluice_Init(), 0);
    EXPECT_EQ(Events(), (std::vector<std::string>{"full init", "basic init"}));
    IStreamInterface* s = Sluice_CreateInstance("dup:x");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->PTZControl(0, 0, 0, 0, 0), 0);  // the full plugin has it
    Sluice_DestroyInstance(s);
    Sluice_Fini();
    // Both unload reports name "dup": the first removes the filed entry (the full plugin's),
    // the second finds nothing.
    auto events = Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "full fini");
    EXPECT_EQ(std::count(events.begin(), events.end(), "basic fini"), 0);
}

}  // namespace
