#include "engine/binlog/BinlogCodeChanges.h"

#include <algorithm>
#include <set>

#include "engine/binlog/BinlogTableChanges.h"
#include "engine/session/SqlQuoting.h"
#include "platform/AsciiCase.h"

namespace {

std::string Key(const CTableName& name) {
    return NoCaseNameKey(name.first, name.second);
}

bool SameName(const CTableName& a, const CTableName& b) {
    return AsciiEqualsNoCase(a.first, b.first) && AsciiEqualsNoCase(a.second, b.second);
}

// The tokens of one statement, read one at a time.
class StatementReader {
  public:
    // `code`: a statement from where its code starts (StatementStart).
    StatementReader(std::string_view code, const CSqlReading& reading) : tokens_(code, reading) {
        Next();
    }

    const CSqlToken& Token() const { return token_; }
    void Next() { token_ = tokens_.Next(); }
    bool Is(std::string_view word) const {
        return token_.kind == CSqlToken::kWord && AsciiEqualsNoCase(token_.text, word);
    }
    bool IsSymbol(std::string_view symbol) const {
        return token_.kind == CSqlToken::kSymbol && token_.text == symbol;
    }
    // Passes over `word` where it comes next.
    bool Take(std::string_view word) {
        if (!Is(word))
            return false;
        Next();
        return true;
    }
    bool AtEnd() const { return token_.kind == CSqlToken::kEnd; }
    // Passes over tokens up to the word `word` (one of `words`), and it; false at the end.
    bool PassTo(std::initializer_list<std::string_view> words) {
        for (; !AtEnd(); Next()) {
            for (const std::string_view word : words) {
                if (Is(word))
                    return true;
            }
        }
        return false;
    }
    // IF EXISTS or IF NOT EXISTS where it comes next.
    bool TakeIf() {
        if (!Take("IF"))
            return false;
        Take("NOT");
        Take("EXISTS");
        return true;
    }
    // A name with its database before it or not (`database` stands for a missing one).
    bool Name(const std::string& database, CTableName& name) {
        if (token_.kind != CSqlToken::kWord && token_.kind != CSqlToken::kName)
            return false;
        const std::string first = SqlTokenName(token_);
        Next();
        if (IsSymbol(".")) {
            Next();
            if (token_.kind != CSqlToken::kWord && token_.kind != CSqlToken::kName)
                return false;
            name = {first, SqlTokenName(token_)};
            Next();
            return true;
        }
        name = {database, first};
        return true;
    }
    // The text from the current token to the end (in UTF-8), as a body to read.
    std::string Rest() const {
        const std::string_view text = tokens_.Text();
        if (AtEnd())
            return std::string();
        return std::string(text.substr(static_cast<size_t>(token_.text.data() - text.data())));
    }
    // Passes over a list in parentheses, nested ones with it; false where it does not close.
    bool PassParentheses() {
        if (!IsSymbol("("))
            return false;
        int depth = 0;
        for (; !AtEnd(); Next()) {
            if (IsSymbol("("))
                ++depth;
            else if (IsSymbol(")") && --depth == 0) {
                Next();
                return true;
            }
        }
        return false;
    }

