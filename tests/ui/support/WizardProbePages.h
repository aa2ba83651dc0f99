#pragma once
// Probe pages for the sheets' tests: a page of any kind that logs how its sheet drives it.
#include <QLineEdit>
#include <QString>
#include <QVBoxLayout>
#include <map>
#include <memory>
#include <vector>

#include "uikit/ControlIds.h"
#include "wizard/sheet/WizardPage.h"
#include "wizard/sheet/WizardPageFactory.h"
#include "wizard/sheet/WizardPageKinds.h"

namespace wizardtest {

using K = WizardPageKind;

inline const std::map<K, const char*> kShortNames = {
    {K::kWelcome, "Welcome"},
    {K::kTaskName, "TaskName"},
    {K::kSourceServer, "SourceServer"},
    {K::kSelectDbs, "SelectDbs"},
    {K::kBackupFiles, "BackupFiles"},
    {K::kUploadFiles, "UploadFiles"},
    {K::kExecuteSql, "ExecuteSql"},
    {K::kTaskScheduler, "TaskScheduler"},
    {K::kTaskInformation, "TaskInformation"},
    {K::kDestinationServer, "DestinationServer"},
    {K::kSourceDb, "SourceDb"},
    {K::kDestinationDb, "DestinationDb"},
    {K::kSelectItems, "SelectItems"},
    {K::kAddBackupFiles, "AddBackupFiles"},
    {K::kRecoveryDbs, "RecoveryDbs"},
    {K::kEnterSql, "EnterSql"},
    {K::kBackupFilesView, "BackupFilesView"},
};

// A page of any kind that records how the sheet drives it ("enter", "leave", or "save" when
// the edit sheet's save asks). Its caption names its kind; its edit is bound to the task's
// comment; it refuses to be left while `refuse` is set, and the add-backup-files probe stores
// the restore mode it is given.
class ProbePage : public CWizardPage {
  public:
    ProbePage(K kind, ITaskRecordSheet& sheet, std::vector<QString>& log)
        : CWizardPage(WizardPageDialogId(kind), sheet), kind_(kind), log_(log) {}

    bool refuse = false;
    bool enterResult = true;
    int restoreMode = 0;
    QLineEdit* edit = nullptr;

    bool OnEnterPage() override {
        log_.push_back(QStringLiteral("enter ") + Name());
        CWizardPage::OnEnterPage();
        return enterResult;
    }
    bool OnLeavePage() override {
        // The edit sheet's save asks with the validate-for-save flag set.
        log_.push_back(
            (m_ValidateForSave != 0 ? QStringLiteral("save ") : QStringLiteral("leave ")) + Name());
        if (refuse)
            return false;
        if (kind_ == K::kAddBackupFiles)
            GetTaskRecord().NotUseAllSoureFile = restoreMode;
        return CWizardPage::OnLeavePage();
    }
    QString Name() const { return QString::fromLatin1(kShortNames.at(kind_)); }

  protected:
    void buildUi() override {
        auto* layout = new QVBoxLayout(this);
        edit = MakeControl<QLineEdit>(this, 100);
        layout->addWidget(edit);
    }
    void OnInitDialog() override {
        CWizardPage::OnInitDialog();
        setWindowTitle(Name() + QStringLiteral(" title\n") + Name() + QStringLiteral(" text"));
        BindText(100, &GetTaskRecord().Comments);
    }

  private:
    K kind_;
    std::vector<QString>& log_;
};

// Probe pages for every kind, kept by kind for the test.
struct ProbeSet {
    std::vector<QString> log;
    std::map<K, ProbePage*> pages;
    WizardPageFactory Factory() {
        return [this](K kind, ITaskRecordSheet& sheet) -> std::unique_ptr<CWizardPage> {
            auto page = std::make_unique<ProbePage>(kind, sheet, log);
            pages[kind] = page.get();
            return page;
        };
    }
    // The program's page where one is built, else a probe.
    WizardPageFactory RealOrProbeFactory() {
        return [this](K kind, ITaskRecordSheet& sheet) -> std::unique_ptr<CWizardPage> {
            if (std::unique_ptr<CWizardPage> real = CreateWizardPage(kind, sheet))
                return real;
            return Factory()(kind, sheet);
        };
    }
};

}  // namespace wizardtest
