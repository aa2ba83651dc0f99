// The classifying half of CSqlScriptParser: which database and object a statement concerns,
// the object tree of a script, and the analysis of a whole file.
//
// The classifier is keyword based. It rewrites a copy of the statement in fixed steps (comments
// and version-comment markers out, everything from the first "(", " set " or " where " cut
// off), then looks at the words that open it. Names come from the first word after the kind
// words that can be a name.
#include <algorithm>
#include <array>
#include <new>
#include <string_view>

#include "engine/session/ReplayRowCheck.h"
#include "engine/session/SqlQuoting.h"
#include "engine/sql/MappedFileReader.h"
#include "engine/sql/SqlScriptParser.h"
#include "model/TextHelpers.h"
#include "platform/AsciiCase.h"

namespace {

// Row statements of the binary-log conversion build their statement inside a CONCAT, its text
// between double quotes, or apostrophes when the replaying session has ANSI_QUOTES.
constexpr std::string_view kConcatPrefix = "SET @sql = CONCAT(\"";
constexpr std::string_view kConcatPrefixAnsi = "SET @sql = CONCAT('";

bool IsSpaceChar(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Where `what` first stands in `text` outside quoted names (a quoted name is data: a
// parenthesis or keyword inside one means nothing), without letter case; npos when it does
// not.
size_t FindOutsideNames(const std::string& text, std::string_view what) {
    char quote = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
            if (c == quote)
                quote = 0;  // a doubled quote closes and opens again
        } else if (c == '`' || c == '"') {
            quote = c;
        } else if (AsciiEqualsNoCase(std::string_view(text).substr(i, what.size()), what)) {
            return i;
        }
    }
    return std::string::npos;
}

// Removes every "--" comment outside quoted names: from the "--" up to and including the next
// line feed; then flattens the result. When a "--" has no line feed after it, the text is
// returned exactly as it was (nothing removed, not flattened).
std::string StripDashComments(const std::string& text) {
    std::string out;
    size_t from = 0;  // the text from here on is not in `out` yet
    char quote = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
            if (c == quote)
                quote = 0;
        } else if (c == '`' || c == '"') {
            quote = c;
        } else if (c == '-' && text.compare(i, 2, "--") == 0) {
            const size_t lineFeed = text.find('\n', i + 2);
            if (lineFeed == std::string::npos)
                return text;
            out.append(text, from, i - from);
            from = lineFeed + 1;
            i = lineFeed;
        }
    }
    out.append(text, from, std::string::npos);
    return NormalizeSqlText(out);
}

// True when a version comment ("/*!" or MariaDB's "/*M!") opens at `p`; `markerSize` is then the
// length of its marker.
bool VersionCommentAt(const std::string& s, size_t p, size_t& markerSize) {
    if (s.compare(p, 3, "/*!") == 0) {
        markerSize = 3;
        return true;
    }
    if (s.compare(p, 4, "/*M!") == 0) {
        markerSize = 4;
        return true;
    }
    return false;
}

// Plain /* */ comments go whole, a blank in their place: their words are no part of the
// statement. Version comments hold SQL: every "*/" goes, and each opening marker goes with the
// version number after it (at most six digits), so that only the statement inside is left.
// Quoted names stay as they are.
std::string StripBlockComments(const std::string& in) {
    std::string out;
    out.reserve(in.size());
    char quote = 0;
    size_t i = 0;
    while (i < in.size()) {
        const char c = in[i];
        size_t markerSize = 0;
        if (quote != 0) {
            if (c == quote)
                quote = 0;
        } else if (c == '`' || c == '"') {
            quote = c;
        } else if (c == '/' && VersionCommentAt(in, i, markerSize)) {
            i += markerSize;
            for (int digits = 0; digits < 6 && i < in.size() && in[i] >= '0' && in[i] <= '9';
                 ++digits) {
                ++i;
            }
            continue;
        } else if (in.compare(i, 2, "/*") == 0) {
            const size_t close = in.find("*/", i + 2);
            out.push_back(' ');
            i = close == std::string::npos ? in.size() : close + 2;
            continue;
        } else if (in.compare(i, 2, "*/") == 0) {
            i += 2;
            continue;
        }
        out.push_back(c);
        ++i;
    }
    return out;
}

