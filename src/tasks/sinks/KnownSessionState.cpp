#include "tasks/sinks/KnownSessionState.h"

#include <cstdint>
#include <utility>

#include "engine/sql/SqlScanner.h"
#include "engine/sql/StatementKinds.h"
#include "model/TextHelpers.h"
#include "platform/AsciiCase.h"
#include "tasks/drivers/TaskScripts.h"
#include "tasks/sinks/SetStatementText.h"

namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = AsciiToLowerChar(c);
    return out;
}

// Whether `text` holds `words` (upper case, single spaces) in any letter case.
bool ContainsWords(std::string_view text, std::string_view words) {
    for (size_t i = 0; i + words.size() <= text.size(); ++i) {
        if (AsciiStartsWithNoCase(text.substr(i), words))
            return true;
    }
    return false;
}

// `statement` without a version comment around all of it that every server runs
// ("/*!40101 SET NAMES 'utf8mb4' */"); nullopt for any other comment in it or around it.
std::optional<std::string_view> Unwrapped(std::string_view statement) {
    const std::string_view s = WithoutEveryServersComment(statement);
    if (s.find("/*") != std::string_view::npos || s.find("*/") != std::string_view::npos ||
        s.find('#') != std::string_view::npos || s.find("--") != std::string_view::npos)
        return std::nullopt;
    return s;
}

// The tokens of a SET statement: names, texts, @@variables, @variables, "=", ":=" and ",".
struct CToken {
    enum Kind { kName, kText, kSystem, kUser, kSymbol, kEnd, kBad } Kind = kBad;
    std::string Text;  // names and texts in lower case; a symbol as written
};

class CSetReader {
  public:
    explicit CSetReader(std::string_view text) : s_(text) {}

    CToken Next() {
        while (i_ < s_.size() && IsSqlBlank(s_[i_]))
            ++i_;
        CToken t;
        if (i_ == s_.size()) {
            t.Kind = CToken::kEnd;
            return t;
        }
        const char c = s_[i_];
        if (c == '=' || c == ',') {
            ++i_;
            t.Kind = CToken::kSymbol;
            t.Text = std::string(1, c);
        } else if (c == ':' && s_.compare(i_, 2, ":=") == 0) {
            i_ += 2;
            t.Kind = CToken::kSymbol;
            t.Text = "=";
        } else if (c == '@') {
            const bool system = s_.compare(i_, 2, "@@") == 0;
            i_ += system ? 2 : 1;
            if (!ReadName(t.Text))
                return t;
            // @@SESSION.name and @@LOCAL.name are the session's; @@GLOBAL.name stays
            // "global.name", which no setting followed here is.
            if (system && i_ < s_.size() && s_[i_] == '.') {
                ++i_;
                std::string name;
                if (!ReadName(name))
                    return CToken{};
                t.Text = t.Text == "session" || t.Text == "local" ? name : t.Text + "." + name;
            }
            t.Kind = system ? CToken::kSystem : CToken::kUser;
        } else if (c == '\'' || c == '"') {
            const size_t close = s_.find(c, i_ + 1);
            if (close == std::string_view::npos)
                return t;
            const std::string_view text = s_.substr(i_ + 1, close - i_ - 1);
            // Escapes and doubled quotes are read by rules of the session: not followed.
            if (text.find('\\') != std::string_view::npos ||
                (close + 1 < s_.size() && s_[close + 1] == c))
                return t;
            i_ = close + 1;
            t.Kind = CToken::kText;
            t.Text = Lower(text);
        } else if (IsBareNameChar(c) || c == '`') {
            if (!ReadName(t.Text))
                return t;
            t.Kind = CToken::kName;
        }
        return t;
    }

  private:
    // A bare or back-quoted name, in lower case.
    bool ReadName(std::string& name) {
        if (i_ < s_.size() && s_[i_] == '`') {
            const size_t close = s_.find('`', i_ + 1);
            if (close == std::string_view::npos || (close + 1 < s_.size() && s_[close + 1] == '`'))
                return false;
            name = Lower(s_.substr(i_ + 1, close - i_ - 1));
            i_ = close + 1;
            return true;
        }
        const size_t start = i_;
        while (i_ < s_.size() && IsBareNameChar(s_[i_]))
            ++i_;
        name = Lower(s_.substr(start, i_ - start));
        return i_ > start;
    }

