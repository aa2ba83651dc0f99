#pragma once
// Which of a fragment's lookups (the SETs of user variables from the replaying server's
// information_schema that its row statements read, FragmentStatements.h) the restoring session
// still holds, as the statements queued for it leave it. Every fragment looks its tables up
// again, so that it restores alone; in a chain of many small fragments those questions are most
// of what the server does. A lookup the session ran, as the same text, is left out when nothing
// since could have changed what it found or the variables it set: no statement changed a
// table's definition or ran code of a user's (only transaction control, USE, SETs of literals
// and variables, the fragment's own assemblies, PREPAREs and EXECUTEs of row statements on
// tables known to have no triggers, and other lookups ran), none assigned its variables, and
// the session settings its questions read (sql_mode, the connection's character sets, the
// length GROUP_CONCAT may give) hold what they held when it ran. Any other statement, a failure
// and statements that go again make every lookup run again.
// Thread safety: one thread at a time (the runner's).
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class CKnownLookups {
  public:
    // True when `statement` is a lookup that would set its variables to what they hold.
    bool Repeats(std::string_view statement) const;
    // `statement` runs next, after those followed before it (statements left out are not
    // followed). `preparedSingle`: WEXLARRUN holds a row statement (or the guard);
    // `readsOnlyFreeOfTriggers`: `statement` is an assembly that only reads, of a row statement
    // on a table known to have no triggers.
    void Follow(std::string_view statement, bool preparedSingle,
                bool readsOnlyFreeOfTriggers = false);
    // Nothing is known any more: a statement failed, or statements go again.
    void Forget();

  private:
    // One assignment of a SET: its target ("@name" for a user variable, the name alone for a
    // session setting, lower case; "names" for NAMES x or CHARACTER SET x), the user variable's
    // name as written, its value as written (comments taken out), whether the value holds a
    // parenthesis (a function, a subquery), and the variables it reads (user variables as
    // written, settings in lower case).
    struct CAssignment {
        std::string Target;
        std::string Written;
        std::string Value;
        bool Parenthesis = false;
        std::vector<std::string> UserReads;
        std::vector<std::string> SystemReads;
    };
    // A SET's assignments, in order; false for any other statement, or one read otherwise than
    // by these rules. `conditional`: part of it stands in a comment (a version comment, which
    // some servers run and others do not).
    static bool ReadSet(std::string_view statement, std::vector<CAssignment>& assignments,
                        bool& conditional);
    // The user variables a lookup reads and sets (sorted, each once), and those it sets (with
    // `assigned`); false when `statement` is no lookup.
    static bool ReadLookup(std::string_view statement, std::vector<std::string>& variables,
                           std::vector<std::string>* assigned = nullptr);
    // What a lookup of the variables `variables` depends on, as the session holds it now.
    std::string Snapshot(const std::vector<std::string>& variables) const;
    // Follows a SET that is no lookup; false when it may do more than assign what it names.
    bool FollowSet(std::string_view statement);
    // The mark of what the setting `name` holds.
    std::string MarkOf(const std::string& name) const;
    // A value no other assignment has.
    std::string Fresh();

    // Each lookup that ran, as its text: what it depended on right after it ran.
    std::map<std::string, std::string, std::less<>> known_;
    // A version of each user variable (lower case, with '@') that changes whenever it is
    // assigned; absent: as at the last Forget.
    std::map<std::string, uint64_t> versions_;
    // The settings a lookup reads, as what set them: "=" and a literal, a mark of the value the
    // setting had when a user variable copied it, or a fresh mark; absent: as at the last Forget.
    std::map<std::string, std::string> settings_;
    // User variables that copied a setting read (SET @OLD_X = @@X): the setting's mark then.
    std::map<std::string, std::string> copies_;
    uint64_t next_ = 1;
    // Whether @sql, and the statement prepared from it, is the guard or a row statement of a
    // table known to have no triggers (which could run code of a user's).
    bool sqlTriggerFree_ = false;
    bool preparedTriggerFree_ = false;
};
