#pragma once
// A fixed environment for the folder lookups: variables, the account's home folder and small
// files, all given by the test; what it is not given is unset, unknown or unreadable.
#include <map>
#include <string>

#include "platform/Environment.h"

namespace testsupport {

class FakeEnvironment : public CEnvironment {
  public:
    std::map<std::string, std::string> variables;
    std::string accountHome;
    std::map<std::string, std::string> files;

    bool GetVariable(const char* name, std::string& value) const override {
        const auto it = variables.find(name);
        if (it == variables.end())
            return false;
        value = it->second;
        return true;
    }
    std::string AccountHomeFolder() const override { return accountHome; }
    bool ReadSmallFile(const std::string& path, std::string& content) const override {
        const auto it = files.find(path);
        if (it == files.end())
            return false;
        content = it->second;
        return true;
    }
};

}  // namespace testsupport
