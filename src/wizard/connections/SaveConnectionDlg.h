#pragma once
// "Save Connection" (dialog 228): asks for the name under which a server page saves the
// connection on screen. OK refuses an empty name and a name a saved connection already has
// (letter case counts, so "Prod" and "prod" can both exist).
// Thread safety: UI thread only.
#include <QString>

#include "uikit/TavoCustomDialog.h"

class QHBoxLayout;

// The connection-name label and edit of the save dialogs (228 and 243).
inline constexpr int kIdConnectionNameLabel = 2111;
inline constexpr int kIdConnectionName = 2162;
// The labels of the empty-name check: the server pages' ends in a blank.
inline constexpr char kConnectionNameLabel[] = "Connection Name";
inline constexpr char kPageConnectionNameLabel[] = "Connection Name ";

// True when edit 2162 of the dialog holds a name; otherwise "Please enter the %s." with
// `label`, the focus on the edit.
bool CheckConnectionNameEntered(CTavoCustomDialog& dialog, const char* label);

// The row the save dialogs share: label 2111 with the name edit 2162.
QHBoxLayout* MakeConnectionNameRow(CTavoCustomDialog* dialog);

class CSaveConnectionDlg : public CTavoCustomDialog {
    Q_OBJECT

  public:
    static constexpr int kTemplateId = 228;

    explicit CSaveConnectionDlg(QWidget* parent = nullptr);

    // The name entered; set when the dialog ends with OK.
    const QString& Name() const { return name_; }

  protected:
    void buildUi() override;
    void OnOK() override;

  private:
    QString name_;
};

// Runs the dialog over `parent`; true with `name` set on OK.
bool RunSaveConnectionDialog(QWidget* parent, std::string& name);
