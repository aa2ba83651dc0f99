#pragma once
// A static text that sizes itself to its text: as wide as its widest line and as high as its
// lines, keeping its left edge, its right edge (right-aligned) or its centre (centred). As in
// a link control, a part of the text between "<a>" and "</a>" shows as a link; a click on it
// emits linkActivated.
// Thread safety: UI thread only.
#include <QColor>
#include <QLabel>

class CMyLinkStatic : public QLabel {
    Q_OBJECT

  public:
    explicit CMyLinkStatic(const QString& text = QString(), QWidget* parent = nullptr);

    // Sets the text and moves and resizes the control to it, then repaints that part of the
    // parent. Lines are split at "\n" (a trailing "\n" adds no line); link markup takes no room.
    void SetLinkText(const QString& text);

    void SetTextColor(const QColor& color);
    void SetBackgroundColor(const QColor& color);
    // A transparent label lets its parent's background show through.
    void SetTransparent(bool transparent);
    QColor TextColor() const { return textColor_; }
    QColor BackgroundColor() const { return backgroundColor_; }
    bool IsTransparent() const { return transparent_; }

  private:
    void ApplyColors();

    QColor textColor_;
    QColor backgroundColor_;
    bool transparent_ = false;
};
