// The ribbon of the main frame: the application button with the application menu "Main", the
// quick-access buttons, the four categories with their panels, and the theme button. Every
// text comes from the interface strings (section "RibbonBar", the theme button's "Skin").
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

#include "app/frame/FrameIds.h"
#include "app/frame/MainFrame.h"
#include "app/frame/RibbonBar.h"
#include "app/frame/ThemeCommands.h"
#include "app/frame/UiStringPieces.h"
#include "uikit/ControlIds.h"
#include "uikit/UiHelpers.h"
#include "uikit/UiResources.h"
#include "uikit/UiStringTable.h"

namespace {

constexpr int kRecentFilesWidth = 300;
// These widths are fixed, so a longer status text or list item does not widen the panel.
constexpr int kServiceStatusWidth = 124;
constexpr int kServiceStartModeWidth = 110;

// Returns the string undivided, for names and titles; texts that carry tool tips and descriptions
// go through UiStringPieces instead.
QString WholeText(const QString& section, int id) {
    CUiStringSection strings;
    FindUiStringSection(section, strings);
    return strings.GetText(unsigned(id));
}

}  // namespace

// Builds the ribbon from left to right, as categories and panels are added in call order. ribbon_
// and mainPanel_ have to be set before the helpers are called, because those work on the members.
// Buttons, check boxes and menu entries take their QAction from CommandAction, so a command shown
// in several places shares one action. The result is always 1.
int CMainFrame::CreateRibbon() {
    ribbon_ = new CRibbonBar(this);
    ribbon_->setObjectName(QStringLiteral("Ribbon"));
    SetControlId(ribbon_, 59398);
    // Puts the ribbon where QMainWindow would show its menu bar; the window takes ownership of it.
    setMenuWidget(ribbon_);

    // The application button and the application menu "Main".
    mainPanel_ = new CRibbonMainPanel(this);
    auto* types = new QMenu(mainPanel_);
    types->addSection(WholeText(kRibbonSection, kIdNewTaskTypesLabel));
    // Walks an inclusive id range, so the task type ids must stay consecutive and each needs a
    // command action.
    for (int id = kIdNewTaskOfType; id <= kIdNewTaskOfLastType; ++id)
        types->addAction(CommandAction(id));
    MakeMainPanelButton(kIdNewTask, types);
    mainPanel_->AddSeparator();
    MakeMainPanelButton(kIdSaveTaskList);
    MakeMainPanelButton(kIdLoadTaskList);
    mainPanel_->AddSeparator();
    MakeMainPanelButton(kIdAppExit);
    mainPanel_->SetRecentFiles(WholeText(kRibbonSection, kIdRecentFiles), kRecentFilesWidth);
    mainPanel_->AddBottomButton(CommandAction(kIdGeneralOptions));
    // Exit is offered twice, as a main button and in the bottom row, both through the same action.
    mainPanel_->AddBottomButton(CommandAction(kIdAppExit));
    ribbon_->SetApplicationButton(QIcon(QString::fromLatin1(kProgramIcon)),
                                  WholeText(kRibbonSection, kIdApplicationButton),
                                  QStringLiteral("m"), mainPanel_);

    // The quick-access buttons shown by default.
    for (int id : {kIdNewTask, kIdSaveTaskList, kIdLoadTaskList})
        ribbon_->AddQuickAccessAction(CommandAction(id));

    // The second argument is the key tip; the four categories use the distinct letters t, o, s and
    // h.
    CRibbonCategory* tasks = AddRibbonCategory(kIdCategoryTasks, "t");
    CRibbonPanel* panel = AddRibbonPanel(tasks, kIdPanelTask);
    MakeRibbonButton(panel, kIdNewTask, true);
    MakeRibbonButton(panel, kIdEditTask, true);
    // The two removal commands get small buttons, unlike the other commands in the ribbon's
    // panels.
    MakeRibbonButton(panel, kIdRemoveTasks, false);
    MakeRibbonButton(panel, kIdRemoveCategoryTasks, false);
    MakeRibbonButton(AddRibbonPanel(tasks, kIdPanelHistory), kIdBackupHistory, true);
    MakeRibbonButton(AddRibbonPanel(tasks, kIdPanelLogs), kIdTaskLogs, true);
    panel = AddRibbonPanel(tasks, kIdPanelTaskControl);
    for (int id : {kIdStartTasks, kIdStopTasks, kIdRunTasks})
        MakeRibbonButton(panel, id, true);
    panel = AddRibbonPanel(tasks, kIdPanelCategoryControl);
    for (int id : {kIdStartCategoryTasks, kIdStopCategoryTasks, kIdRunCategoryTasks})
        MakeRibbonButton(panel, id, true);

    CRibbonCategory* options = AddRibbonCategory(kIdCategoryOptions, "o");
    panel = AddRibbonPanel(options, kIdPanelOptions);
    // Another inclusive range: an id inserted between these two gets a large button here without
    // further change, in numeric order.
    for (int id = kIdGeneralOptions; id <= kIdSavedConnections; ++id)
        MakeRibbonButton(panel, id, true);
    panel = AddRibbonPanel(options, kIdPanelView);
    MakeRibbonCheckBox(panel, kIdToggleErrorReportBar);
    MakeRibbonCheckBox(panel, kIdToggleTaskLogBar);

    CRibbonCategory* service = AddRibbonCategory(kIdCategoryService, "s");
    panel = AddRibbonPanel(service, kIdPanelServiceStatus);
    panel->AddSmallWidget(MakeServiceStatusEdit(kRibbonSection));
    // The start-mode list beside its label.
    auto* startMode = new QWidget;
    auto* startModeRow = new QHBoxLayout(startMode);
    // The label and list share one container so that the panel places them as a single item; zero
    // margins keep the container from adding space around them.
    startModeRow->setContentsMargins(0, 0, 0, 0);
    startModeRow->addWidget(MakeRibbonLabel(kRibbonSection, kIdServiceStartModeLabel));
    startModeRow->addWidget(MakeServiceStartModeCombo(kRibbonSection));
    panel->AddSmallWidget(startMode);
    MakeRibbonButton(AddRibbonPanel(service, kIdPanelServiceSettings), kIdServiceSettings, true);
    panel = AddRibbonPanel(service, kIdPanelServiceControl);
    for (int id : {kIdServiceStart, kIdServiceStop, kIdServiceRestart, kIdServiceRefresh})
        MakeRibbonButton(panel, id, true);
    // How to run the service: the panel only shows its state.
    QLabel* howTo = MakeRibbonLabel(kRibbonSection, kIdServiceHowTo);
    // Lets the user select the instructions with the mouse and copy them.
    howTo->setTextInteractionFlags(Qt::TextSelectableByMouse);
    AddRibbonPanel(service, kIdPanelServiceHowTo)->AddSmallWidget(howTo);

    CRibbonCategory* help = AddRibbonCategory(kIdCategoryHelp, "h");
    MakeRibbonButton(AddRibbonPanel(help, kIdPanelHelp), kIdHelp, true);
    panel = AddRibbonPanel(help, kIdPanelAbout);
    for (int id : {kIdProductPage, kIdContact, kIdAbout})
        MakeRibbonButton(panel, id, true);

    // Index 0 is the tasks category, the first one added, so this has to follow its creation.
    ribbon_->SetActiveCategory(0);
    AddThemeButton();
    return 1;
}

