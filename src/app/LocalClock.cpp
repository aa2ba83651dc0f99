/*
 * Reads the time through the replaceable clock service, not the system directly.
 */
#include "app/LocalClock.h"

#include "uikit/UiServices.h"

int64_t GetCurrentLocalTime64() {
    return UiServices().clock->CurrentTime();
}
