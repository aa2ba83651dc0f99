#pragma once
// The analysis dialog's progress bar as numbers: what range and position the bar shows for the
// news the analysis sends. The bar never gets a range above 100000; a larger total (a file
// size, a statement count) is scaled down, and single steps are then counted until they make
// one unit of the bar.
// Thread safety: one thread at a time (the dialog's).
#include <cstdint>

class CAnalyzeProgress {
  public:
    static constexpr int64_t kLargestRange = 100000;

    // A new total: the bar shows 0..total (0..100000 scaled when the total is larger; a total
    // of 0 shows 0..1), position and base 0.
    void NewRange(int64_t total);
    // What follows counts from the bar's current position.
    void MarkBase();
    // One unit done (a statement classified). Scaled, a unit of the bar takes as many steps
    // as the scale factor, rounded.
    void OneStep();
    // `done` of the total done since the base (scaled down and rounded when the range is).
    void Position(int64_t done);

    int Maximum() const { return maximum_; }
    // The bar's position, within 0..Maximum().
    int Value() const { return value_; }
    bool Scaled() const { return scaled_; }

  private:
    void SetValue(int64_t value);

    int maximum_ = 100;
    int value_ = 0;
    int64_t base_ = 0;
    bool scaled_ = false;
    double factor_ = 1.0;  // total / 100000 while scaled
    int64_t steps_ = 0;    // single steps counted while scaled
};
