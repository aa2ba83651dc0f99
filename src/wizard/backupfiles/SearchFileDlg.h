#pragma once
// CSearchFile: the small wait dialog of "Add a folder" that searches a folder for backup files
// on a worker (SearchFilesThread) while its title animates ("Search in...") and its second line
// shows the folder being searched. It ends with OK when the search ran to its end (Found()
// holds the files in the order found), or with Cancel when the user cancelled.
// Thread safety: UI thread only; the worker shares only the search state with it.
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "wizard/backupfiles/SearchFilesWorker.h"
#include "wizard/workers/WorkerDialog.h"

class QLabel;

inline constexpr char kSearchLoadingText[] = "Loading...";
inline constexpr char kSearchStartText[] = "Start search!";
// The title: this and 1 to 12 dots.
inline constexpr char kSearchTitlePrefix[] = "Search in";

class CSearchFile : public CWorkerDialog {
    Q_OBJECT

  public:
    static constexpr unsigned kTemplateId = 254;
    enum ControlIds : int {
        kIdTitle = 2485,
        kIdFolder = 2048,
    };
    static constexpr int kTimerId = 27;
    static constexpr int kTimerPeriodMs = 100;

    explicit CSearchFile(QWidget* parent = nullptr);

    // Set before DoModal.
    std::string m_Folder;
    std::string m_Rules;
    int m_IncludeSubfolders = 1;

    // DoModal gives kIdOk when the search ran to its end, kIdCancel when it was cancelled.
    // After OK: what was found, in the order found.
    const std::vector<CSourceFileItem>& Found() const { return found_; }

    // For tests.
    QString TitleText() const;
    QString FolderText() const;

  protected:
    void buildUi() override;
    void OnInitDialog() override;
    void OnWorkerEnd(int exitCode, bool cancelled) override;
    void OnWorkerLetGo() override;

  private:
    // The animated title: 1 to 12 dots, one more every tick. The count is the program's, so a
    // new search goes on where the last one stopped.
    void OnTimer();
    void ShowCurrentFolder(const std::string& path);

    std::shared_ptr<CSearchState> state_;
    QTimer timer_;
    std::vector<CSourceFileItem> found_;
    QLabel* title_ = nullptr;
    QLabel* folder_ = nullptr;
};