  private:
    CSqlTokens tokens_;
    CSqlToken token_;
};

uint8_t ChangeOfWord(const StatementReader& r) {
    if (r.Is("INSERT"))
        return kChangeInsert;
    if (r.Is("UPDATE"))
        return kChangeUpdate;
    if (r.Is("DELETE"))
        return kChangeDelete;
    return 0;
}

// The reading of a body taken from the reader's text, which is in UTF-8.
CSqlReading BodyReading(const CSqlReading& reading) {
    CSqlReading body = reading;
    body.Charset.clear();
    return body;
}

// CREATE [OR REPLACE] [DEFINER = ...] TRIGGER [IF NOT EXISTS] name {BEFORE | AFTER}
// {INSERT | UPDATE | DELETE} ON table FOR EACH ROW [{FOLLOWS | PRECEDES} other] body
bool ReadCreateTrigger(StatementReader& r, const std::string& database, bool orReplace,
                       const CSqlReading& reading, CCodeChange& change) {
    change.What = CCodeChange::kCreateTrigger;
    change.Unsure = orReplace || r.TakeIf();
    if (!r.Name(database, change.Object))
        return false;
    if (!r.Take("BEFORE") && !r.Take("AFTER"))
        return false;
    change.Trigger.Changes = ChangeOfWord(r);
    if (change.Trigger.Changes == 0)
        return false;
    r.Next();
    CTableName table;
    if (!r.Take("ON") || !r.Name(change.Object.first, table))
        return false;
    // A trigger is on a table of its own database.
    if (!AsciiEqualsNoCase(table.first, change.Object.first))
        return false;
    if (!r.Take("FOR") || !r.Take("EACH") || !r.Take("ROW"))
        return false;
    if (r.Take("FOLLOWS") || r.Take("PRECEDES")) {
        CTableName other;
        if (!r.Name(change.Object.first, other))
            return false;
    }
    change.Trigger.Table = table.second;
    change.Trigger.Name = change.Object.second;
    change.Trigger.Body = r.Rest();
    change.Trigger.Reading = BodyReading(reading);
    return true;
}

// CREATE [OR REPLACE] [DEFINER = ...] [AGGREGATE] {PROCEDURE | FUNCTION} [IF NOT EXISTS] name
// (parameters) [RETURNS type] [characteristics] body; a FUNCTION without parameters in
// parentheses is a loadable one (SONAME), no stored routine.
bool ReadCreateRoutine(StatementReader& r, const std::string& database, bool orReplace,
                       RoutineKind kind, const CSqlReading& reading, CCodeChange& change) {
    change.What = CCodeChange::kCreateRoutine;
    change.Unsure = orReplace || r.TakeIf();
    if (!r.Name(database, change.Object) || !r.PassParentheses())
        return false;
    change.Routine.Name = change.Object.second;
    change.Routine.Kind = kind;
    change.Routine.Readable = true;
    // What follows the parameters (the type a function returns, the characteristics) names no
    // table: the body's reader passes over it.
    change.Routine.Body = r.Rest();
    change.Routine.Reading = BodyReading(reading);
    return true;
}

// The names of a list after DROP TABLE, or RENAME TABLE's pairs.
void ReadTableList(StatementReader& r, const std::string& database, CBinlogPlace place, bool rename,
                   bool unsure, std::vector<CCodeChange>& out) {
    for (;;) {
        CCodeChange change;
        change.Place = place;
        change.Unsure = unsure;
        if (!r.Name(database, change.Object))
            return;
        if (rename) {
            if (r.Take("WAIT"))
                r.Next();
            r.Take("NOWAIT");
            if (!r.Take("TO") || !r.Name(database, change.To))
                return;
            change.What = CCodeChange::kRenameTable;
        } else {
            change.What = CCodeChange::kDropTable;
        }
        out.push_back(std::move(change));
        if (!r.IsSymbol(","))
            return;
        r.Next();
    }
}

// The database a DROP DATABASE or CREATE OR REPLACE DATABASE names, after its keyword.
void ReadDroppedDatabase(StatementReader& r, CCodeChange change, std::vector<CCodeChange>& out) {
    r.TakeIf();
    if (r.Token().kind != CSqlToken::kWord && r.Token().kind != CSqlToken::kName)
        return;
    change.What = CCodeChange::kDropDatabase;
    change.Object = {SqlTokenName(r.Token()), std::string()};
    out.push_back(std::move(change));
}

}  // namespace

