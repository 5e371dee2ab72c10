// What a rescan makes of the config file as it reads now: new names are loaded, changed and
// removed names are told once each and wait for the next start.
#include "pluginmanager/ConfigWatch.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pluginmanager/ConfigParser.h"

namespace {

using pluginmanager::ConfigEntry;
using pluginmanager::ConfigNote;
using pluginmanager::ConfigWatch;
using pluginmanager::ParseConfig;
using pluginmanager::RescanStep;

std::vector<ConfigEntry> Lines(const std::string& lines) {
    return ParseConfig("[Plugins]\n" + lines).entries;
}

// A step as text: "load a@2 b@3; changed x@2=p, q; removed y", at the lines of the file (the
// section's header is line 1).
std::string Render(const RescanStep& step) {
    std::string text = "load";
    for (const ConfigEntry& e : step.load) {
        text += " " + e.name + "@" + std::to_string(e.line);
    }
    for (const ConfigNote& n : step.notes) {
        text += n.kind == ConfigNote::kRemoved
                    ? "; removed " + n.name
                    : "; changed " + n.name + "@" + std::to_string(n.line) + "=" + n.paths;
    }
    return text;
}

TEST(ConfigWatchTest, NewNamesLoadOnceAndEachChangeIsToldOnce) {
    ConfigWatch watch(Lines("a = a.so\nb = b.so\nb = b2.so\nbroken = none.so\n"));
    struct Step {
        const char* config;  // the [Plugins] lines as they read now
        const char* step;
    };
    const Step steps[] = {
        // Nothing new: nothing to do, however often it is read.
        {"a = a.so\nb = b.so\nb = b2.so\nbroken = none.so\n", "load"},
        {"a = a.so\nb = b.so\nb = b2.so\nbroken = none.so\n", "load"},
        // A new name, between others, with both its lines; then it counts as loaded.
        {"a = a.so\nc = c.so\nb = b.so\nb = b2.so\nc = c2.so\nbroken = none.so\n", "load c@3 c@6"},
        {"a = a.so\nc = c.so\nb = b.so\nb = b2.so\nc = c2.so\nbroken = none.so\n", "load"},
        // Lines of a known name move: the same paths in the same order are no change.
        {"broken = none.so\nb = b.so\nb = b2.so\na = a.so\nc = c.so\nc = c2.so\n", "load"},
        // A changed path, a removed name: told once each.
        {"a = a2.so\nb = b.so\nb = b2.so\nc = c.so\nc = c2.so\n",
         "load; changed a@2=a2.so; removed broken"},
        {"a = a2.so\nb = b.so\nb = b2.so\nc = c.so\nc = c2.so\n", "load"},
        // A second change of the same name is told again; one line of a name gone is a change.
        {"a = a3.so\nb = b.so\nc = c.so\nc = c2.so\n", "load; changed a@2=a3.so; changed b@3=b.so"},
        // Back as loaded: forgotten, so that the next change is told again.
        {"a = a.so\nb = b.so\nb = b2.so\nc = c.so\nc = c2.so\nbroken = none.so\n", "load"},
        {"a = a2.so\nb = b.so\nb = b2.so\nc = c.so\nc = c2.so\nbroken = none.so\n",
         "load; changed a@2=a2.so"},
        // A removed name listed again under a new path is a change, not a new name.
        {"a = a.so\nb = b.so\nb = b2.so\nc = c.so\nc = c2.so\nbroken = fixed.so\n",
         "load; changed broken@7=fixed.so"},
        // An empty list: every name is removed, each told once.
        {"", "load; removed a; removed b; removed broken; removed c"},
        {"", "load"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.config);
        EXPECT_EQ(Render(watch.Compare(Lines(step.config))), step.step);
    }
}

}  // namespace
