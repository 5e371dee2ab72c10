// Every allocation of the library failed in turn, along the start with several plugins, the
// load and unload handlers, stream creation and the stop. For every failure point: no crash, no
// leak, the registry lock free afterwards, the documented result and record, and a later start
// works again.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "AllocationInjector.h"
#include "CountingPlugins.h"
#include "FailurePoints.h"
#include "QuietPlatform.h"
#include "sluice/Sluice.h"

extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

namespace {

using faults::CountingPlugin;

// Names short enough for the short-string buffer allocate nothing when copied; long ones do, so
// both kinds of name are listed.
constexpr const char* kShort = "a";
constexpr const char* kLong = "a-plugin-name-longer-than-any-short-string-buffer";
constexpr const char* kOther = "b";
constexpr const char* kLate = "a-late-plugin-also-with-a-name-longer-than-the-buffer";
constexpr const char* kLoadFormat = "<%d>\t<%s>,sluice load plugin, plugin name[%s], ret[%d]";

size_t g_faultPointsInjected = 0;  // over the whole run, for the figures in docs/reliability.md

struct Listed {
    const char* name;
    faults::Counters& counters;
};

class AllocationFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        quiet::Reset();
        quiet::List(kShort, CountingPlugin<0>::Table());
        quiet::List(kLong, CountingPlugin<1>::Table());
        quiet::List(kOther, CountingPlugin<2>::Table());
        ResetCounters();
    }

    void TearDown() override {
        for (int i = 0; i < 8; ++i)
            Sluice_Fini();
        faults::ForgetArmedAllocations();
    }

    static void ResetCounters() {
        for (const Listed& p : Plugins())
            p.counters.Reset();
        CountingPlugin<3>::C().Reset();
        quiet::ClearRecords();
    }

    static std::vector<Listed> Plugins() {
        return {{kShort, CountingPlugin<0>::C()},
                {kLong, CountingPlugin<1>::C()},
                {kOther, CountingPlugin<2>::C()}};
    }

    // Runs `scenario(n)` for n = 1, 2, ... until a run no longer reaches an n-th allocation;
    // after each run the library must be stopped with nothing leaked, the lock free, and a
    // fresh start must work. Gives the number of failure points.
    template <typename Scenario>
    size_t ForEveryFailurePoint(Scenario&& scenario) {
        const size_t points = faults::ForEveryFailurePoint(
            100, [] { ResetCounters(); }, scenario,
            [this] {
                ExpectNoUnexpectedException();
                ExpectNothingLeaked();
                ExpectLockFree();
                ExpectStartWorksAgain();
            });
        g_faultPointsInjected += points;
        return points;
    }

    // Arms the injector around `call` alone.
    template <typename Call>
    static auto Armed(size_t n, Call&& call) {
        faults::Arm(n);
        auto result = call();
        faults::Disarm();
        return result;
    }

    static bool CanOpen(const std::string& protocol) {
        IStreamInterface* stream = Sluice_CreateInstance((protocol + ":x").c_str());
        Sluice_DestroyInstance(stream);
        return stream != nullptr;
    }

    // "name ret" of every load record, in order.
    static std::vector<std::string> LoadOutcomes() {
        std::vector<std::string> outcomes;
        for (size_t i = 0; i < quiet::RecordCount(); ++i) {
            const quiet::Record& r = quiet::RecordAt(i);
            if (std::strcmp(r.format, kLoadFormat) != 0)
                continue;
            const char* name = std::strstr(r.text, "plugin name[");
            outcomes.push_back(name != nullptr ? name : r.text);
        }
        return outcomes;
    }

    static std::string Outcome(const char* name, int ret) {
        return std::string("plugin name[") + name + "], ret[" + std::to_string(ret) + "]";
    }

    static std::vector<std::string> ErrorTexts() {
        std::vector<std::string> texts;
        for (size_t i = 0; i < quiet::RecordCount(); ++i) {
            const quiet::Record& r = quiet::RecordAt(i);
            if (r.level != 5)
                continue;
            const char* message = std::strchr(r.text, ',');
            texts.push_back(message != nullptr ? message + 1 : r.text);
        }
        return texts;
    }

    static void ExpectNoUnexpectedException() {
        for (size_t i = 0; i < quiet::RecordCount(); ++i) {
            EXPECT_EQ(std::strstr(quiet::RecordAt(i).text, "unexpected exception"), nullptr)
                << quiet::RecordAt(i).text;
        }
    }

    static void ExpectNothingLeaked() {
        EXPECT_EQ(faults::LiveArmedAllocations(), 0u);
        faults::ForgetArmedAllocations();
        if (__lsan_do_recoverable_leak_check != nullptr) {
            EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
        }
    }

    // Takes the registry lock from another thread; a lock left held would hang it, so a
    // deadline turns that into a failure instead of a hung test.
    static void ExpectLockFree() {
        Sluice_Init();
        std::packaged_task<bool()> probe([] {
            IStreamInterface* s = Sluice_CreateInstance("unfiled:x");  // a lookup
            quiet::ReportUnload("unfiled");                            // a removal
            return s == nullptr;
        });
        auto done = probe.get_future();
        std::thread prober(std::move(probe));
        if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            std::fprintf(stderr, "the registry lock stayed held\n");
            std::abort();  // the prober can never be joined
        }
        prober.join();
        EXPECT_TRUE(done.get());
        Sluice_Fini();
    }

    // A clean start files every plugin, serves it and stops it again.
    void ExpectStartWorksAgain() {
        ResetCounters();
        ASSERT_EQ(Sluice_Init(), 0);
        EXPECT_EQ(LoadOutcomes(), (std::vector<std::string>{Outcome(kShort, 0), Outcome(kLong, 0),
                                                            Outcome(kOther, 0)}));
        for (const Listed& p : Plugins())
            EXPECT_TRUE(CanOpen(p.name)) << p.name;
        Sluice_Fini();
        for (const Listed& p : Plugins()) {
            EXPECT_EQ(p.counters.finis, 1) << p.name;
            EXPECT_EQ(p.counters.Open(), 0) << p.name;
        }
        ResetCounters();
    }
};

