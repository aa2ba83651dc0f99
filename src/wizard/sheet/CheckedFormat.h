#pragma once
// Filling "%s" and "%d" placeholders without printf: a format that comes from the interface
// strings (or a built-in message template) is checked against the values it is given, so a
// wrong or damaged format can never read a value that is not there.
// Thread safety: pure functions.
#include <QString>
#include <initializer_list>
#include <string>

// One value for a placeholder: a text for "%s", a whole number for "%d".
class CFormatArg {
  public:
    CFormatArg(const QString& text) : text_(text), isText_(true) {}
    CFormatArg(const char* text) : text_(QString::fromUtf8(text)), isText_(true) {}
    CFormatArg(const std::string& text) : text_(QString::fromStdString(text)), isText_(true) {}
    CFormatArg(int number) : number_(number) {}
    CFormatArg(long long number) : number_(number) {}

    bool IsText() const { return isText_; }
    QString Text() const { return isText_ ? text_ : QString::number(number_); }

  private:
    QString text_;
    long long number_ = 0;
    bool isText_ = false;
};

// Fills the placeholders of `format` in order: each "%s" takes the next text, each "%d" the
// next number, "%%" gives one "%". True with `out` set when the format holds exactly one
// placeholder per value, each of the value's kind, and no other "%" sequence; false (out
// unchanged) otherwise.
bool FillFormat(const QString& format, std::initializer_list<CFormatArg> args, QString& out);

// FillFormat of `format`, or of `fallback` when `format` does not fit the values (the
// fallback is a built-in template that does).
QString FillFormatOr(const QString& format, const QString& fallback,
                     std::initializer_list<CFormatArg> args);
