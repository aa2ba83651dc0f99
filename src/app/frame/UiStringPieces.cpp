/*
 * Fetches an interface text and splits it at line breaks, padding with empty pieces so that
 * callers can index up to `count`.
 */
#include "app/frame/UiStringPieces.h"

#include "uikit/UiHelpers.h"
#include "uikit/UiStringTable.h"

QStringList UiStringPieces(const QString& section, int id, int count) {
    CUiStringSection strings;
    FindUiStringSection(section, strings);
    QStringList pieces;
    SplitText(QStringLiteral("\n"), strings.GetText(unsigned(id)), pieces);
    while (pieces.size() < count)
        pieces.append(QString());
    return pieces;
}
