#include "engine/sql/StatementTables.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>

#include "engine/sql/SqlScanner.h"
#include "platform/AsciiCase.h"

namespace {

bool IsWord(const CSqlToken& t, std::string_view word) {
    return t.kind == CSqlToken::kWord && AsciiEqualsNoCase(t.text, word);
}

bool IsAnyWord(const CSqlToken& t, std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view word) { return IsWord(t, word); });
}

bool IsSymbol(const CSqlToken& t, char c) {
    return t.kind == CSqlToken::kSymbol && t.text[0] == c;
}

// Digits alone: a number (or a part of one), never a keyword nor a routine's name.
bool IsNumber(const CSqlToken& t) {
    return t.kind == CSqlToken::kWord &&
           std::all_of(t.text.begin(), t.text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsNameToken(const CSqlToken& t) {
    return t.kind == CSqlToken::kWord || t.kind == CSqlToken::kName;
}

// Words after which a list of tables (after FROM, UPDATE, USING) has ended.
bool EndsTableList(const CSqlToken& t) {
    return IsAnyWord(
        t, {"WHERE", "SET", "GROUP", "ORDER", "LIMIT", "HAVING", "WINDOW", "UNION", "EXCEPT",
            "INTERSECT", "INTO", "FOR", "LOCK", "RETURNING", "VALUES", "VALUE", "PROCEDURE"});
}

// Keywords that may follow a table in a list, or open a clause: never an alias, nor a function
// of the user's (a bare keyword cannot name one).
bool IsClauseWord(const CSqlToken& t) {
    return EndsTableList(t) ||
           IsAnyWord(t,
                     {"JOIN",  "INNER",   "LEFT", "RIGHT", "CROSS",     "NATURAL", "STRAIGHT_JOIN",
                      "FULL",  "OUTER",   "ON",   "USING", "PARTITION", "USE",     "IGNORE",
                      "FORCE", "SELECT",  "FROM", "AS",    "WHEN",      "THEN",    "ELSE",
                      "END",   "AND",     "OR",   "NOT",   "IN",        "EXISTS",  "DO",
                      "WITH",  "LATERAL", "DUAL"});
}

template <class T>
size_t AddOnce(std::vector<T>& list, T item) {
    const auto at = std::find(list.begin(), list.end(), item);
    if (at != list.end())
        return static_cast<size_t>(at - list.begin());
    list.push_back(std::move(item));
    return list.size() - 1;
}

// A name a list of tables gives a table: an alias, or the table's own name.
struct ListName {
    std::string Name;
    CTableName Table;
    bool Alias = false;
};

// One level of parentheses (the statement itself is the outermost): what its query is, and
// where in it the reading stands.
struct Level {
    enum class Query : uint8_t { kNone, kSelect, kInsert, kUpdate, kDelete };
    Query Kind = Query::kNone;
    bool InTables = false;          // within a list of tables
    bool ExpectTable = false;       // the next name is one
    size_t InsertWrite = SIZE_MAX;  // the INSERT's table in Writes
    // The level whose query the list of tables belongs to (tables in parentheses belong to the
    // UPDATE or DELETE around them), where the names it gives its tables are kept.
    size_t ListOwner = SIZE_MAX;
    std::vector<ListName> Named;
    // An UPDATE's SET: the next name is the column assigned to.
    bool InAssignments = false;
    bool ExpectAssigned = false;
    // Within the definitions of a WITH: after one, a comma opens the next.
    bool InWith = false;
    // The tables a DELETE deletes from, as it names them, and whether they name the tables of
    // the list after FROM or USING (a multiple-table DELETE), by alias or name.
    struct Target {
        bool Qualified = false;
        CTableName Name;
    };
    std::vector<Target> DeleteTargets;
    bool TargetsInList = false;
};

class CTableReader {
  public:
    CTableReader(std::string_view sql, const std::string& database, const CSqlReading& reading)
        : tokens_(sql, reading), database_(database) {}

    CStatementTables Read() {
        levels_.emplace_back();
        for (;;) {
            const CSqlToken before = last_;
            const CSqlToken t = Take();
            if (t.kind == CSqlToken::kEnd)
                break;
            Step(t, before);
        }
        while (!levels_.empty())
            CloseLevel();
        std::erase_if(out_.Reads, [&](const CTableName& table) {
            return std::any_of(out_.Writes.begin(), out_.Writes.end(),
                               [&](const CTableWrite& w) { return w.Table == table; });
        });
        return std::move(out_);
    }

  private:
    // The token `n` places ahead (n below kAhead).
    const CSqlToken& Peek(size_t n = 0) {
        while (aheadCount_ <= n)
            ahead_[(aheadFirst_ + aheadCount_++) % kAhead] = tokens_.Next();
        return ahead_[(aheadFirst_ + n) % kAhead];
    }

    CSqlToken Take() {
        last_ = Peek();
        aheadFirst_ = (aheadFirst_ + 1) % kAhead;
        --aheadCount_;
        return last_;
    }

    bool NextIsQualifier() { return IsSymbol(Peek(), '.') && IsNameToken(Peek(1)); }

    // The table or routine that `first` names, with the database after it ("db.name").
    CTableName QualifiedName(const CSqlToken& first) {
        if (!NextIsQualifier())
            return {database_, SqlTokenName(first)};
        Take();
        return {SqlTokenName(first), SqlTokenName(Take())};
    }

    size_t AddWrite(CTableName table, uint8_t changes) {
        for (size_t i = 0; i < out_.Writes.size(); ++i) {
            if (out_.Writes[i].Table == table) {
                out_.Writes[i].Changes |= changes;
                return i;
            }
        }
        out_.Writes.push_back(CTableWrite{std::move(table), changes});
        return out_.Writes.size() - 1;
    }

    // An alias after a table: AS name, or a name that is no keyword.
    std::string TakeAlias() {
        if (IsWord(Peek(), "AS")) {
            Take();
            return IsNameToken(Peek()) ? SqlTokenName(Take()) : std::string();
        }
        if (IsNameToken(Peek()) && !IsClauseWord(Peek()))
            return SqlTokenName(Take());
        return {};
    }

    void SkipParenthesized() {
        if (!IsSymbol(Peek(), '('))
            return;
        int depth = 0;
        do {
            const CSqlToken t = Take();
            if (t.kind == CSqlToken::kEnd)
                return;
            if (IsSymbol(t, '('))
                ++depth;
            else if (IsSymbol(t, ')'))
                --depth;
        } while (depth > 0);
    }

    // A table of a list (after FROM, UPDATE, USING or JOIN), `first` its first token: read,
    // unless it names a CTE of the statement or a table of the server's own schemas.
    void ReadListTable(const CSqlToken& first, Level& level) {
        const bool qualified = NextIsQualifier();
        CTableName table = QualifiedName(first);
        if (IsWord(Peek(), "PARTITION")) {
            Take();
            SkipParenthesized();
        }
        std::vector<ListName>& named =
            level.ListOwner < levels_.size() ? levels_[level.ListOwner].Named : level.Named;
        const bool cte = !qualified && IsCte(table.second);
        if (!cte)
            named.push_back(ListName{table.second, table, false});
        if (std::string alias = TakeAlias(); !alias.empty() && !cte)
            named.push_back(ListName{std::move(alias), table, true});
        if (!cte && !IsServerSchema(table.first))
            AddOnce(out_.Reads, std::move(table));
    }

    void StartList(Level& level) {
        level.InTables = level.ExpectTable = true;
        level.ListOwner = levels_.size() - 1;  // `level` is the innermost
    }

    // The table that `name` stands for in the list of `owner`'s query: by alias first, then by
    // its own name; null when none.
    const CTableName* ListTable(const Level& owner, const std::string& name) const {
        for (const bool alias : {true, false}) {
            for (const ListName& n : owner.Named) {
                if (n.Alias == alias && AsciiEqualsNoCase(n.Name, name))
                    return &n.Table;
            }
        }
        return nullptr;
    }

    bool IsCte(const std::string& name) const {
        return std::any_of(ctes_.begin(), ctes_.end(),
                           [&](const std::string& cte) { return AsciiEqualsNoCase(cte, name); });
    }

    void Step(const CSqlToken& t, const CSqlToken& before) {
        Level& level = levels_.back();
        if (t.kind == CSqlToken::kSymbol) {
            switch (t.text[0]) {
                case '(': {
                    // A derived table or tables in parentheses stand where a table would.
                    Level inner;
                    if (level.ExpectTable) {
                        inner.Kind = level.Kind;
                        inner.InTables = inner.ExpectTable = true;
                        inner.ListOwner = level.ListOwner;
                    }
                    level.ExpectTable = false;
                    level.ExpectAssigned = false;
                    levels_.push_back(std::move(inner));
                    return;
                }
                case ')':
                    if (levels_.size() > 1)
                        CloseLevel();
                    return;
                case ';':
                    while (!levels_.empty())
                        CloseLevel();
                    levels_.emplace_back();
                    ctes_.clear();
                    return;
                case ',':
                    level.ExpectTable = level.InTables;
                    level.ExpectAssigned = level.InAssignments;
                    if (level.InWith)
                        TakeCte(level);
                    return;
                default:
                    level.ExpectTable = false;
                    level.ExpectAssigned = false;
                    return;
            }
        }
        if (level.ExpectAssigned && IsNameToken(t)) {
            level.ExpectAssigned = false;
            Assigned(t, level);
            return;
        }
        if (level.ExpectTable && IsNameToken(t) && !IsClauseWord(t)) {
            level.ExpectTable = false;
            ReadListTable(t, level);
            return;
        }
        level.ExpectTable = false;
        if (IsNumber(t))
            return;
        if (t.kind == CSqlToken::kWord && Keyword(t, before, level))
            return;
        if (IsNameToken(t))
            NoteCall(t);
    }

    // The column an UPDATE's SET assigns to, `first` its first token: its table is written.
    // A column without its table is of the one table updated, or may be of any table of a
    // multiple-table UPDATE's list (the text does not tell which).
    void Assigned(const CSqlToken& first, Level& level) {
        std::vector<std::string> parts = {SqlTokenName(first)};
        while (parts.size() < 3 && NextIsQualifier()) {
            Take();
            parts.push_back(SqlTokenName(Take()));
        }
        if (parts.size() == 3) {
            AddWrite({parts[0], parts[1]}, kChangeUpdate);
            return;
        }
        if (parts.size() == 2) {
            if (const CTableName* table = ListTable(level, parts[0]); table != nullptr)
                AddWrite(*table, kChangeUpdate);
            return;  // a derived table's alias, or no table of the list: nothing the server writes
        }
        for (const ListName& n : level.Named) {
            if (!n.Alias)
                AddWrite(n.Table, kChangeUpdate);
        }
    }

    // After WITH (or a comma between its definitions): a CTE's name, its columns and AS, when
    // they follow; its query follows in parentheses. A WITH of another kind (ROLLUP, CHECK
    // OPTION, ...) names none.
    void TakeCte(Level& level) {
        if (!IsNameToken(Peek()) ||
            !(IsSymbol(Peek(1), '(') || (IsWord(Peek(1), "AS") && IsSymbol(Peek(2), '(')))) {
            level.InWith = false;
            return;
        }
        ctes_.push_back(SqlTokenName(Take()));
        SkipParenthesized();  // the columns
        if (IsWord(Peek(), "AS"))
            Take();
        level.InWith = true;
    }

    // SET STATEMENT settings FOR: the settings of the statement that follows, which it reads.
    void SkipStatementSettings() {
        int depth = 0;
        while (Peek().kind != CSqlToken::kEnd) {
            const CSqlToken t = Take();
            if (IsSymbol(t, '('))
                ++depth;
            else if (IsSymbol(t, ')'))
                --depth;
            else if (depth <= 0 && (IsSymbol(t, ';') || IsWord(t, "FOR")))
                break;
        }
        last_ = CSqlToken();  // the statement after it starts anew
    }

    // A name (with its database before it) that "(" follows is called as a function.
    void NoteCall(const CSqlToken& first) {
        if (NextIsQualifier()) {
            Take();
            const CSqlToken name = Take();
            if (IsSymbol(Peek(), '('))
                AddOnce(out_.Functions, CTableName(SqlTokenName(first), SqlTokenName(name)));
        } else if (IsSymbol(Peek(), '(') &&
                   !(first.kind == CSqlToken::kWord && IsClauseWord(first))) {
            AddOnce(out_.Functions, CTableName(database_, SqlTokenName(first)));
        }
    }

    // The statement keywords and the words of table lists; false for any other word.
    bool Keyword(const CSqlToken& t, const CSqlToken& before, Level& level) {
        if (IsWord(t, "SELECT")) {
            level.Kind = Level::Query::kSelect;
            level.InTables = false;
            level.InWith = false;
            return true;
        }
        if (IsWord(t, "FROM")) {
            if (level.Kind == Level::Query::kSelect)
                StartList(level);
            return true;
        }
        if (IsAnyWord(t, {"JOIN", "STRAIGHT_JOIN"})) {
            level.ExpectTable = level.InTables;
            return true;
        }
        if (IsWord(t, "WITH")) {
            if (IsWord(Peek(), "RECURSIVE"))
                Take();
            TakeCte(level);
            return true;
        }
        if (IsWord(t, "SET")) {
            if (IsWord(Peek(), "STATEMENT")) {
                Take();
                SkipStatementSettings();
                return true;
            }
            if (level.Kind == Level::Query::kUpdate && !level.InAssignments) {
                level.InTables = false;
                level.InAssignments = level.ExpectAssigned = true;
                return true;
            }
        }
        if (IsAnyWord(t, {"INSERT", "REPLACE"}))
            return Insert(IsWord(t, "REPLACE"), level);
        if (IsWord(t, "UPDATE"))
            return Update(before, level);
        if (IsWord(t, "DELETE"))
            return Delete(before, level);
        if (IsWord(t, "LOAD"))
            return LoadData();
        if (IsWord(t, "CREATE"))
            return CreateTable();
        if (IsWord(t, "CALL")) {
            if (IsNameToken(Peek()))
                AddOnce(out_.Procedures, QualifiedName(Take()));
            return true;
        }
        if (IsWord(t, "PREPARE")) {
            if (!IsAnyWord(before, {"DEALLOCATE", "DROP"}))
                out_.DynamicSql = true;
            return true;
        }
        if (IsWord(t, "EXECUTE")) {
            // EXECUTE IMMEDIATE text; EXECUTE name [USING ...] (not the privilege of a GRANT).
            if (IsWord(Peek(), "IMMEDIATE") ||
                (IsNameToken(Peek()) && (Peek(1).kind == CSqlToken::kEnd ||
                                         IsSymbol(Peek(1), ';') || IsWord(Peek(1), "USING"))))
                out_.DynamicSql = true;
            return true;
        }
        if (EndsTableList(t)) {
            level.InTables = false;
            level.InAssignments = level.ExpectAssigned = false;
            return true;
        }
        return false;
    }

    bool Insert(bool replace, Level& level) {
        if (IsSymbol(Peek(), '('))
            return true;  // the string functions INSERT() and REPLACE()
        while (IsAnyWord(Peek(), {"LOW_PRIORITY", "DELAYED", "HIGH_PRIORITY", "IGNORE"}))
            Take();
        if (IsWord(Peek(), "INTO"))
            Take();
        level.InTables = false;
        if (IsNameToken(Peek())) {
            level.Kind = Level::Query::kInsert;
            level.InsertWrite =
                AddWrite(QualifiedName(Take()), kChangeInsert | (replace ? kChangeDelete : 0));
        }
        return true;
    }

    bool Update(const CSqlToken& before, Level& level) {
        if (IsWord(before, "KEY")) {  // ON DUPLICATE KEY UPDATE
            if (level.InsertWrite < out_.Writes.size())
                out_.Writes[level.InsertWrite].Changes |= kChangeUpdate;
            return true;
        }
        if (IsAnyWord(before, {"FOR", "ON"}))  // SELECT ... FOR UPDATE; ON UPDATE of a definition
            return true;
        while (IsAnyWord(Peek(), {"LOW_PRIORITY", "IGNORE"}))
            Take();
        level.Kind = Level::Query::kUpdate;
        level.Named.clear();
        level.InAssignments = false;
        StartList(level);
        return true;
    }

    bool Delete(const CSqlToken& before, Level& level) {
        if (IsWord(before, "ON"))  // ON DELETE of a definition
            return true;
        while (IsAnyWord(Peek(), {"LOW_PRIORITY", "QUICK", "IGNORE"}))
            Take();
        level.Kind = Level::Query::kDelete;
        level.InTables = false;
        level.Named.clear();
        level.DeleteTargets.clear();
        level.TargetsInList = false;
        const bool fromFirst = IsWord(Peek(), "FROM");
        if (fromFirst)
            Take();
        // DELETE FROM t [AS a] ...; DELETE FROM t1, t2 USING ...; DELETE t1[.*], t2 FROM ...
        while (IsNameToken(Peek()) && !IsClauseWord(Peek())) {
            Level::Target target;
            target.Qualified = NextIsQualifierAfter();
            target.Name = QualifiedName(Take());
            if (IsSymbol(Peek(), '.') && IsSymbol(Peek(1), '*')) {
                Take();
                Take();
            }
            TakeAlias();  // of the one table deleted from
            level.DeleteTargets.push_back(std::move(target));
            if (!IsSymbol(Peek(), ','))
                break;
            Take();
        }
        if (IsWord(Peek(), fromFirst ? "USING" : "FROM")) {
            Take();
            level.TargetsInList = true;
            StartList(level);
        }
        return true;
    }

    // Whether the name that Peek() starts has its database before it.
    bool NextIsQualifierAfter() { return IsSymbol(Peek(1), '.') && IsNameToken(Peek(2)); }

    bool LoadData() {
        if (!IsAnyWord(Peek(), {"DATA", "XML"}))
            return false;
        bool replace = false;
        while (Peek().kind != CSqlToken::kEnd && !IsSymbol(Peek(), ';')) {
            const CSqlToken t = Take();
            if (IsWord(t, "REPLACE"))
                replace = true;
            if (IsWord(t, "INTO") && IsWord(Peek(), "TABLE")) {
                Take();
                if (IsNameToken(Peek()))
                    AddWrite(QualifiedName(Take()), kChangeInsert | (replace ? kChangeDelete : 0));
                break;
            }
        }
        return true;
    }

    // CREATE [OR REPLACE] [TEMPORARY] TABLE [IF NOT EXISTS] name: the table its SELECT (if
    // any) fills, without firing a trigger; other CREATE statements write no table.
    bool CreateTable() {
        if (IsWord(Peek(), "OR") && IsWord(Peek(1), "REPLACE")) {
            Take();
            Take();
        }
        if (IsWord(Peek(), "TEMPORARY"))
            Take();
        if (!IsWord(Peek(), "TABLE"))
            return true;
        Take();
        if (IsWord(Peek(), "IF") && IsWord(Peek(1), "NOT") && IsWord(Peek(2), "EXISTS")) {
            Take();
            Take();
            Take();
        }
        if (IsNameToken(Peek()))
            AddWrite(QualifiedName(Take()), 0);
        return true;
    }

    // The tables of the innermost level's DELETE are written; the level ends.
    void CloseLevel() {
        Level& level = levels_.back();
        for (Level::Target& target : level.DeleteTargets) {
            CTableName table = std::move(target.Name);
            if (level.TargetsInList && !target.Qualified) {
                if (const CTableName* named = ListTable(level, table.second); named != nullptr)
                    table = *named;
            }
            AddWrite(std::move(table), kChangeDelete);
        }
        levels_.pop_back();
    }

    CSqlTokens tokens_;
    const std::string& database_;
    static constexpr size_t kAhead = 4;  // the reader looks three tokens ahead at most
    std::array<CSqlToken, kAhead> ahead_;
    size_t aheadFirst_ = 0;
    size_t aheadCount_ = 0;
    CSqlToken last_;
    std::vector<Level> levels_;
    std::vector<std::string> ctes_;  // the CTEs the statement defined so far
    CStatementTables out_;
};

}  // namespace

CStatementTables ReadStatementTables(std::string_view sql, const std::string& database,
                                     const CSqlReading& reading) {
    return CTableReader(sql, database, reading).Read();
}

bool IsServerSchema(std::string_view database) {
    return AsciiEqualsNoCase(database, "information_schema") ||
           AsciiEqualsNoCase(database, "performance_schema") || database == "mysql" ||
           database == "sys";
}
