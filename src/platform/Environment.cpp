/*
 * Answers the folder lookups from the live process through one stateless object, shared by all
 * callers. Results are copied into strings, and an output argument is assigned only on success.
 */
#include "platform/Environment.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// Settings files the lookups read are a few hundred bytes; anything far larger is not one.
constexpr std::streamoff kMaxSmallFile = 1 << 20;

class CSystemEnvironment final : public CEnvironment {
  public:
    bool GetVariable(const char* name, std::string& value) const override {
        const char* v = std::getenv(name);
        if (v == nullptr)
            return false;
        value = v;
        return true;
    }

    std::string AccountHomeFolder() const override {
        long size = sysconf(_SC_GETPW_R_SIZE_MAX);
        // sysconf gives -1 when the system states no limit, so a fixed size stands in.
        if (size <= 0)
            size = 16384;
        std::vector<char> buf(static_cast<size_t>(size));
        passwd pw{};
        passwd* found = nullptr;
        // A user without an entry is no error to getpwuid_r: it returns 0 and leaves found null.
        if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr ||
            found->pw_dir == nullptr) {
            return {};
        }
        return found->pw_dir;
    }

    bool ReadSmallFile(const std::string& path, std::string& content) const override {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return false;
        in.seekg(0, std::ios::end);
        const std::streamoff size = in.tellg();
        // A failed seek or tell gives -1, which is refused here too.
        if (size < 0 || size > kMaxSmallFile)
            return false;
        in.seekg(0);
        std::ostringstream out;
        out << in.rdbuf();
        // An empty file sets failbit on out, not on in, so it still succeeds with "".
        if (in.bad())
            return false;
        content = out.str();
        return true;
    }
};

}  // namespace

const CEnvironment& SystemEnvironment() {
    static const CSystemEnvironment env;
    return env;
}
