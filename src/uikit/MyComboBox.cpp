/*
 * Lets directly connected dropDown receivers finish before the list opens.
 */
#include "uikit/MyComboBox.h"

void CMyComboBox::showPopup() {
    emit dropDown();
    QComboBox::showPopup();
}
