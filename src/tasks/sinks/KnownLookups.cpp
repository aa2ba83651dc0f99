#include "tasks/sinks/KnownLookups.h"

#include <algorithm>
#include <array>

#include "engine/session/FragmentReader.h"
#include "engine/session/FragmentStatements.h"
#include "engine/sql/SqlScanner.h"
#include "engine/sql/StatementKinds.h"
#include "platform/AsciiCase.h"
#include "tasks/sinks/SetStatementText.h"

namespace {

// How a user variable is known: '@' and its name in lower case (the server's rule).
std::string UserVariableKey(std::string_view name) {
    std::string key(1, '@');
    key += AsciiToLower(name);
    return key;
}

// The settings a lookup's questions read: the quoting rules, how the session reads the names in
// its texts, and how long a list GROUP_CONCAT gives.
constexpr std::array<std::string_view, 5> kReadSettings = {
    "sql_mode", "character_set_client", "character_set_connection", "collation_connection",
    "group_concat_max_len"};

// A piece of a SET between its commas, as read: its text with comments taken out (the text of
// a version comment kept), where its first '=' stands, whether it holds a parenthesis, and the
// variables its value reads.
struct CPiece {
    std::string Text;
    size_t Equals = std::string::npos;
    bool Parenthesis = false;
    std::vector<std::string> UserReads;    // as written, without '@'
    std::vector<std::string> SystemReads;  // lower case, without "@@" and "session."
};

// A name after '@' or "@@" at `i` (bare or back-quoted), moving `i` past it.
bool ReadVariableName(std::string_view s, size_t& i, std::string& name) {
    if (i < s.size() && s[i] == '`') {
        const size_t close = s.find('`', i + 1);
        if (close == std::string_view::npos || (close + 1 < s.size() && s[close + 1] == '`'))
            return false;
        name = std::string(s.substr(i + 1, close - i - 1));
        i = close + 1;
        return true;
    }
    const size_t start = i;
    while (i < s.size() && (IsBareNameChar(s[i]) || s[i] == '.'))
        ++i;
    name = std::string(s.substr(start, i - start));
    return i > start;
}

// The system variable `name` of the session (lower case, without "session." or "local."); empty
// for one of another scope.
std::string SessionSetting(std::string name) {
    name = AsciiToLower(name);
    for (std::string_view scope : {"session.", "local."}) {
        if (name.substr(0, scope.size()) == scope)
            return name.substr(scope.size());
    }
    return name.find('.') == std::string::npos ? name : std::string();
}

// Whether `value` is a variable's name and nothing else ("@x", "@@session.x", "@`x`").
bool IsOneVariable(std::string_view value) {
    return !value.empty() && value[0] == '@' && std::all_of(value.begin(), value.end(), [](char c) {
        return IsBareNameChar(c) || c == '@' || c == '.' || c == '`';
    });
}

// The pieces of a SET's text after its keyword; false for a text read otherwise than by these
// rules (an unclosed quote or comment, a line comment, a second statement).
bool SplitPieces(std::string_view s, std::vector<CPiece>& pieces, bool& conditional) {
    pieces.assign(1, {});
    int depth = 0;
    bool inVersionComment = false;
    for (size_t i = 0; i < s.size();) {
        CPiece& piece = pieces.back();
        const char c = s[i];
        if (c == '\'' || c == '"' || c == '`') {
            size_t j = i + 1;
            for (;; ++j) {
                if (j >= s.size())
                    return false;
                if (s[j] == c) {
                    if (j + 1 < s.size() && s[j + 1] == c) {
                        ++j;
                        continue;
                    }
                    break;
                }
            }
            piece.Text.append(s.substr(i, j + 1 - i));
            i = j + 1;
        } else if (s.compare(i, 2, "/*") == 0) {
            conditional = true;
            if (s.compare(i, 3, "/*!") == 0 || s.compare(i, 4, "/*M!") == 0) {
                if (inVersionComment)
                    return false;
                inVersionComment = true;
                i += s[i + 2] == '!' ? 3 : 4;
                while (i < s.size() && s[i] >= '0' && s[i] <= '9')
                    ++i;
            } else {
                const size_t close = s.find("*/", i + 2);
                if (close == std::string_view::npos)
                    return false;
                i = close + 2;
            }
            piece.Text += ' ';
        } else if (inVersionComment && s.compare(i, 2, "*/") == 0) {
            inVersionComment = false;
            i += 2;
            piece.Text += ' ';
        } else if (c == '#' || c == ';' || (s.compare(i, 2, "--") == 0)) {
            return false;
        } else if (c == '@') {
            const bool system = s.compare(i, 2, "@@") == 0;
            const size_t start = i;
            i += system ? 2 : 1;
            std::string name;
            if (!ReadVariableName(s, i, name))
                return false;
            if (piece.Equals != std::string::npos) {
                if (system)
                    piece.SystemReads.push_back(SessionSetting(name));
                else
                    piece.UserReads.push_back(name);
            }
            piece.Text.append(s.substr(start, i - start));
        } else if (c == ',' && depth == 0) {
            pieces.emplace_back();
            ++i;
        } else {
            if (c == '(') {
                ++depth;
                piece.Parenthesis = true;
            } else if (c == ')') {
                --depth;
            } else if (c == '=' && depth == 0 && piece.Equals == std::string::npos) {
                piece.Equals = piece.Text.size();
                if (!piece.Text.empty() && piece.Text.back() == ':')
                    piece.Text.back() = ' ';  // :=
            }
            piece.Text += c;
            ++i;
        }
    }
    return !inVersionComment && depth == 0;
}

}  // namespace

