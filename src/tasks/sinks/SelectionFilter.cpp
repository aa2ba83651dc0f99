#include "tasks/sinks/SelectionFilter.h"

#include "engine/sql/SqlScanner.h"
#include "platform/AsciiCase.h"
#include "tasks/drivers/TaskScripts.h"

namespace {

// A DELIMITER line of the engine frames the statement after it for the script's reader: it
// stays whatever the selection says, or a kept statement would lose its frame.
bool IsDelimiterLine(std::string_view text) {
    return AsciiStartsWithNoCase(text, "DELIMITER ");
}

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() &&
           (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

bool IsOneOf(std::string_view statement, std::initializer_list<std::string_view> words) {
    const std::string_view s = Trimmed(statement);
    for (std::string_view word : words) {
        if (AsciiEqualsNoCase(s, word))
            return true;
    }
    return false;
}

bool IsTimestamp(std::string_view statement) {
    return AsciiStartsWithNoCase(Trimmed(statement), "SET TIMESTAMP");
}

bool IsSetting(std::string_view statement) {
    return AsciiEqualsNoCase(StatementKeyword(statement), "SET");
}

}  // namespace

bool CSelectionFilter::KeepsChangesTo(const std::string& database, const std::string& table) const {
    return IsObjectSelected(table, database, kObjectTable, objects_, 1) == kStatementKept;
}

void CSelectionFilter::Take(std::string text, size_t statementSize, std::vector<std::string>& out,
                            std::vector<std::string>& errors) {
    if (IsDelimiterLine(text)) {
        WriteHeld(out);
        out.push_back(std::move(text));
        return;
    }
    SelectStatement(parser_, std::string_view(text).substr(0, statementSize), objects_,
                    NewContents::kKept, StoredNames::kExact, selected_);
    for (std::string& error : selected_.Errors)
        errors.push_back(std::move(error));
    if (selected_.Verdict != kStatementKept)
        return;
    if (!selected_.Statement.empty()) {
        text.replace(0, statementSize, selected_.Statement);
        statementSize = selected_.Statement.size();
    }
    const std::string_view statement = std::string_view(text).substr(0, statementSize);
    if (IsOneOf(statement, {"BEGIN", "START TRANSACTION"})) {
        if (transactionHeld_)
            WriteHeld(out);  // a transaction left open: what it held stays as it was
        Hold(std::move(text), Held::kBegin);
        transactionHeld_ = true;
        return;
    }
    if (transactionHeld_ && IsOneOf(statement, {"COMMIT", "ROLLBACK"})) {
        WriteHeldSettings(out);
        return;
    }
    // What may go unwritten is held only when it is one statement alone (a text of several
    // lines may hold more).
    const bool alone = statement.find('\n') == std::string_view::npos;
    if (alone && IsTimestamp(statement)) {
        Hold(std::move(text), Held::kTimestamp);
        return;
    }
    if (alone && AsciiEqualsNoCase(StatementKeyword(statement), "USE")) {
        Hold(std::move(text), Held::kUse);
        return;
    }
    if (!held_.empty() && IsSetting(statement)) {
        Hold(std::move(text), Held::kSetting);
        return;
    }
    WriteHeld(out);
    out.push_back(std::move(text));
}

void CSelectionFilter::Finish(std::vector<std::string>& out) {
    WriteHeldSettings(out);
    Restart();
}

void CSelectionFilter::Restart() {
    held_.clear();
    heldKinds_.clear();
    transactionHeld_ = false;
    parser_.ResetObjectTree();
}

void CSelectionFilter::Hold(std::string text, Held kind) {
    // Only the last timestamp and default database count for what comes next: an earlier one
    // held was set for statements left out (nothing held reads either).
    if (kind == Held::kTimestamp || kind == Held::kUse) {
        for (size_t i = 0; i < held_.size(); ++i) {
            if (heldKinds_[i] == kind) {
                held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(i));
                heldKinds_.erase(heldKinds_.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
    }
    held_.push_back(std::move(text));
    heldKinds_.push_back(kind);
}

void CSelectionFilter::WriteHeld(std::vector<std::string>& out) {
    for (std::string& text : held_)
        out.push_back(std::move(text));
    held_.clear();
    heldKinds_.clear();
    transactionHeld_ = false;
}

void CSelectionFilter::WriteHeldSettings(std::vector<std::string>& out) {
    for (size_t i = 0; i < held_.size(); ++i) {
        if (heldKinds_[i] == Held::kSetting)
            out.push_back(std::move(held_[i]));
    }
    held_.clear();
    heldKinds_.clear();
    transactionHeld_ = false;
}
