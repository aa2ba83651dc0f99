#pragma once
// What the folder lookups read from the process and the user's account, behind an interface
// so tests can hand in a fixed environment.
// Thread safety: SystemEnvironment() is safe to share as long as nothing changes the process
// environment (setenv) at the same time.
#include <string>

class CEnvironment {
  public:
    virtual ~CEnvironment() = default;
    // True with the value when the variable is set (possibly to ""); false when unset.
    virtual bool GetVariable(const char* name, std::string& value) const = 0;
    // The home folder the user database gives the current user; "" when unknown.
    virtual std::string AccountHomeFolder() const = 0;
    // True with the whole content of a small text file (a settings file); false when it
    // cannot be read.
    virtual bool ReadSmallFile(const std::string& path, std::string& content) const = 0;
};

// The real process environment, user database and files.
const CEnvironment& SystemEnvironment();
