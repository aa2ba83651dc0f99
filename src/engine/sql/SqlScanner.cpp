#include "engine/sql/SqlScanner.h"

#include <array>

namespace {

using SpecialTable = std::array<uint8_t, 256>;

// The characters that stop a run of plain text in a state.
template <size_t N>
constexpr SpecialTable Specials(const char (&chars)[N]) {
    SpecialTable t{};
    for (size_t i = 0; i + 1 < N; ++i)
        t[static_cast<unsigned char>(chars[i])] = 1;
    return t;
}

constexpr SpecialTable kCodeSpecials = Specials("\n\r'\"`-/#\0");
constexpr SpecialTable kCommentSpecials = Specials("\n\r*");
constexpr SpecialTable kLineCommentSpecials = Specials("\n\r");
constexpr SpecialTable kSingleSpecials = Specials("\n'\\");
constexpr SpecialTable kDoubleSpecials = Specials("\n\"\\");
constexpr SpecialTable kBackquoteSpecials = Specials("\n`");

const SpecialTable* RunTable(SqlScanState s) {
    switch (s) {
        case SqlScanState::kCode:
            return &kCodeSpecials;
        case SqlScanState::kComment:
            return &kCommentSpecials;
        case SqlScanState::kLineComment:
            return &kLineCommentSpecials;
        case SqlScanState::kSingle:
            return &kSingleSpecials;
        case SqlScanState::kDouble:
            return &kDoubleSpecials;
        case SqlScanState::kBackquote:
            return &kBackquoteSpecials;
        default:
            return nullptr;
    }
}

// First position in [p, end) whose byte is special, or end.
inline const char* SkipPlain(const char* p, const char* end, const SpecialTable& t) {
    while (end - p >= 4) {
        if (t[static_cast<unsigned char>(p[0])])
            return p;
        if (t[static_cast<unsigned char>(p[1])])
            return p + 1;
        if (t[static_cast<unsigned char>(p[2])])
            return p + 2;
        if (t[static_cast<unsigned char>(p[3])])
            return p + 3;
        p += 4;
    }
    while (p < end && !t[static_cast<unsigned char>(*p)])
        ++p;
    return p;
}

// What follows "--" to make it a comment: a blank or a control character.
inline bool EndsDashDash(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7f;
}

}  // namespace

void CSqlScanner::Run(const char* b, const char* e) {
    if (Flat.empty() || BreakPending) {
        while (b < e && *b == ' ')
            ++b;
        if (b == e)
            return;
        if (BreakPending) {
            Flat.push_back('\n');
            BreakPending = false;
        }
    }
    Flat.append(b, e);
}

const char* CSqlScanner::ScanLine(const char* p, const char* end, bool& sawLineFeed) {
    using S = SqlScanState;
    sawLineFeed = false;
    while (p < end) {
        if (const SpecialTable* table = RunTable(State)) {
            const char* q = SkipPlain(p, end, *table);
            if (q > p)
                Run(p, q);
            p = q;
            if (p == end)
                break;
        }
        const char c = *p;
        // Each case either consumes c (++p) or only changes the state, so that c is looked at
        // again in the new state.
        switch (State) {
            case S::kCode:
                ++p;
                switch (c) {
                    case '\n':
                        Blank();
                        sawLineFeed = true;
                        return p;
                    case '\r':
                        break;
                    case '\'':
                        Put(c), State = S::kSingle;
                        break;
                    case '"':
                        Put(c), State = S::kDouble;
                        break;
                    case '`':
                        Put(c), State = S::kBackquote;
                        break;
                    case '-':
                        Put(c), State = S::kDash;
                        break;
                    case '/':
                        Put(c), State = S::kSlash;
                        break;
                    case '#':
                        Put(c), State = S::kLineComment;
                        break;
                    case '\0':
                        NulInCode = true;
                        Put(c);
                        break;
                    default:
                        Put(c);
                        break;
                }
                break;
            case S::kDash:
                if (c == '-') {
                    Put(c), ++p;
                    State = S::kDashDash;
                } else {
                    State = S::kCode;
                }
                break;
            case S::kDashDash:
                State = EndsDashDash(c) ? S::kLineComment : S::kCode;
                break;
            case S::kSlash:
                if (c == '*') {
                    Put(c), ++p;
                    State = S::kSlashStar;
                } else {
                    State = S::kCode;
                }
                break;
            case S::kSlashStar:
                if (c == '!') {
                    Put(c), ++p;
                    State = S::kCode;
                } else if (c == 'M') {
                    Put(c), ++p;
                    State = S::kSlashStarM;
                } else {
                    State = S::kComment;
                }
                break;
            case S::kSlashStarM:
                if (c == '!') {
                    Put(c), ++p;
                    State = S::kCode;
                } else {
                    State = S::kComment;
                }
                break;
            case S::kComment:
                ++p;
                if (c == '*') {
                    Put(c);
                    State = S::kCommentStar;
                } else if (c == '\n') {
                    Blank();
                    sawLineFeed = true;
                    return p;
                }
                break;
            case S::kCommentStar:
                if (c == '/') {
                    Put(c), ++p;
                    State = S::kCode;
                } else {
                    State = S::kComment;
                }
                break;
            case S::kLineComment:
                ++p;
                if (c == '\n') {
                    State = S::kCode;
                    BreakPending = true;
                    sawLineFeed = true;
                    return p;
                }
                break;
            case S::kSingle:
            case S::kDouble:
                ++p;
                Put(c);
                if (c == '\\') {
                    State = State == S::kSingle ? S::kSingleEscape : S::kDoubleEscape;
                } else if (c == '\n') {
                    sawLineFeed = true;
                    return p;
                } else {
                    State = S::kCode;  // the closing quote
                }
                break;
            case S::kSingleEscape:
            case S::kDoubleEscape:
                ++p;
                Put(c);
                State = State == S::kSingleEscape ? S::kSingle : S::kDouble;
                if (c == '\n') {
                    sawLineFeed = true;
                    return p;
                }
                break;
            case S::kBackquote:
                ++p;
                Put(c);
                if (c == '\n') {
                    sawLineFeed = true;
                    return p;
                }
                State = S::kCode;
                break;
        }
    }
    return p;
}
