// Plugins that misbehave in ways one process can survive: entry points that throw, that block
// for a long time, that hand out one handle twice, and that call back into the library while
// they are being started or stopped. (RegistryTest covers an Sluice_Init that throws and the
// first re-entrant calls; these go further.)
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "SluiceTest.h"

namespace {

using Names = std::vector<std::string>;
using std::chrono::seconds;

class HostilePluginTest : public SluiceTest {
protected:
    // Lists `name` with fake plugin N's entries, one of them replaced.
    template <int N>
    static void ListWith(const std::string& name, const char* entry, void* replacement) {
        fake::EntryMap entries = fake::FakePlugin<N>::Entries();
        entries[entry] = replacement;
        Manager().AddPlugin(name, entries);
    }

    static bool AnyRecordSays(const std::string& text) {
        for (const auto& r : Records()) {
            if (r.text.find(text) != std::string::npos)
                return true;
        }
        return false;
    }
};

// Entry points of fake plugins 0 and 1 that throw instead of doing their work.
struct Throwing {
    static intptr_t Fini() {
        ++fake::Plugin(0).finis;
        throw std::runtime_error("fini");
    }
    static intptr_t Destroy(StreamHandle) {
        ++fake::Plugin(1).destroys;
        throw std::logic_error("destroy");
    }
    static intptr_t StartUnknown(StreamHandle, intptr_t, intptr_t, intptr_t) { throw 42; }
};

TEST_F(HostilePluginTest, NothingAPluginThrowsLeavesAnExportedFunction) {
    ListWith<0>("fini", SLUICE_ENTRY_FINI, reinterpret_cast<void*>(&Throwing::Fini));
    ListWith<1>("destroy", SLUICE_ENTRY_DESTROY_INSTANCE,
                reinterpret_cast<void*>(&Throwing::Destroy));
    Start();

    // A throwing destroy still frees the object (AddressSanitizer would report it otherwise)
    // and is reported by the barrier's record.
    IStreamInterface* stream = Sluice_CreateInstance("destroy:x");
    ASSERT_NE(stream, nullptr);
    Sluice_DestroyInstance(stream);
    EXPECT_EQ(fake::Plugin(1).destroys, 1);
    ExpectOnlyError("Sluice_DestroyInstance", "sluice unexpected exception",
                    "sluice unexpected exception");

    // A throwing Sluice_Fini, through an unload report and through the final stop.
    ClearRecords();
    EXPECT_EQ(Manager().ReportUnload("fini"), 0);
    EXPECT_EQ(fake::Plugin(0).finis, 1);
    EXPECT_FALSE(CanOpen("fini:x"));
    Manager().ReportLoad("fini");
    Sluice_Fini();
    EXPECT_EQ(fake::Plugin(0).finis, 2);
    EXPECT_FALSE(AnyRecordSays("unexpected exception"));
    ASSERT_EQ(Sluice_Init(), 0);  // and the library starts again
}

TEST_F(HostilePluginTest, StreamOperationsPassAPluginsExceptionToTheClientUntouched) {
    // The forwarders add nothing, not even a catch: a C++ client of a C++ plugin sees what the
    // plugin threw, and the stream stays usable.
    ListWith<0>("p", SLUICE_ENTRY_START_STREAM, reinterpret_cast<void*>(&Throwing::StartUnknown));
    Start();
    IStreamInterface* stream = Sluice_CreateInstance("p:x");
    ASSERT_NE(stream, nullptr);
    EXPECT_THROW(stream->StartStream(1, 2, 3), int);
    EXPECT_EQ(stream->StopStream(), 0);
    Sluice_DestroyInstance(stream);
    EXPECT_EQ(fake::Plugin(0).destroys, 1);
}

TEST_F(HostilePluginTest, OneHandleForTwoStreamsIsPassedBackForEachOfThem) {
    struct SameHandle {
        static StreamHandle Create() { return ++fake::Plugin(0).creates, 0x77; }
    };
    ListWith<0>("same", SLUICE_ENTRY_CREATE_INSTANCE, reinterpret_cast<void*>(&SameHandle::Create));
    Start();
    IStreamInterface* first = Sluice_CreateInstance("same:1");
    IStreamInterface* second = Sluice_CreateInstance("same:2");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);  // two objects: the library does not merge them

