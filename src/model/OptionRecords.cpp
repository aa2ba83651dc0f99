/*
 * Copies whole option sets under one mutex, so a snapshot never mixes two assignments.
 */
#include "model/OptionRecords.h"

CSharedSystemOptions g_SystemOptions;

CSystemOptions CSharedSystemOptions::Snapshot() const {
    std::lock_guard lock(mutex_);
    return options_;
}

void CSharedSystemOptions::Assign(CSystemOptions options) {
    std::lock_guard lock(mutex_);
    options_ = std::move(options);
}