bool CKnownLookups::ReadSet(std::string_view statement, std::vector<CAssignment>& assignments,
                            bool& conditional) {
    assignments.clear();
    conditional = false;
    // A backslash reads as an escape or as itself by the session's sql_mode: such a text is not
    // read here, so that no assignment hides in what looks like a quoted text.
    if (statement.find('\\') != std::string_view::npos)
        return false;
    std::string_view s = WithoutEveryServersComment(statement);
    if (s.size() < 4 || !AsciiStartsWithNoCase(s, "SET") || IsBareNameChar(s[3]))
        return false;
    std::vector<CPiece> pieces;
    if (!SplitPieces(s.substr(3), pieces, conditional))
        return false;
    for (CPiece& piece : pieces) {
        CAssignment a;
        if (piece.Equals == std::string::npos) {
            // NAMES x, CHARACTER SET x: the connection's character sets.
            const std::string_view text = TrimmedSql(piece.Text);
            if (!(AsciiStartsWithNoCase(text, "NAMES ") ||
                  AsciiStartsWithNoCase(text, "CHARACTER SET ") ||
                  AsciiStartsWithNoCase(text, "CHARSET ")))
                return false;
            a.Target = "names";
            assignments.push_back(std::move(a));
            continue;
        }
        std::string_view target = TrimmedSql(std::string_view(piece.Text).substr(0, piece.Equals));
        a.Value = TrimmedSql(std::string_view(piece.Text).substr(piece.Equals + 1));
        a.Parenthesis = piece.Parenthesis;
        a.UserReads = std::move(piece.UserReads);
        a.SystemReads = std::move(piece.SystemReads);
        size_t i = 0;
        std::string name;
        if (target.substr(0, 2) == "@@") {
            i = 2;
            if (!ReadVariableName(target, i, name) || i != target.size() ||
                (a.Target = SessionSetting(name)).empty())
                return false;
        } else if (target.substr(0, 1) == "@") {
            i = 1;
            if (!ReadVariableName(target, i, name) || i != target.size())
                return false;
            a.Written = name;
            a.Target = UserVariableKey(name);
        } else {
            for (std::string_view scope : {"SESSION ", "LOCAL "}) {
                if (AsciiStartsWithNoCase(target, scope))
                    target = TrimmedSql(target.substr(scope.size()));
            }
            if (target.empty() || !std::all_of(target.begin(), target.end(), IsBareNameChar))
                return false;
            a.Target = AsciiToLower(target);
        }
        assignments.push_back(std::move(a));
    }
    return true;
}

bool CKnownLookups::ReadLookup(std::string_view statement, std::vector<std::string>& variables,
                               std::vector<std::string>* assigned) {
    variables.clear();
    // Most statements are told apart by their start, before anything of them is read through
    // (an assembly of many rows is long).
    std::string_view start = statement;
    size_t i = 5;
    std::string first;
    if (!AsciiStartsWithNoCase(start, "SET @") || !ReadVariableName(start, i, first) ||
        !IsFragmentLookupVariable(first))
        return false;
    std::vector<CAssignment> assignments;
    bool conditional = false;
    if (!ReadSet(statement, assignments, conditional) || conditional || assignments.empty())
        return false;
    for (const CAssignment& a : assignments) {
        if (a.Written.empty() || !IsFragmentLookupVariable(a.Written) || !a.SystemReads.empty())
            return false;
        // A question reads the server's definitions of its tables (or its version) and nothing
        // that changes by itself.
        if (a.Parenthesis && a.Value.find("`information_schema`.") == std::string::npos &&
            !AsciiStartsWithNoCase(a.Written, "ROWS_"))
            return false;
        variables.push_back(a.Target);
        if (assigned != nullptr)
            assigned->push_back(a.Target);
        for (const std::string& read : a.UserReads) {
            if (!IsFragmentLookupVariable(read))
                return false;
            variables.push_back(UserVariableKey(read));
        }
    }
    std::sort(variables.begin(), variables.end());
    variables.erase(std::unique(variables.begin(), variables.end()), variables.end());
    return true;
}

