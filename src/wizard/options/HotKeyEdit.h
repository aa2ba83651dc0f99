#pragma once
// The hot-key control of the general options: it shows a key combination and takes a new one
// from the next key pressed with its modifiers. It keeps the stored form (a virtual-key code
// and the modifier bits of HotKeyCodes.h), so a stored key that this control cannot produce
// stays as it was until the user presses another. Backspace or Delete alone clears it.
// Thread safety: UI thread only.
#include <QLineEdit>
#include <cstdint>

class CHotKeyEdit : public QLineEdit {
    Q_OBJECT

  public:
    explicit CHotKeyEdit(QWidget* parent = nullptr);

    // Only the low byte of each value counts, as the options keep them.
    void SetHotKey(int32_t virtualKey, int32_t modifierBits);
    int32_t VirtualKey() const { return virtualKey_; }
    int32_t ModifierBits() const { return modifierBits_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void ShowCombination(int32_t virtualKey, int32_t modifierBits);

    int32_t virtualKey_ = 0;
    int32_t modifierBits_ = 0;
};
