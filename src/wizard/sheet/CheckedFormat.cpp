/*
 * Expands a format in one pass, stepping through the values alongside it; the caller's string is
 * assigned only after everything matched.
 */
#include "wizard/sheet/CheckedFormat.h"

bool FillFormat(const QString& format, std::initializer_list<CFormatArg> args, QString& out) {
    QString result;
    result.reserve(format.size() + 32);
    auto next = args.begin();
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c != u'%') {
            result += c;
            continue;
        }
        if (i + 1 >= format.size())
            return false;
        const QChar kind = format[++i];
        if (kind == u'%') {
            result += u'%';
            continue;
        }
        // The end test must come before next is dereferenced: "%s %s" with one value fails here at
        // the second placeholder.
        if ((kind != u's' && kind != u'd') || next == args.end() ||
            next->IsText() != (kind == u's')) {
            return false;
        }
        result += next->Text();
        ++next;
    }
    // Left-over values are a mismatch too: "%s" with two values fails.
    if (next != args.end())
        return false;
    out = result;
    return true;
}

QString FillFormatOr(const QString& format, const QString& fallback,
                     std::initializer_list<CFormatArg> args) {
    QString out;
    if (FillFormat(format, args, out))
        return out;
    // The result is ignored, so a fallback that does not fit yields an empty string.
    FillFormat(fallback, args, out);
    return out;
}
