#pragma once
// A button drawn from a strip of four images side by side: normal, hot (mouse over), pushed,
// disabled. Without a strip it is an ordinary push button. Thread safety: UI thread only.
#include <QList>
#include <QPixmap>
#include <QPushButton>

class CTavoPngButton : public QPushButton {
    Q_OBJECT

  public:
    explicit CTavoPngButton(QWidget* parent = nullptr);

    // Loads the strip (a resource or file, PNG or SVG) cut into images of `size`. True when it
    // loaded; on failure the button draws itself as a push button again.
    bool SetPngImage(QSize size, const QString& resource);
    bool HasImages() const { return !images_.isEmpty(); }
    // The image the button shows now: 3 disabled, 2 pushed under the mouse, 1 under the mouse,
    // else 0; -1 without images.
    int CurrentImageIndex() const;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    QList<QPixmap> images_;
    QSize imageSize_;
    bool hot_ = false;
};