    std::string_view s_;
    size_t i_ = 0;
};

// Which settings a SET assigned.
enum : unsigned {
    kClient = 1,
    kResults = 2,
    kConnection = 4,
    kCollation = 8,
};

// The kinds of statement after which the current database and the database made sure of are
// as they were, and the character-set settings too but for what Follow forgets of them (a row
// change or SELECT runs triggers and functions: the server gives back the client's and the
// connection's character set they changed, not the results' one or user variables).
bool KeepsSession(std::string_view word) {
    return KeywordIsOneOf(
        word, {"INSERT", "REPLACE",  "UPDATE",  "DELETE",     "SELECT", "CREATE", "ALTER",
               "DROP",   "LOCK",     "UNLOCK",  "TRUNCATE",   "RENAME", "BEGIN",  "START",
               "COMMIT", "ROLLBACK", "PREPARE", "DEALLOCATE", "USE",    "SET"});
}

// The longest SET read for the settings: theirs are short, and a longer one (a fragment's
// assembly of a row statement) is not read through for nothing.
constexpr size_t kLongestSettingsSet = 1024;

}  // namespace

bool CKnownSessionState::AfterSet(std::string_view statement, CSettings& settings,
                                  std::map<std::string, std::optional<std::string>>& variables,
                                  bool& touchesOthers, unsigned& assigned) const {
    if (statement.size() > kLongestSettingsSet)
        return false;
    const std::optional<std::string_view> text = Unwrapped(statement);
    if (!text)
        return false;
    CSetReader reader(*text);
    CToken t = reader.Next();
    if (t.Kind != CToken::kName || t.Text != "set")
        return false;
    // A value as the session would read it at this point of the statement.
    auto value = [&](const CToken& v) -> std::optional<std::string> {
        switch (v.Kind) {
            case CToken::kText:
                return v.Text;
            case CToken::kName:
                if (v.Text == "default")
                    return std::nullopt;
                return v.Text;
            case CToken::kSystem:
                if (v.Text == "character_set_client")
                    return settings.Client;
                if (v.Text == "character_set_results")
                    return settings.Results;
                if (v.Text == "character_set_connection")
                    return settings.Connection;
                return std::nullopt;
            case CToken::kUser: {
                const auto known = variables.find(v.Text);
                return known != variables.end() ? known->second : std::nullopt;
            }
            default:
                return std::nullopt;
        }
    };
    auto isValue = [](const CToken& v) {
        return v.Kind == CToken::kText || v.Kind == CToken::kName || v.Kind == CToken::kSystem ||
               v.Kind == CToken::kUser;
    };
    for (;;) {
        t = reader.Next();
        if (t.Kind == CToken::kName && (t.Text == "session" || t.Text == "local"))
            t = reader.Next();
        if (t.Kind == CToken::kName && t.Text == "names") {
            const CToken set = reader.Next();
            if (!isValue(set))
                return false;
            const std::optional<std::string> charset = value(set);
            settings.Client = settings.Results = settings.Connection = charset;
            settings.Collation =
                charset ? std::optional<std::string>("=" + *charset) : std::nullopt;
            assigned |= kClient | kResults | kConnection | kCollation;
            t = reader.Next();
            if (t.Kind == CToken::kName && t.Text == "collate") {
                const CToken collation = reader.Next();
                if (!isValue(collation))
                    return false;
                settings.Collation = charset ? value(collation) : std::nullopt;
                t = reader.Next();
            }
        } else if (t.Kind == CToken::kName && (t.Text == "character" || t.Text == "charset")) {
            if (t.Text == "character" && (t = reader.Next()).Text != "set")
                return false;
            const CToken set = reader.Next();
            if (!isValue(set))
                return false;
            // The connection's set becomes the current database's.
            settings.Client = settings.Results = value(set);
            settings.Connection = settings.Collation = std::nullopt;
            assigned |= kClient | kResults | kConnection | kCollation;
            t = reader.Next();
        } else if (t.Kind == CToken::kName || t.Kind == CToken::kSystem ||
                   t.Kind == CToken::kUser) {
            const CToken target = t;
            if (reader.Next().Text != "=")
                return false;
            const CToken v = reader.Next();
            if (!isValue(v))
                return false;
            std::optional<std::string> given = value(v);
            const std::string& name = target.Text;
            if (target.Kind == CToken::kUser) {
                touchesOthers = true;
                // Only the values read from the settings are kept, for a SET that gives them
                // back; a few names at most.
                if (variables.size() >= 64)
                    variables.clear();
                variables[name] = v.Kind == CToken::kSystem ? given : std::nullopt;
            } else if (name == "character_set_client") {
                settings.Client = std::move(given);
                assigned |= kClient;
            } else if (name == "character_set_results") {
                settings.Results = std::move(given);
                assigned |= kResults;
            } else if (name == "character_set_connection") {
                settings.Collation =
                    given ? std::optional<std::string>("=" + *given) : std::nullopt;
                settings.Connection = std::move(given);
                assigned |= kConnection | kCollation;
            } else if (name == "collation_connection") {
                settings.Collation = std::move(given);
                settings.Connection = std::nullopt;  // the collation's set, not followed
                assigned |= kConnection | kCollation;
            } else if (name.find('.') != std::string::npos || name == "global" ||
                       name == "persist" || name == "character_set_database" ||
                       name == "collation_database" || name == "names" ||
                       name == "character_set_collations") {
                return false;
            } else {
                touchesOthers = true;
            }
            t = reader.Next();
        } else {
            return false;
        }
        if (t.Kind == CToken::kEnd)
            return true;
        if (t.Text != ",")
            return false;
    }
}