// Cuts the text where `what` first stands outside quoted names.
void CutOutsideNames(std::string& text, std::string_view what) {
    const size_t p = FindOutsideNames(text, what);
    if (p != std::string::npos)
        text.resize(p);
}

// The statement rewritten for the keyword tests, case kept, leading blanks removed.
std::string PrepareStatement(std::string_view statement) {
    std::string text(statement);
    if (text.compare(0, kConcatPrefix.size(), kConcatPrefix) == 0 ||
        text.compare(0, kConcatPrefixAnsi.size(), kConcatPrefixAnsi) == 0) {
        text.erase(0, kConcatPrefix.size());
    }
    text = StripDashComments(text);
    text = StripBlockComments(text);
    // Tabs and line ends separate words as a blank does; inside a quoted name they are part of
    // the name.
    char quote = 0;
    for (char& c : text) {
        if (quote != 0) {
            if (c == quote)
                quote = 0;  // a doubled quote closes and opens again
        } else if (c == '`' || c == '"') {
            quote = c;
        } else if (IsSpaceChar(c)) {
            c = ' ';
        }
    }
    // A quoted name is data: a parenthesis, SET or WHERE inside one ends nothing.
    CutOutsideNames(text, "(");
    CutOutsideNames(text, " set ");
    CutOutsideNames(text, " where ");
    const size_t first = text.find_first_not_of(' ');
    text.erase(0, first == std::string::npos ? text.size() : first);
    return text;
}

