#include "tasks/sinks/SelectionFilter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/session/FragmentReader.h"
#include "engine/session/SqlQuoting.h"
#include "engine/sql/SqlScanner.h"
#include "engine/sql/StatementTables.h"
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

// Whether a statement on no table may call stored functions that write: the server logs such
// a call, however it was made (SELECT, DO, SET), as SELECT `db`.`f`(...). The converter's own
// queries (lookups into user variables, the row-count check) call none.
bool MayCallStoredFunction(std::string_view statement, std::string_view keyword) {
    if (!AsciiEqualsNoCase(keyword, "SELECT") && !AsciiEqualsNoCase(keyword, "DO"))
        return false;
    const std::string_view s = Trimmed(statement);
    const size_t code = s.find_first_not_of(" \t\r\n", keyword.size());
    return code != std::string_view::npos && s[code] != '@' &&
           s.find('(') != std::string_view::npos && !IsFragmentRowCountCheck(s);
}

std::string TableText(const CTableName& table) {
    return QuoteIdentifier(table.first) + "." + QuoteIdentifier(table.second);
}

// A step of the way as a record names it: `db`.`t`, or trigger, procedure or function and its
// name.
std::string StepText(const CReachStep& step) {
    switch (step.StepKind) {
        case CReachStep::kTrigger:
            return "trigger " + TableText(step.Name);
        case CReachStep::kProcedure:
            return "procedure " + TableText(step.Name);
        case CReachStep::kFunction:
            return "function " + TableText(step.Name);
        case CReachStep::kTable:
            break;
    }
    return TableText(step.Name);
}

// The record of what a statement on `root` (a table, or a database and no name), which the
// selection keeps or not (`kept`), reaches across it.
std::string ReachText(const CTableName& root, bool kept, const CReached& reached) {
    const std::string subject = root.second.empty()
                                    ? "A statement in the database " + QuoteIdentifier(root.first)
                                    : "A statement on the table " + TableText(root);
    const bool triggers =
        !reached.Path.empty() && reached.Path.front().StepKind == CReachStep::kTable;
    const std::string runs = triggers ? " runs triggers that " : " calls routines that ";
    // How the statement comes to the code reached: the triggers of its own table it runs itself.
    const std::string comes = reached.Path.size() == 1 ? " runs " : runs + "run ";
    std::string way;
    for (const CReachStep& step : reached.Path)
        way += (way.empty() ? " (" : " -> ") + StepText(step);
    if (!way.empty())
        way += ")";
    const std::string object = TableText(reached.Object);
    // The code that cannot be read, as its step names it.
    const std::string code =
        reached.Object.second.empty()
            ? "the routines of the database " + QuoteIdentifier(reached.Object.first)
        : reached.Path.empty() || reached.Path.back().StepKind == CReachStep::kTable
            ? "the triggers of the table " + object
            : "the " + StepText(reached.Path.back());
    const std::string unknown =
        way + ": whether the statement reaches across the selection is not known.";
    switch (reached.How) {
        case CReached::kWrites:
            if (kept)
                return subject + runs + "write the table " + object +
                       ", which the selection leaves out" + way +
                       ": the statement was kept, and may fail or change only part of what it "
                       "changed on the source.";
            return subject + ", which the selection leaves out," + runs + "write the table " +
                   object + ", which the selection keeps" + way +
                   ": the statement was left out, and what they wrote there is missing.";
        case CReached::kReads:
            return subject + runs + "read the table " + object +
                   ", which the selection leaves out" + way +
                   ": the statement was kept, and fails where that table is missing.";
        case CReached::kNotShown:
            return subject + comes + code + ", whose definition the source does not show" + unknown;
        case CReached::kUnanswered:
            return subject + comes + code + ", which the source did not answer questions about" +
                   unknown;
        case CReached::kDynamicSql:
            break;
    }
    return subject + comes + code + ", which runs SQL built from a text (PREPARE or EXECUTE)" +
           way +
           ": that SQL cannot be read; the server does not run it inside a trigger or a stored "
           "function.";
}

// Each text waiting in the temporary file: its length (8 bytes, little-endian), its bytes.
constexpr size_t kWaitingHeader = 8;

}  // namespace

bool CSelectionFilter::KeepsChangesTo(const std::string& database, const std::string& table) const {
    return IsObjectSelected(table, database, kObjectTable, *objects_, 1) == kStatementKept;
}