bool CKnownSessionState::ChangesNothing(std::string_view statement) const {
    const std::string_view word = StatementKeyword(statement);
    if (AsciiEqualsNoCase(word, "USE"))
        return use_ && *use_ == statement;
    if (AsciiEqualsNoCase(word, "CREATE"))
        return ensured_ && *ensured_ == statement;
    if (!AsciiEqualsNoCase(word, "SET"))
        return false;
    CSettings after = settings_;
    std::map<std::string, std::optional<std::string>> variables = variables_;
    bool touchesOthers = false;
    unsigned assigned = 0;
    if (!AfterSet(statement, after, variables, touchesOthers, assigned) || touchesOthers ||
        assigned == 0)
        return false;
    // Each setting it assigns is known to hold already what it would assign.
    const std::pair<unsigned, const std::optional<std::string> CSettings::*> fields[] = {
        {kClient, &CSettings::Client},
        {kResults, &CSettings::Results},
        {kConnection, &CSettings::Connection},
        {kCollation, &CSettings::Collation},
    };
    for (const auto& [bit, field] : fields) {
        if ((assigned & bit) != 0 && (!(after.*field) || after.*field != settings_.*field))
            return false;
    }
    return true;
}

void CKnownSessionState::Follow(std::string_view statement, bool rowStatement, bool several) {
    const std::string_view word = StatementKeyword(statement);
    if (!rowStatement && (!KeepsSession(word) || several)) {
        Forget();
        return;
    }
    if (rowStatement || KeywordIsOneOf(word, {"INSERT", "REPLACE", "UPDATE", "DELETE", "SELECT"})) {
        // A trigger or function may set user variables and the results' character set; the
        // server gives back the others when it returns.
        variables_.clear();
        settings_.Results.reset();
        return;
    }
    if (AsciiEqualsNoCase(word, "USE")) {
        use_ = std::string(statement);
    } else if (AsciiEqualsNoCase(word, "SET")) {
        CSettings after = settings_;
        bool touchesOthers = false;
        unsigned assigned = 0;
        if (AfterSet(statement, after, variables_, touchesOthers, assigned)) {
            settings_ = std::move(after);
        } else {
            settings_ = CSettings{};
            variables_.clear();
        }
    } else if (AsciiEqualsNoCase(word, "CREATE")) {
        if (IsDatabaseCreateOrDrop(statement, word) && ContainsWords(statement, "IF NOT EXISTS"))
            ensured_ = std::string(statement);
        // CREATE TABLE ... SELECT runs what it selects.
        if (ContainsWords(statement, "SELECT")) {
            settings_ = CSettings{};
            variables_.clear();
        }
    } else if (AsciiEqualsNoCase(word, "DROP") && IsDatabaseCreateOrDrop(statement, word)) {
        // Dropping the current database leaves the session in none.
        use_.reset();
        ensured_.reset();
    }
}

void CKnownSessionState::Forget() {
    use_.reset();
    ensured_.reset();
    settings_ = CSettings{};
    variables_.clear();
}
