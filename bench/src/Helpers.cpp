// Helpers.cpp - the helpers' "key value" lines.
#include "Helpers.h"

#include <cstdlib>
#include <sstream>

namespace sluice_bench {

std::map<std::string, double> KeyValues(const std::string& text) {
    std::map<std::string, double> values;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // The first space ends the key, and a repeated key keeps its last value.
        const size_t space = line.find(' ');
        if (space == std::string::npos) {
            continue;
        }
        char* end = nullptr;
        const double value = std::strtod(line.c_str() + space + 1, &end);
        // strtod leaves end at its start when it finds no number: "gaps 3" is stored as 3, "gaps
        // none" is skipped.
        if (end != line.c_str() + space + 1) {
            values[line.substr(0, space)] = value;
        }
    }
    return values;
}

}  // namespace sluice_bench
