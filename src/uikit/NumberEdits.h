#pragma once
// Number edits: only digits can be typed, and a value above the maximum loses its last
// character until it fits (so typing a digit that makes the value too large takes the last
// digit off again, and pasting "99999" into a port edit leaves "9999"). The minimum is the
// owner's to check when it validates. An up-down buddy steps the value within the range.
// Thread safety: UI thread only.
#include <QLineEdit>
#include <QWidget>
#include <climits>
#include <cstdint>

class CTavoUpDown;

// The text read as an unsigned decimal number: digits up to the first other character, 0 when
// there are none, the largest 32-bit value when it does not fit.
uint32_t ReadUnsignedDecimal(const QString& text);

class CTavoLimitNumberEdit : public QLineEdit {
    Q_OBJECT

  public:
    explicit CTavoLimitNumberEdit(QWidget* parent = nullptr);

    void SetLimits(int minimum, int maximum) {
        minimum_ = minimum;
        maximum_ = maximum;
    }
    int Minimum() const { return minimum_; }
    int Maximum() const { return maximum_; }

    // Gives the up-down buddy the edit's range (owners call it when they initialise).
    void SetSpinRange();
    CTavoUpDown* UpDown() const { return upDown_; }

  private:
    friend class CTavoUpDown;
    void OnEnChange();

    int minimum_ = 0;
    int maximum_ = INT_MAX;  // until the owner sets its limits
    CTavoUpDown* upDown_ = nullptr;
};

// A general number field (owners set its limits, for example 1 to 10000).
class CTavoNormalNumberEdit : public CTavoLimitNumberEdit {
    Q_OBJECT

  public:
    using CTavoLimitNumberEdit::CTavoLimitNumberEdit;
};

// A TCP port: 1 to 65535.
class CTavoPortEdit : public CTavoLimitNumberEdit {
    Q_OBJECT

  public:
    explicit CTavoPortEdit(QWidget* parent = nullptr);
};

// Up and down arrows that step the number of their buddy edit within a range.
class CTavoUpDown : public QWidget {
    Q_OBJECT

  public:
    explicit CTavoUpDown(QWidget* parent = nullptr);

    // Attaches the arrows to the edit (each edit has at most one).
    void SetBuddy(CTavoLimitNumberEdit* edit);
    void SetRange(int minimum, int maximum);
    int Minimum() const { return minimum_; }
    int Maximum() const { return maximum_; }
    // Adds `steps` to the buddy's value, kept within the range, and writes it back.
    void Step(int steps);

  private:
    CTavoLimitNumberEdit* buddy_ = nullptr;
    int minimum_ = 0;
    int maximum_ = 100;
};
