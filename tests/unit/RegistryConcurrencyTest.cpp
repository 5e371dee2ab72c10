// Streams created, driven and destroyed on many threads while other threads have the plugin
// manager report loads and unloads of other names.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "FakePlatform.h"
#include "FakePlugins.h"
#include "core/RegistryMap.h"
#include "sluice/Sluice.h"

namespace {

constexpr int kStreamThreads = 6;
constexpr int kLoaderThreads = 3;
constexpr int kRounds = 2000;

// The `index`-th name "churn<n>" that the registry keeps in the same tree as `name`: a lookup of
// `name` and the filing and removal of this one then walk and change the same nodes, which is
// where a missing lock shows.
std::string ChurnNameBeside(const std::string& name, int index) {
    const size_t tree = sluice::RegistryMap::TreeIndex(name);
    for (int n = 0;; ++n) {
        std::string candidate = "churn" + std::to_string(n);
        if (sluice::RegistryMap::TreeIndex(candidate) == tree && index-- == 0) {
            return candidate;
        }
    }
}

TEST(RegistryConcurrencyTest, StreamsAndPluginReportsRunTogether) {
    auto& manager = fake::TheManager();
    manager.Reset();
    fake::ResetPlugins();
    for (int i = 0; i < fake::kPluginCount; ++i) {
        fake::Plugin(i).recordCalls = false;
    }
    manager.AddPlugin("a", fake::FakePlugin<0>::Entries());
    manager.AddPlugin("b", fake::FakePlugin<1>::Entries());
    std::vector<std::string> churnNames;
    for (int t = 0; t < kLoaderThreads; ++t) {
        churnNames.push_back(ChurnNameBeside(t % 2 == 0 ? "a" : "b", t / 2));
        manager.AddPlugin(churnNames.back(), fake::FakePlugin<2>::Entries());
    }
    manager.onLoadPlugins = [&] {
        manager.ReportLoad("a");
        manager.ReportLoad("b");
    };
    ASSERT_EQ(Sluice_Init(), 0);

    std::atomic<int> created{0};
    std::atomic<int> forwarded{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kStreamThreads; ++t) {
        threads.emplace_back([&, t] {
            const char* url = t % 2 == 0 ? "a://x" : "b://y";
            for (int i = 0; i < kRounds; ++i) {
                IStreamInterface* stream = Sluice_CreateInstance(url);
                if (stream == nullptr) {
                    continue;
                }
                ++created;
                if (stream->StartStream(1, 2, 3) == 0 && stream->ForceIFrame() == 0) {
                    forwarded += 2;
                }
                stream->StopStream();
                Sluice_DestroyInstance(stream);
            }
        });
    }
    // Each loader owns its name, so every start of the churned plugin is balanced by a stop.
    for (int t = 0; t < kLoaderThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                manager.ReportLoad(churnNames[t]);
                IStreamInterface* stream = Sluice_CreateInstance((churnNames[t] + ":z").c_str());
                if (stream != nullptr) {
                    Sluice_DestroyInstance(stream);
                }
                manager.ReportUnload(churnNames[t]);
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }

    EXPECT_EQ(created, kStreamThreads * kRounds);  // "a" and "b" never left the registry
    EXPECT_EQ(forwarded, 2 * created);
    EXPECT_EQ(fake::Plugin(0).creates + fake::Plugin(1).creates, created);
    EXPECT_EQ(fake::Plugin(0).destroys, fake::Plugin(0).creates);
    EXPECT_EQ(fake::Plugin(1).destroys, fake::Plugin(1).creates);
    EXPECT_EQ(fake::Plugin(2).creates, kLoaderThreads * kRounds);
    EXPECT_EQ(fake::Plugin(2).destroys, fake::Plugin(2).creates);
    EXPECT_EQ(fake::Plugin(2).inits, kLoaderThreads * kRounds);
    EXPECT_EQ(fake::Plugin(2).finis, fake::Plugin(2).inits);

    manager.onUnloadPlugins = [&] {
        manager.ReportUnload("b");
        manager.ReportUnload("a");
    };
    Sluice_Fini();
    EXPECT_EQ(fake::Plugin(0).finis, 1);
    EXPECT_EQ(fake::Plugin(1).finis, 1);
    manager.Reset();
}

}  // namespace
