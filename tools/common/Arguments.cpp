// Arguments.cpp - the UTF-8 arguments kept, and pointers to them for getopt_long.
#include "Arguments.h"

#include "ToolSystem.h"

namespace sluice::tools {

Arguments::Arguments(int argc, char** argv) : m_text(CommandLineArguments(argc, argv)) {
    for (std::string& text : m_text) {
        m_values.push_back(text.data());
    }
    m_values.push_back(nullptr);
}

}  // namespace sluice::tools
