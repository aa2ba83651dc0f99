// The classifying half of CSqlScriptParser: which database and object a statement concerns,
// the object tree of a script, and the analysis of a whole file.
//
// The classifier is keyword based. It rewrites a copy of the statement in fixed steps (comments
// and version-comment markers out, everything from the first "(", " set " or " where " cut
// off), then looks at the words that open it. Names come from the first word after the kind
// words that can be a name. The converter's own statements, most of a fragment, are read by
// their form instead (FragmentReader.h), to the same answer.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <new>
#include <string_view>

#include "engine/binlog/BinlogStatement.h"
#include "engine/session/FragmentReader.h"
#include "engine/sql/MappedFileReader.h"
#include "engine/sql/SqlScanner.h"
#include "engine/sql/SqlScriptParser.h"
#include "model/TextHelpers.h"
#include "platform/AsciiCase.h"

namespace {

// Where `what` first stands in `text` outside quoted names and strings (they are data: a
// parenthesis or keyword inside one means nothing), without letter case; npos when it does
// not.
size_t FindOutsideQuotes(std::string_view text, std::string_view what) {
    for (size_t i = 0; i < text.size();) {
        const size_t after = QuotedTextEnd(text, i);
        if (after != i) {
            i = after;
        } else if (AsciiEqualsNoCase(text.substr(i, what.size()), what)) {
            return i;
        } else {
            ++i;
        }
    }
    return std::string::npos;
}

// Cuts the text where `what` first stands outside quoted names and strings.
void CutOutsideQuotes(std::string& text, std::string_view what) {
    const size_t p = FindOutsideQuotes(text, what);
    if (p != std::string::npos)
        text.resize(p);
}

// The statement as the keyword tests read it, case kept.
struct PreparedStatement {
    // The statement as its session reads it (PlainStatementText: comments and version-comment
    // markers out, one blank between words, names in backquotes, strings in the default
    // escaping, UTF-8), a MariaDB "SET STATEMENT ... FOR" prefix off (the statement after it
    // is what runs).
    std::string Whole;
    // Whole up to its first "(", " set " or " where ": the words that name the object.
    std::string Head;
};

PreparedStatement PrepareStatement(std::string_view statement, const CSqlReading& reading) {
    // A row statement of a fragment is read from the text its assembly starts with.
    std::string_view assembled = statement;
    char quote = 0;
    if (!TakeFragmentAssemblyStart(assembled, quote))
        assembled = statement;
    PreparedStatement out;
    out.Whole = PlainStatementText(assembled, reading);
    if (AsciiStartsWithNoCase(out.Whole, "set statement ")) {
        const size_t forAt = FindOutsideQuotes(out.Whole, " for ");
        if (forAt != std::string::npos)
            out.Whole.erase(0, forAt + 5);
    }
    // A quoted name or string is data: a parenthesis, SET or WHERE inside one ends nothing.
    // (The head is cut at its "(" first: a long statement's values are not searched.)
    out.Head = out.Whole.substr(0, FindOutsideQuotes(out.Whole, "("));
    CutOutsideQuotes(out.Head, " set ");
    CutOutsideQuotes(out.Head, " where ");
    return out;
}

// The session's sql_mode as a user variable holds it (SET @saved = @@sql_mode), by the
// variable's name in lower case.
using SavedReadings = std::vector<std::pair<std::string, CSqlReading>>;

// Whether `t` is the session's sql_mode as a value (@@sql_mode, @@session.sql_mode).
bool IsSessionSqlModeValue(const CSqlToken& t) {
    return t.kind == CSqlToken::kVariable && (AsciiEqualsNoCase(t.text, "@@sql_mode") ||
                                              AsciiEqualsNoCase(t.text, "@@session.sql_mode") ||
                                              AsciiEqualsNoCase(t.text, "@@local.sql_mode"));
}

// What a session's SET statement changes of how its later statements are read: sql_mode (by
// name, by number as a fragment sets it, or from a user variable that saved it), NAMES and
// character_set_client. `whole` is the prepared statement.
void FollowReading(std::string_view whole, CSqlReading& reading, SavedReadings& saved) {
    CSqlTokens tokens(whole);
    CSqlToken t = tokens.Next();
    if (!(t.kind == CSqlToken::kWord && AsciiEqualsNoCase(t.text, "SET")))
        return;
    auto word = [](const CSqlToken& token) {
        return token.kind == CSqlToken::kName ? SqlTokenName(token) : std::string(token.text);
    };
    // One assignment after another, split at the commas outside parentheses.
    for (;;) {
        t = tokens.Next();
        std::string name;
        bool global = false;
        if (t.kind == CSqlToken::kVariable) {
            std::string_view v = t.text;
            if (v.size() < 2 || v[1] != '@') {
                name = AsciiToLower(v);  // a user variable: "@name"
            } else {
                v.remove_prefix(2);
                if (AsciiStartsWithNoCase(v, "global.")) {
                    global = true;
                } else if (const size_t dot = v.find('.'); dot != std::string_view::npos) {
                    v.remove_prefix(dot + 1);
                }
                name = AsciiToLower(v);
            }
            t = tokens.Next();
        } else if (t.kind == CSqlToken::kWord || t.kind == CSqlToken::kName) {
            name = AsciiToLower(word(t));
            if (name == "global" || name == "session" || name == "local") {
                global = name == "global";
                t = tokens.Next();
                name = AsciiToLower(word(t));
            }
            t = tokens.Next();
        } else {
            return;
        }
        // `t` is the token after the name: "=", ":=", or NAMES' value.
        if (name == "names" && t.kind != CSqlToken::kSymbol) {
            if (!global)
                reading.Charset = AsciiToLower(word(t));
        } else if (t.kind == CSqlToken::kSymbol) {
            if (t.text == ":")
                tokens.Next();
            const CSqlToken value = tokens.Next();
            if (!name.empty() && name.front() == '@') {
                // A user variable that saves the session's sql_mode, or no longer does.
                std::erase_if(saved, [&](const auto& entry) { return entry.first == name; });
                if (!IsSessionSqlModeValue(value))
                    return;  // a value of its own: the SETs that change settings name them first
                saved.emplace_back(name, reading);
            } else if (!global && name == "sql_mode" && value.kind == CSqlToken::kVariable) {
                const std::string from = AsciiToLower(value.text);
                for (const auto& [variable, mode] : saved) {
                    if (variable == from) {
                        reading.AnsiQuotes = mode.AnsiQuotes;
                        reading.NoBackslashEscapes = mode.NoBackslashEscapes;
                    }
                }
            } else if (!global && name == "sql_mode") {
                if (value.kind == CSqlToken::kString) {
                    const CSqlReading mode =
                        SqlModeReading(value.text.substr(1, value.text.size() - 2));
                    reading.AnsiQuotes = mode.AnsiQuotes;
                    reading.NoBackslashEscapes = mode.NoBackslashEscapes;
                } else if (value.kind == CSqlToken::kWord && !value.text.empty() &&
                           value.text.front() >= '0' && value.text.front() <= '9') {
                    ApplySqlModeBits(reading,
                                     std::strtoull(std::string(value.text).c_str(), nullptr, 10));
                }
            } else if (!global && name == "character_set_client" && value.kind != CSqlToken::kEnd &&
                       value.kind != CSqlToken::kSymbol) {
                std::string charset = word(value);
                if (value.kind == CSqlToken::kString)
                    charset = charset.substr(1, charset.size() - 2);
                reading.Charset = AsciiToLower(charset);
            }
        } else {
            return;
        }
        // On to the next assignment.
        int depth = 0;
        for (t = tokens.Next(); t.kind != CSqlToken::kEnd; t = tokens.Next()) {
            if (t.kind == CSqlToken::kSymbol && t.text == "(")
                ++depth;
            else if (t.kind == CSqlToken::kSymbol && t.text == ")")
                --depth;
            else if (depth == 0 && t.kind == CSqlToken::kSymbol && t.text == ",")
                break;
        }
        if (t.kind == CSqlToken::kEnd)
            return;
    }
}

// The words of `text`, split at blanks outside quoted names and strings.
std::vector<std::string> SplitWords(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    for (size_t i = 0; i < text.size();) {
        if (const size_t after = QuotedTextEnd(text, i); after != i) {
            word.append(text, i, after - i);
            i = after;
        } else if (text[i] == ' ') {
            if (!word.empty())
                words.push_back(std::move(word));
            word.clear();
            ++i;
        } else {
            word.push_back(text[i++]);
        }
    }
    if (!word.empty())
        words.push_back(std::move(word));
    return words;
}

// Characters of a name written without quotes (MySQL takes any character from U+0080 too).
bool IsBareNameChar(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

// Reads one name at the start of `text`: between backquotes (or double quotes, as ANSI_QUOTES
// writes them), the quote doubled inside, or the run of characters a name without quotes may
// hold. The name as the server takes it; "" when there is none.
std::string TakeName(std::string_view& text) {
    std::string name;
    if (!text.empty() && (text.front() == '`' || text.front() == '"')) {
        const char quote = text.front();
        for (size_t i = 1; i < text.size(); ++i) {
            if (text[i] != quote) {
                name += text[i];
            } else if (i + 1 < text.size() && text[i + 1] == quote) {
                name += quote;
                ++i;
            } else {
                text.remove_prefix(i + 1);
                return name;
            }
        }
        text = {};
        return {};  // no closing quote
    }
    size_t end = 0;
    while (end < text.size() && IsBareNameChar(text[end]))
        ++end;
    name.assign(text.substr(0, end));
    text.remove_prefix(end);
    return name;
}

bool IsNameToken(std::string_view word) {
    static constexpr std::array<std::string_view, 15> kNotNames = {
        "SET", "IF",     "NOT",   "EXISTS", "DEFAULT", "CHARACTER", "NULL", "PRIMARY",
        "KEY", "ENGINE", "WRITE", "VALUES", "INTO",    "ON",        "FROM"};
    if (word.empty())
        return false;
    if (word.front() == '`')
        return true;
    if (word.find('/') != std::string_view::npos || word.find('*') != std::string_view::npos)
        return false;
    if (AsciiToLower(word).find("definer=") != std::string::npos)
        return false;
    return std::none_of(kNotNames.begin(), kNotNames.end(),
                        [&](std::string_view n) { return AsciiEqualsNoCase(word, n); });
}

// Words that may stand between the verb of INSERT, REPLACE, UPDATE or DELETE and the table.
bool IsRowStatementModifier(std::string_view word) {
    static constexpr std::array<std::string_view, 5> kModifiers = {
        "LOW_PRIORITY", "DELAYED", "HIGH_PRIORITY", "IGNORE", "QUICK"};
    return std::any_of(kModifiers.begin(), kModifiers.end(),
                       [&](std::string_view m) { return AsciiEqualsNoCase(word, m); });
}

// The object kind a word of CREATE or ALTER names; -1 for any other word. A sequence is a
// table.
int32_t ObjectKindFromWord(std::string_view word) {
    static constexpr std::array<std::string_view, 6> kKindWords = {
        "TABLE", "VIEW", "TRIGGER", "PROCEDURE", "FUNCTION", "EVENT"};
    for (size_t k = 0; k < kKindWords.size(); ++k) {
        if (AsciiEqualsNoCase(word, kKindWords[k]))
            return int32_t(k);
    }
    return AsciiEqualsNoCase(word, "SEQUENCE") ? kObjectTable : -1;
}

// CREATE [OR REPLACE] USER, ROLE or SERVER: an account or a server, no object of a database
// (the server logs them with no database, and a fragment keeps them whatever its selection).
// `rest` is the text after CREATE.
bool CreatesAccountOrServer(const std::string& rest) {
    const std::vector<std::string> words = SplitWords(rest);
    size_t i = 0;
    if (words.size() > 2 && AsciiEqualsNoCase(words[0], "OR") &&
        AsciiEqualsNoCase(words[1], "REPLACE"))
        i = 2;
    return i < words.size() &&
           (AsciiEqualsNoCase(words[i], "USER") || AsciiEqualsNoCase(words[i], "ROLE") ||
            AsciiEqualsNoCase(words[i], "SERVER"));
}

// The name a statement gives after its keyword: the first word that can be a name, read as
// the server reads it, with the database before a "." when it names one.
struct ExtractedName {
    bool Qualified = false;
    std::string Database;
    std::string Name;
    int32_t Kind = -1;   // WordRule::kKindWord: the kind the words name; -1 when none does
    bool Index = false;  // WordRule::kKindWord met INDEX: the name is the index's table
};

// How the words after a statement's keyword lead to its name.
enum class WordRule {
    kPlain,         // the first word that can be a name
    kRowStatement,  // the same after the modifiers of INSERT, REPLACE, UPDATE and DELETE
    kKindWord,      // CREATE and ALTER: the first after the kind word, which sets Kind; an
                    // INDEX before it names the table after ON (Kind 0)
    kAfterOn,       // DROP INDEX: the table after ON
    kAfterTable,    // LOAD DATA: the table after TABLE
};

// Splits `word` into a name and its database.
ExtractedName ReadName(std::string_view word) {
    ExtractedName out;
    out.Name = TakeName(word);
    if (!word.empty() && word.front() == '.') {
        word.remove_prefix(1);
        out.Qualified = true;
        out.Database = std::move(out.Name);
        out.Name = TakeName(word);
    }
    return out;
}

// `rest` is the text after the keyword.
ExtractedName ExtractName(const std::string& rest, WordRule rule) {
    const std::vector<std::string> words = SplitWords(rest);
    size_t i = 0;
    int32_t kind = -1;
    // Passes over the words up to and including the first that equals `marker`; false when
    // none does.
    auto passWord = [&](std::string_view marker) {
        for (; i < words.size(); ++i) {
            if (AsciiEqualsNoCase(words[i], marker)) {
                ++i;
                return true;
            }
        }
        return false;
    };
    if (rule == WordRule::kKindWord) {
        for (; i < words.size() && kind < 0; ++i) {
            if (AsciiEqualsNoCase(words[i], "INDEX")) {
                rule = WordRule::kAfterOn;
                kind = kObjectTable;
                break;
            }
            kind = ObjectKindFromWord(words[i]);
        }
        if (kind < 0)
            return {};
    }
    const bool index = rule == WordRule::kAfterOn && kind == kObjectTable;
    if ((rule == WordRule::kAfterOn && !passWord("ON")) ||
        (rule == WordRule::kAfterTable && !passWord("TABLE")))
        return {};
    for (; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (!IsNameToken(word))
            continue;
        if (rule == WordRule::kRowStatement && IsRowStatementModifier(word))
            continue;
        ExtractedName out = ReadName(word);
        out.Kind = kind;
        out.Index = index;
        return out;
    }
    return {};
}

void SkipBlanks(std::string_view& text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
}

// Takes the keyword `word` (any letter case, a whole word) at the start of `text`, blanks
// before it skipped; false, and `text` as it was, when it does not stand there.
bool TakeKeyword(std::string_view& text, std::string_view word) {
    std::string_view t = text;
    SkipBlanks(t);
    if (t.size() < word.size() || !AsciiEqualsNoCase(t.substr(0, word.size()), word) ||
        (t.size() > word.size() && IsBareNameChar(t[word.size()])))
        return false;
    text = t.substr(word.size());
    return true;
}

// Takes a table's name, with its database before a "." when it gives one; false when no name
// stands there.
bool TakeTableName(std::string_view& text, ExtractedName& out) {
    SkipBlanks(text);
    size_t end = 0;
    while (end < text.size() && text[end] != ' ' && text[end] != ',') {
        const size_t after = QuotedTextEnd(text, end);
        end = after != end ? after : end + 1;
    }
    out = ReadName(text.substr(0, end));
    text.remove_prefix(end);
    return !out.Name.empty();
}

// Skips the lock wait a statement may give after a table's name: "WAIT n" or "NOWAIT".
void SkipLockWait(std::string_view& text) {
    if (TakeKeyword(text, "WAIT")) {
        SkipBlanks(text);
        while (!text.empty() && text.front() >= '0' && text.front() <= '9')
            text.remove_prefix(1);
    } else {
        TakeKeyword(text, "NOWAIT");
    }
}

// A table's old name and, for a rename, its new one.
struct NamePair {
    ExtractedName From;
    ExtractedName To;
};

CNamedTable NamedTableOf(NamePair pair) {
    CNamedTable t;
    t.Qualified = pair.From.Qualified;
    t.Database = std::move(pair.From.Database);
    t.Table = std::move(pair.From.Name);
    t.NewQualified = pair.To.Qualified;
    t.NewDatabase = std::move(pair.To.Database);
    t.NewTable = std::move(pair.To.Name);
    return t;
}

// The tables of "DROP TABLE [IF EXISTS] a, b ..." (`rest` after TABLE) or, with `renames`, the
// pairs of "RENAME TABLE [IF EXISTS] a [WAIT n | NOWAIT] TO b, ..." (after TABLE); false when
// the list cannot be read.
bool ReadTableList(std::string_view rest, bool renames, bool& ifExists,
                   std::vector<NamePair>& out) {
    out.clear();
    ifExists = TakeKeyword(rest, "IF") && TakeKeyword(rest, "EXISTS");
    for (;;) {
        NamePair pair;
        if (!TakeTableName(rest, pair.From))
            return false;
        if (renames) {
            SkipLockWait(rest);
            if (!TakeKeyword(rest, "TO") || !TakeTableName(rest, pair.To))
                return false;
        }
        out.push_back(std::move(pair));
        SkipBlanks(rest);
        if (rest.empty() || rest.front() != ',')
            return true;
        rest.remove_prefix(1);
    }
}

// Calls `at` with the rest of `whole` from each word that stands outside quotes and
// parentheses, in order, until it answers true; whether one did.
template <class AtWord>
bool FindTopLevelWord(std::string_view whole, AtWord at) {
    int depth = 0;
    for (size_t i = 0; i < whole.size();) {
        if (const size_t after = QuotedTextEnd(whole, i); after != i) {
            i = after;
            continue;
        }
        const char c = whole[i];
        if (c == '(' || c == ')') {
            depth += c == '(' ? 1 : -1;
            ++i;
            continue;
        }
        if (depth == 0 && (i == 0 || !IsBareNameChar(whole[i - 1])) && at(whole.substr(i)))
            return true;
        ++i;
    }
    return false;
}

// The new name an ALTER TABLE gives its table ("RENAME [TO | AS] name" among its changes, not
// RENAME COLUMN, INDEX or KEY); false when it gives none. `whole` is the whole statement.
bool FindAlterRename(std::string_view whole, ExtractedName& to) {
    bool found = false;
    FindTopLevelWord(whole, [&](std::string_view rest) {
        if (!TakeKeyword(rest, "RENAME"))
            return false;
        if (!TakeKeyword(rest, "TO"))
            TakeKeyword(rest, "AS");
        std::string_view kindWord = rest;
        if (TakeKeyword(kindWord, "COLUMN") || TakeKeyword(kindWord, "INDEX") ||
            TakeKeyword(kindWord, "KEY"))
            return false;
        found = TakeTableName(rest, to);
        return true;
    });
    return found;
}

// The table an ALTER TABLE exchanges a partition's rows with ("EXCHANGE PARTITION p WITH TABLE
// name" among its changes); false when it exchanges none. `whole` is the whole statement.
bool FindAlterExchange(std::string_view whole, ExtractedName& with) {
    bool found = false;
    FindTopLevelWord(whole, [&](std::string_view rest) {
        if (!TakeKeyword(rest, "EXCHANGE") || !TakeKeyword(rest, "PARTITION"))
            return false;
        ExtractedName partition;
        found = TakeTableName(rest, partition) && TakeKeyword(rest, "WITH") &&
                TakeKeyword(rest, "TABLE") && TakeTableName(rest, with);
        return true;
    });
    return found;
}

// Words that open the options of ALTER DATABASE when it names no database (the current one).
bool IsDatabaseOption(std::string_view word) {
    const std::string_view name = word.substr(0, word.find('='));
    for (std::string_view option : {"DEFAULT", "CHARACTER", "CHARSET", "COLLATE", "COMMENT"}) {
        if (AsciiEqualsNoCase(name, option))
            return true;
    }
    return false;
}

// The keyword tests, in the order they are tried. Each keyword must open the rewritten
// statement.
enum class Rule {
    kCreateDatabase,
    kUse,
    kDropDatabase,
    kAlterDatabase,
    kCreateTable,
    kLockTables,
    kCreate,
    kInsert,
    kReplace,
    kUpdate,
    kDropTable,
    kAlter,
    kDelete,
    kDropView,
    kDropTrigger,
    kDropProcedure,
    kDropFunction,
    kDropEvent,
    kDropIndex,
    kTruncate,
    kRenameTable,
    kTableMaintenance,
    kLoadData,
};

struct KeywordRule {
    std::string_view Keyword;
    Rule Which;
};

// "drop table" has no blank after it: DROP TABLE`t` is valid SQL, and DROP TABLES is DROP
// TABLE. TRUNCATE takes its TABLE word or not.
constexpr std::array<KeywordRule, 34> kKeywordRules = {{
    {"create database ", Rule::kCreateDatabase},
    {"create schema ", Rule::kCreateDatabase},
    {"use ", Rule::kUse},
    {"drop database ", Rule::kDropDatabase},
    {"drop schema ", Rule::kDropDatabase},
    {"alter database ", Rule::kAlterDatabase},
    {"alter schema ", Rule::kAlterDatabase},
    {"create table ", Rule::kCreateTable},
    {"lock tables ", Rule::kLockTables},
    {"create ", Rule::kCreate},
    {"insert ", Rule::kInsert},
    {"replace ", Rule::kReplace},
    {"update ", Rule::kUpdate},
    {"drop table", Rule::kDropTable},
    {"drop temporary table", Rule::kDropTable},
    {"drop sequence ", Rule::kDropTable},
    {"drop temporary sequence ", Rule::kDropTable},
    {"alter ", Rule::kAlter},
    {"delete ", Rule::kDelete},
    {"drop view ", Rule::kDropView},
    {"drop trigger ", Rule::kDropTrigger},
    {"drop procedure ", Rule::kDropProcedure},
    {"drop function ", Rule::kDropFunction},
    {"drop event ", Rule::kDropEvent},
    {"drop index ", Rule::kDropIndex},
    {"truncate table ", Rule::kTruncate},
    {"truncate ", Rule::kTruncate},
    {"rename table ", Rule::kRenameTable},
    {"rename tables ", Rule::kRenameTable},
    {"optimize table ", Rule::kTableMaintenance},
    {"analyze table ", Rule::kTableMaintenance},
    {"repair table ", Rule::kTableMaintenance},
    {"load data ", Rule::kLoadData},
    {"load xml ", Rule::kLoadData},
}};

// "drop table" and "drop temporary table" end a word (DROP TABLESPACE is something else), or
// go on with "s " (DROP TABLES).
bool KeywordEndsWord(const std::string& test, const KeywordRule& rule) {
    if (rule.Which != Rule::kDropTable || rule.Keyword.back() == ' ' ||
        test.size() == rule.Keyword.size())
        return true;
    const char next = test[rule.Keyword.size()];
    const bool wordGoesOn =
        (next >= 'a' && next <= 'z') || (next >= '0' && next <= '9') || next == '_' || next == '$';
    return !wordGoesOn || test.compare(rule.Keyword.size(), 2, "s ") == 0;
}

int32_t Settled(int32_t state) {
    if ((state & kTreeDroppedPending) != 0)
        return kTreeDropped;
    if ((state & kTreeCreatedPending) != 0)
        return kTreeExists;
    return state & kTreeDropped;
}

void SettleNode(CScriptDatabaseNode& node) {
    node.Flags = Settled(node.Flags);
    for (CDatabaseObjectItem& o : node.Objects)
        o.IsDelete = Settled(o.IsDelete);
    for (CDatabaseObjectItem& o : node.PendingObjects) {
        o.IsDelete = Settled(o.IsDelete);
        node.Objects.push_back(std::move(o));
    }
    node.PendingObjects.clear();
}

CDatabaseObjectItem* FindIn(std::vector<CDatabaseObjectItem>& list, std::string_view name,
                            int32_t kind) {
    for (CDatabaseObjectItem& o : list) {
        const bool kindMatches =
            kind < 0 ? (o.Type == kObjectTable || o.Type == kObjectView) : o.Type == kind;
        if (kindMatches && AsciiEqualsNoCase(o.Name, name))
            return &o;
    }
    return nullptr;
}

CScriptDatabaseNode* FindIn(std::vector<std::unique_ptr<CScriptDatabaseNode>>& list,
                            std::string_view name) {
    for (auto& node : list) {
        if (AsciiEqualsNoCase(node->Name, name))
            return node.get();
    }
    return nullptr;
}

}  // namespace

CScriptDatabaseNode* CSqlScriptParser::FindDatabase(std::string_view name) {
    if (TransactionState == kTransactionNone)
        return FindIn(Databases, name);
    if (TransactionState == kTransactionOpen) {
        CScriptDatabaseNode* node = FindIn(PendingDatabases, name);
        return node != nullptr ? node : FindIn(Databases, name);
    }
    return nullptr;
}

CScriptDatabaseNode* CSqlScriptParser::AddDatabase(std::string_view name) {
    std::vector<std::unique_ptr<CScriptDatabaseNode>>* list = nullptr;
    if (TransactionState == kTransactionNone)
        list = &Databases;
    else if (TransactionState == kTransactionOpen)
        list = &PendingDatabases;
    else
        return nullptr;
    auto node = std::make_unique<CScriptDatabaseNode>();
    node->Name = std::string(name);
    list->push_back(std::move(node));
    return list->back().get();
}

CDatabaseObjectItem* CSqlScriptParser::FindObject(CScriptDatabaseNode& database,
                                                  std::string_view name) {
    return FindObjectOfKind(database, name, -1);
}

// A kind of -1 (only from FindObject) matches tables and views.
CDatabaseObjectItem* CSqlScriptParser::FindObjectOfKind(CScriptDatabaseNode& database,
                                                        std::string_view name, int32_t kind) {
    if (TransactionState == kTransactionNone)
        return FindIn(database.Objects, name, kind);
    if (TransactionState == kTransactionOpen) {
        CDatabaseObjectItem* o = FindIn(database.PendingObjects, name, kind);
        return o != nullptr ? o : FindIn(database.Objects, name, kind);
    }
    return nullptr;
}

CDatabaseObjectItem* CSqlScriptParser::AddObject(CScriptDatabaseNode& database,
                                                 std::string_view name, int32_t kind) {
    if (kind < kObjectTable || kind > kObjectEvent)
        return nullptr;
    std::vector<CDatabaseObjectItem>* list = nullptr;
    if (TransactionState == kTransactionNone)
        list = &database.Objects;
    else if (TransactionState == kTransactionOpen)
        list = &database.PendingObjects;
    else
        return nullptr;
    CDatabaseObjectItem item;
    item.Type = kind;
    item.Name = std::string(name);
    item.SelectState = kSelectAll;
    item.IsDelete = kTreeExists;
    list->push_back(std::move(item));
    return &list->back();
}

void CSqlScriptParser::CommitPending() {
    for (auto& node : Databases)
        SettleNode(*node);
    for (auto& node : PendingDatabases) {
        SettleNode(*node);
        Databases.push_back(std::move(node));  // CurrentDatabase still points at the node
    }
    PendingDatabases.clear();
}

void CSqlScriptParser::RollbackPending() {
    for (auto& node : Databases) {
        node->Flags &= kTreeDropped;
        for (CDatabaseObjectItem& o : node->Objects)
            o.IsDelete &= kTreeDropped;
        node->PendingObjects.clear();
    }
    for (auto& node : PendingDatabases) {
        if (node.get() == CurrentDatabase)
            CurrentDatabase = nullptr;
    }
    PendingDatabases.clear();
}

void CSqlScriptParser::ResetObjectTree() {
    TransactionState = kTransactionNone;
    CurrentDatabase = nullptr;
    Databases.clear();
    PendingDatabases.clear();
}

void CSqlScriptParser::GetDatabaseItems(std::vector<CDatabaseItem>& out) const {
    out.clear();
    for (const auto& node : Databases) {
        CDatabaseItem item;
        item.Name = node->Name;
        item.IsDelete = node->Flags & kTreeDropped;
        for (const CDatabaseObjectItem& o : node->Objects) {
            CDatabaseObjectList* list = item.ListOfKind(o.Type);
            if (list == nullptr)
                continue;
            CDatabaseObjectItem copy;
            copy.Type = o.Type;
            copy.Name = o.Name;
            copy.SelectState = o.SelectState;
            copy.IsDelete = o.IsDelete & kTreeDropped;
            list->push_back(std::move(copy));
        }
        out.push_back(std::move(item));
    }
}

int CSqlScriptParser::ClassifyStatement(int32_t& kind, std::string& objectName,
                                        std::string_view statement, std::string& databaseName) {
    kind = kStatementOther;
    objectName.clear();
    databaseName.clear();
    NamedTables.clear();
    NamedTablesHead.clear();
    try {
        // Most statements of a fragment are the converter's own, read by their form: the steps
        // around a row statement name nothing, as their words do, and a row statement names
        // its table exactly (an assembly, or the table map that opens a BINLOG statement). Any
        // other statement is read by its words.
        if (IsFragmentStepOfNoTable(statement))
            return kClassifyDone;
        std::string database, table;
        int rc = kClassifyDone;
        if (ReadFragmentRowTable(statement, database, table) ||
            ReadBinlogStatementTable(statement, database, table)) {
            rc = ClassifyRowTable(kind, objectName, database, table, databaseName);
        } else {
            const PreparedStatement text = PrepareStatement(statement, Reading);
            if (AsciiStartsWithNoCase(text.Whole, "set "))
                FollowReading(text.Whole, Reading, savedReadings_);
            rc = ClassifyPrepared(kind, objectName, text.Head, text.Whole, databaseName);
        }
        if (rc != kClassifyDone) {
            kind = kStatementOther;
            objectName.clear();
            databaseName.clear();
            NamedTables.clear();
            NamedTablesHead.clear();
        }
        return rc;
    } catch (const std::bad_alloc&) {
        kind = kStatementOther;
        objectName.clear();
        databaseName.clear();
        NamedTables.clear();
        NamedTablesHead.clear();
        return kClassifyUnplaced;
    }
}

void CSqlScriptParser::UseDatabase(std::string_view database) {
    if (database.empty()) {
        CurrentDatabase = nullptr;
        return;
    }
    CScriptDatabaseNode* node = FindDatabase(database);
    CurrentDatabase = node != nullptr ? node : AddDatabase(database);
}

int CSqlScriptParser::ClassifyLoggedStatement(int32_t& kind, std::string& objectName,
                                              std::string_view statement, std::string& databaseName,
                                              const std::string& defaultDatabase,
                                              const CSqlReading& reading) {
    ResetObjectTree();
    Reading = reading;
    UseDatabase(defaultDatabase);
    return ClassifyStatement(kind, objectName, statement, databaseName);
}

CScriptDatabaseNode* CSqlScriptParser::DatabaseOfName(bool qualified, std::string_view database) {
    if (!qualified)
        return CurrentDatabase;
    CScriptDatabaseNode* node = FindDatabase(database);
    return node != nullptr ? node : AddDatabase(database);
}

namespace {

void MarkCreated(CDatabaseObjectItem& o, bool open) {
    o.IsDelete = open ? ((o.IsDelete & kTreeDropped) | kTreeCreatedPending) : kTreeExists;
}

void MarkDropped(CDatabaseObjectItem& o, bool open) {
    o.IsDelete = (o.IsDelete & kTreeDropped) | (open ? kTreeDroppedPending : kTreeDropped);
}

}  // namespace

CDatabaseObjectItem* CSqlScriptParser::TableOf(CScriptDatabaseNode& database,
                                               std::string_view name) {
    CDatabaseObjectItem* object = FindObject(database, name);
    return object != nullptr ? object : AddObject(database, name, kObjectTable);
}

int CSqlScriptParser::ClassifyRowTable(int32_t& kind, std::string& objectName,
                                       const std::string& database, const std::string& table,
                                       std::string& databaseName) {
    CScriptDatabaseNode* node = DatabaseOfName(true, database);
    CDatabaseObjectItem* object = node != nullptr ? TableOf(*node, table) : nullptr;
    if (object == nullptr)
        return kClassifyUnplaced;
    kind = kObjectTable;
    objectName = table;
    databaseName = node->Name;
    return kClassifyDone;
}

int CSqlScriptParser::ClassifyTables(int32_t& kind, std::string& objectName,
                                     const std::vector<CNamedTable>& tables,
                                     std::string& databaseName) {
    // Every name must be placed before the tree changes.
    for (const CNamedTable& t : tables) {
        if ((!t.Qualified || (!t.NewTable.empty() && !t.NewQualified)) &&
            CurrentDatabase == nullptr)
            return kClassifyUnplaced;
    }
    const bool open = TransactionState == kTransactionOpen;
    // One name into the tree, marked; an unqualified one gets the current database's name.
    const auto place = [&](bool qualified, std::string& database, const std::string& table,
                           void (*mark)(CDatabaseObjectItem&, bool)) {
        CScriptDatabaseNode* node = DatabaseOfName(qualified, database);
        CDatabaseObjectItem* object = node != nullptr ? TableOf(*node, table) : nullptr;
        if (object == nullptr)
            return false;
        mark(*object, open);
        if (!qualified)
            database = node->Name;
        return true;
    };
    // The tables of an exchange both stay.
    void (*const stays)(CDatabaseObjectItem&, bool) = [](CDatabaseObjectItem&, bool) {};
    std::vector<CNamedTable> placed;
    for (CNamedTable t : tables) {
        if (!place(t.Qualified, t.Database, t.Table, t.Exchange ? stays : MarkDropped) ||
            (!t.NewTable.empty() &&
             !place(t.NewQualified, t.NewDatabase, t.NewTable, t.Exchange ? stays : MarkCreated)))
            return kClassifyUnplaced;
        placed.push_back(std::move(t));
    }
    kind = kObjectTable;
    objectName = placed.front().Table;
    databaseName = placed.front().Database;
    NamedTables = std::move(placed);
    return kClassifyDone;
}

int CSqlScriptParser::ClassifyPrepared(int32_t& kind, std::string& objectName,
                                       const std::string& head, const std::string& whole,
                                       std::string& databaseName) {
    const std::string test = AsciiToLower(head);
    const KeywordRule* rule = nullptr;
    for (const KeywordRule& r : kKeywordRules) {
        if (test.compare(0, r.Keyword.size(), r.Keyword) == 0 && KeywordEndsWord(test, r)) {
            rule = &r;
            break;
        }
    }
    if (rule == nullptr) {
        // Transaction control; the whole text counts, so "BEGIN;" with another delimiter in
        // force is not a BEGIN, nor is ROLLBACK TO SAVEPOINT a ROLLBACK.
        const size_t last = test.find_last_not_of(' ');
        const std::string_view word =
            std::string_view(test).substr(0, last == std::string::npos ? 0 : last + 1);
        if (word == "begin" || word == "start transaction") {
            TransactionState = kTransactionOpen;
        } else if (word == "commit") {
            TransactionState = kTransactionCommitting;
            CommitPending();
            TransactionState = kTransactionNone;
        } else if (word == "rollback") {
            TransactionState = kTransactionRollingBack;
            RollbackPending();
            TransactionState = kTransactionNone;
        }
        return kClassifyDone;
    }

    size_t restAt = rule->Keyword.size();
    if (rule->Which == Rule::kDropTable && test.compare(restAt, 2, "s ") == 0)
        ++restAt;
    const std::string rest = head.substr(restAt);
    const bool open = TransactionState == kTransactionOpen;

    if (rule->Which == Rule::kCreateDatabase || rule->Which == Rule::kUse ||
        rule->Which == Rule::kDropDatabase || rule->Which == Rule::kAlterDatabase) {
        const std::vector<std::string> words = SplitWords(rest);
        CScriptDatabaseNode* node = nullptr;
        std::string name;
        if (rule->Which == Rule::kAlterDatabase &&
            (words.empty() || IsDatabaseOption(words.front()))) {
            // ALTER DATABASE without a name changes the current database.
            node = CurrentDatabase;
            if (node == nullptr)
                return kClassifyDone;
            name = node->Name;
        } else {
            const ExtractedName extracted = ExtractName(rest, WordRule::kPlain);
            // A database name has no qualifier: a dot between two names is part of it.
            name = extracted.Qualified ? extracted.Database + "." + extracted.Name : extracted.Name;
            node = FindDatabase(name);
            if (node == nullptr)
                node = AddDatabase(name);
            if (node == nullptr)
                return kClassifyUnplaced;
        }
        if (rule->Which == Rule::kCreateDatabase) {
            node->Flags = open ? ((node->Flags & kTreeDropped) | kTreeCreatedPending) : kTreeExists;
        } else if (rule->Which == Rule::kUse) {
            CurrentDatabase = node;
        } else if (rule->Which == Rule::kDropDatabase) {
            auto drop = [open](int32_t& state) {
                state = (state & kTreeDropped) | (open ? kTreeDroppedPending : kTreeDropped);
            };
            drop(node->Flags);
            for (CDatabaseObjectItem& o : node->Objects)
                drop(o.IsDelete);
            for (CDatabaseObjectItem& o : node->PendingObjects)
                drop(o.IsDelete);
        }
        kind = kStatementDatabase;
        objectName = name;
        databaseName = name;
        return kClassifyDone;
    }

    if (rule->Which == Rule::kDropTable || rule->Which == Rule::kRenameTable) {
        // Each table of the list counts for its own database.
        const bool renames = rule->Which == Rule::kRenameTable;
        bool ifExists = false;
        std::vector<NamePair> pairs;
        if (!ReadTableList(rest, renames, ifExists, pairs))
            return kClassifyDone;  // not read: an unrecognised statement
        std::vector<CNamedTable> tables;
        for (NamePair& p : pairs)
            tables.push_back(NamedTableOf(std::move(p)));
        const int rc = ClassifyTables(kind, objectName, tables, databaseName);
        if (rc == kClassifyDone) {
            const bool temporary = rule->Keyword.find("temporary") != std::string_view::npos;
            const bool sequence = rule->Keyword.find("sequence") != std::string_view::npos;
            NamedTablesHead = renames ? "RENAME TABLE " : temporary ? "DROP TEMPORARY " : "DROP ";
            if (!renames)
                NamedTablesHead += sequence ? "SEQUENCE " : "TABLE ";
            if (ifExists)
                NamedTablesHead += "IF EXISTS ";
        }
        return rc;
    }

    WordRule words = WordRule::kPlain;
    if (rule->Which == Rule::kCreate || rule->Which == Rule::kAlter)
        words = WordRule::kKindWord;
    else if (rule->Which == Rule::kInsert || rule->Which == Rule::kReplace ||
             rule->Which == Rule::kUpdate || rule->Which == Rule::kDelete)
        words = WordRule::kRowStatement;
    else if (rule->Which == Rule::kDropIndex)
        words = WordRule::kAfterOn;
    else if (rule->Which == Rule::kLoadData)
        words = WordRule::kAfterTable;
    const ExtractedName extracted = ExtractName(rest, words);
    if (extracted.Name.empty() && (rule->Which == Rule::kAlter || rule->Which == Rule::kLoadData))
        return kClassifyDone;  // ALTER USER, ALTER SERVER, ...: no object of a database
    if (rule->Which == Rule::kCreate && extracted.Kind < 0)
        return CreatesAccountOrServer(rest) ? kClassifyDone : kClassifyUnplaced;

    // ALTER TABLE ... RENAME TO: the table leaves its name (and maybe its database).
    if (rule->Which == Rule::kAlter && extracted.Kind == kObjectTable) {
        NamePair pair{extracted, {}};
        if (FindAlterRename(whole, pair.To))
            return ClassifyTables(kind, objectName, {NamedTableOf(std::move(pair))}, databaseName);
        // EXCHANGE PARTITION: rows move between the table and another that keeps its name.
        if (FindAlterExchange(whole, pair.To)) {
            CNamedTable exchanged = NamedTableOf(std::move(pair));
            exchanged.Exchange = true;
            return ClassifyTables(kind, objectName, {std::move(exchanged)}, databaseName);
        }
    }

    // The database: the qualifier of the name, else the current one. Nothing in the tree
    // changes before the statement is known to be placed.
    if (!extracted.Qualified && CurrentDatabase == nullptr)
        return kClassifyUnplaced;
    CScriptDatabaseNode* database = DatabaseOfName(extracted.Qualified, extracted.Database);
    if (database == nullptr)
        return kClassifyUnplaced;

    const std::string& name = extracted.Name;
    CDatabaseObjectItem* object = nullptr;
    int32_t objectKind = kObjectTable;
    switch (rule->Which) {
        case Rule::kCreateTable:
            object = TableOf(*database, name);
            if (object != nullptr)
                MarkCreated(*object, open);
            break;
        case Rule::kCreate:
        case Rule::kAlter:
            objectKind = extracted.Kind;
            if (objectKind == kObjectView) {
                object = FindObject(*database, name);
                if (object != nullptr)
                    object->Type = kObjectView;
            } else if (objectKind == kObjectTable &&
                       (rule->Which == Rule::kAlter || extracted.Index)) {
                object = FindObject(*database, name);
            } else {
                object = FindObjectOfKind(*database, name, objectKind);
            }
            if (object == nullptr)
                object = AddObject(*database, name, objectKind);
            // CREATE INDEX and ALTER change an object; only CREATE of the object makes it.
            if (object != nullptr && rule->Which == Rule::kCreate && !extracted.Index)
                MarkCreated(*object, open);
            break;
        case Rule::kDropView:
            objectKind = kObjectView;
            object = FindObject(*database, name);
            if (object != nullptr)
                object->Type = kObjectView;
            else
                object = AddObject(*database, name, kObjectView);
            if (object != nullptr)
                MarkDropped(*object, open);
            break;
        case Rule::kDropTrigger:
        case Rule::kDropProcedure:
        case Rule::kDropFunction:
        case Rule::kDropEvent:
            objectKind = rule->Which == Rule::kDropTrigger     ? kObjectTrigger
                         : rule->Which == Rule::kDropProcedure ? kObjectProcedure
                         : rule->Which == Rule::kDropFunction  ? kObjectFunction
                                                               : kObjectEvent;
            object = FindObjectOfKind(*database, name, objectKind);
            if (object == nullptr)
                object = AddObject(*database, name, objectKind);
            if (object != nullptr)
                MarkDropped(*object, open);
            break;
        default:  // LOCK TABLES, INSERT, REPLACE, UPDATE, DELETE, TRUNCATE, DROP INDEX, OPTIMIZE,
                  // ANALYZE, REPAIR, LOAD DATA: no state change
            object = TableOf(*database, name);
            break;
    }
    if (object == nullptr)
        return kClassifyUnplaced;
    kind = objectKind;
    objectName = name;
    databaseName = database->Name;
    return kClassifyDone;
}

int CSqlScriptParser::AnalyzeStatement(std::string_view statement) {
    int32_t kind = kStatementOther;
    std::string objectName;
    std::string databaseName;
    return ClassifyStatement(kind, objectName, statement, databaseName);
}

int CSqlScriptParser::AnalyzeFile(const std::string& path, CAnalyzeCallBackBase* sink,
                                  int64_t chunkBytes) {
    CMappedFileReader reader;
    if (reader.Open(path) != 0)
        return kAnalyzeFileFailed;
    SplittingFile(path, reader.FileHandle);
    std::string tail;
    try {
        if (reader.FileSize == 0) {
            reader.Close();
            return kAnalyzeFileFailed;
        }
        std::string text;
        int last = 0;
        if (chunkBytes <= 0 || uint64_t(chunkBytes) >= reader.FileSize) {
            if (reader.ReadAll(text) != kReadDelivered) {
                reader.Close();
                return kAnalyzeFileFailed;
            }
            Reset(tail);
            last = SplitStatements(sink, text);
            if (last < 0) {
                Reset(tail);
                reader.Close();
                return last == kSplitNoMemory ? kAnalyzeFileFailed : kAnalyzeCancelled;
            }
        } else {
            if (sink != nullptr &&
                sink->OnAnalyzeProgress(kProgressFileSize, reader.FileSize) == 0) {
                reader.Close();
                return kAnalyzeCancelled;
            }
            Reset(tail);
            for (;;) {
                const int read = reader.ReadChunk(text, uint64_t(chunkBytes));
                if (read == kReadNothingLeft)
                    break;
                if (read != kReadDelivered) {
                    reader.Close();
                    Reset(tail);
                    return kAnalyzeFileFailed;
                }
                // Classify what the views before completed, so that a large file is never held
                // as a whole list of statements. The last entry may be a statement under way.
                if (Statements.size() > 2) {
                    const size_t done = Statements.size() - 1;
                    for (size_t i = 0; i < done; ++i) {
                        if (AnalyzeStatement(Statements[i]) != kClassifyDone) {
                            reader.Close();
                            return kAnalyzeStopped;
                        }
                    }
                    Statements.erase(Statements.begin(), Statements.begin() + std::ptrdiff_t(done));
                    Delimiters.erase(Delimiters.begin(), Delimiters.begin() + std::ptrdiff_t(done));
                }
                last = SplitStatements(sink, text);
                if (last < 0) {
                    reader.Close();
                    Reset(tail);
                    return last == kSplitNoMemory ? kAnalyzeFileFailed : kAnalyzeCancelled;
                }
            }
        }
        reader.Close();
        text.clear();
        text.shrink_to_fit();
        // The last statement may lack its delimiter, as the restore runs it; a text cut inside
        // a quote or comment stays pending and is read by its bytes.
        CompletePendingStatement();
        if (last == 0) {
            Reset(tail);
            return kAnalyzeStopped;
        }
        if (sink != nullptr &&
            sink->OnAnalyzeProgress(kProgressStatementsLeft, Statements.size()) == 0) {
            Reset(tail);
            return kAnalyzeCancelled;
        }
        for (size_t i = 0; i < Statements.size(); ++i) {
            const int rc = AnalyzeStatement(Statements[i]);
            if (rc != kClassifyDone)
                return kAnalyzeStopped;
            if (sink != nullptr && sink->OnAnalyzeProgress(kProgressConsumed, 1) == 0) {
                Reset(tail);
                return kAnalyzeCancelled;
            }
        }
        Reset(tail);
        return kAnalyzeDone;
    } catch (const std::bad_alloc&) {
        reader.Close();
        Reset(tail);
        return kAnalyzeFileFailed;
    }
}

namespace {

// The changes of an ALTER TABLE after its name (`rest`), cut at the commas between them.
std::vector<std::string_view> AlterChanges(std::string_view rest) {
    std::vector<std::string_view> changes;
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i < rest.size();) {
        if (const size_t after = QuotedTextEnd(rest, i); after != i) {
            i = after;
            continue;
        }
        if (rest[i] == '(' || rest[i] == ')')
            depth += rest[i] == '(' ? 1 : -1;
        if (depth == 0 && rest[i] == ',') {
            changes.push_back(rest.substr(start, i - start));
            start = i + 1;
        }
        ++i;
    }
    changes.push_back(rest.substr(start));
    return changes;
}

// Takes one word of `text` (blanks before it skipped): a quoted text whole, else the run up to
// a blank or "=". Empty when nothing is left.
std::string_view TakeToken(std::string_view& text) {
    SkipBlanks(text);
    size_t end = QuotedTextEnd(text, 0);
    if (end == 0) {
        while (end < text.size() && text[end] != ' ' && text[end] != '=')
            ++end;
    }
    const std::string_view token = text.substr(0, end);
    text.remove_prefix(end);
    return token;
}

// Whether `change` is nothing but table options that leave the columns and keys alone, each
// "name [=] value".
bool OnlyTableOptions(std::string_view change) {
    static constexpr std::string_view kOptions[] = {"COMMENT",
                                                    "AUTO_INCREMENT",
                                                    "ROW_FORMAT",
                                                    "KEY_BLOCK_SIZE",
                                                    "STATS_AUTO_RECALC",
                                                    "STATS_PERSISTENT",
                                                    "STATS_SAMPLE_PAGES",
                                                    "PACK_KEYS",
                                                    "CHECKSUM",
                                                    "TABLE_CHECKSUM",
                                                    "PAGE_CHECKSUM",
                                                    "DELAY_KEY_WRITE",
                                                    "MIN_ROWS",
                                                    "MAX_ROWS",
                                                    "AVG_ROW_LENGTH",
                                                    "ALGORITHM",
                                                    "LOCK",
                                                    "TRANSACTIONAL",
                                                    "PAGE_COMPRESSED",
                                                    "PAGE_COMPRESSION_LEVEL",
                                                    "CHARSET",
                                                    "COLLATE",
                                                    "ENCRYPTED",
                                                    "ENCRYPTION_KEY_ID"};
    bool any = false;
    for (;;) {
        std::string_view name = TakeToken(change);
        if (name.empty())
            return any;
        // The table's default character set: the columns keep theirs.
        if (AsciiEqualsNoCase(name, "DEFAULT"))
            name = TakeToken(change);
        if (AsciiEqualsNoCase(name, "CHARACTER") && TakeKeyword(change, "SET"))
            name = "CHARSET";
        if (std::none_of(std::begin(kOptions), std::end(kOptions),
                         [&](std::string_view o) { return AsciiEqualsNoCase(name, o); }))
            return false;
        SkipBlanks(change);
        if (!change.empty() && change.front() == '=')
            change.remove_prefix(1);
        if (TakeToken(change).empty())
            return false;
        any = true;
    }
}

// Whether one change of an ALTER TABLE leaves the table's rows as they were (RowShapeChange's
// kNone).
bool ChangeLeavesRowsAlone(std::string_view change) {
    std::string_view rest = change;
    if (TakeKeyword(rest, "FORCE")) {
        SkipBlanks(rest);
        return rest.empty() || OnlyTableOptions(rest);
    }
    if (TakeKeyword(rest, "ORDER"))
        return TakeKeyword(rest, "BY");
    if (TakeKeyword(rest, "ADD")) {
        return TakeKeyword(rest, "INDEX") || TakeKeyword(rest, "KEY") ||
               TakeKeyword(rest, "FULLTEXT") || TakeKeyword(rest, "SPATIAL");
    }
    if (TakeKeyword(rest, "ALTER")) {
        if (TakeKeyword(rest, "INDEX") || TakeKeyword(rest, "KEY"))
            return false;
        TakeKeyword(rest, "COLUMN");
        ExtractedName column;
        if (!TakeTableName(rest, column))
            return false;
        return (TakeKeyword(rest, "SET") || TakeKeyword(rest, "DROP")) &&
               TakeKeyword(rest, "DEFAULT");
    }
    for (std::string_view upkeep : {"ANALYZE", "CHECK", "OPTIMIZE", "REPAIR", "REBUILD"}) {
        std::string_view partition = rest;
        if (TakeKeyword(partition, upkeep) && TakeKeyword(partition, "PARTITION"))
            return true;
    }
    return OnlyTableOptions(change);
}

// What one change of an ALTER TABLE that changes columns alone does (RowShapeChange): ADD
// [COLUMN] (kTrailingColumns without FIRST or AFTER), MODIFY, CHANGE or RENAME COLUMN (their
// old and new names into `touched`), none with a key, constraint, reference, period or
// versioning of its own; kAny for any other change.
RowShapeChange ColumnChange(std::string_view change, std::vector<std::string>& touched) {
    std::string_view rest = change;
    enum class Verb { kAdd, kModify, kChange, kRename } verb;
    if (TakeKeyword(rest, "ADD")) {
        verb = Verb::kAdd;
    } else if (TakeKeyword(rest, "MODIFY")) {
        verb = Verb::kModify;
    } else if (TakeKeyword(rest, "CHANGE")) {
        verb = Verb::kChange;
    } else if (TakeKeyword(rest, "RENAME") && TakeKeyword(rest, "COLUMN")) {
        verb = Verb::kRename;
    } else {
        return RowShapeChange::kAny;
    }
    if (verb != Verb::kRename)
        TakeKeyword(rest, "COLUMN");
    std::string_view first = rest;
    for (std::string_view word :
         {"INDEX", "KEY", "FULLTEXT", "SPATIAL", "UNIQUE", "PRIMARY", "CONSTRAINT", "FOREIGN",
          "CHECK", "PERIOD", "SYSTEM", "PARTITION"}) {
        if (TakeKeyword(first, word))
            return RowShapeChange::kAny;
    }
    bool placed = false;
    for (const std::string& word : SplitWords(rest)) {
        // Quoted names and values are data; only words of code decide.
        std::string_view w = word;
        while (!w.empty() && (w.front() == '(' || w.front() == ','))
            w.remove_prefix(1);
        while (!w.empty() && (w.back() == ')' || w.back() == ','))
            w.remove_suffix(1);
        for (std::string_view refused : {"UNIQUE", "PRIMARY", "KEY", "REFERENCES", "CHECK",
                                         "CONSTRAINT", "VERSIONING", "PERIOD"}) {
            if (AsciiEqualsNoCase(w, refused))
                return RowShapeChange::kAny;
        }
        placed = placed || AsciiEqualsNoCase(w, "FIRST") || AsciiEqualsNoCase(w, "AFTER");
    }
    if (verb == Verb::kAdd)
        return placed ? RowShapeChange::kColumns : RowShapeChange::kTrailingColumns;
    if (TakeKeyword(rest, "IF") && !TakeKeyword(rest, "EXISTS"))
        return RowShapeChange::kAny;
    SkipBlanks(rest);
    std::string name = TakeName(rest);
    if (name.empty())
        return RowShapeChange::kAny;
    touched.push_back(std::move(name));
    if (verb == Verb::kModify)
        return RowShapeChange::kColumns;
    if (verb == Verb::kRename && !TakeKeyword(rest, "TO"))
        return RowShapeChange::kAny;
    SkipBlanks(rest);
    name = TakeName(rest);
    if (name.empty())
        return RowShapeChange::kAny;
    touched.push_back(std::move(name));
    return RowShapeChange::kColumns;
}

}  // namespace

