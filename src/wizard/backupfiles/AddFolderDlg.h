#pragma once
// CAddFolderDlg: "Add a folder" asks for the folder to search, the name rules of the files to
// take ("*.sql;*.zip;*.gz") and whether subfolders are searched too. Nothing is checked: the
// search simply finds nothing in a folder that does not exist.
// Thread safety: UI thread only.
#include <string>

#include "uikit/TavoCustomDialog.h"

inline constexpr char kDefaultSearchRules[] = "*.sql;*.zip;*.gz";
inline constexpr char kChooseFolderTitle[] = "Please choose a directory:";

class CAddFolderDlg : public CTavoCustomDialog {
    Q_OBJECT

  public:
    static constexpr unsigned kTemplateId = 239;
    enum ControlIds : int {
        kIdFolder = 2163,
        kIdRules = 2411,
        kIdIncludeSubfolders = 2147,
        // Our layout's labels and the folder edit's browse button.
        kIdFolderLabel = 2164,
        kIdRulesLabel = 2165,
        kIdBrowse = 2166,
    };

    explicit CAddFolderDlg(QWidget* parent = nullptr);

    // kIdOk with the three values stored, or kIdCancel.
    int DoModal();

    std::string m_Folder;
    std::string m_Rules = kDefaultSearchRules;
    int m_IncludeSubfolders = 1;

  protected:
    void buildUi() override;
    void OnInitDialog() override;
    void OnCommand(int id) override;
};
