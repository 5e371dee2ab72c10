// Arguments.h - the program's arguments in UTF-8, in the argc/argv shape that getopt_long reads.
#ifndef SLUICE_TOOLS_COMMON_ARGUMENTS_H
#define SLUICE_TOOLS_COMMON_ARGUMENTS_H

#include <string>
#include <vector>

namespace sluice::tools {

// Built from main's argc and argv; the system's own reading of the command line where argv
// may have lost characters (ToolSystem.h). Values() ends with a null pointer, as argv does.
class Arguments {
public:
    Arguments(int argc, char** argv);
    Arguments(const Arguments&) = delete;
    Arguments& operator=(const Arguments&) = delete;

    int Count() const { return static_cast<int>(m_text.size()); }
    char** Values() { return m_values.data(); }

private:
    std::vector<std::string> m_text;
    std::vector<char*> m_values;
};

}  // namespace sluice::tools

#endif  // SLUICE_TOOLS_COMMON_ARGUMENTS_H
