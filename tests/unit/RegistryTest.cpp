// Filing, refusing and removing plugins through the three notification handlers.
#include <stdexcept>

#include "SluiceTest.h"

using Names = std::vector<std::string>;

class RegistryTest : public SluiceTest {
protected:
    // Opens and closes one stream of `url`; true when a stream was created.
    static bool CanOpen(const char* url) {
        IStreamInterface* stream = Sluice_CreateInstance(url);
        Sluice_DestroyInstance(stream);
        return stream != nullptr;
    }
};

TEST_F(RegistryTest, CompletePluginIsResolvedStartedAndFiled) {
    List<0>("full");
    ASSERT_EQ(Sluice_Init(), 0);

    // Thirteen lookups in table order, except that entry 13 is asked before entry 12.
    Names expected;
    for (const auto& entry : fake::EntryNames())
        expected.push_back("full/" + entry);
    std::swap(expected[11], expected[12]);
    EXPECT_EQ(Manager().Lookups(), expected);
    EXPECT_EQ(Manager().lastManagerArg, Manager().loadManager);
    EXPECT_EQ(Manager().loadResults, (std::vector<int32_t>{0}));
    EXPECT_EQ(EntriesCalled(0), (Names{SLUICE_ENTRY_INIT}));

    auto records = Records();
    ASSERT_EQ(records.size(), 1u);
    ExpectLoadRecord(records[0], "full", 0);
    EXPECT_TRUE(CanOpen("full:x"));
}

TEST_F(RegistryTest, PluginLackingARequiredEntryIsRefusedWithoutBeingStarted) {
    for (size_t k = 0; k < SLUICE_REQUIRED_ENTRY_COUNT; ++k) {
        const std::string missing = fake::EntryNames()[k];
        SCOPED_TRACE(missing);
        Manager().Reset();
        fake::ResetPlugins();
        ClearRecords();
        List<0>("partial", {missing});
        ASSERT_EQ(Sluice_Init(), 0);

        EXPECT_EQ(Manager().Lookups().size(), 13u);  // all resolved before any is tested
        EXPECT_EQ(Manager().loadResults, (std::vector<int32_t>{0}));
        EXPECT_TRUE(fake::Plugin(0).Calls().empty());
        auto records = Records();
        ASSERT_EQ(records.size(), 1u);  // an information record only, no error record
        ExpectLoadRecord(records[0], "partial", -1);
        EXPECT_FALSE(CanOpen("partial:x"));
        Sluice_Fini();
        EXPECT_EQ(fake::Plugin(0).finis, 0);  // never filed, so never stopped
    }
}

TEST_F(RegistryTest, OptionalEntriesMayBeMissingAndAreNeverCalled) {
    List<0>("basic", {SLUICE_ENTRY_PTZ_CONTROL, SLUICE_ENTRY_GET_VIDEO_EFFECT,
                      SLUICE_ENTRY_SET_VIDEO_EFFECT});
    ASSERT_EQ(Sluice_Init(), 0);
    ExpectLoadRecord(Records().at(0), "basic", 0);
    ClearRecords();

    fake::Plugin(0).result = 77;
    IStreamInterface* stream = Sluice_CreateInstance("basic:x");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->PTZControl(1, 2, 3, 4, 5), -1);
    EXPECT_EQ(stream->GetVideoEffect(), -1);
    EXPECT_EQ(stream->SetVideoEffect(1, 2, 3, 4), -1);
    EXPECT_EQ(stream->ForceIFrame(), 77);  // the required ones still forward
    Sluice_DestroyInstance(stream);
    EXPECT_EQ(EntriesCalled(0), (Names{SLUICE_ENTRY_INIT, SLUICE_ENTRY_CREATE_INSTANCE,
                                       SLUICE_ENTRY_FORCE_IFRAME, SLUICE_ENTRY_DESTROY_INSTANCE}));
    EXPECT_TRUE(Records().empty());
}

TEST_F(RegistryTest, SecondPluginOfAFiledNameIsStartedAndStoppedAtOnceAndTheFirstTableStays) {
    List<0>("dup");
    List<1>("dup");
    // The newcomer is stopped after its start and before its record, outside the lock: it can
    // look the name up and finds the first plugin's entry.
    bool firstServesDuringNewcomersStop = false;
    size_t recordsBeforeNewcomersStop = 99;
    fake::Plugin(1).onFini = [&] {
        firstServesDuringNewcomersStop = CanOpen("dup:x");
        recordsBeforeNewcomersStop = Records().size();
    };
    ASSERT_EQ(Sluice_Init(), 0);
    EXPECT_EQ(fake::Plugin(0).inits, 1);
    EXPECT_EQ(fake::Plugin(1).inits, 1);
    EXPECT_EQ(fake::Plugin(1).finis, 1);
    EXPECT_EQ(EntriesCalled(1), (Names{SLUICE_ENTRY_INIT, SLUICE_ENTRY_FINI}));
    EXPECT_TRUE(firstServesDuringNewcomersStop);
    EXPECT_EQ(recordsBeforeNewcomersStop, 1u);  // the first plugin's record only
    auto records = Records();
    ASSERT_EQ(records.size(), 2u);
    ExpectLoadRecord(records[0], "dup", 0);
    ExpectLoadRecord(records[1], "dup", 0);

    EXPECT_EQ(fake::Plugin(0).creates, 1);  // the probe inside the newcomer's stop
    EXPECT_TRUE(CanOpen("dup:x"));
    EXPECT_EQ(fake::Plugin(0).creates, 2);
    EXPECT_EQ(fake::Plugin(1).creates, 0);

    // An unload report of the name stops the filed plugin; a second one finds nothing.
    EXPECT_EQ(Manager().ReportUnload("dup"), 0);
    EXPECT_EQ(fake::Plugin(0).finis, 1);
    EXPECT_EQ(Manager().ReportUnload("dup"), 0);
    EXPECT_EQ(fake::Plugin(0).finis, 1);
    EXPECT_EQ(fake::Plugin(1).finis, 1);
    EXPECT_FALSE(CanOpen("dup:x"));
}

