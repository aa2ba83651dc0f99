#include "tasks/sinks/SelectionFilter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/session/FragmentReader.h"
#include "engine/session/SqlQuoting.h"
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
        case CReachStep::kView:
            return "view " + TableText(step.Name);
        case CReachStep::kTable:
            break;
    }
    return TableText(step.Name);
}

// The record of each kind of reach across the selection: the statement (its table, or its
// database), how it comes to what it reaches, the table or the code reached, the way there.
struct ReachTemplate {
    CReached::Access How;
    bool Kept;  // the selection keeps the statement (writes only)
    const char* Text;
};
constexpr ReachTemplate kReachTemplates[] = {
    {CReached::kWrites, true,
     "%s%swrite the table %s, which the selection leaves out%s: the statement was kept, and may "
     "fail or change only part of what it changed on the source."},
    {CReached::kWrites, false,
     "%s, which the selection leaves out,%swrite the table %s, which the selection keeps%s: the "
     "statement was left out, and what they wrote there is missing."},
    {CReached::kReads, true,
     "%s%sread the table %s, which the selection leaves out%s: the statement was kept, and fails "
     "where that table is missing."},
    {CReached::kUnanswered, true,
     "%s%s%s, which the source did not answer questions about%s: whether the statement reaches "
     "across the selection is not known."},
    {CReached::kDynamicSql, true,
     "%s%s%s, which runs SQL built from a text (PREPARE or EXECUTE)%s: that SQL cannot be read; "
     "the server does not run it inside a trigger or a stored function."},
    {CReached::kCalls, true,
     "%s%s%s, which the selection leaves out%s: the statement was kept, and fails where that "
     "routine is missing."},
    {CReached::kCascades, true,
     "%s%s: a foreign key of the table %s, which the selection keeps, follows the changes of the "
     "table %s, which the selection leaves out (ON DELETE or ON UPDATE CASCADE or SET NULL)%s; "
     "the server logs none of the rows it changes that way, so they are missing."},
    {CReached::kChangedSince, true,
     "%s%s%s%s, which changed after the statement in a way the binary log does not tell (%s): "
     "whether the statement reaches across the selection is not known."},
};

// The record of what a statement on `root` (a table, or a database and no name), which the
// selection keeps or not (`kept`), reaches across it.
std::string ReachText(const CTableName& root, bool kept, const CReached& reached,
                      std::string subject = {}) {
    if (subject.empty())
        subject = root.second.empty() ? "A statement in the database " + QuoteIdentifier(root.first)
                                      : "A statement on the table " + TableText(root);
    std::string way;
    for (const CReachStep& step : reached.Path)
        way += (way.empty() ? " (" : " -> ") + StepText(step);
    if (!way.empty())
        way += ")";
    const bool triggers =
        !reached.Path.empty() && reached.Path.front().StepKind == CReachStep::kTable;
    const std::string runs = triggers ? " runs triggers that " : " calls routines that ";
    // A table written or read is named as such; code as its step names it (the triggers of
    // the statement's own table it runs itself, a routine it calls itself); a cascade by the
    // table whose change it follows.
    const bool table = reached.How == CReached::kWrites || reached.How == CReached::kReads;
    const bool itself = reached.Path.size() == 1;
    const bool calls = reached.How == CReached::kCalls ||
                       (reached.How == CReached::kChangedSince && !reached.Path.empty() &&
                        reached.Path.back().StepKind != CReachStep::kTable);
    std::string comes = table || reached.How == CReached::kCascades ? runs
                        : itself                                    ? (calls ? " calls " : " runs ")
                                 : runs + (calls ? "call " : "run ");
    std::string thing = table                           ? TableText(reached.Object)
                        : reached.Object.second.empty() ? "the routines of the database " +
                                                              QuoteIdentifier(reached.Object.first)
                        : reached.Path.empty() || reached.Path.back().StepKind == CReachStep::kTable
                            ? "the triggers of the table " + TableText(reached.Object)
                            : "the " + StepText(reached.Path.back());
    if (reached.How == CReached::kCascades) {
        // The statement's own table, or one its code changes.
        const std::string parent = TableText(reached.Path[reached.Path.size() - 2].Name);
        comes = reached.Path.size() == 2 ? "" : runs + "change the table " + parent;
        for (const ReachTemplate& t : kReachTemplates) {
            if (t.How == CReached::kCascades)
                return FormatRunLog(t.Text,
                                    {subject, comes, TableText(reached.Object), parent, way});
        }
    }
    for (const ReachTemplate& t : kReachTemplates) {
        if (t.How == reached.How && (t.Kept == kept || reached.How != CReached::kWrites))
            return FormatRunLog(t.Text, {subject, comes, thing, way, reached.Why});
    }
    return std::string();
}

