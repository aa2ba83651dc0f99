#pragma once
// Which statements a selective run keeps: an incremental or differential backup and a copy
// with a filter (the selection filter of their sinks), and a restore of selected objects.
// Thread safety: the task's worker thread only; the parser belongs to the run.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/SelectionRecords.h"

class CSqlScriptParser;

// Answers of IsObjectSelected and SelectStatement.
constexpr int kStatementKept = 1;
constexpr int kStatementDropped = 0;

// Whether a selection keeps what it does not know: objects of a database item that backs up
// new contents, databases of a block that backs up new databases.
enum class NewContents { kDropped, kKept };

// How the selection stores its names. A restore task's selection comes from the analysis of
// its files; builds before this one stored those names cleaned (only ASCII letters, digits,
// "-" and "_" kept: `dot.ted` as dotted), and such a name still stands for the objects it
// stood for then (kMayBeCleaned). A name found whole always decides first.
enum class StoredNames { kExact, kMayBeCleaned };

// A name as builds before this one stored it in a restore task's selection: only ASCII
// letters, digits, "-" and "_" kept.
std::string CleanedObjectName(std::string_view name);

// Whether a statement about `object` (kind 0..5, the object-list number) or about the database
// itself (kind -1) of `database` belongs to the selection in `objects`. `allowNew` keeps what
// the selection does not know when the database item (new objects) or the block (new
// databases) says to back up new contents. Names are data: they compare whole, without
// letter case, never as patterns. kStatementKept or kStatementDropped.
int IsObjectSelected(const std::string& object, const std::string& database, int32_t kind,
                     const CBackupObjectsBlock& objects, int32_t allowNew,
                     StoredNames names = StoredNames::kExact);

// What a selective run does with one statement.
struct CSelectedStatement {
    int Verdict = kStatementDropped;
    // Not empty: run this in place of the statement, the part of its DROP TABLE or RENAME TABLE
    // list that the selection keeps.
    std::string Statement;
    // Texts of error records: each rename between a table the selection keeps and one it does
    // not, which the run leaves out.
    std::vector<std::string> Errors;
    // The database and the object the statement was found to be about, when it names one alone
    // (its kind ObjectKind); empty otherwise.
    std::string Database;
    std::string Object;
    int32_t ObjectKind = -1;
};

// Whether a selective run runs `statement`, and what of it. The classifier (on `parser`, whose
// object tree follows every statement of the run, kept or not) names the database and object,
// and IsObjectSelected decides: a statement counts for the database it names, whatever the
// current one is. Each table of a DROP TABLE list counts for itself, each pair of a rename for
// both its names: what the selection keeps of a list is written again, a rename between a kept
// and a left-out name is left out and named in Errors. An UPDATE or DELETE counts for the
// tables it writes (those its SET assigns to, those it deletes from), whatever it reads: one
// that writes tables on both sides of the selection is left out and named in Errors too. A
// statement the classifier cannot name acts on the current database of the script (its last USE):
// it is kept when that database is selected, or when there is none and the statement was not
// refused by the classifier. Session settings (SET) and transaction control (BEGIN, COMMIT,
// ROLLBACK, ...) are always kept, so the statements that do run see the session they were written
// for.
void SelectStatement(CSqlScriptParser& parser, std::string_view statement,
                     const CBackupObjectsBlock& objects, NewContents newContents, StoredNames names,
                     CSelectedStatement& out);

// SelectStatement's verdict alone (kStatementKept: the statement, or a part of it, runs).
int StatementInSelection(CSqlScriptParser& parser, std::string_view statement,
                         const CBackupObjectsBlock& objects, NewContents newContents);

// The selected entries of `objects` (databases and objects whose select state is above
// "none") that match nothing in the parser's object tree, whole or (StoredNames::kMayBeCleaned)
// cleaned: each as `database` or `database`.`object`, with its kind's word ("database",
// "table", "view", "trigger", "procedure", "function", "event") before it.
std::vector<std::string> SelectionEntriesNotFound(const CSqlScriptParser& parser,
                                                  const CBackupObjectsBlock& objects);