    second->ForceIFrame();
    Sluice_DestroyInstance(first);
    first = nullptr;
    second->StopStream();  // still forwards after the other object went
    Sluice_DestroyInstance(second);

    std::vector<std::vector<intptr_t>> handles;
    for (const auto& call : fake::Plugin(0).Calls()) {
        if (call.entry != SLUICE_ENTRY_INIT)
            handles.push_back(call.args);
    }
    EXPECT_EQ(EntriesCalled(0),
              (Names{SLUICE_ENTRY_INIT, SLUICE_ENTRY_FORCE_IFRAME, SLUICE_ENTRY_DESTROY_INSTANCE,
                     SLUICE_ENTRY_STOP_STREAM, SLUICE_ENTRY_DESTROY_INSTANCE}));
    EXPECT_EQ(handles, (std::vector<std::vector<intptr_t>>(4, {0x77})));
    EXPECT_TRUE(Records().empty());
}

TEST_F(HostilePluginTest, AStoppingPluginMayUseThePluginsStillFiled) {
    // Stopped in reverse order: the second plugin's Sluice_Fini can still drive a stream of
    // the first, and the first's can no longer reach the second.
    List<0>("first");
    List<1>("second");
    intptr_t drivenDuringFini = -1;
    bool secondDuringFirstsFini = true;
    fake::Plugin(0).result = 21;
    fake::Plugin(1).onFini = [&] {
        IStreamInterface* s = Sluice_CreateInstance("first:from-fini");
        if (s != nullptr) {
            drivenDuringFini = s->StartStream(1, 2, 3);
            Sluice_DestroyInstance(s);
        }
    };
    fake::Plugin(0).onFini = [&] { secondDuringFirstsFini = CanOpen("second:x"); };
    ASSERT_EQ(Sluice_Init(), 0);
    Sluice_Fini();
    EXPECT_EQ(drivenDuringFini, 21);
    EXPECT_FALSE(secondDuringFirstsFini);
    EXPECT_EQ(fake::Plugin(0).creates, fake::Plugin(0).destroys);
    EXPECT_EQ(fake::Plugin(0).finis, 1);
    EXPECT_EQ(fake::Plugin(1).finis, 1);
}

// Once armed, holds the first caller of Pass() until the test opens the gate; every other
// caller passes at once.
class Gate {
public:
    void Arm() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_armed = true;
    }
    void Pass() {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_armed || m_entered)
            return;
        m_entered = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
    }
    bool WaitEntered(seconds limit) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, limit, [this] { return m_entered; });
    }
    void Open() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_armed = false;
    bool m_entered = false;
    bool m_open = false;
};

Gate* g_slowGate = nullptr;

// Fake plugin 0's entries, each held at the gate first.
struct Slow {
    static intptr_t Init() { return g_slowGate->Pass(), fake::FakePlugin<0>::Init(); }
    static intptr_t Fini() { return g_slowGate->Pass(), fake::FakePlugin<0>::Fini(); }
    static StreamHandle Create() { return g_slowGate->Pass(), fake::FakePlugin<0>::Create(); }
    static intptr_t Destroy(StreamHandle h) {
        return g_slowGate->Pass(), fake::FakePlugin<0>::Destroy(h);
    }
    static intptr_t Start(StreamHandle h, intptr_t a, intptr_t b, intptr_t c) {
        return g_slowGate->Pass(), fake::FakePlugin<0>::Start(h, a, b, c);
    }
};

struct SlowRow {
    const char* entry;
    void* replacement;
    // Runs on its own thread and gets stuck in the slow entry; `stream` is an open stream of
    // the slow plugin, for the rows that need one.
    std::function<void(IStreamInterface* stream)> stuck;
};

void PrintTo(const SlowRow& row, std::ostream* out) {
    *out << row.entry;
}

