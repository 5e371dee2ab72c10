// ConfigWatch.cpp - names and their paths, compared line for line.
#include "pluginmanager/ConfigWatch.h"

#include <utility>

namespace pluginmanager {
namespace {

std::string Joined(const std::vector<std::string>& paths) {
    std::string text;
    for (const std::string& path : paths) {
        text += (text.empty() ? "" : ", ") + path;
    }
    return text;
}

}  // namespace

ConfigWatch::ConfigWatch(const std::vector<ConfigEntry>& loaded) {
    for (const ConfigEntry& entry : loaded) {
        m_loaded[entry.name].push_back(entry.path);
    }
}

RescanStep ConfigWatch::Compare(const std::vector<ConfigEntry>& now) {
    std::map<std::string, Paths> paths;
    std::map<std::string, size_t> firstLine;
    std::vector<std::string> order;  // names in the order they first appear
    for (const ConfigEntry& entry : now) {
        if (paths.count(entry.name) == 0) {
            order.push_back(entry.name);
            firstLine[entry.name] = entry.line;
        }
        paths[entry.name].push_back(entry.path);
    }
    RescanStep step;
    // m_loaded stays untouched until this loop ends, so a new name listed on two lines gets both
    // entries into step.load.
    for (const ConfigEntry& entry : now) {
        if (m_loaded.count(entry.name) == 0) {
            step.load.push_back(entry);
        }
    }
    // Recorded before Consider runs, so a new name matches its loaded paths and yields no note. It
    // also keeps the next Compare from offering the entry again, however its load went.
    for (const ConfigEntry& entry : step.load) {
        m_loaded[entry.name].push_back(entry.path);
    }
    for (const std::string& name : order) {
        Consider(name, paths[name], firstLine[name], &step);
    }
    for (const auto& [name, loadedPaths] : m_loaded) {
        if (paths.count(name) == 0) {
            Consider(name, Paths(), 0, &step);
        }
    }
    return step;
}

void ConfigWatch::Consider(const std::string& name, const Paths& now, size_t line,
                           RescanStep* step) {
    // Order counts: swapping two paths of one name is a change. Returning to the loaded paths
    // forgets the note: with a loaded, the scans b, b, a, b give notes at the first and last b
    // only.
    if (now == m_loaded[name]) {
        m_noted.erase(name);
        return;
    }
    const auto noted = m_noted.find(name);
    if (noted != m_noted.end() && noted->second == now) {
        return;
    }
    m_noted[name] = now;
    ConfigNote note;
    note.kind = now.empty() ? ConfigNote::kRemoved : ConfigNote::kChanged;
    note.name = name;
    note.line = line;
    note.paths = Joined(now);
    step->notes.push_back(std::move(note));
}

}  // namespace pluginmanager
