// The floors the benchmarks compare the program with, linked to Qt Widgets alone:
//   startup_bare          a window of the menu's size with one line of text
//   startup_bare clock    the same, with a label showing the time, set each second
//   startup_bare answer   a window of the exercise's size: the keys a and d show
//                         a 50x50 mark where the exercise shows its own, and a count
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QTime>
#include <QTimer>
#include <QWidget>

#include <cstring>

namespace {

class AnswerWindow : public QWidget {
public:
    AnswerWindow()
    {
        resize(989, 675);
        right_.fill(Qt::green);
        wrong_.fill(Qt::red);
        mark_.setGeometry(582, 234, 50, 50);
        count_.setGeometry(582, 300, 100, 30);
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->text() != QLatin1String("a") && event->text() != QLatin1String("d")) {
            QWidget::keyPressEvent(event);
            return;
        }
        ++answers_;
        mark_.setPixmap(answers_ % 2 ? right_ : wrong_);
        count_.setText(QString::number(answers_));
    }

private:
    QLabel mark_{this};
    QLabel count_{this};
    QPixmap right_{50, 50}, wrong_{50, 50};
    int answers_ = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "answer") == 0) {
        AnswerWindow window;
        window.show();
        return QApplication::exec();
    }
    QWidget window;
    window.resize(865, 542);
    QLabel text(QStringLiteral("Tonavelle absolue"), &window);
    QLabel clock(&window);
    QTimer tick;
    if (argc > 1 && std::strcmp(argv[1], "clock") == 0) {
        clock.setGeometry(700, 500, 150, 30);
        QObject::connect(&tick, &QTimer::timeout,
                         [&] { clock.setText(QTime::currentTime().toString(QStringLiteral("hh:mm:ss"))); });
        tick.start(1000);
    }
    window.show();
    return QApplication::exec();
}