TEST_F(AllocationFaultTest, StartWithSeveralPlugins) {
    int refusedBeforeStart = 0;  // the name copy failed
    int stoppedAfterStart = 0;   // filing failed after the plugin's Sluice_Init
    const size_t points = ForEveryFailurePoint([&](size_t n) {
        EXPECT_EQ(Armed(n, [] { return Sluice_Init(); }), 0);  // a refused plugin fails no start
        const bool reached = faults::Failed();

        std::vector<std::string> expected;
        int refused = 0;
        for (const Listed& p : Plugins()) {
            SCOPED_TRACE(p.name);
            if (CanOpen(p.name)) {
                expected.push_back(Outcome(p.name, 0));
                EXPECT_EQ(p.counters.inits, 1);
                EXPECT_EQ(p.counters.finis, 0);
                continue;
            }
            ++refused;
            expected.push_back(Outcome(p.name, -1));
            EXPECT_EQ(p.counters.inits, p.counters.finis);  // never started, or stopped at once
            (p.counters.inits == 0 ? refusedBeforeStart : stoppedAfterStart)++;
        }
        EXPECT_EQ(refused, reached ? 1 : 0);
        EXPECT_EQ(LoadOutcomes(), expected);

        Sluice_Fini();
        for (const Listed& p : Plugins())
            EXPECT_EQ(p.counters.inits, p.counters.finis) << p.name;
        return reached;
    });
    EXPECT_GE(points, 4u);  // one filing per plugin, and the copy of the long name
    EXPECT_GE(refusedBeforeStart, 1);
    EXPECT_GE(stoppedAfterStart, 3);
}