// Whether `objects` leaves anything of a server out: a database, an object, or what is new.
bool LeavesSomethingOut(const CBackupObjectsBlock& objects) {
    if (objects.BackupNewDatabases == 0)
        return true;
    for (const CDatabaseItem& db : objects.arrDatabase) {
        if (db.SelectState <= kSelectNone || db.BackupNewContents == 0)
            return true;
        for (int32_t kind = kObjectTable; kind <= kObjectEvent; ++kind) {
            const CDatabaseObjectList* list = db.ListOfKind(kind);
            if (list != nullptr &&
                std::any_of(list->begin(), list->end(), [](const CDatabaseObjectItem& o) {
                    return o.SelectState <= kSelectNone;
                }))
                return true;
        }
    }
    return false;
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
    if (selected_.ObjectKind == kObjectTrigger)
        FollowTriggerTable(std::string_view(text).substr(0, statementSize));
    if (reach_ != nullptr && leavesOut_)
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
        if (!Crosses(reached, kept))
            continue;
        if (!triggersTold_.emplace(root, reached.How, reached.Object).second)
            continue;
        // SQL built from a text is told; a question the source failed leaves the run unsure of
        // its fragment. Code the log changed in a way it does not tell, run by a statement the
        // selection leaves out in a database it keeps nothing of, could reach the selection
        // only through a trigger that writes another database: told, but no error, or every
        // database dropped on the source would end each selective run with errors.
        const bool outside =
            reached.How == CReached::kChangedSince && !kept &&
            IsObjectSelected(std::string(), root.first, -1, *objects_, 1) != kStatementKept;
        const bool error = reached.How != CReached::kDynamicSql && !outside;
        (error ? records.Errors : records.Notices).push_back(ReachText(root, kept, reached));
    }
}

bool CSelectionFilter::Crosses(const CReached& reached, bool kept) const {
    const auto keeps = [&](const CTableName& table) {
        return KeepsChangesTo(table.first, table.second);
    };
    switch (reached.How) {
        case CReached::kWrites:
            return keeps(reached.Object) != kept;
        case CReached::kReads:
            return kept && !keeps(reached.Object);
        case CReached::kCalls: {
            const int32_t kind = reached.Path.back().StepKind == CReachStep::kFunction
                                     ? kObjectFunction
                                     : kObjectProcedure;
            return kept && IsObjectSelected(reached.Object.second, reached.Object.first, kind,
                                            *objects_, 1) != kStatementKept;
        }
        case CReached::kCascades:
            return !keeps(reached.Path[reached.Path.size() - 2].Name) && keeps(reached.Object);
        case CReached::kUnanswered:
        case CReached::kDynamicSql:
        case CReached::kChangedSince:
            break;
    }
    return true;
}

