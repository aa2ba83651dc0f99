#pragma once
// The messages that the restore-from-files pages show, some shared by the add-backup-files page
// and the recovery page.
// Thread safety: UI thread only.
#include <QString>
#include <vector>

#include "model/TaskRecord.h"

class CAnalyzeFilesDlg;
class QWidget;

inline constexpr char kSelectOneFileText[] = "Please select at least one file.";
inline constexpr char kUnlockZipFirstText[] = "Please enter password to unlock the zip file first.";
inline constexpr char kDropStatementsQuestion[] =
    "If there are some DROP and DELETE statements in these SQL files, some old databases \nand "
    "tables on the destination server will be deleted during the task running.\n\nDo you want "
    "to continue?";
inline constexpr char kNoDatabaseInformationText[] =
    "There is not any database information in the selected files.\n\nPlease add the correct "
    "backup files, then try it again.";
inline constexpr char kNoDatabaseStatementText[] =
    "There is not a database in the selected files.\n\nPlease add the CREATE DATABASE or USE "
    "statement to the backup files, then try it again.";
inline constexpr char kUncompressFailedText[] = "Failed to uncompress the ZIP or GZ file \"%s\"!";
inline constexpr char kNotContinuedText[] =
    "The backup file \"%s\" does not continue the backup file \"%s\": %s.\n\nPlease add the "
    "files of one backup chain, then try it again.";
inline constexpr char kChainLacksFileText[] =
    "The backup file \"%s\" follows the backup file \"%s\", which is not in its folder.\n\n"
    "Please put the earlier files of its backup chain beside it, then try it again.";
inline constexpr char kRemoveSelectedQuestion[] = "Do you want to remove the selected item now?";
inline constexpr char kRemoveAllQuestion[] = "Do you want to remove all of items now?";

// After an analysis that did not end with OK: "There is not a database ..." for a failure,
// "The backup file ... does not continue ..." or "The backup file ... follows the backup file
// ..., which is not in its folder" naming both files of a chain at fault, the uncompress
// warning naming the archive (by the FileName of the item of `files` whose FullPath is the
// dialog's current path) for a failed unpacking, nothing after a cancel. Returns the position
// of that archive in `files`, -1 when there is none.
int ShowAnalysisFailure(QWidget* parent, const CAnalyzeFilesDlg& analysis,
                        const std::vector<CSourceFileItem>& files);

// Puts `files` in the order the restore run will (OrderRestoreFiles). Where a chain lacks an
// earlier file, or a file does not continue the one it follows, says so naming both files and
// returns the position in `files` of the file given whose chain is at fault. -1, saying
// nothing, when every chain is whole or a file cannot be read at all (the analysis and the run
// tell of that).
int ShowRestoreChainProblem(QWidget* parent, const std::vector<CSourceFileItem>& files);
