#pragma once
// The wizard's first page: a picture at the left, a large title, a sentence naming the task
// type and a hint to go on.
// Thread safety: UI thread only.
#include <QFont>
#include <QPixmap>

#include "wizard/sheet/WizardPage.h"

class CWizardWelcomePage : public CWizardPage {
    Q_OBJECT

  public:
    static constexpr unsigned kTemplateId = 210;
    enum ControlIds : int {
        kIdTitle = 2111,
        kIdDescription = 2113,
        kIdSentence = 2439,
    };

    explicit CWizardWelcomePage(ITaskRecordSheet& sheet);

    // "Create a new task to automatically " + the type name with its first character in
    // lower case + " on schedule.".
    static QString WelcomeSentence(const QString& typeName);

  protected:
    void buildUi() override;
    void OnInitDialog() override;
    void paintEvent(QPaintEvent* event) override;

  private:
    QFont titleFont_;
    QString typeName_;
    QPixmap picture_;
};