TEST_F(AllocationFaultTest, HandlersWhileRunning) {
    struct Row {
        const char* name;
        std::function<void()> call;
        std::function<void(bool reached)> check;
    };
    auto& late = CountingPlugin<3>::C();
    const Row rows[] = {
        {"load of a new plugin", [] { quiet::ReportLoad(3); },
         [&](bool reached) {
             EXPECT_EQ(LoadOutcomes(),
                       (std::vector<std::string>{Outcome(kLate, reached ? -1 : 0)}));
             EXPECT_EQ(CanOpen(kLate), !reached);
             EXPECT_EQ(late.finis, reached ? late.inits.load() : 0);
         }},
        {"unload of a filed plugin", [] { quiet::ReportUnload(kLong); },
         [&](bool) {
             EXPECT_FALSE(CanOpen(kLong));
             EXPECT_EQ(CountingPlugin<1>::C().finis, 1);
         }},
        {"unload of an unknown name",
         [] { quiet::ReportUnload("not-a-plugin-and-longer-than-the-short-string-buffer"); },
         [&](bool) {
             for (const Listed& p : Plugins())
                 EXPECT_TRUE(CanOpen(p.name)) << p.name;
         }},
    };
    quiet::List(kLate, CountingPlugin<3>::Table(), false);  // reported only by its row
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ForEveryFailurePoint([&](size_t n) {
            EXPECT_EQ(Sluice_Init(), 0);
            quiet::ClearRecords();
            Armed(n, [&] { return row.call(), 0; });
            const bool reached = faults::Failed();
            row.check(reached);
            Sluice_Fini();
            EXPECT_EQ(late.inits, late.finis);
            return reached;
        });
    }
}

TEST_F(AllocationFaultTest, StreamCreation) {
    struct Row {
        std::string url;
        faults::Counters* plugin;  // null when no plugin serves the scheme
        std::string refusal;       // the record when nothing failed and no plugin serves it
    };
    const std::string unknownLong = "an-unknown-scheme-longer-than-the-short-string-buffer";
    const Row rows[] = {
        {std::string(kShort) + ":x", &CountingPlugin<0>::C(), ""},
        {std::string(kLong) + "://host/path", &CountingPlugin<1>::C(), ""},
        {"zz:x", nullptr, "sluice CreateInstance,  get plugin failed, zz"},
        {unknownLong + ":x", nullptr, "sluice CreateInstance,  get plugin failed, " + unknownLong},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        ForEveryFailurePoint([&](size_t n) {
            EXPECT_EQ(Sluice_Init(), 0);
            quiet::ClearRecords();
            IStreamInterface* stream =
                Armed(n, [&] { return Sluice_CreateInstance(row.url.c_str()); });
            const bool reached = faults::Failed();
            if (reached) {
                EXPECT_EQ(stream, nullptr);
                EXPECT_EQ(ErrorTexts(),
                          (std::vector<std::string>{"sluice CreateInstance,  new stream failed"}));
                if (row.plugin != nullptr) {
                    EXPECT_EQ(row.plugin->creates, 0);
                }
            } else if (row.plugin != nullptr && stream == nullptr) {
                ADD_FAILURE() << "no stream, and no allocation failed";
            } else if (row.plugin != nullptr) {
                EXPECT_TRUE(ErrorTexts().empty());
                EXPECT_EQ(row.plugin->creates, 1);
                // Driving and destroying a stream must not depend on memory at all.
                faults::Arm(1);
                stream->StartStream(1, 2, 3);
                stream->PTZControl(1, 2, 3, 4, 5);
                Sluice_DestroyInstance(stream);
                EXPECT_EQ(faults::Disarm(), 0u);
                EXPECT_EQ(row.plugin->destroys, 1);
            } else {
                EXPECT_EQ(stream, nullptr);
                EXPECT_EQ(ErrorTexts(), (std::vector<std::string>{row.refusal}));
            }
            Sluice_Fini();
            return reached;
        });
    }
}

TEST_F(AllocationFaultTest, NestedStartsAndStops) {
    // Counting and stopping need no memory: a stop can never fail for lack of it.
    const size_t points = ForEveryFailurePoint([&](size_t n) {
        EXPECT_EQ(Sluice_Init(), 0);
        faults::Arm(n);
        const int32_t nested = Sluice_Init();
        Sluice_Fini();
        Sluice_Fini();
        faults::Disarm();
        EXPECT_EQ(nested, 0);
        for (const Listed& p : Plugins())
            EXPECT_EQ(p.counters.finis, 1) << p.name;
        return faults::Failed();
    });
    EXPECT_EQ(points, 0u);
}

class FiguresPrinter : public ::testing::Environment {
public:
    void TearDown() override {
        std::printf("allocation failure points injected: %zu\n", g_faultPointsInjected);
    }
};
const auto* const kFigures = ::testing::AddGlobalTestEnvironment(new FiguresPrinter);

}  // namespace
