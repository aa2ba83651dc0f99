#pragma once
// What a restoring session holds as the statements queued for it leave it: its current
// database, the database its last CREATE DATABASE IF NOT EXISTS made sure of, its character-set
// settings (character_set_client, _results, _connection, collation_connection) and the user
// variables copied from them. A backup file names its database and character set again before
// every table, so that each part restores alone; where the session already holds what such a
// statement sets, the runner leaves it out instead of having the server do it again.
// Only what the statements themselves set is known: nothing is known at first, after a
// statement of a kind that could change it in a way not followed here (a CALL, an EXECUTE, a
// statement of several), and after Forget.
// Thread safety: one thread at a time (the runner's).
#include <map>
#include <optional>
#include <string>
#include <string_view>

class CKnownSessionState {
  public:
    // True when `statement`, run now, would leave the session exactly as it is: a USE of the
    // current database, a CREATE DATABASE IF NOT EXISTS of the database the same statement
    // made sure of before, a SET of character-set settings to the values they hold. False
    // whenever that is not known.
    bool ChangesNothing(std::string_view statement) const;
    // `statement` runs next, after those followed before it. `rowStatement`: an EXECUTE of a
    // prepared INSERT, REPLACE, UPDATE or DELETE (a fragment's row statement); `several`: it
    // holds a ';' of its own (ShapeOfStatement), so it may be several statements.
    void Follow(std::string_view statement, bool rowStatement, bool several);
    // Nothing is known any more: a statement failed, or statements go again.
    void Forget();

  private:
    // The character-set settings; nullopt where not known. A connection collation of
    // "=" + a character set is that set's default collation.
    struct CSettings {
        std::optional<std::string> Client, Results, Connection, Collation;
        bool operator==(const CSettings&) const = default;
    };
    // The settings and user variables after the SET `statement`; false when it is not one
    // this follows (then the settings are not known after it). `touchesOthers`: it sets
    // something besides the settings (a user variable, another session variable); `assigned`
    // gets the bits of the settings it assigns.
    bool AfterSet(std::string_view statement, CSettings& settings,
                  std::map<std::string, std::optional<std::string>>& variables, bool& touchesOthers,
                  unsigned& assigned) const;

    std::optional<std::string> use_;      // the USE statement that chose the current database
    std::optional<std::string> ensured_;  // the CREATE DATABASE IF NOT EXISTS that last ran
    CSettings settings_;
    // User variables (lower case, without '@') holding a setting's value read by a SET.
    std::map<std::string, std::optional<std::string>> variables_;
};
