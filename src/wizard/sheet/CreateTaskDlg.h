#pragma once
// CCreateTaskDlg: where every new task begins. It shows the seven task types as cards; the
// chosen type's wizard fills a task record, which is then handed to the task host, given its
// run-log index, appended to the task-list file and shown in the task list, and finally
// started (a scheduled task) or offered to run at once. With a preselected type the wizard
// opens at once and the type cards never show.
// Thread safety: UI thread only.
#include <QString>
#include <array>

#include "model/TaskRecord.h"
#include "uikit/TaskDialogSeam.h"
#include "uikit/TavoCustomDialog.h"
#include "uikit/UiHelpers.h"

class CTavoGridCtrl;

inline constexpr char kCreateTaskFailedText[] = "Faild to create the task!";
inline constexpr char kShowTaskFailedText[] = "Faild to show the task!";
inline constexpr char kSaveTaskListFailedText[] = "Failed to save the task list file!";
inline constexpr char kRunTaskNowQuestion[] = "Do you want to run the task (%s) immediately?";

// The preselected type that lets the user choose.
inline constexpr int kChooseTaskType = 7;

class CCreateTaskDlg : public CTavoCustomDialog {
    Q_OBJECT

  public:
    static constexpr unsigned kTemplateId = 208;
    enum ControlIds : int {
        kIdTypeGrid = 2117,
        kIdDescriptionGroup = 2107,
        kIdDescription = 2108,
        kIdHelp = 2080,
    };

    // `preselectedType` 0 to 6 opens that type's wizard at once; 7 (or any other value) lets
    // the user choose. `window` says what to do on the main window once the task exists.
    CCreateTaskDlg(int preselectedType, CTaskWindowCallbacks window, QWidget* parent = nullptr);
    // The wizard of the task's type, starting from a copy of `task`.
    CCreateTaskDlg(CTaskRecord task, CTaskWindowCallbacks window, QWidget* parent = nullptr);
    ~CCreateTaskDlg() override;

    // Runs the whole creation. kIdOk when a task was created, kIdCancel otherwise.
    int DoModal();

    // The display name of a task type as the cards show it.
    QString TypeName(int type) const;
    CTavoGridCtrl* TypeGrid() const { return grid_; }

  protected:
    void buildUi() override;
    void OnInitDialog() override;
    // Create the selected type's task.
    void OnOK() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct TypeEntry {
        QString name;
        QString secondLine;
        QString description;
    };
    int SelectedType() const;
    void SelectType(int type);
    void OnSelectionChanged();

    const CTaskWindowCallbacks window_;
    CTaskRecord prefillTask_;
    int prefill_ = 0;
    int lastDescribed_ = -1;
    std::array<TypeEntry, 7> types_;
    int preselectedType_;
    CImageList taskTypeImages_;
    CTavoGridCtrl* grid_ = nullptr;
    bool finished_ = false;  // OnOK ran: the dialog's work is done
    bool created_ = false;
};

// Adds a task that a wizard finished: category "All Active Tasks", the task host's AddTask, the
// task's run-log folder and index, the task-list file ("tasks.tsk" in the data folder), its
// row, then a start (scheduled task) or the question whether to run it now. The id comes from
// the data folder's one allocator (ReserveTaskId; while the service runs the tasks, the
// service takes it there and the host takes the service's). Messages: the data-file password
// differs (the task list does not decrypt: nothing is added), "Faild to create the task!" (no
// task host, or no id left for the task: nothing is added; as the service's client the host
// says why itself), "Failed to save the task list file!" (no id could be taken from the task
// list: nothing is added; or the task could not be appended: it keeps its place in the list
// and its row, which shows its own state, and is not started), "Faild to show the task!" (no
// task list). True when the task was added.
bool AddCreatedTask(QWidget* parent, CTaskRecord task, const CTaskWindowCallbacks& window);

// The create-task dialog for the main window's commands: preselectedType 0 to 6 opens that
// type's wizard, 7 shows the type cards. 1 when a task was created, else 0.
int ShowCreateTaskDialog(QWidget* parent, int preselectedType, const CTaskWindowCallbacks& window);
// The same, the wizard of the task's type starting from a copy of `prefilledTask`.
int ShowCreateTaskDialog(QWidget* parent, const CTaskRecord& prefilledTask,
                         const CTaskWindowCallbacks& window);
