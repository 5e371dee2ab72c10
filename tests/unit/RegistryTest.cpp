// Filing, refusing and removing plugins through the three notification handlers.
#include <stdexcept>

#include "SluiceTest.h"
#include "core/RegistryMap.h"

using Names = std::vector<std::string>;

class RegistryTest : public SluiceTest {};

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

// A name whose one byte shorter prefix and one byte longer extension the registry keeps in the
// same tree as the name itself: only the comparison of the names can tell the three apart.
struct NamesOfOneTree {
    std::string name;
    std::string prefix;
    std::string extension;
};

NamesOfOneTree FindNamesOfOneTree() {
    using sluice::RegistryMap;
    for (int n = 0;; ++n) {
        const std::string name = "rtsp" + std::to_string(n);
        const size_t tree = RegistryMap::TreeIndex(name);
        if (RegistryMap::TreeIndex(name.substr(0, name.size() - 1)) != tree) {
            continue;
        }
        for (char c = 'a'; c <= 'z'; ++c) {
            if (RegistryMap::TreeIndex(name + c) == tree) {
                return {name, name.substr(0, name.size() - 1), name + c};
            }
        }
    }
}

TEST_F(RegistryTest, NamesMatchOnlyByExactBytes) {
    const NamesOfOneTree near = FindNamesOfOneTree();
    List<0>(near.name);
    Start();
    std::string upper = near.name;
    upper[0] = 'R';
    const std::string rows[] = {near.prefix,      near.extension,     upper,
                                near.name + " ",  " " + near.name,    near.name + "\t",
                                near.name + "\r", std::string("rts"), std::string("rtspx")};
    for (const std::string& proto : rows) {
        SCOPED_TRACE(proto);
        ClearRecords();
        EXPECT_EQ(Sluice_CreateInstance((proto + ":x").c_str()), nullptr);
        ExpectOnlyError("Sluice_CreateInstance", "sluice CreateInstance,  get plugin failed, %s",
                        "sluice CreateInstance,  get plugin failed, " + proto);
    }
    EXPECT_TRUE(CanOpen(near.name + ":x"));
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
