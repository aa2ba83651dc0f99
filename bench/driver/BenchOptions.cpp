/*
 * Parse sorts the arguments into value lists by option name and a list of plain arguments; the
 * const getters, Connection among them, then look values up there.
 */
#include "BenchOptions.h"

#include <algorithm>
#include <cstdlib>

bool CBenchOptions::Parse(const std::vector<std::string>& args,
                          const std::vector<std::string>& known, std::string& error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.rfind("--", 0) != 0) {
            positional_.push_back(a);
            continue;
        }
        const std::string name = a.substr(2);
        if (std::find(known.begin(), known.end(), name) == known.end()) {
            error = "unknown option " + a;
            return false;
        }
        if (i + 1 >= args.size()) {
            error = "option " + a + " needs a value";
            return false;
        }
        // The next argument is the value whatever it looks like: "--out --host" stores "--host"
        // under "out".
        values_[name].push_back(args[++i]);
    }
    return true;
}

std::string CBenchOptions::Get(const std::string& name, const std::string& fallback) const {
    const auto it = values_.find(name);
    // The last value of a repeated option wins: "--port 1 --port 2" gives "2".
    return it == values_.end() || it->second.empty() ? fallback : it->second.back();
}

std::vector<std::string> CBenchOptions::GetAll(const std::string& name) const {
    const auto it = values_.find(name);
    return it == values_.end() ? std::vector<std::string>{} : it->second;
}

CConnectionBlock CBenchOptions::Connection(const std::string& prefix) const {
    CConnectionBlock c;
    c.Host = Get(prefix + "host", "127.0.0.1");
    c.Port = std::atoi(Get(prefix + "port", "3306").c_str());
    c.Username = Get(prefix + "user", "root");
    const char* password = std::getenv(prefix.empty() ? "BRISKLYN_PASSWORD" : "BRISKLYN_PASSWORD2");
    // A prefixed connection without its own variable shares the unprefixed one's password; a
    // variable set to nothing still counts as set, so an empty password stays empty.
    if (password == nullptr && !prefix.empty())
        password = std::getenv("BRISKLYN_PASSWORD");
    c.Password = password != nullptr ? password : "";
    return c;
}