RowShapeChange ReadRowShapeChange(std::string_view statement, std::vector<std::string>* touched,
                                  const CSqlReading& reading) {
    const PreparedStatement prepared = PrepareStatement(statement, reading);
    std::string_view rest = prepared.Whole;
    if (TakeKeyword(rest, "CREATE")) {
        // CREATE INDEX of an index that is not unique (OR REPLACE may drop a unique one).
        if (!TakeKeyword(rest, "ONLINE"))
            TakeKeyword(rest, "OFFLINE");
        if (!TakeKeyword(rest, "FULLTEXT"))
            TakeKeyword(rest, "SPATIAL");
        return TakeKeyword(rest, "INDEX") ? RowShapeChange::kNone : RowShapeChange::kAny;
    }
    if (!TakeKeyword(rest, "ALTER"))
        return RowShapeChange::kAny;
    TakeKeyword(rest, "ONLINE");
    TakeKeyword(rest, "IGNORE");
    if (!TakeKeyword(rest, "TABLE"))
        return RowShapeChange::kAny;
    if (TakeKeyword(rest, "IF") && !TakeKeyword(rest, "EXISTS"))
        return RowShapeChange::kAny;
    ExtractedName table;
    if (!TakeTableName(rest, table))
        return RowShapeChange::kAny;
    SkipLockWait(rest);
    SkipBlanks(rest);
    if (rest.empty())
        return RowShapeChange::kAny;  // ALTER TABLE t alone: nothing we can tell
    RowShapeChange shape = RowShapeChange::kNone;
    std::vector<std::string> names;
    for (std::string_view change : AlterChanges(rest)) {
        if (ChangeLeavesRowsAlone(change))
            continue;
        const RowShapeChange columns = ColumnChange(change, names);
        if (columns == RowShapeChange::kAny)
            return RowShapeChange::kAny;
        shape = std::max(shape, columns);
    }
    if (touched != nullptr && shape == RowShapeChange::kColumns)
        *touched = std::move(names);
    return shape;
}

std::string RunningKeyword(std::string_view statement, const CSqlReading& reading) {
    const std::string_view rest = statement.substr(StatementStart(statement, reading));
    size_t end = 0;
    while (end < rest.size() &&
           ((rest[end] >= 'a' && rest[end] <= 'z') || (rest[end] >= 'A' && rest[end] <= 'Z')))
        ++end;
    return AsciiToLower(rest.substr(0, end));
}
