/*
 * Turns a theme command into a Qt style and palette and keeps the choice in two places: a property
 * on the application object for the running program and a QSettings value for the next start.
 * ApplyTheme touches only the first and StoreTheme only the second, so a choice that should last
 * needs both calls. StoredTheme just reads, and its result takes effect once it is passed to
 * ApplyTheme.
 */
#include "app/Themes.h"

#include <QApplication>
#include <QPalette>
#include <QSettings>
#include <QStyleFactory>

#include "app/frame/FrameIds.h"
#include "uikit/UiSettings.h"

namespace {

constexpr char kThemeProperty[] = "brisklynTheme";

struct TThemeColours {
    int command;
    QRgb window, base, alternate, text, button, highlight, highlightedText, link;
};

// Colours are 0xRRGGBB without an alpha byte; QColor built from a QRgb ignores alpha, so they come
// out opaque.
constexpr TThemeColours kThemes[] = {
    {kIdThemeBlue, 0xdfe9f5, 0xffffff, 0xebf5ff, 0x000000, 0xd5e3f3, 0x3d7cc9, 0xffffff, 0x1a5fb4},
    {kIdThemeBlack, 0x3b3b3b, 0x2b2b2b, 0x333333, 0xe8e8e8, 0x4a4a4a, 0x5a8fd6, 0xffffff, 0x8cb4f0},
    {kIdThemeSilver, 0xe9ebee, 0xffffff, 0xf2f3f5, 0x000000, 0xdfe2e6, 0x7a8a9e, 0xffffff,
     0x3f5f86},
    {kIdThemeAqua, 0xe0f1f1, 0xffffff, 0xecf8f8, 0x000000, 0xcfe8e8, 0x2a9d9d, 0xffffff, 0x1d7373},
};

QPalette PaletteOf(const TThemeColours& c) {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(c.window));
    palette.setColor(QPalette::WindowText, QColor(c.text));
    palette.setColor(QPalette::Base, QColor(c.base));
    palette.setColor(QPalette::AlternateBase, QColor(c.alternate));
    palette.setColor(QPalette::Text, QColor(c.text));
    palette.setColor(QPalette::Button, QColor(c.button));
    palette.setColor(QPalette::ButtonText, QColor(c.text));
    palette.setColor(QPalette::ToolTipBase, QColor(c.base));
    palette.setColor(QPalette::ToolTipText, QColor(c.text));
    palette.setColor(QPalette::Highlight, QColor(c.highlight));
    palette.setColor(QPalette::HighlightedText, QColor(c.highlightedText));
    palette.setColor(QPalette::Link, QColor(c.link));
    palette.setColor(QPalette::PlaceholderText, QColor(c.text).lighter(160));
    // The setColor calls above fill the active, inactive and disabled groups alike, so the
    // disabled greys must be set after them. The grey depends on the brightness of the text: black
    // has value 0 and gives 0x909090, while 0xe8e8e8 has value 232 and gives 0x808080.
    const QColor disabled =
        QColor(c.text).toHsv().value() > 128 ? QColor(0x80, 0x80, 0x80) : QColor(0x90, 0x90, 0x90);
    palette.setColor(QPalette::Disabled, QPalette::Text, disabled);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    return palette;
}

}  // namespace

int CurrentTheme() {
    // Without an application object there is no property to read, and the answer is the blue
    // theme.
    const QVariant theme = qApp ? qApp->property(kThemeProperty) : QVariant();
    return theme.isValid() ? theme.toInt() : kIdThemeBlue;
}

void ApplyTheme(int command) {
    for (const TThemeColours& colours : kThemes) {
        if (colours.command != command)
            continue;
        // The style goes first because changing it can put the palette back to defaults.
        // QApplication takes ownership of the style object.
        if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
            QApplication::setStyle(fusion);
        QApplication::setPalette(PaletteOf(colours));
        break;
    }
    if (qApp)
        qApp->setProperty(kThemeProperty, command);
}

void StoreTheme(int command) {
    QSettings().setValue(QLatin1String(kSettingApplicationLook), command);
}

int StoredTheme() {
    return QSettings()
        .value(QLatin1String(kSettingApplicationLook), kDefaultApplicationLook)
        .toInt();
}

void ResetUiState(int theme) {
    QSettings settings;
    // The theme is written after the group is emptied; the other way round it would be removed
    // with the rest.
    settings.remove(QLatin1String(kSettingUiStateGroup));
    settings.setValue(QLatin1String(kSettingApplicationLook), theme);
}