bool CSelectionFilter::Take(std::string text, size_t statementSize, const Writer& write,
                            CFilterRecords& records) {
    failure_.clear();
    if (IsDelimiterLine(text))
        return WriteHeld(write) && write(std::move(text));
    SelectStatement(parser_, std::string_view(text).substr(0, statementSize), *objects_,
                    NewContents::kKept, StoredNames::kExact, selected_);
    for (std::string& error : selected_.Errors)
        records.Errors.push_back(std::move(error));
    if (reach_ != nullptr)
        CheckTriggersAcross(std::string_view(text).substr(0, statementSize), records);
    if (selected_.Verdict != kStatementKept) {
        // A LOAD DATA left out: the bytes of its file go with it, and the assignment that
        // frees them after it.
        if (loadBlocksHeld_ != 0) {
            droppedFile_ = LoadDataStatementFile(std::string_view(text).substr(0, statementSize));
            DropBlocksOf(droppedFile_);
        }
        return true;
    }
    if (!selected_.Statement.empty()) {
        text.replace(0, statementSize, selected_.Statement);
        statementSize = selected_.Statement.size();
    }
    const std::string_view statement = std::string_view(text).substr(0, statementSize);
    if (!droppedFile_.empty()) {
        const bool freesDropped = statement == "SET @" + droppedFile_ + " = NULL";
        droppedFile_.clear();
        if (freesDropped)
            return true;
    }
    if (IsOneOf(statement, {"BEGIN", "START TRANSACTION"})) {
        // A transaction left open: what it held stays as it was.
        if (transactionHeld_ && !WriteHeld(write))
            return false;
        if (!Hold(std::move(text), Held::kBegin))
            return false;
        transactionHeld_ = true;
        return true;
    }
    if (transactionHeld_ && IsOneOf(statement, {"COMMIT", "ROLLBACK"}))
        return WriteHeldSettings(write);
    // Whether a file's bytes are kept is told only by the statement that loads them, which
    // comes after the last of them: they are held whatever else is.
    if (std::string file(LoadDataBlockFile(statement)); !file.empty())
        return Hold(std::move(text), Held::kLoadBlock, std::move(file));
    // What may go unwritten is held only when it is one statement alone (a text of several
    // lines may hold more).
    const bool alone = statement.find('\n') == std::string_view::npos;
    if (alone && IsTimestamp(statement))
        return Hold(std::move(text), Held::kTimestamp);
    if (alone && AsciiEqualsNoCase(StatementKeyword(statement), "USE"))
        return Hold(std::move(text), Held::kUse);
    if (!held_.empty() && IsSetting(statement))
        return Hold(std::move(text), Held::kSetting);
    return WriteHeld(write) && write(std::move(text));
}

void CSelectionFilter::CheckTriggersAcross(std::string_view statement, CFilterRecords& records) {
    const bool onTable = selected_.ObjectKind == kObjectTable && !selected_.Database.empty() &&
                         !selected_.Object.empty();
    if (onTable) {
        // Its verb, past comments and a SET STATEMENT ... FOR before it.
        const std::string verb = RunningKeyword(statement, parser_.Reading);
        bool changesRows = false;
        for (std::string_view word : {"insert", "replace", "update", "delete", "load"})
            changesRows = changesRows || verb == word;
        if (!changesRows)
            return;
    } else if (!MayCallStoredFunction(statement, StatementKeyword(statement))) {
        return;
    }
    const std::string database =
        parser_.CurrentDatabase != nullptr ? parser_.CurrentDatabase->Name : selected_.Database;
    const bool kept = selected_.Verdict == kStatementKept;
    const CTableName root = onTable ? CTableName(selected_.Database, selected_.Object)
                                    : CTableName(database, std::string());
    for (const CReached& reached : reach_->Of(statement, database, parser_.Reading)) {
        const bool crosses =
            reached.How == CReached::kWrites
                ? KeepsChangesTo(reached.Object.first, reached.Object.second) != kept
                : reached.How != CReached::kReads ||
                      (kept && !KeepsChangesTo(reached.Object.first, reached.Object.second));
        if (!crosses || !triggersTold_.emplace(root, reached.How, reached.Object).second)
            continue;
        // Code that cannot be read for what it is (a definition not shown, SQL built from a
        // text) is told; a question the source failed leaves the run unsure of its fragment.
        const bool error =
            reached.How != CReached::kNotShown && reached.How != CReached::kDynamicSql;
        (error ? records.Errors : records.Notices).push_back(ReachText(root, kept, reached));
    }
}

bool CSelectionFilter::Finish(const Writer& write) {
    failure_.clear();
    const bool written = WriteHeldSettings(write);
    parser_.ResetObjectTree();
    return written;
}