CRibbonCategory* CMainFrame::AddRibbonCategory(int nameId, const char* keyTip) {
    return ribbon_->AddCategory(WholeText(kRibbonSection, nameId), QString::fromLatin1(keyTip));
}

// nameId serves twice, as the string id of the panel's title and as the panel's control id.
CRibbonPanel* CMainFrame::AddRibbonPanel(CRibbonCategory* category, int nameId) {
    CRibbonPanel* panel = category->AddPanel(WholeText(kRibbonSection, nameId));
    SetControlId(panel, nameId);
    return panel;
}

// Both sizes are built on the command's action and get the command id as control id; large only
// chooses the panel's button form.
QToolButton* CMainFrame::MakeRibbonButton(CRibbonPanel* panel, int id, bool large) {
    QToolButton* button =
        large ? panel->AddLargeButton(CommandAction(id)) : panel->AddSmallButton(CommandAction(id));
    SetControlId(button, id);
    return button;
}

// Reads two pieces: the first is both the text and the tool tip, the second the status tip. The
// label has no parent yet, so the caller must place it in a layout or panel.
QLabel* CMainFrame::MakeRibbonLabel(const QString& section, int id) {
    const QStringList pieces = UiStringPieces(section, id, 2);
    auto* label = new QLabel(pieces[0]);
    SetControlId(label, id);
    label->setToolTip(pieces[0]);
    label->setStatusTip(pieces[1]);
    return label;
}