bool ReadCodeChanges(std::string_view statement, const std::string& database, CBinlogPlace place,
                     const CSqlReading& reading, std::vector<CCodeChange>& out) {
    // Most statements change rows: their first word tells it before any closer reading.
    const std::string_view start = statement.substr(StatementStart(statement, reading));
    if (!AsciiStartsWithNoCase(start, "CREATE") && !AsciiStartsWithNoCase(start, "DROP") &&
        !AsciiStartsWithNoCase(start, "RENAME") && !AsciiStartsWithNoCase(start, "ALTER"))
        return false;
    StatementReader r(start, reading);
    const size_t before = out.size();
    if (r.Take("CREATE")) {
        const bool orReplace = r.Take("OR") && r.Take("REPLACE");
        // DEFINER = user, SQL SECURITY ..., AGGREGATE, TEMPORARY: up to what is made.
        while (!r.AtEnd() && !r.Is("TRIGGER") && !r.Is("PROCEDURE") && !r.Is("FUNCTION") &&
               !r.Is("TABLE") && !r.Is("DATABASE") && !r.Is("SCHEMA") && !r.Is("TEMPORARY") &&
               !r.Is("VIEW") && !r.Is("INDEX") && !r.Is("SEQUENCE") && !r.Is("EVENT"))
            r.Next();
        CCodeChange change;
        change.Place = place;
        if (r.Take("TRIGGER")) {
            if (ReadCreateTrigger(r, database, orReplace, reading, change))
                out.push_back(std::move(change));
        } else if (r.Is("PROCEDURE") || r.Is("FUNCTION")) {
            const RoutineKind kind =
                r.Is("FUNCTION") ? RoutineKind::kFunction : RoutineKind::kProcedure;
            r.Next();
            if (ReadCreateRoutine(r, database, orReplace, kind, reading, change))
                out.push_back(std::move(change));
        } else if (r.Take("TABLE")) {
            const bool ifNotExists = r.TakeIf();
            if (r.Name(database, change.Object)) {
                // CREATE OR REPLACE drops the table of the name first.
                if (orReplace) {
                    CCodeChange drop = change;
                    drop.What = CCodeChange::kDropTable;
                    drop.Unsure = true;
                    out.push_back(std::move(drop));
                }
                change.What = CCodeChange::kCreateTable;
                change.Unsure = ifNotExists;
                out.push_back(std::move(change));
            }
        } else if ((r.Take("DATABASE") || r.Take("SCHEMA")) && orReplace) {
            ReadDroppedDatabase(r, std::move(change), out);
        }
    } else if (r.Take("DROP")) {
        // A temporary table has no triggers; dropping one leaves the table it hid.
        const bool temporary = r.Take("TEMPORARY");
        CCodeChange change;
        change.Place = place;
        if (r.Take("TRIGGER")) {
            change.What = CCodeChange::kDropTrigger;
            change.Unsure = r.TakeIf();
            if (r.Name(database, change.Object))
                out.push_back(std::move(change));
        } else if (r.Is("PROCEDURE") || r.Is("FUNCTION")) {
            change.Routine.Kind =
                r.Is("FUNCTION") ? RoutineKind::kFunction : RoutineKind::kProcedure;
            r.Next();
            change.What = CCodeChange::kDropRoutine;
            change.Unsure = r.TakeIf();
            if (r.Name(database, change.Object))
                out.push_back(std::move(change));
        } else if (r.Take("TABLE") || r.Take("TABLES")) {
            const bool unsure = r.TakeIf();
            if (!temporary)
                ReadTableList(r, database, place, false, unsure, out);
        } else if (r.Take("DATABASE") || r.Take("SCHEMA")) {
            ReadDroppedDatabase(r, std::move(change), out);
        }
    } else if (r.Take("RENAME")) {
        if (r.Take("TABLE") || r.Take("TABLES")) {
            const bool unsure = r.TakeIf();
            ReadTableList(r, database, place, true, unsure, out);
        }
    } else if (r.Take("ALTER")) {
        // ALTER [ONLINE] [IGNORE] TABLE [IF EXISTS] name ..., RENAME [TO | AS] new
        while (!r.AtEnd() && !r.Is("TABLE"))
            r.Next();
        CCodeChange change;
        change.Place = place;
        if (r.Take("TABLE")) {
            change.Unsure = r.TakeIf();
            if (r.Name(database, change.Object)) {
                for (; !r.AtEnd(); r.Next()) {
                    if (!r.Is("RENAME"))
                        continue;
                    r.Next();
                    // RENAME COLUMN, INDEX or KEY renames no table.
                    if (r.Is("COLUMN") || r.Is("INDEX") || r.Is("KEY"))
                        continue;
                    if (!r.Take("TO"))
                        r.Take("AS");
                    if (r.Name(database, change.To)) {
                        change.What = CCodeChange::kRenameTable;
                        out.push_back(std::move(change));
                    }
                    break;
                }
            }
        }
    }
    return out.size() != before;
}

void CBinlogCodeChanges::NoteStatement(const std::string& query, const std::string& database,
                                       CBinlogPlace place, const CSqlReading& reading) {
    std::vector<CCodeChange> read;
    if (ReadCodeChanges(query, database, place, reading, read)) {
        for (CCodeChange& change : read)
            Note(std::move(change));
    }
}

void CBinlogCodeChanges::Note(CCodeChange change) {
    ++databases_[AsciiToLower(change.Object.first)];
    if (change.What == CCodeChange::kRenameTable)
        ++databases_[AsciiToLower(change.To.first)];
    changes_.push_back(std::move(change));
}

bool CBinlogCodeChanges::Changes(const std::string& database) const {
    return !databases_.empty() && databases_.count(AsciiToLower(database)) != 0;
}

