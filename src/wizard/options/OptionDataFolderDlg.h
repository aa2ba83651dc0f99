#pragma once
// "Default Data Folder" (dialog 191): the folder that new tasks get as their backup folder.
// OK creates the folder with its missing parents.
// Thread safety: UI thread only.
#include <string>

#include "wizard/options/OptionDialog.h"

class COptionDataFolderDlg : public COptionDialog {
    Q_OBJECT

  public:
    static constexpr int kTemplateId = 191;
    static constexpr int kIdFolder = 2084;

    explicit COptionDataFolderDlg(QWidget* parent = nullptr);

    // The working copy of DataPath; after OK it holds the text as typed.
    std::string& Folder() { return folder_; }

  protected:
    void buildUi() override;
    void OnInitDialog() override;
    void OnOK() override;
    void OnCommand(int id) override;

  private:
    std::string folder_;
};
