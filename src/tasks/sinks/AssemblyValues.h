#pragma once
// The values of the expressions a fragment's assemblies read (user variables, literals), read
// from the destination once and kept until a statement may change a user variable or the
// session's quoting rules: with them the statement an assembly puts into @sql is known before
// it runs, and may go in place of its PREPARE and EXECUTE.
// Thread safety: one thread at a time (the run's), with the run's session.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CMySQLSession;

class CAssemblyValues {
  public:
    explicit CAssemblyValues(CMySQLSession& session) : session_(session) {}

    // Forgets what `statement`, queued to run, may change; `ranInPlace`: an EXECUTE WEXLARRUN
    // whose statement went in its place (it changes no value).
    void Follow(std::string_view statement, bool ranInPlace);

    // Works out into `assembled` the statement the assembly `statement` assembles, where it is
    // plain ASCII and the values it reads are known or, with `mayRead` (nothing queued or on
    // its way), read now; else `assembled` is empty. False when the values must be read first
    // and `mayRead` is false.
    bool Assemble(std::string_view statement, bool mayRead, std::string& assembled);

  private:
    // Reads the values of `expressions` (and the session's quoting rule) into values_; false
    // when they cannot be read.
    bool Read(const std::vector<std::string>& expressions);

    CMySQLSession& session_;
    // The values of assemblies' expressions (as written), read from the server; nullopt for
    // NULL.
    std::map<std::string, std::optional<std::string>> values_;
    bool valuesRead_ = false;       // values_ and ansiQuotes_ hold
    bool ansiQuotes_ = false;       // the session reads "..." as a name
    std::string sqlModeStatement_;  // the last statement that set the sql_mode
};