std::string CKnownLookups::Snapshot(const std::vector<std::string>& variables) const {
    std::string snapshot;
    for (std::string_view setting : kReadSettings)
        snapshot += MarkOf(std::string(setting)) + '\n';
    for (const std::string& variable : variables) {
        const auto version = versions_.find(variable);
        snapshot += std::to_string(version != versions_.end() ? version->second : 0);
        snapshot += '\n';
    }
    return snapshot;
}

bool CKnownLookups::Repeats(std::string_view statement) const {
    const auto known = known_.find(statement);
    if (known == known_.end())
        return false;
    std::vector<std::string> variables;
    return ReadLookup(statement, variables) && known->second == Snapshot(variables);
}

void CKnownLookups::Follow(std::string_view statement, bool preparedSingle,
                           bool readsOnlyFreeOfTriggers) {
    if (IsFragmentAssembly(statement)) {
        sqlTriggerFree_ = readsOnlyFreeOfTriggers || IsFragmentStepOfNoTable(statement);
        return;
    }
    std::vector<std::string> variables, assigned;
    if (ReadLookup(statement, variables, &assigned)) {
        // It reads before it assigns: what it set is new, what it read stays.
        for (const std::string& variable : assigned)
            versions_[variable] = next_++;
        known_[std::string(statement)] = Snapshot(variables);
        return;
    }
    if (statement == kFragmentPrepare) {
        preparedTriggerFree_ = sqlTriggerFree_;
        return;
    }
    if (statement == kFragmentExecute) {
        if (!preparedSingle || !preparedTriggerFree_)
            Forget();
        return;
    }
    if (IsFragmentRowCountCheck(statement)) {
        // It assigns the variable it reads into, and only that one.
        const std::string_view into = kFragmentRowCountCheckEnd;
        versions_[UserVariableKey(into.substr(into.find('@') + 1))] = next_++;
        return;
    }
    if (KeywordIsOneOf(StatementKeyword(statement),
                       {"BEGIN", "START", "COMMIT", "ROLLBACK", "SAVEPOINT", "USE"}))
        return;
    if (!FollowSet(statement))
        Forget();
}

bool CKnownLookups::FollowSet(std::string_view statement) {
    std::vector<CAssignment> assignments;
    bool conditional = false;
    if (!ReadSet(statement, assignments, conditional))
        return false;
    // Without a parenthesis no function runs and no table is read.
    for (const CAssignment& a : assignments) {
        if (a.Parenthesis)
            return false;
    }
    // Whether a value is one variable and nothing else: a user variable, or a session setting
    // (a global one may change by another session's hand).
    auto aloneUser = [](const CAssignment& a) {
        return a.UserReads.size() == 1 && a.SystemReads.empty() && IsOneVariable(a.Value);
    };
    auto aloneSetting = [](const CAssignment& a) {
        return a.SystemReads.size() == 1 && a.UserReads.empty() && IsOneVariable(a.Value) &&
               !a.SystemReads.front().empty();
    };
    // What a value gives the setting it is assigned to: the mark of the setting or copy it names
    // alone, "=" and a literal, or a fresh mark.
    auto markOf = [&](const CAssignment& a) -> std::string {
        if (conditional)
            return Fresh();
        if (aloneUser(a)) {
            const auto copy = copies_.find(UserVariableKey(a.UserReads.front()));
            return copy != copies_.end() ? copy->second : Fresh();
        }
        if (aloneSetting(a))
            return MarkOf(a.SystemReads.front());
        if (!a.UserReads.empty() || !a.SystemReads.empty())
            return Fresh();
        return "=" + AsciiToLower(a.Value);
    };
    for (const CAssignment& a : assignments) {
        if (a.Target == "names") {
            for (const char* setting :
                 {"character_set_client", "character_set_connection", "collation_connection"})
                settings_[setting] = Fresh();
        } else if (a.Target[0] == '@') {
            versions_[a.Target] = next_++;
            copies_.erase(a.Target);
            if (!conditional && aloneSetting(a))
                copies_[a.Target] = MarkOf(a.SystemReads.front());
        } else {
            settings_[a.Target] = markOf(a);
        }
    }
    return true;
}

std::string CKnownLookups::Fresh() {
    std::string mark(1, '#');
    mark += std::to_string(next_++);
    return mark;
}

std::string CKnownLookups::MarkOf(const std::string& name) const {
    // A setting not assigned since the last Forget holds what it held then.
    const auto mark = settings_.find(name);
    if (mark != settings_.end())
        return mark->second;
    std::string initial(1, '#');
    initial += name;
    return initial;
}

void CKnownLookups::Forget() {
    known_.clear();
    versions_.clear();
    settings_.clear();
    copies_.clear();
    sqlTriggerFree_ = false;
    preparedTriggerFree_ = false;
}
