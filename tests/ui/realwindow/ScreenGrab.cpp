// brisklyn-screen-grab FILE.png: saves a picture of the whole X screen of $DISPLAY (the real
// window check of the test command looks at the program through it).
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: brisklyn-screen-grab FILE.png\n");
        return 2;
    }
    QGuiApplication application(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr || !screen->grabWindow(0).save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "brisklyn-screen-grab: cannot save %s\n", argv[1]);
        return 1;
    }
    return 0;
}