QCheckBox* CMainFrame::MakeRibbonCheckBox(CRibbonPanel* panel, int id) {
    QCheckBox* box = panel->AddCheckBox(CommandAction(id));
    SetControlId(box, id);
    return box;
}

QToolButton* CMainFrame::MakeMainPanelButton(int id, QMenu* items) {
    QToolButton* button = mainPanel_->AddMainButton(CommandAction(id), items);
    SetControlId(button, id);
    return button;
}

// Builds a label and a read-only box that mirrors the kIdServiceStatus action: code that wants to
// change the displayed status sets the action's text, not the box's.
QWidget* CMainFrame::MakeServiceStatusEdit(const QString& section) {
    // Pieces: the edit box's label, tool tip, description, key tip.
    const QStringList pieces = UiStringPieces(section, kIdServiceStatus, 4);
    auto* element = new QWidget;
    auto* row = new QHBoxLayout(element);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(pieces[0], element));
    auto* edit = new QLineEdit(element);
    SetControlId(edit, kIdServiceStatus);
    edit->setReadOnly(true);
    edit->setFixedWidth(kServiceStatusWidth);
    edit->setToolTip(pieces[1]);
    edit->setStatusTip(pieces[2]);
    row->addWidget(edit);
    QAction* state = CommandAction(kIdServiceStatus);
    auto follow = [edit, state] {
        edit->setEnabled(state->isEnabled());
        edit->setText(state->text());
    };
    // Called once by hand because changed() reports only later changes; without this the box would
    // stay empty until the action next changed.
    follow();
    // With the box as context object, the connection ends when the box is destroyed, so the
    // captured pointer is not used afterwards.
    connect(state, &QAction::changed, edit, follow);
    return element;
}

// Unlike the status box, the list takes only its enabled state from the action; its selection
// starts from serviceStartMode_, which must be set before the ribbon is created.
QComboBox* CMainFrame::MakeServiceStartModeCombo(const QString& section) {
    // Pieces: the list's items (";"-separated), tool tip, description, key tip.
    const QStringList pieces = UiStringPieces(section, kIdServiceStartMode, 4);
    auto* combo = new QComboBox;
    SetControlId(combo, kIdServiceStartMode);
    combo->setEditable(false);
    combo->setFixedWidth(kServiceStartModeWidth);
    QStringList items;
    // The order of the items in the string matters, because serviceStartMode_ is used as an index
    // into them: with "A;B;C", mode 1 selects B.
    SplitText(QStringLiteral(";"), pieces[0], items);
    combo->addItems(items);
    // Must come after addItems: an index set on an empty list is not kept, and the first item
    // would end up selected.
    combo->setCurrentIndex(serviceStartMode_);
    combo->setToolTip(pieces[1]);
    combo->setStatusTip(pieces[2]);
    QAction* mode = CommandAction(kIdServiceStartMode);
    auto follow = [combo, mode] { combo->setEnabled(mode->isEnabled()); };
    follow();
    connect(mode, &QAction::changed, combo, follow);
    // Kept so that other methods of the frame can reach the list after the ribbon is built.
    serviceStartModeCombo_ = combo;
    return combo;
}

void CMainFrame::AddThemeButton() {
    skinButton_ = new QToolButton;
    SetControlId(skinButton_, kIdSkinButton);
    skinButton_->setText(WholeText(QStringLiteral("Skin"), kIdSkinButton));
    skinButton_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // A click opens the menu at once, as the button has no action of its own.
    skinButton_->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(skinButton_);
    // Adds one entry per row of kThemeCommands, in table order, so a theme added there appears
    // here too.
    for (const TThemeCommand& theme : kThemeCommands)
        menu->addAction(CommandAction(theme.id));
    // setMenu does not take ownership; the menu is freed with the button because the button is its
    // parent.
    skinButton_->setMenu(menu);
    ribbon_->AddTabRowButton(skinButton_);
}
