#pragma once
// A check, a piece at a time, that a stream of plain text is what the data-file printer
// writes, for the streams that copy a file's text into its new form unparsed.
// Thread safety: one thread per object.
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// Whether a stream of bytes is text the printer writes: tab, LF, CR, no other control byte
// below 0x20, and UTF-8 without overlong forms, surrogates or values past U+10FFFF. A block
// the cipher garbled, or a file read with the wrong key, fails it.
class CPrintedTextCheck {
  public:
    bool Take(std::string_view bytes) {
        const char* p = bytes.data();
        const char* const end = p + bytes.size();
        while (p != end) {
            // Eight bytes at a time while they are plain printable ASCII (most of every file).
            if (need_ == 0) {
                while (end - p >= 8 && PlainAscii(p))
                    p += 8;
                if (p == end)
                    break;
            }
            const auto b = static_cast<unsigned char>(*p++);
            if (need_ > 0) {
                if (b < low_ || b > high_)
                    return ok_ = false;
                --need_;
                low_ = 0x80;
                high_ = 0xBF;
                continue;
            }
            if (b < 0x80) {
                if (b < 0x20 && b != '\t' && b != '\n' && b != '\r')
                    return ok_ = false;
                continue;
            }
            if (!Lead(b))
                return ok_ = false;
        }
        return ok_;
    }
    bool Complete() const { return ok_ && need_ == 0; }

  private:
    // Whether the eight bytes at `p` all lie in 0x20..0x7F.
    static bool PlainAscii(const char* p) {
        uint64_t word;
        std::memcpy(&word, p, sizeof word);
        constexpr uint64_t kHigh = 0x8080808080808080ull;
        constexpr uint64_t kSpaces = 0x2020202020202020ull;
        // A byte below 0x20 borrows in the subtraction and sets its high bit there.
        return ((word | (word - kSpaces)) & kHigh) == 0;
    }

    bool Lead(unsigned char b) {
        low_ = 0x80;
        high_ = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            need_ = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need_ = 2;
            if (b == 0xE0)
                low_ = 0xA0;
            if (b == 0xED)
                high_ = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need_ = 3;
            if (b == 0xF0)
                low_ = 0x90;
            if (b == 0xF4)
                high_ = 0x8F;
        } else {
            return false;
        }
        return true;
    }

    int need_ = 0;
    unsigned char low_ = 0x80;
    unsigned char high_ = 0xBF;
    bool ok_ = true;
};

// A Total as the printer writes it: decimal digits, no sign, no leading zero, at most INT_MAX.
inline bool ParsePrintedTotal(std::string_view digits, int& total) {
    if (digits.empty() || digits.size() > 10 || (digits.size() > 1 && digits[0] == '0'))
        return false;
    int64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    if (value > INT_MAX)
        return false;
    total = static_cast<int>(value);
    return true;
}

// The elements of a counted document printed with none counted ("<Total>0</Total>"), as they
// stand between its `mid` (after the Total) and its `tail`: false when `xml` is not in that frame.
inline bool PrintedBetweenFrame(std::string_view xml, std::string_view head, std::string_view mid,
                                std::string_view tail, std::string& elements) {
    const size_t before = head.size() + 1 + mid.size();
    if (xml.size() < before + tail.size() || xml.substr(0, head.size()) != head ||
        xml.substr(head.size(), 1) != "0" || xml.substr(head.size() + 1, mid.size()) != mid ||
        xml.substr(xml.size() - tail.size()) != tail) {
        return false;
    }
    elements.assign(xml.substr(before, xml.size() - before - tail.size()));
    return true;
}
