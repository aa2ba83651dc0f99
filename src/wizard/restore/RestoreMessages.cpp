/*
 * Turns the outcome of ordering or analysing restore files into a warning and, where one can be
 * named, the position of the file at fault, so that a page can select its row. Both public
 * functions show broken chains through ShowBrokenChain, so the wording is the same before and
 * after an analysis.
 */
#include "wizard/restore/RestoreMessages.h"

#include <filesystem>

#include "tasks/drivers/RestoreFileOrder.h"
#include "uikit/UiServices.h"
#include "wizard/backupfiles/AnalyzeFilesDlg.h"
#include "wizard/sheet/FieldChecks.h"

namespace {

// Keeps only the last path component: "/backup/db.sql" gives "db.sql".
std::string FileNameOf(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// The two files of a chain at fault: the later one, and the one before it that does not
// continue it (`lacking` false) or is not there (`lacking` true).
void ShowBrokenChain(QWidget* parent, const CBackupFileLink& link, bool lacking) {
    // Both texts name the later file first. Only kNotContinuedText has a third place, for the
    // reason, so `link.Why` may be empty when `lacking` is true.
    const QString text =
        lacking
            ? FormatMessage(kChainLacksFileText, {FileNameOf(link.File), FileNameOf(link.Followed)})
            : FormatMessage(kNotContinuedText,
                            {FileNameOf(link.File), FileNameOf(link.Followed), link.Why});
    AppMessageBox(parent, text, kMbOk | kMbIconWarning);
}

}  // namespace

int ShowRestoreChainProblem(QWidget* parent, const std::vector<CSourceFileItem>& files) {
    const CRestoreFileOrder order = OrderRestoreFiles(files);
    if (order.Result == kAddFileChainBroken) {
        ShowBrokenChain(parent, {order.Failed->FullPath, order.MissingFile, std::string()}, true);
    } else if (order.Result == kAddFileNotContinued) {
        ShowBrokenChain(parent, order.BrokenLink, false);
    } else {
        return -1;
    }
    // `Failed` points into `files`, so the pointer difference is the index: a pointer to files[2]
    // gives 2.
    return int(order.Failed - files.data());
}

int ShowAnalysisFailure(QWidget* parent, const CAnalyzeFilesDlg& analysis,
                        const std::vector<CSourceFileItem>& files) {
    if (analysis.ExitCode() == kAnalyzeExitNotContinued ||
        analysis.ExitCode() == kAnalyzeExitChainBroken) {
        ShowBrokenChain(parent, analysis.BrokenLink(),
                        analysis.ExitCode() == kAnalyzeExitChainBroken);
        return -1;
    }
    if (analysis.ExitCode() == kAnalyzeExitFailed) {
        AppMessageBox(parent, QString::fromUtf8(kNoDatabaseStatementText), kMbOk | kMbIconWarning);
        return -1;
    }
    if (analysis.ExitCode() != kAnalyzeExitUnpackFailed)
        return -1;  // cancelled: nothing to tell
    const std::string path = analysis.CurrentPath();
    int position = -1;
    // The full path stands in as the name when no listed file matches; the position then stays -1.
    QString name = QString::fromStdString(path);
    for (size_t i = 0; i < files.size(); ++i) {
        if (files[i].FullPath == path) {
            position = int(i);
            name = QString::fromStdString(files[i].FileName);
            break;
        }
    }
    AppMessageBox(parent, FormatMessage(kUncompressFailedText, {name}), kMbOk | kMbIconWarning);
    return position;
}
