// The nine stream operations: each reaches its entry point with the plugin's handle first and
// the caller's values unchanged, and the plugin's result comes back unchanged.
#include <climits>
#include <functional>

#include "SluiceTest.h"

namespace {

using Values = std::vector<intptr_t>;

// One row per stream operation: the lambda makes the call through the interface, and `entry` names
// the plugin entry that must receive it. `valueCount` is how many values, taken from the front of
// a value set, the operation passes on. The parameterised test runs each row with every value set
// and every result.
struct Operation {
    const char* name;
    const char* entry;
    size_t valueCount;
    std::function<intptr_t(IStreamInterface*, const Values&)> call;
};

// A lambda must use exactly the first `valueCount` values, in order, and no row can take more than
// five, the size of each value set.
const Operation kOperations[] = {
    {"StartStream", SLUICE_ENTRY_START_STREAM, 3,
     [](IStreamInterface* s, const Values& v) { return s->StartStream(v[0], v[1], v[2]); }},
    {"StopStream", SLUICE_ENTRY_STOP_STREAM, 0,
     [](IStreamInterface* s, const Values&) { return s->StopStream(); }},
    {"SetDataCallBack", SLUICE_ENTRY_SET_DATA_CALLBACK, 2,
     [](IStreamInterface* s, const Values& v) { return s->SetDataCallBack(v[0], v[1]); }},
    {"SetMsgCallBack", SLUICE_ENTRY_SET_MSG_CALLBACK, 2,
     [](IStreamInterface* s, const Values& v) { return s->SetMsgCallBack(v[0], v[1]); }},
    {"SetTransMethod", SLUICE_ENTRY_SET_TRANS_METHOD, 1,
     [](IStreamInterface* s, const Values& v) { return s->SetTransMethod(v[0]); }},
    {"ForceIFrame", SLUICE_ENTRY_FORCE_IFRAME, 0,
     [](IStreamInterface* s, const Values&) { return s->ForceIFrame(); }},
    {"PTZControl", SLUICE_ENTRY_PTZ_CONTROL, 5,
     [](IStreamInterface* s, const Values& v) {
         return s->PTZControl(v[0], v[1], v[2], v[3], v[4]);
     }},
    {"GetVideoEffect", SLUICE_ENTRY_GET_VIDEO_EFFECT, 0,
     [](IStreamInterface* s, const Values&) { return s->GetVideoEffect(); }},
    {"SetVideoEffect", SLUICE_ENTRY_SET_VIDEO_EFFECT, 4,
     [](IStreamInterface* s, const Values& v) {
         return s->SetVideoEffect(v[0], v[1], v[2], v[3]);
     }},
};

// Value sets that would show a narrowing, a sign change or a swapped argument.
const Values kValueSets[] = {
    {INTPTR_MIN, INTPTR_MAX, -1, 0, 1},
    {0x0123456789abcdef, -0x0123456789abcdef, 0x7f, 0x80, 0xff},
    {0, 0, 0, 0, 0},
};
// 0x100000000 has its low 32 bits clear, so a result cut to 32 bits would come back as 0.
const intptr_t kResults[] = {0, -1, INTPTR_MIN, INTPTR_MAX, 0x100000000};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Operation; failures then show the name, not raw bytes.
void PrintTo(const Operation& op, std::ostream* out) {
    *out << op.name;
}

class ForwardingTest : public SluiceTest, public ::testing::WithParamInterface<Operation> {};

TEST_P(ForwardingTest, PassesHandleValuesAndResultBitForBit) {
    const Operation& op = GetParam();
    List<0>("fwd");
    Start();
    // Matches none of the values below, so a handle in the wrong place shows up in the comparison.
    fake::Plugin(0).nextHandle = 0x7eadbeef;
    IStreamInterface* stream = Sluice_CreateInstance("fwd:x");
    ASSERT_NE(stream, nullptr);

    for (const Values& values : kValueSets) {
        for (intptr_t result : kResults) {
            SCOPED_TRACE(testing::Message()
                         << "result " << result << ", first value " << values[0]);
            // Drops the calls recorded so far, the create among them, so that exactly one is left
            // after op.call. The stream itself stays usable.
            fake::Plugin(0).Reset();
            fake::Plugin(0).result = result;
            EXPECT_EQ(op.call(stream, values), result);
            auto calls = fake::Plugin(0).Calls();
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].entry, op.entry);
            Values expected{0x7eadbeef};
            // The handle, then the values the operation takes. For SetTransMethod with the first
            // set that is {0x7eadbeef, INTPTR_MIN}; for StopStream it is the handle alone.
            expected.insert(expected.end(), values.begin(), values.begin() + op.valueCount);
            EXPECT_EQ(calls[0].args, expected);
        }
    }
    EXPECT_TRUE(Records().empty());
    Sluice_DestroyInstance(stream);
}

// The operation's name becomes part of the test's name, so it must be unique and made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(NineOperations, ForwardingTest, ::testing::ValuesIn(kOperations),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(SluiceTest, StreamsOfOnePluginKeepTheirOwnHandles) {
    List<0>("multi");
    Start();
    IStreamInterface* a = Sluice_CreateInstance("multi:a");
    IStreamInterface* b = Sluice_CreateInstance("multi:b");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    fake::Plugin(0).Reset();
    // Called in the reverse order of creation, so a handle taken from the order of calls would
    // fail: b, created second, must send 0x1001 and a 0x1000.
    b->ForceIFrame();
    a->ForceIFrame();
    auto calls = fake::Plugin(0).Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].args, (Values{0x1001}));
    EXPECT_EQ(calls[1].args, (Values{0x1000}));
    Sluice_DestroyInstance(a);
    Sluice_DestroyInstance(b);
}

}  // namespace