void CSelectionFilter::LeftOutRowsChange(const std::string& database, const std::string& table,
                                         uint8_t changes, CFilterRecords& records) {
    if (reach_ == nullptr || !leavesOut_)
        return;
    const CTableName parent(database, table);
    for (const CTableName& child : reach_->CascadesFrom(parent, changes)) {
        if (!KeepsChangesTo(child.first, child.second) ||
            !triggersTold_.emplace(CTableName(), CReached::kCascades, child).second)
            continue;
        const CReached reached{
            CReached::kCascades,
            child,
            {CReachStep{CReachStep::kTable, parent}, CReachStep{CReachStep::kTable, child}},
            std::string()};
        records.Errors.push_back(
            ReachText(parent, false, reached,
                      "A change of the table " + TableText(parent) + " logged as rows"));
    }
}

void CSelectionFilter::SetTriggerReach(CTriggerReach* reach) {
    reach_ = reach;
    leavesOut_ = LeavesSomethingOut(*objects_);
}

bool CSelectionFilter::FollowsTriggerReach() const {
    return LeavesSomethingOut(*objects_);
}

void CSelectionFilter::FollowTriggerTable(std::string_view statement) {
    const std::string database =
        parser_.CurrentDatabase != nullptr ? parser_.CurrentDatabase->Name : std::string();
    std::vector<CCodeChange> read;
    if (!ReadCodeChanges(statement, database, 0, parser_.Reading, read) ||
        (read.front().What != CCodeChange::kCreateTrigger &&
         read.front().What != CCodeChange::kDropTrigger) ||
        read.front().Object.first.empty())
        return;
    CTableName trigger = read.front().Object;
    CTableName table;
    if (read.front().What == CCodeChange::kCreateTrigger)
        table = {trigger.first, read.front().Trigger.Table};
    trigger.second = AsciiToLower(trigger.second);
    if (!table.second.empty())
        triggerTables_[trigger] = table;
    else if (const auto known = triggerTables_.find(trigger); known != triggerTables_.end())
        table = known->second;
    else if (reach_ != nullptr)
        table = reach_->TableOfTrigger(trigger);
    // A trigger goes with its table: where that is left out, its CREATE or DROP would fail.
    if (!table.second.empty() && !KeepsChangesTo(table.first, table.second))
        selected_.Verdict = kStatementDropped;
}

std::string CSelectionFilter::UnseenRecord() const {
    if (reach_ == nullptr || !leavesOut_)
        return std::string();
    std::string triggers, routines;
    std::vector<std::string> grants;
    const auto grant = [&](const std::string& text) {
        if (std::find(grants.begin(), grants.end(), text) == grants.end())
            grants.push_back(text);
    };
    for (const CUnseenCode& unseen : reach_->Unseen()) {
        const std::string name = QuoteIdentifier(unseen.Database);
        if (unseen.Triggers) {
            triggers += (triggers.empty() ? "" : ", ") + name;
            grant(unseen.Sight->TriggerGrant);
        }
        if (unseen.Routines) {
            routines += (routines.empty() ? "" : ", ") + name;
            grant(unseen.Sight->RoutineGrant);
        }
    }
    // No answer on the foreign keys that cascade is no "none" either.
    const std::string cascades =
        reach_->CascadesUnanswered()
            ? "The source did not answer which foreign keys follow the changes of the tables "
              "they refer to (ON DELETE or ON UPDATE CASCADE or SET NULL): whether changes of "
              "tables the selection leaves out changed tables it keeps, which the server does not "
              "log, is not known."
            : std::string();
    if (grants.empty())
        return cascades;
    std::string unseen;
    if (!triggers.empty())
        unseen = "the triggers of the tables of " + triggers;
    if (!routines.empty())
        unseen += (unseen.empty() ? "" : "; ") + std::string("the routines of ") + routines;
    std::string grantText;
    for (const std::string& text : grants)
        grantText += (grantText.empty() ? "" : "; ") + text;
    return FormatRunLog(
               "The task's login cannot see all the triggers and routines that the statements "
               "logged as text run (%s): what they write there was not followed, and whether "
               "those statements reach across the selection is not known. The grant that lets "
               "the login see them: %s.",
               {unseen, grantText}) +
           (cascades.empty() ? "" : " " + cascades);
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
