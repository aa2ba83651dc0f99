#pragma once
// The wizard's own pictures in the program's Qt resources (res/images).
// Thread safety: constants.

// The task-type icons: a strip of 48 x 48 images in task-type order (0 to 6).
inline constexpr char kTaskTypeImages[] = ":/brisklyn/images/task-types.svg";
// The header band of the wizard and the edit sheet, stretched over the band.
inline constexpr char kWizardHeaderImage[] = ":/brisklyn/images/wizard-header.svg";
// The welcome page's picture, stretched over the left third of the page.
inline constexpr char kWizardWelcomeImage[] = ":/brisklyn/images/wizard-welcome.svg";
