// ConfigWatch.h - what a rescan of the config file finds against what the manager loaded: lines
// of new names, which are loaded now, and names whose lines changed or went, which take effect
// only at the next start and are told once each. Pure: no file, no loading, no records.
#ifndef PLUGINMANAGER_CONFIGWATCH_H
#define PLUGINMANAGER_CONFIGWATCH_H

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "pluginmanager/ConfigParser.h"

namespace pluginmanager {

// A name whose lines are no longer those the manager loaded.
struct ConfigNote {
    enum Kind { kChanged, kRemoved } kind = kChanged;
    std::string name;
    size_t line = 0;    // kChanged: the name's first line now
    std::string paths;  // kChanged: its paths now, "a, b"
};

struct RescanStep {
    std::vector<ConfigEntry> load;  // the lines of names not seen before, in file order
    std::vector<ConfigNote> notes;  // names that changed or went since the last note of them
};

// A name is a plugin: its lines (their paths, in order) as loaded stand until the next start.
// Not thread-safe: one rescan thread owns it.
class ConfigWatch {
public:
    // `loaded`: the lines the start read, whether each library opened or not.
    explicit ConfigWatch(const std::vector<ConfigEntry>& loaded);

    // The step for the config as it reads now. Lines to load count as loaded from here on. A
    // name is noted when its lines differ from the loaded ones and from what it was last noted
    // with; one that is back as loaded is forgotten, so a later change is noted again.
    RescanStep Compare(const std::vector<ConfigEntry>& now);

private:
    using Paths = std::vector<std::string>;
    void Consider(const std::string& name, const Paths& now, size_t line, RescanStep* step);

    std::map<std::string, Paths> m_loaded;
    std::map<std::string, Paths> m_noted;  // the state each changed name was last noted with
};

}  // namespace pluginmanager

#endif  // PLUGINMANAGER_CONFIGWATCH_H
