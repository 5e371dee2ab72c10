// UnservedUrl.cpp - the words for a URL that no plugin took.
#include "UnservedUrl.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "pluginmanager/ConfigParser.h"

namespace sluice::cat {
namespace {

// The config's protocol names, each once, in file order, joined by ", "; empty when the file
// cannot be read, lists none or does not parse (the manager then loads nothing of it).
std::string ListedNames(const std::string& configPath, bool* lists, const std::string& name) {
    std::ifstream in(std::filesystem::u8path(configPath), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const pluginmanager::ParsedConfig parsed = pluginmanager::ParseConfig(text.str());
    std::string names;
    std::set<std::string> seen;
    for (const pluginmanager::ConfigEntry& entry : parsed.entries) {
        *lists = *lists || entry.name == name;
        if (seen.insert(entry.name).second) {
            names += (names.empty() ? "" : ", ") + entry.name;
        }
    }
    return names;
}

}  // namespace

std::string UnservedUrlText(const std::string& shownUrl, const std::string& configPath) {
    const size_t colon = shownUrl.find(':');
    if (colon == std::string::npos || colon == 0) {
        return "no stream for " + shownUrl +
               ": a URL starts with its protocol, as in testsrc:demo (a file is file:" + shownUrl +
               ")";
    }
    const std::string scheme = shownUrl.substr(0, colon);
    const std::string check = " (sluice-probe --config " + configPath + " tells why)";
    bool lists = false;
    const std::string names = ListedNames(configPath, &lists, scheme);
    if (lists) {
        return "no stream for " + shownUrl + ": " + configPath + " lists '" + scheme +
               "', but its plugin did not load or refused the stream" + check;
    }
    if (names.empty()) {
        return "no stream for " + shownUrl + ": no plugin of " + configPath +
               " was loaded, so none serves '" + scheme + "'" + check;
    }
    return "no stream for " + shownUrl + ": no plugin in " + configPath + " serves '" + scheme +
           "'; it lists " + names;
}

}  // namespace sluice::cat
