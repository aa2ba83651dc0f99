/*
 * Shows a label whose text may hold a link and sizes the label to that text. SetLinkText picks
 * plain or rich text, measures the visible lines and moves the label so that its aligned edge or
 * centre stays put. The colour setters store their value and pass through ApplyColors.
 */
#include "uikit/LinkStatic.h"

#include <QApplication>
#include <QFontMetrics>
#include <algorithm>

#include "uikit/UiHelpers.h"

namespace {

constexpr char kLinkOpen[] = "<a>";
constexpr char kLinkClose[] = "</a>";

bool HasLinkMarkup(const QString& text) {
    return text.contains(QLatin1String(kLinkOpen));
}

// What the user sees of a text with link markup.
QString VisibleText(QString text) {
    return text.remove(QLatin1String(kLinkOpen)).remove(QLatin1String(kLinkClose));
}

// The text as rich text: everything escaped but the link markup, which becomes an anchor.
QString LinkHtml(const QString& text) {
    // Escaping must come first: it turns all markup into plain characters, and only the escaped
    // link tags are then changed back.
    QString html = text.toHtmlEscaped();
    html.replace(QLatin1String("&lt;a&gt;"), QLatin1String("<a href=\"#\">"));
    html.replace(QLatin1String("&lt;/a&gt;"), QLatin1String("</a>"));
    html.replace(u'\n', QLatin1String("<br>"));
    return html;
}

}  // namespace

CMyLinkStatic::CMyLinkStatic(const QString& text, QWidget* parent)
    : QLabel(parent),
      textColor_(Qt::black),
      backgroundColor_(QApplication::palette().color(QPalette::Button)) {
    setTextFormat(Qt::PlainText);
    ApplyColors();
    SetLinkText(text);
}

void CMyLinkStatic::SetLinkText(const QString& text) {
    // A static text starts at its top: a trailing line break must not push the lines up.
    setAlignment((alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignTop);
    const bool markup = HasLinkMarkup(text);
    setTextFormat(markup ? Qt::RichText : Qt::PlainText);
    setText(markup ? LinkHtml(text) : text);
    QStringList lines;
    // Measures the text without its link tags, which would otherwise widen the label.
    SplitText(QStringLiteral("\n"), markup ? VisibleText(text) : text, lines);
    const QFontMetrics metrics(font());
    int width = 0;
    for (const QString& line : lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    const int height = int(lines.size()) * metrics.lineSpacing();

    const QRect old = geometry();
    int left = old.left();
    if (alignment() & Qt::AlignHCenter) {
        // Keeps the centre: a label at 100, 50 wide, has its centre at 125, so a text 30 wide
        // moves it to 110.
        const int centre = (old.left() + old.left() + old.width()) / 2;
        left = centre - width / 2;
        width = centre + width / 2 - left;
    } else if (alignment() & Qt::AlignRight) {
        // Keeps the right edge: from 100 and 50 wide, a text 30 wide starts at 120.
        left = old.left() + old.width() - width;
    }
    setGeometry(left, old.top(), width, height);
    // Redraws the old and new areas together, so nothing of a longer earlier text remains on the
    // parent.
    if (parentWidget())
        parentWidget()->update(old.united(geometry()));
}

void CMyLinkStatic::SetTextColor(const QColor& color) {
    textColor_ = color;
    ApplyColors();
}

void CMyLinkStatic::SetBackgroundColor(const QColor& color) {
    backgroundColor_ = color;
    ApplyColors();
}

void CMyLinkStatic::SetTransparent(bool transparent) {
    transparent_ = transparent;
    ApplyColors();
}

void CMyLinkStatic::ApplyColors() {
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, textColor_);
    pal.setColor(QPalette::Window, backgroundColor_);
    setPalette(pal);
    // When transparent, the background colour stays in the palette but is not filled, so switching
    // back needs no new colour.
    setAutoFillBackground(!transparent_);
}
