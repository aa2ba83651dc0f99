#pragma once
// Ids of the main frame: its commands, status-bar elements, docking bars, timer and tray
// messages. Thread safety: constants.

// Commands.
inline constexpr int kIdNewTask = 40102;
inline constexpr int kIdRestoreWindow = 40187;
inline constexpr int kIdAppAbout = 57664;
inline constexpr int kIdAppExit = 57665;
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
