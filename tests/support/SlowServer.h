#pragma once
// Where the db_slow group finds its private server: the exports test-server.sh wrote into the
// server's folder, put into the environment under the prefix BRISKLYN_SLOW.
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace testserver {

inline constexpr const char* kSlowPrefix = "BRISKLYN_SLOW";

inline void LoadSlowServerEnvironment() {
    std::ifstream in(std::string(BRISKLYN_SLOW_SERVER_DIR) + "/env");
    std::string line;
    while (std::getline(in, line)) {
        constexpr std::string_view kExport = "export ";
        if (line.rfind(kExport, 0) != 0)
            continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string name = line.substr(kExport.size(), eq - kExport.size());
        setenv(name.c_str(), line.substr(eq + 1).c_str(), 1);
    }
}

}  // namespace testserver