CTriggersAt CBinlogCodeChanges::TriggersAt(const CTableName& table, CBinlogPlace place) const {
    CTriggersAt at;
    at.Now = table.second;
    if (!Changes(table.first))
        return at;
    const auto after = std::upper_bound(
        changes_.begin(), changes_.end(), place,
        [](CBinlogPlace p, const CCodeChange& change) { return p < change.Place; });

    // Back from the place: the change that made the table of the name that stood there (its
    // triggers since are the log's), or none (it stood since before the range).
    CTableName name = table;
    auto made = changes_.end();
    // A CREATE ... IF NOT EXISTS made the table where none stood before it, else left it.
    auto madeIfNone = changes_.end();
    for (auto it = after; it != changes_.begin();) {
        const CCodeChange& change = *--it;
        const bool gone =
            (change.What == CCodeChange::kDropDatabase &&
             AsciiEqualsNoCase(change.Object.first, name.first)) ||
            ((change.What == CCodeChange::kDropTable || change.What == CCodeChange::kRenameTable) &&
             SameName(change.Object, name));
        if (gone && madeIfNone != changes_.end()) {
            made = madeIfNone;
            break;
        }
        if (change.What == CCodeChange::kDropDatabase &&
            AsciiEqualsNoCase(change.Object.first, name.first)) {
            if (SameName(name, table)) {
                at.Existed = false;
                return at;
            }
            break;  // renamed from a database dropped before: the log is not whole
        }
        if (change.What == CCodeChange::kRenameTable && SameName(change.To, name)) {
            name = change.Object;
            madeIfNone = changes_.end();  // one stood there: the CREATE left it
            continue;
        }
        if (!SameName(change.Object, name))
            continue;
        if (change.What == CCodeChange::kCreateTable) {
            if (!change.Unsure) {
                made = it;
                break;
            }
            if (madeIfNone == changes_.end())
                madeIfNone = it;
            continue;
        }
        if ((change.What == CCodeChange::kDropTable || change.What == CCodeChange::kRenameTable) &&
            SameName(name, table)) {
            at.Existed = false;  // gone, and not made again, before the place
            return at;
        }
    }

    // The triggers the range made before the place, by name, with the table each was on then.
    std::map<std::string, std::pair<CTableName, const CStoredTrigger*>> madeBefore;
    for (auto it = changes_.begin(); it != after; ++it) {
        const CCodeChange& change = *it;
        switch (change.What) {
            case CCodeChange::kCreateTrigger:
                madeBefore[Key(change.Object)] = {{change.Object.first, change.Trigger.Table},
                                                  &change.Trigger};
                break;
            case CCodeChange::kDropTrigger:
                madeBefore.erase(Key(change.Object));
                break;
            case CCodeChange::kDropTable:
            case CCodeChange::kRenameTable:
                for (auto& [key, trigger] : madeBefore) {
                    if (SameName(trigger.first, change.Object))
                        trigger.first =
                            change.What == CCodeChange::kDropTable ? CTableName() : change.To;
                }
                std::erase_if(madeBefore,
                              [](const auto& m) { return m.second.first.second.empty(); });
                break;
            case CCodeChange::kDropDatabase:
                std::erase_if(madeBefore, [&](const auto& m) {
                    return AsciiEqualsNoCase(m.second.first.first, change.Object.first);
                });
                break;
            default:
                break;
        }
    }
    std::vector<std::pair<std::string, const CStoredTrigger*>> logged;
    for (const auto& [key, trigger] : madeBefore) {
        if (SameName(trigger.first, table))
            logged.emplace_back(key, trigger.second);
    }

    if (made != changes_.end()) {
        // Made in the range: its triggers at the place are those the range made on it since.
        at.Now.clear();
        for (const auto& [key, trigger] : logged)
            at.Logged.push_back(trigger);
        // What the source has now is not what stood at the place: only the log's count.
        return at;
    }

    // On from the place: where the table went. The source has it under its last name, with
    // the triggers made since added and those dropped since missing. The triggers made since,
    // and those made or dropped since, by key.
    name = table;
    std::set<std::string> madeSince, changedSince;
    for (auto it = after; it != changes_.end(); ++it) {
        const CCodeChange& change = *it;
        const bool trigger =
            change.What == CCodeChange::kCreateTrigger || change.What == CCodeChange::kDropTrigger;
        const std::string key = trigger ? Key(change.Object) : std::string();
        switch (change.What) {
            case CCodeChange::kCreateTrigger:
                if (AsciiEqualsNoCase(change.Object.first, name.first) &&
                    AsciiEqualsNoCase(change.Trigger.Table, name.second)) {
                    const bool replaces =
                        std::any_of(logged.begin(), logged.end(),
                                    [&](const auto& l) { return l.first == key; });
                    if (change.Unsure && !replaces) {
                        at.Unknown = "the trigger " + QuoteIdentifier(change.Object.second) +
                                     " was made again with OR REPLACE or IF NOT EXISTS";
                        return at;
                    }
                    const std::string made = AsciiToLower(change.Object.second);
                    if (std::find(at.NotYet.begin(), at.NotYet.end(), made) == at.NotYet.end())
                        at.NotYet.push_back(made);
                }
                madeSince.insert(key);
                break;
            case CCodeChange::kDropTrigger: {
                if (!AsciiEqualsNoCase(change.Object.first, name.first))
                    break;
                // A trigger the range made before the place: its table and definition are the
                // log's. One made after it was not there. One made before the range may have
                // been on this table, as the log does not say.
                if (madeBefore.count(key) == 0 && madeSince.count(key) == 0) {
                    at.Unknown = "the trigger " + QuoteIdentifier(change.Object.second) +
                                 " of the same database was dropped";
                    return at;
                }
                break;
            }
            case CCodeChange::kRenameTable:
                if (SameName(change.Object, name))
                    name = change.To;
                break;
            case CCodeChange::kDropTable:
                if (SameName(change.Object, name)) {
                    at.Unknown = "the table was dropped";
                    return at;
                }
                break;
            case CCodeChange::kCreateTable:
                // Made later: none stood there (a CREATE of a table that stands fails).
                if (SameName(change.Object, name) && !change.Unsure && SameName(name, table)) {
                    at.Existed = false;
                    return at;
                }
                break;
            case CCodeChange::kDropDatabase:
                if (AsciiEqualsNoCase(change.Object.first, name.first)) {
                    at.Unknown = "the database was dropped";
                    return at;
                }
                break;
            default:
                break;
        }
        if (trigger)
            changedSince.insert(key);
    }
    // A table with triggers cannot move to another database: one that did had none left, and
    // those it had at the place are the log's, dropped since.
    if (AsciiEqualsNoCase(name.first, table.first))
        at.Now = name.second;
    else
        at.Now.clear();
    // The triggers the range made before the place and dropped or replaced since: the source
    // no longer has them as they were.
    for (const auto& [key, trigger] : logged) {
        if (changedSince.count(key) != 0)
            at.Logged.push_back(trigger);
    }
    return at;
}

