#include "wizard/restore/RestoreMessages.h"

#include <filesystem>

#include "uikit/UiServices.h"
#include "wizard/backupfiles/AnalyzeFilesDlg.h"
#include "wizard/sheet/FieldChecks.h"

int ShowAnalysisFailure(QWidget* parent, const CAnalyzeFilesDlg& analysis,
                        const std::vector<CSourceFileItem>& files) {
    if (analysis.ExitCode() == kAnalyzeExitNotContinued) {
        const CBackupFileLink& link = analysis.BrokenLink();
        const auto name = [](const std::string& path) {
            return std::filesystem::path(path).filename().string();
        };
        AppMessageBox(
            parent,
            FormatMessage(kNotContinuedText, {name(link.File), name(link.Followed), link.Why}),
            kMbOk | kMbIconWarning);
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
