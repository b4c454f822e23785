// The yardstick for the pet's idle cost: the least a Qt program can do to show an animated GIF
// on the desktop the way the pet is shown (frameless, translucent, on top, off the taskbar),
// with QMovie and nothing else.
//
//   bare_gif_window clip.gif [x y]
#include <QApplication>
#include <QLabel>
#include <QMovie>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        qWarning("usage: bare_gif_window clip.gif [x y]");
        return 2;
    }
    QLabel window;
    window.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    window.setAttribute(Qt::WA_TranslucentBackground);
    QMovie movie(QString::fromLocal8Bit(argv[1]));
    if (!movie.isValid()) {
        qWarning("bare_gif_window: not a playable GIF");
        return 1;
    }
    window.setMovie(&movie);
    movie.start();
    window.resize(movie.currentPixmap().size().expandedTo(QSize(1, 1)));
    if (argc >= 4) window.move(QString::fromLocal8Bit(argv[2]).toInt(), QString::fromLocal8Bit(argv[3]).toInt());
    window.show();
    return QApplication::exec();
}
