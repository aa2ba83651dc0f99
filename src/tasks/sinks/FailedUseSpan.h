#pragma once
// The failed-USE rule of a restore or copy: a USE that fails leaves the session in the database
// before it, so the statements after it, up to the next USE, are left out rather than run
// there. Session settings, transaction control (IsSessionOrTransactionKeyword: SAVEPOINT,
// RELEASE and XA too, as a selective run keeps them) and CREATE or DROP DATABASE, which act on
// no table of it, still run.
// Thread safety: one thread at a time (the run's).
#include <string_view>

class CFailedUseSpan {
  public:
    // `statement` failed: when it is a USE, the span begins.
    void Failed(std::string_view statement);
    // Whether `statement`, the next one taken in order, is to be left out: it stands in the
    // span and acts on the database the session could not enter. A USE ends the span.
    bool LeavesOut(std::string_view statement);

  private:
    bool outsideDatabase_ = false;  // a USE failed, and no USE came since
};