CRoutineAt CBinlogCodeChanges::RoutineAt(const CTableName& routine, RoutineKind kind,
                                         CBinlogPlace place) const {
    CRoutineAt at;
    if (!Changes(routine.first))
        return at;
    const auto about = [&](const CCodeChange& change) {
        if (change.What == CCodeChange::kDropDatabase)
            return AsciiEqualsNoCase(change.Object.first, routine.first);
        return (change.What == CCodeChange::kCreateRoutine ||
                change.What == CCodeChange::kDropRoutine) &&
               change.Routine.Kind == kind && SameName(change.Object, routine);
    };
    const auto after = std::upper_bound(
        changes_.begin(), changes_.end(), place,
        [](CBinlogPlace p, const CCodeChange& change) { return p < change.Place; });
    // The last change of it before the place tells what stood there.
    for (auto it = after; it != changes_.begin();) {
        const CCodeChange& change = *--it;
        if (!about(change))
            continue;
        if (change.What == CCodeChange::kCreateRoutine) {
            at.At = CRoutineAt::kLogged;
            at.Logged = &change.Routine;
        } else {
            at.At = CRoutineAt::kNone;
        }
        return at;
    }
    // Else the first one after it: one made there was not there before, one dropped or made
    // again was there as the log does not say.
    for (auto it = after; it != changes_.end(); ++it) {
        if (!about(*it))
            continue;
        if (it->What == CCodeChange::kCreateRoutine && !it->Unsure) {
            at.At = CRoutineAt::kNone;
        } else {
            at.At = CRoutineAt::kUnknown;
            at.Unknown = it->What == CCodeChange::kDropDatabase ? "the database was dropped"
                         : it->What == CCodeChange::kDropRoutine
                             ? "the routine was dropped"
                             : "the routine was made again with OR REPLACE or IF NOT EXISTS";
        }
        return at;
    }
    return at;
}
