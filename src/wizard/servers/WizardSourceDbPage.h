#pragma once
// Source Database (dialog 222): the server and the one database a database-to-database copy
// reads. The database is typed or chosen from the server's list, which is read as the list
// opens. Leaving the page in the wizard collects that database's objects into the task's
// selection list, after the user agreed to wait for it.
// Thread safety: UI thread only.
#include <QString>

#include "wizard/servers/WizardServerPageBase.h"

inline constexpr char kCollectDatabaseQuestion[] =
    "If there are a lot of items in the database, it will take several \nminutes to collect the "
    "detailed information of the database.\n\nDo you want to continue?";
inline constexpr char kSourceDatabaseMissingText[] = "Please select or enter a Source Database.";
inline constexpr char kEmptySourceListHint[] =
    "If the source database list is empty, or you \nhave not enough privileges to SHOW "
    "DATABASES, \nplease manually enter the source database.";

class CWizardSourceDbPage : public CWizardDbServerPage {
    Q_OBJECT

  public:
    static constexpr unsigned kTemplateId = 222;
    static constexpr int kIdDatabaseLabel = 2116;

    explicit CWizardSourceDbPage(ITaskRecordSheet& sheet);

    bool OnLeavePage() override;

    // The source database as last taken from the combo.
    const QString& SourceDatabase() const { return sourceDatabase_; }

  protected:
    void BuildExtraRows(QVBoxLayout* layout) override;
    void OnInitDialog() override;

  private:
    void OnDatabaseDropDown();

    QString sourceDatabase_;
};