// The words of `text`, split at blanks outside quoted names.
std::vector<std::string> SplitWords(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    char quote = 0;
    for (const char c : text) {
        if (quote != 0) {
            if (c == quote)
                quote = 0;
        } else if (c == '`' || c == '"') {
            quote = c;
        } else if (c == ' ') {
            if (!word.empty())
                words.push_back(std::move(word));
            word.clear();
            continue;
        }
        word += c;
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

int32_t ObjectKindFromWord(std::string_view word) {
    static constexpr std::array<std::string_view, 6> kKindWords = {
        "TABLE", "VIEW", "TRIGGER", "PROCEDURE", "FUNCTION", "EVENT"};
    for (size_t k = 0; k < kKindWords.size(); ++k) {
        if (AsciiEqualsNoCase(word, kKindWords[k]))
            return int32_t(k);
    }
    return -1;
}

// The name a statement gives after its keyword: the first word that can be a name, read as
// the server reads it, with the database before a "." when it names one.
struct ExtractedName {
    bool Qualified = false;
    std::string Database;
    std::string Name;
};

enum class WordRule { kPlain, kRowStatement, kCreate };

// `rest` is the text after the keyword. With kCreate the words up to the first kind word are
// passed over and `kind` gets that word's kind (-1 when none names one); with kRowStatement
// the modifiers of INSERT, REPLACE, UPDATE and DELETE are passed over.
ExtractedName ExtractName(const std::string& rest, WordRule rule, int32_t& kind) {
    ExtractedName out;
    const std::vector<std::string> words = SplitWords(rest);
    size_t i = 0;
    kind = -1;
    if (rule == WordRule::kCreate) {
        for (; i < words.size() && kind < 0; ++i)
            kind = ObjectKindFromWord(words[i]);
        if (kind < 0)
            return out;
    }
    for (; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (!IsNameToken(word))
            continue;
        if (rule == WordRule::kRowStatement && IsRowStatementModifier(word))
            continue;
        std::string_view text = word;
        out.Name = TakeName(text);
        if (!text.empty() && text.front() == '.') {
            text.remove_prefix(1);
            out.Qualified = true;
            out.Database = std::move(out.Name);
            out.Name = TakeName(text);
        }
        return out;
    }
    return out;
}

// The keyword tests, in the order they are tried. Each keyword must open the rewritten
// statement.
enum class Rule {
    kCreateDatabase,
    kUse,
    kDropDatabase,
    kCreateTable,
    kLockTables,
    kCreate,
    kInsert,
    kReplace,
    kUpdate,
    kDropTable,
    kAlterTable,
    kDelete,
    kDropView,
    kDropTrigger,
    kDropProcedure,
    kDropFunction,
    kDropEvent,
    kTruncate,
};

struct KeywordRule {
    std::string_view Keyword;
    Rule Which;
};

// "drop table" has no blank after it: DROP TABLE`t` is valid SQL. TRUNCATE takes its TABLE word
// or not.
constexpr std::array<KeywordRule, 19> kKeywordRules = {{
    {"create database ", Rule::kCreateDatabase},
    {"use ", Rule::kUse},
    {"drop database ", Rule::kDropDatabase},
    {"create table ", Rule::kCreateTable},
    {"lock tables ", Rule::kLockTables},
    {"create ", Rule::kCreate},
    {"insert ", Rule::kInsert},
    {"replace ", Rule::kReplace},
    {"update ", Rule::kUpdate},
    {"drop table", Rule::kDropTable},
    {"alter table ", Rule::kAlterTable},
    {"delete ", Rule::kDelete},
    {"drop view ", Rule::kDropView},
    {"drop trigger ", Rule::kDropTrigger},
    {"drop procedure ", Rule::kDropProcedure},
    {"drop function ", Rule::kDropFunction},
    {"drop event ", Rule::kDropEvent},
    {"truncate table ", Rule::kTruncate},
    {"truncate ", Rule::kTruncate},
}};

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
    try {
        // A row statement of a fragment names its table exactly; any other statement is read
        // by its words.
        std::string database, table;
        const std::string text =
            CReplayRowCheck::ParseRowTable(statement, database, table)
                ? "INSERT INTO " + QuoteIdentifier(database) + "." + QuoteIdentifier(table)
                : PrepareStatement(statement);
        const int rc = ClassifyPrepared(kind, objectName, text, databaseName);
        if (rc != kClassifyDone) {
            kind = kStatementOther;
            objectName.clear();
            databaseName.clear();
        }
        return rc;
    } catch (const std::bad_alloc&) {
        kind = kStatementOther;
        objectName.clear();
        databaseName.clear();
        return kClassifyUnplaced;
    }
}

int CSqlScriptParser::ClassifyPrepared(int32_t& kind, std::string& objectName,
                                       const std::string& text, std::string& databaseName) {
    const std::string test = AsciiToLower(text);
    const KeywordRule* rule = nullptr;
    for (const KeywordRule& r : kKeywordRules) {
        if (test.compare(0, r.Keyword.size(), r.Keyword) != 0)
            continue;
        // "drop table" must end a word (DROP TABLESPACE is something else); DROP TABLES is
        // DROP TABLE.
        if (r.Which == Rule::kDropTable && test.size() > r.Keyword.size()) {
            const char next = test[r.Keyword.size()];
            const bool wordGoesOn = (next >= 'a' && next <= 'z') || (next >= '0' && next <= '9') ||
                                    next == '_' || next == '$';
            if (wordGoesOn && test.compare(r.Keyword.size(), 2, "s ") != 0)
                continue;
        }
        rule = &r;
        break;
    }
    if (rule == nullptr) {
        // Transaction control; the whole text counts, so "BEGIN;" with another delimiter in
        // force is not a BEGIN.
        const size_t last = test.find_last_not_of(' ');
        const std::string_view word =
            std::string_view(test).substr(0, last == std::string::npos ? 0 : last + 1);
        if (word == "begin") {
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
    const std::string rest = text.substr(restAt);
    const bool open = TransactionState == kTransactionOpen;

    if (rule->Which == Rule::kCreateDatabase || rule->Which == Rule::kUse ||
        rule->Which == Rule::kDropDatabase) {
        int32_t unused = -1;
        const ExtractedName extracted = ExtractName(rest, WordRule::kPlain, unused);
        // A database name has no qualifier: a dot between two names is part of it.
        const std::string name =
            extracted.Qualified ? extracted.Database + "." + extracted.Name : extracted.Name;
        CScriptDatabaseNode* node = FindDatabase(name);
        if (node == nullptr)
            node = AddDatabase(name);
        if (node == nullptr)
            return kClassifyUnplaced;
        if (rule->Which == Rule::kCreateDatabase) {
            node->Flags = open ? ((node->Flags & kTreeDropped) | kTreeCreatedPending) : kTreeExists;
        } else if (rule->Which == Rule::kUse) {
            CurrentDatabase = node;
        } else {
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

    WordRule words = WordRule::kPlain;
    if (rule->Which == Rule::kCreate)
        words = WordRule::kCreate;
    else if (rule->Which == Rule::kInsert || rule->Which == Rule::kReplace ||
             rule->Which == Rule::kUpdate || rule->Which == Rule::kDelete)
        words = WordRule::kRowStatement;
    int32_t createKind = -1;
    const ExtractedName extracted = ExtractName(rest, words, createKind);
    if (rule->Which == Rule::kCreate && createKind < 0)
        return kClassifyUnplaced;

    // The database: the qualifier of the name, else the current one. Nothing in the tree
    // changes before the statement is known to be placed.
    CScriptDatabaseNode* database = nullptr;
    if (extracted.Qualified) {
        database = FindDatabase(extracted.Database);
        if (database == nullptr)
            database = AddDatabase(extracted.Database);
    } else {
        database = CurrentDatabase;
    }
    if (database == nullptr)
        return kClassifyUnplaced;

    const std::string& name = extracted.Name;
    auto markCreated = [open](CDatabaseObjectItem& o) {
        o.IsDelete = open ? ((o.IsDelete & kTreeDropped) | kTreeCreatedPending) : kTreeExists;
    };
    auto markDropped = [open](CDatabaseObjectItem& o) {
        o.IsDelete = (o.IsDelete & kTreeDropped) | (open ? kTreeDroppedPending : kTreeDropped);
    };
    CDatabaseObjectItem* object = nullptr;
    int32_t objectKind = kObjectTable;
    switch (rule->Which) {
        case Rule::kCreateTable:
            object = FindObject(*database, name);
            if (object == nullptr)
                object = AddObject(*database, name, kObjectTable);
            if (object != nullptr)
                markCreated(*object);
            break;
        case Rule::kCreate:
            objectKind = createKind;
            if (createKind == kObjectView) {
                object = FindObject(*database, name);
                if (object != nullptr)
                    object->Type = kObjectView;
            } else {
                object = FindObjectOfKind(*database, name, createKind);
            }
            if (object == nullptr)
                object = AddObject(*database, name, createKind);
            if (object != nullptr)
                markCreated(*object);
            break;
        case Rule::kDropTable:
            object = FindObject(*database, name);
            if (object == nullptr)
                object = AddObject(*database, name, kObjectTable);
            if (object != nullptr)
                markDropped(*object);
            break;
        case Rule::kDropView:
            objectKind = kObjectView;
            object = FindObject(*database, name);
            if (object != nullptr)
                object->Type = kObjectView;
            else
                object = AddObject(*database, name, kObjectView);
            if (object != nullptr)
                markDropped(*object);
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
                markDropped(*object);
            break;
        default:  // LOCK TABLES, INSERT, REPLACE, UPDATE, ALTER TABLE, DELETE, TRUNCATE: no
                  // state change
            object = FindObject(*database, name);
            if (object == nullptr)
                object = AddObject(*database, name, kObjectTable);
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
