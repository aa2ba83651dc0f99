#pragma once
// Ids of the main frame: its commands, status-bar elements, docking bars, timer and tray
// messages. Thread safety: constants.

// Commands of the main window (WM_COMMAND ids 40100 to 40199, and the exit command): the
// ribbon's, the task list's context menus and double click, the tray menu's.
inline constexpr int kIdNewTask = 40102;
inline constexpr int kIdEditTask = 40103;
inline constexpr int kIdRemoveTasks = 40104;
inline constexpr int kIdRemoveCategoryTasks = 40105;
inline constexpr int kIdBackupHistory = 40111;
inline constexpr int kIdTaskLogs = 40114;
inline constexpr int kIdSaveTaskList = 40118;
inline constexpr int kIdLoadTaskList = 40119;
inline constexpr int kIdStartTasks = 40122;
inline constexpr int kIdStopTasks = 40123;
inline constexpr int kIdRunTasks = 40124;
inline constexpr int kIdStartCategoryTasks = 40126;
inline constexpr int kIdStopCategoryTasks = 40127;
inline constexpr int kIdRunCategoryTasks = 40128;
inline constexpr int kIdGeneralOptions = 40132;
inline constexpr int kIdDataFolderOptions = 40133;
inline constexpr int kIdTaskLogOptions = 40134;
inline constexpr int kIdWorkForOptions = 40135;
inline constexpr int kIdSmtpOptions = 40136;
inline constexpr int kIdFtpOptions = 40137;
inline constexpr int kIdSavedConnections = 40138;
// The service panel: its status edit box and start-mode list, and its buttons.
inline constexpr int kIdServiceStatus = 40142;
inline constexpr int kIdServiceStartModeLabel = 40143;
inline constexpr int kIdServiceStartMode = 40144;
inline constexpr int kIdServiceSettings = 40147;
inline constexpr int kIdServiceStart = 40151;
inline constexpr int kIdServiceStop = 40152;
inline constexpr int kIdServicePause = 40153;
inline constexpr int kIdServiceRestart = 40154;
inline constexpr int kIdServiceRefresh = 40155;
inline constexpr int kIdHelp = 40162;
inline constexpr int kIdProductPage = 40176;
inline constexpr int kIdContact = 40177;
inline constexpr int kIdAbout = 40178;
inline constexpr int kIdToggleErrorReportBar = 40181;
inline constexpr int kIdToggleTaskLogBar = 40182;
inline constexpr int kIdRestoreWindow = 40187;
// New task of a type: kIdNewTaskOfType + TaskType (0 to 6).
inline constexpr int kIdNewTaskOfType = 40190;
inline constexpr int kIdNewTaskOfLastType = 40196;
inline constexpr int kIdRestoreTasks = 40197;
inline constexpr int kIdPurgeTasks = 40198;
inline constexpr int kIdAppExit = 57665;

// The ribbon's other elements (texts of section "RibbonBar", or "Skin" for the theme button).
inline constexpr int kIdCategoryTasks = 40100;
inline constexpr int kIdCategoryOptions = 40130;
inline constexpr int kIdCategoryService = 40140;
inline constexpr int kIdCategoryHelp = 40160;
inline constexpr int kIdPanelTask = 40101;
inline constexpr int kIdPanelHistory = 40110;
inline constexpr int kIdPanelLogs = 40113;
inline constexpr int kIdPanelTaskControl = 40121;
inline constexpr int kIdPanelCategoryControl = 40125;
inline constexpr int kIdPanelOptions = 40131;
inline constexpr int kIdPanelView = 40180;
inline constexpr int kIdPanelServiceStatus = 40141;
inline constexpr int kIdPanelServiceSettings = 40145;
inline constexpr int kIdPanelServiceControl = 40150;
// The panel that says how to run the service, and its line.
inline constexpr int kIdPanelServiceHowTo = 40148;
inline constexpr int kIdServiceHowTo = 40149;
inline constexpr int kIdPanelHelp = 40161;
inline constexpr int kIdPanelAbout = 40175;
inline constexpr int kIdApplicationButton = 40186;
inline constexpr int kIdRecentFiles = 40188;
inline constexpr int kIdNewTaskTypesLabel = 40189;
inline constexpr int kIdSkinButton = 40220;
// The colour themes (menu 129 of the ribbon's theme button).
inline constexpr int kIdThemeBlue = 32831;
inline constexpr int kIdThemeBlack = 32832;
inline constexpr int kIdThemeSilver = 32833;
inline constexpr int kIdThemeAqua = 32834;

// Status bar (interface strings of section "StatusBar").
inline constexpr int kIdStatusLink = 40210;
inline constexpr int kIdClockPane = 40211;
// Docking bars (titles in section "ControlBar").
inline constexpr int kIdTaskGroupBar = 40200;
inline constexpr int kIdErrorReportBar = 40201;
inline constexpr int kIdTaskLogBar = 40202;
// The tray balloon's text (section "Notice").
inline constexpr int kIdTrayBalloonText = 40800;

// The clock's timer and its period.
inline constexpr int kClockTimerId = 27;
inline constexpr int kClockPeriodMs = 1000;

// The tray icon's id and the mouse messages it reports (WM_TRAY_NOTIFY's parameters).
inline constexpr int kTrayIconId = 128;
inline constexpr int kTrayLeftButtonDown = 513;
inline constexpr int kTrayLeftDoubleClick = 515;
inline constexpr int kTrayRightButtonDown = 516;

// The system command that minimises the frame.
inline constexpr int kScMinimize = 0xF020;

// Tray icon actions.
enum TrayIconAction : int {
    kNimAdd = 0,
    kNimModify = 1,
    kNimDelete = 2,
};
