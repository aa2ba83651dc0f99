#pragma once
// The folder of the running program, where the files installed beside it lie (the
// configuration, the interface strings, the default data files).
// Thread safety: safe to call from any thread.
#include <string>

// The folder of the running executable, ending with "/"; empty when it cannot be found.
std::string ProgramFolderPath();