void CSelectionFilter::Restart() {
    ClearHeld();
    droppedFile_.clear();
    failure_.clear();
    parser_.ResetObjectTree();
}

bool CSelectionFilter::Hold(std::string text, Held kind, std::string file) {
    // Only the last timestamp and default database count for what comes next: an earlier one
    // held was set for statements left out (nothing held reads either).
    if (kind == Held::kTimestamp || kind == Held::kUse) {
        for (auto it = held_.begin(); it != held_.end(); ++it) {
            if (it->Kind == kind) {
                heldBytesInMemory_ -= it->Text.size();
                held_.erase(it);
                break;
            }
        }
    }
    if (kind == Held::kLoadBlock)
        ++loadBlocksHeld_;  // the output stops if it cannot be held
    // Timestamps, USE and BEGIN are few and small: only settings and blocks wait on the disk.
    const bool mayWait = kind == Held::kSetting || kind == Held::kLoadBlock;
    if (!mayWait || heldBytesInMemory_ + text.size() <= heldInMemory_) {
        heldBytesInMemory_ += text.size();
        held_.push_back(HeldText{kind, std::move(text), 0, 0, std::move(file)});
        return true;
    }
    unsigned char header[kWaitingHeader];
    uint64_t length = text.size();
    for (unsigned char& byte : header) {
        byte = static_cast<unsigned char>(length & 0xFF);
        length >>= 8;
    }
    const uint64_t at = spill_.Size();
    if (const int rc = spill_.Append(header, sizeof header); rc != 0)
        return SpillFailed(rc);
    if (const int rc = spill_.Append(text.data(), text.size()); rc != 0)
        return SpillFailed(rc);
    // The blocks of a file follow each other: one entry stands for them all.
    if (!held_.empty() && held_.back().Waiting != 0 && held_.back().Kind == kind &&
        held_.back().File == file) {
        ++held_.back().Waiting;
        return true;
    }
    held_.push_back(HeldText{kind, std::string(), 1, at, std::move(file)});
    return true;
}

bool CSelectionFilter::WriteOne(HeldText& held, const Writer& write) {
    if (held.Waiting == 0)
        return write(std::move(held.Text));
    uint64_t at = held.WaitingAt;
    for (uint64_t i = 0; i < held.Waiting; ++i) {
        unsigned char header[kWaitingHeader];
        if (const int rc = spill_.ReadAt(at, header, sizeof header); rc != 0)
            return SpillFailed(rc);
        uint64_t length = 0;
        for (size_t b = sizeof header; b-- > 0;)
            length = (length << 8) | header[b];
        at += sizeof header;
        if (length > spill_.Size() - at)
            return SpillFailed(EIO);
        std::string text(static_cast<size_t>(length), '\0');
        if (const int rc = spill_.ReadAt(at, text.data(), text.size()); rc != 0)
            return SpillFailed(rc);
        at += length;
        if (!write(std::move(text)))
            return false;
    }
    return true;
}

bool CSelectionFilter::WriteHeld(const Writer& write) {
    bool written = true;
    for (HeldText& held : held_) {
        if (!(written = WriteOne(held, write)))
            break;
    }
    ClearHeld();
    return written;
}

bool CSelectionFilter::WriteHeldSettings(const Writer& write) {
    bool written = true;
    for (HeldText& held : held_) {
        if (held.Kind == Held::kSetting && !(written = WriteOne(held, write)))
            break;
    }
    ClearHeld();
    return written;
}

void CSelectionFilter::DropBlocksOf(std::string_view file) {
    if (file.empty())
        return;
    std::erase_if(held_, [&](const HeldText& held) {
        if (held.Kind != Held::kLoadBlock || held.File != file)
            return false;
        heldBytesInMemory_ -= held.Text.size();
        loadBlocksHeld_ -= held.Waiting != 0 ? held.Waiting : 1;
        return true;
    });
    // The temporary file gives its space back once nothing waits there.
    if (std::none_of(held_.begin(), held_.end(),
                     [](const HeldText& held) { return held.Waiting != 0; }))
        spill_ = CSpillFile();
}

void CSelectionFilter::ClearHeld() {
    held_.clear();
    heldBytesInMemory_ = 0;
    loadBlocksHeld_ = 0;
    transactionHeld_ = false;
    if (spill_.Size() != 0 || spill_.Error() != 0)
        spill_ = CSpillFile();
}

bool CSelectionFilter::SpillFailed(int error) {
    failure_ = "The statements held back for the selection cannot be kept in a temporary file: " +
               std::string(std::strerror(error)) + ".";
    return false;
}
