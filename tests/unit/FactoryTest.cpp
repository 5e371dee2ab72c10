// Sluice_CreateInstance and Sluice_DestroyInstance: choosing the plugin by scheme, refusals and
// their records, and the ownership of the stream object.
#include <stdexcept>

#include "SluiceTest.h"

using Names = std::vector<std::string>;

// Starts the library with two fake plugins, number 0 for "rtsp" and number 1 for "file", so that a
// test can tell by their counters which one a URL reached. The tests then create and destroy
// streams through the public calls and compare the calls the plugins received and the error
// records the library wrote.
class FactoryTest : public SluiceTest {
protected:
    void SetUp() override {
        SluiceTest::SetUp();
        List<0>("rtsp");
        List<1>("file");
        Start();
    }
};

TEST_F(FactoryTest, RefusedUrlsGiveNullAndExactlyOneRecord) {
    struct Row {
        const char* name;
        const char* url;
        const char* format;
        const char* text;
    };
    const Row rows[] = {
        {"null", nullptr, "sluice CreateInstance,  url is null",
         "sluice CreateInstance,  url is null"},
        {"empty", "", "sluice CreateInstance,  url is invalid",
         "sluice CreateInstance,  url is invalid"},
        {"no colon", "rtsp//host/path", "sluice CreateInstance,  url is invalid",
         "sluice CreateInstance,  url is invalid"},
        {"leading colon", ":rtsp://host", "sluice CreateInstance,  proto is empty",
         "sluice CreateInstance,  proto is empty"},
        {"only a colon", ":", "sluice CreateInstance,  proto is empty",
         "sluice CreateInstance,  proto is empty"},
        {"unknown proto", "http://host/a:b", "sluice CreateInstance,  get plugin failed, %s",
         "sluice CreateInstance,  get plugin failed, http"},
        {"case differs", "Rtsp://host", "sluice CreateInstance,  get plugin failed, %s",
         "sluice CreateInstance,  get plugin failed, Rtsp"},
        {"long unknown proto", "a-scheme-longer-than-any-short-string-buffer:x",
         "sluice CreateInstance,  get plugin failed, %s",
         "sluice CreateInstance,  get plugin failed, "
         "a-scheme-longer-than-any-short-string-buffer"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row must account for one record of its own, so those of the row before are dropped.
        ClearRecords();
        EXPECT_EQ(Sluice_CreateInstance(row.url), nullptr);
        ExpectOnlyError("Sluice_CreateInstance", row.format, row.text);
    }
    // Neither plugin was asked for a stream: the refusal comes before any entry is called.
    EXPECT_EQ(fake::Plugin(0).creates + fake::Plugin(1).creates, 0);
}

TEST_F(FactoryTest, SchemeIsTheTextBeforeTheFirstColonAndTheRestNeverReachesThePlugin) {
    // Nothing after the first colon matters, not even its absence: "rtsp:" is accepted and
    // "rtsp:a:b:c" still means "rtsp". The four URLs make the four creates expected below.
    const char* urls[] = {"rtsp://cam/1", "rtsp:", "rtsp:a:b:c", "rtsp://other:554/x?y=z"};
    for (const char* url : urls) {
        SCOPED_TRACE(url);
        IStreamInterface* stream = Sluice_CreateInstance(url);
        ASSERT_NE(stream, nullptr);
        Sluice_DestroyInstance(stream);
    }
    EXPECT_EQ(fake::Plugin(0).creates, 4);
    EXPECT_EQ(fake::Plugin(1).creates, 0);
    for (const auto& call : fake::Plugin(0).Calls()) {
        if (call.entry == SLUICE_ENTRY_CREATE_INSTANCE) {
            // No arguments at all, so the plugin cannot learn the URL from its create entry; a
            // client passes it on in StartStream.
            EXPECT_TRUE(call.args.empty());
        }
    }
    EXPECT_TRUE(Records().empty());  // success writes nothing
}

TEST_F(FactoryTest, DestroyHandsThePluginItsOwnHandleOnce) {
    fake::Plugin(1).nextHandle = -77;  // any non-zero handle is a stream, negative included
    IStreamInterface* stream = Sluice_CreateInstance("file:/tmp/a");
    ASSERT_NE(stream, nullptr);
    Sluice_DestroyInstance(stream);
    auto calls = fake::Plugin(1).Calls();
    ASSERT_EQ(calls.size(), 3u);  // start, create, destroy
    EXPECT_EQ(calls[2].entry, SLUICE_ENTRY_DESTROY_INSTANCE);
    EXPECT_EQ(calls[2].args, (std::vector<intptr_t>{-77}));
    EXPECT_TRUE(Records().empty());
}

TEST_F(FactoryTest, PluginThatRefusesGetsNoDestroyAndTheClientNull) {
    fake::Plugin(0).refuse = true;
    EXPECT_EQ(Sluice_CreateInstance("rtsp://cam"), nullptr);
    ExpectOnlyError("Sluice_CreateInstance", "sluice CreateInstance,  init stream failed",
                    "sluice CreateInstance,  init stream failed");
    // The whole list of calls: a create that gives no handle leaves nothing to destroy, so no
    // destroy entry may follow.
    EXPECT_EQ(EntriesCalled(0), (Names{SLUICE_ENTRY_INIT, SLUICE_ENTRY_CREATE_INSTANCE}));
}

TEST_F(FactoryTest, PluginThatThrowsFromCreateIsTakenAsARefusal) {
    struct Thrower {
        static StreamHandle Create() { throw std::runtime_error("no"); }
    };
    // A complete set of entries with only the create replaced. The exception must end inside
    // Sluice_CreateInstance and give the same null and the same record as a plugin that refuses.
    auto entries = fake::FakePlugin<2>::Entries();
    entries[SLUICE_ENTRY_CREATE_INSTANCE] = reinterpret_cast<void*>(&Thrower::Create);
    Manager().AddPlugin("throws", entries);
    // The fixture has already started the library, so this plugin's load is reported by hand. The
    // records are cleared afterwards because a load writes one too, which would break the check
    // for a single error.
    Manager().ReportLoad("throws");
    ClearRecords();
    EXPECT_EQ(Sluice_CreateInstance("throws:x"), nullptr);
    ExpectOnlyError("Sluice_CreateInstance", "sluice CreateInstance,  init stream failed",
                    "sluice CreateInstance,  init stream failed");
}

TEST_F(FactoryTest, DestroyingNullDoesNothing) {
    Sluice_DestroyInstance(nullptr);
    EXPECT_TRUE(Records().empty());
    EXPECT_EQ(fake::Plugin(0).destroys, 0);
}

TEST_F(FactoryTest, StreamOutlivesItsRegistryEntry) {
    // A recognisable result: getting 5 back from StartStream below shows that the call still
    // reached the plugin.
    fake::Plugin(0).result = 5;
    IStreamInterface* stream = Sluice_CreateInstance("rtsp://cam");
    ASSERT_NE(stream, nullptr);
    // Unloading runs the plugin's Sluice_Fini and removes the scheme, so new requests are refused.
    // The stream made earlier must keep working without the registry entry, through to its
    // destroy.
    ASSERT_EQ(Manager().ReportUnload("rtsp"), 0);
    EXPECT_EQ(fake::Plugin(0).finis, 1);
    EXPECT_EQ(Sluice_CreateInstance("rtsp://cam"), nullptr);

    EXPECT_EQ(stream->StartStream(1, 2, 3), 5);
    Sluice_DestroyInstance(stream);
    EXPECT_EQ(fake::Plugin(0).destroys, 1);
}

TEST_F(FactoryTest, EveryRequestIsRefusedWhileTheLibraryIsStopped) {
    // Starts are counted, and the fixture made one. The first stop balances it and the other seven
    // are ignored, so the library is stopped whatever the surplus.
    for (int i = 0; i < 8; ++i)
        Sluice_Fini();
    ClearRecords();
    EXPECT_EQ(Sluice_CreateInstance("rtsp://cam"), nullptr);
    ExpectOnlyError("Sluice_CreateInstance", "sluice CreateInstance,  get plugin failed, %s",
                    "sluice CreateInstance,  get plugin failed, rtsp");
}
