/*
 * Does the bar's arithmetic: NewRange resets base and value, later steps and positions are added
 * to the base, and SetValue clamps the result to the range.
 */
#include "wizard/backupfiles/AnalyzeProgress.h"

#include <algorithm>

void CAnalyzeProgress::NewRange(int64_t total) {
    scaled_ = total > kLargestRange;
    if (scaled_) {
        factor_ = static_cast<double>(total) / static_cast<double>(kLargestRange);
        steps_ = 0;
        maximum_ = static_cast<int>(kLargestRange);
    } else {
        factor_ = 1.0;
        // A range of 0 would turn the bar into a busy indicator.
        maximum_ = static_cast<int>(std::max<int64_t>(total, 1));
    }
    base_ = 0;
    value_ = 0;
}

void CAnalyzeProgress::MarkBase() {
    base_ = value_;
}

void CAnalyzeProgress::OneStep() {
    if (scaled_) {
        ++steps_;
        // With a total of 250000 the factor is 2.5, so the third step moves the bar: 3 is not
        // below 3.0.
        if (static_cast<double>(steps_) < factor_ + 0.5)
            return;
        steps_ = 0;
    }
    ++base_;
    SetValue(base_);
}

void CAnalyzeProgress::Position(int64_t done) {
    if (scaled_)
        done = static_cast<int64_t>(static_cast<double>(done) / factor_ + 0.5);
    SetValue(base_ + done);
}

void CAnalyzeProgress::SetValue(int64_t value) {
    value_ = static_cast<int>(std::clamp<int64_t>(value, 0, maximum_));
}