class SlowEntryTest : public HostilePluginTest, public ::testing::WithParamInterface<SlowRow> {};

TEST_P(SlowEntryTest, OtherPluginsKeepWorkingWhileOneEntryBlocks) {
    const SlowRow& row = GetParam();
    Gate gate;
    g_slowGate = &gate;
    for (int i = 0; i < fake::kPluginCount; ++i)
        fake::Plugin(i).recordCalls = false;
    ListWith<0>("slow", row.entry, row.replacement);
    List<1>("fast");
    List<2>("churn");
    const bool slowStart = std::string(row.entry) == SLUICE_ENTRY_INIT;
    Manager().onLoadPlugins = [&] {
        if (!slowStart)
            Manager().ReportLoad("slow");
        Manager().ReportLoad("fast");
    };
    ASSERT_EQ(Sluice_Init(), 0);
    IStreamInterface* slowStream = slowStart ? nullptr : Sluice_CreateInstance("slow:x");
    const bool streamIsTaken = std::string(row.entry) == SLUICE_ENTRY_DESTROY_INSTANCE;

    gate.Arm();
    std::thread stuck([&] { row.stuck(slowStream); });
    ASSERT_TRUE(gate.WaitEntered(seconds(30)));

    // Everything else, on a third thread so that a lock held across the slow call shows as a
    // missed deadline rather than a hung test.
    auto others = std::async(std::launch::async, [] {
        int served = 0;
        for (int i = 0; i < 200; ++i) {
            IStreamInterface* s = Sluice_CreateInstance("fast:x");
            if (s == nullptr)
                continue;
            served += s->StartStream(1, 2, 3) == 0 && s->ForceIFrame() == 0;
            Sluice_DestroyInstance(s);
        }
        fake::TheManager().ReportLoad("churn");
        served += CanOpen("churn:x");
        fake::TheManager().ReportUnload("churn");
        return served;
    });
    const bool inTime = others.wait_for(seconds(30)) == std::future_status::ready;
    gate.Open();
    stuck.join();
    EXPECT_TRUE(inTime) << "other plugins waited for the slow " << row.entry;
    EXPECT_EQ(others.get(), 201);
    EXPECT_EQ(fake::Plugin(2).inits, 1);
    EXPECT_EQ(fake::Plugin(2).finis, 1);

    if (slowStream != nullptr && !streamIsTaken)
        Sluice_DestroyInstance(slowStream);
    Sluice_Fini();
    EXPECT_EQ(fake::Plugin(0).creates, fake::Plugin(0).destroys);
    EXPECT_EQ(fake::Plugin(0).inits, fake::Plugin(0).finis);
    EXPECT_EQ(fake::Plugin(1).creates, fake::Plugin(1).destroys);
    g_slowGate = nullptr;
}

template <typename Fn>
void* Addr(Fn fn) {
    return reinterpret_cast<void*>(fn);
}

const SlowRow kSlowRows[] = {
    {SLUICE_ENTRY_INIT, Addr(&Slow::Init),
     [](IStreamInterface*) { fake::TheManager().ReportLoad("slow"); }},
    {SLUICE_ENTRY_FINI, Addr(&Slow::Fini),
     [](IStreamInterface*) { fake::TheManager().ReportUnload("slow"); }},
    {SLUICE_ENTRY_CREATE_INSTANCE, Addr(&Slow::Create),
     [](IStreamInterface*) { Sluice_DestroyInstance(Sluice_CreateInstance("slow:y")); }},
    {SLUICE_ENTRY_DESTROY_INSTANCE, Addr(&Slow::Destroy),
     [](IStreamInterface* s) { Sluice_DestroyInstance(s); }},
    {SLUICE_ENTRY_START_STREAM, Addr(&Slow::Start),
     [](IStreamInterface* s) { s->StartStream(1, 2, 3); }},
};

INSTANTIATE_TEST_SUITE_P(Entries, SlowEntryTest, ::testing::ValuesIn(kSlowRows),
                         [](const auto& row) { return std::string(row.param.entry); });

}  // namespace
