#pragma once
// A combo box that tells its page just before its list opens, so the page can fill it then.
// Thread safety: UI thread only.
#include <QComboBox>

class CMyComboBox : public QComboBox {
    Q_OBJECT

  public:
    using QComboBox::QComboBox;
    void showPopup() override;

  signals:
    // Sent (directly) before the list opens; items changed by a receiver are the ones shown.
    void dropDown();
};
