#pragma once
// Small argument reader shared by the subcommands: "--name value" pairs, repeatable names,
// and plain arguments. The MySQL password never comes from the command line: it is read from
// BRISKLYN_PASSWORD so that it does not show in the process list.
#include <map>
#include <string>
#include <vector>

#include "model/ConnectionRecords.h"

class CBenchOptions {
  public:
    // False (with `error` set) on an option without its value or an unknown option.
    bool Parse(const std::vector<std::string>& args, const std::vector<std::string>& known,
               std::string& error);

    bool Has(const std::string& name) const { return values_.count(name) != 0; }
    std::string Get(const std::string& name, const std::string& fallback = "") const;
    std::vector<std::string> GetAll(const std::string& name) const;
    const std::vector<std::string>& Positional() const { return positional_; }

    // --host, --port, --user (defaults 127.0.0.1, 3306, root) and BRISKLYN_PASSWORD.
    CConnectionBlock Connection(const std::string& prefix = "") const;

  private:
    std::map<std::string, std::vector<std::string>> values_;
    std::vector<std::string> positional_;
};
