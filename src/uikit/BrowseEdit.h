#pragma once
// An edit with a browse button at its right end: the button opens the file or folder chooser
// (through the UI services) and puts the chosen path into the edit. Until a browse button is
// turned on it is a plain edit. Thread safety: UI thread only.
#include <QLineEdit>

class QAction;

class CBrowseEdit : public QLineEdit {
    Q_OBJECT

  public:
    enum class BrowseMode { kNone, kFile, kFolder };

    explicit CBrowseEdit(QWidget* parent = nullptr);

    // The button chooses an existing file; `filter` in Qt's form, empty for all files.
    void EnableFileBrowseButton(const QString& caption = {}, const QString& filter = {});
    // The button chooses a folder; `caption` is the chooser's title.
    void EnableFolderBrowseButton(const QString& caption);

    BrowseMode Mode() const { return mode_; }
    QAction* BrowseAction() const { return action_; }

    // What the button does: opens the chooser at the edit's path and, unless the user cancels,
    // replaces the text with the chosen path.
    void Browse();

  private:
    void AddButton();

    BrowseMode mode_ = BrowseMode::kNone;
    QString caption_;
    QString filter_;
    QAction* action_ = nullptr;
};