TEST_F(RegistryTest, UnloadOfAnUnknownNameDoesNothing) {
    List<0>("here");
    Start();
    for (const char* name : {"never", "her", "here2", "HERE"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Manager().ReportUnload(name), 0);
    }
    EXPECT_EQ(fake::Plugin(0).finis, 0);
    EXPECT_TRUE(Records().empty());
    EXPECT_TRUE(CanOpen("here:x"));
}

TEST_F(RegistryTest, NamesMatchOnlyByExactBytes) {
    List<0>("rtsp");
    Start();
    struct Row {
        const char* url;
        const char* proto;
    };
    const Row rows[] = {{"RTSP:x", "RTSP"},   {"rts:x", "rts"},     {"rtspx:x", "rtspx"},
                        {"rtsp :x", "rtsp "}, {" rtsp:x", " rtsp"}, {"rtsp\t:x", "rtsp\t"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        ClearRecords();
        EXPECT_EQ(Sluice_CreateInstance(row.url), nullptr);
        ExpectOnlyError("Sluice_CreateInstance", "sluice CreateInstance,  get plugin failed, %s",
                        std::string("sluice CreateInstance,  get plugin failed, ") + row.proto);
    }
    EXPECT_TRUE(CanOpen("rtsp:x"));
}

TEST_F(RegistryTest, IgnoredEventsChangeNothing) {
    List<0>("p");
    Start();
    EXPECT_EQ(Manager().onOther(0, 0, 0), 0);
    EXPECT_EQ(Manager().onOther(-1, reinterpret_cast<intptr_t>("p"), 12345), 0);
    EXPECT_TRUE(fake::Plugin(0).Calls().size() == 1);  // only its start
    EXPECT_TRUE(Records().empty());
    EXPECT_TRUE(CanOpen("p:x"));
}

TEST_F(RegistryTest, NullNamesAreHandledWithoutCrashing) {
    Start();
    EXPECT_EQ(Manager().onLoad(0, 0, 0), 0);
    auto records = Records();
    ASSERT_EQ(records.size(), 1u);
    ExpectLoadRecord(records[0], "(null)", -1);
    EXPECT_EQ(Manager().onUnload(0, 0, 0), 0);
    EXPECT_EQ(Records().size(), 1u);
}

TEST_F(RegistryTest, PluginThatThrowsFromItsInitIsRefused) {
    List<0>("thrower");
    fake::Plugin(0).onInit = [] { throw std::runtime_error("init failed"); };
    ASSERT_EQ(Sluice_Init(), 0);
    EXPECT_EQ(Manager().loadResults, (std::vector<int32_t>{0}));
    ExpectLoadRecord(Records().at(0), "thrower", -1);
    EXPECT_FALSE(CanOpen("thrower:x"));
    Sluice_Fini();
    EXPECT_EQ(fake::Plugin(0).finis, 0);
}

TEST_F(RegistryTest, PluginIsVisibleOnlyAfterItsInitAndNoLongerDuringItsFini) {
    List<0>("self");
    bool openDuringInit = true;
    bool openDuringFini = true;
    fake::Plugin(0).onInit = [&] { openDuringInit = CanOpen("self:x"); };
    fake::Plugin(0).onFini = [&] { openDuringFini = CanOpen("self:x"); };
    ASSERT_EQ(Sluice_Init(), 0);
    EXPECT_FALSE(openDuringInit);
    EXPECT_TRUE(CanOpen("self:x"));
    Sluice_Fini();
    EXPECT_EQ(fake::Plugin(0).finis, 1);
    EXPECT_FALSE(openDuringFini);
}

TEST_F(RegistryTest, PluginInitAndFiniMayCallBackIntoTheLibrary) {
    // Would deadlock if the registry lock were held across plugin calls.
    List<0>("first");
    List<1>("second");
    bool secondSeesFirst = false;
    bool firstSeesSecondWhileStopping = false;
    fake::Plugin(1).onInit = [&] { secondSeesFirst = CanOpen("first:x"); };
    fake::Plugin(0).onFini = [&] { firstSeesSecondWhileStopping = CanOpen("second:x"); };
    ASSERT_EQ(Sluice_Init(), 0);
    EXPECT_TRUE(secondSeesFirst);
    Sluice_Fini();  // unloads in reverse order: second goes first
    EXPECT_FALSE(firstSeesSecondWhileStopping);
    EXPECT_EQ(fake::Plugin(0).finis, 1);
    EXPECT_EQ(fake::Plugin(1).finis, 1);
}

TEST_F(RegistryTest, HandlersCopyTheNameBecauseTheManagersBufferDies) {
    // The fake manager overwrites its name buffer right after the load handler returns.
    List<0>("copied");
    ASSERT_EQ(Sluice_Init(), 0);
    EXPECT_TRUE(CanOpen("copied:x"));
    EXPECT_EQ(Manager().ReportUnload("copied"), 0);
    EXPECT_EQ(fake::Plugin(0).finis, 1);
}
