// A long session of a scripted user, headless on SDL's dummy sound device:
// every exercise in turn, notes played, reference notes, answers by click and
// by key, options changed, the exercise left and opened again. Resident memory
// is sampled as it goes; after the warm-up it must stay flat.
//   tonavelle_soak [answers] [--check]   (--check: fail when memory grew)
#include "shell/controls.h"
#include "program.h"
#include "exercise/catalogue.h"
#include "exercise/clock.h"
#include "ui_U_jouer1.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include <cstdio>
#include <vector>

namespace {

constexpr int answers_per_exercise = 25;
constexpr double allowed_growth_mb = 1.0;

double resident_mb()
{
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return double(fields.value(1).toLongLong()) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// One exercise from the menu's button to "&Menu", with the answers in between.
class User {
public:
    User(ProgramWindows &windows, int answers) : w_(windows), wanted_(answers) {}

    bool done() const { return given_ >= wanted_; }
    int given() const { return given_; }

    void play_one_exercise(int type)
    {
        // The options change from one exercise to the next, as a user tries them.
        ++exercises_;
        control_named<QCheckBox>(w_.menu, "CheckBox1")->setChecked(exercises_ % 2);
        control_named<QCheckBox>(w_.menu, "CheckBox2")->setChecked(exercises_ % 3 != 0);
        control_named<QCheckBox>(w_.menu, "CheckBox3")->setChecked(exercises_ % 4 < 2);
        QTimer::singleShot(0, [this, type] { inside_exercise(type); });
        // Returns when the exercise is left.
        QTest::mouseClick(control_named<SpeedButton>(w_.menu, exercise_of_type(type)->button), Qt::LeftButton);
    }

private:
    // Where a typed key goes: the exercise window's focused control, or the window.
    QWidget *key_target()
    {
        QWidget *focus = w_.exercise.focusWidget();
        return focus ? focus : &w_.exercise;
    }

    void inside_exercise(int type)
    {
        auto &ui = *w_.exercise.ui;
        for (int n = 0; n < answers_per_exercise && !done(); ++n) {
            if (type != 1)
                QTest::mouseClick(ui.Button1, Qt::LeftButton);
            if (ui.Button2->isVisible() && n % 3 == 0)
                QTest::mouseClick(n % 2 ? ui.Button4 : ui.Button7, Qt::LeftButton);
            if (type == 1)
                break;
            if (n % 5 == 4) // and the note again, before answering
                QTest::keyClick(key_target(), Qt::Key_Space);
            const bool right = n % 4 != 3;
            const QString note = right ? w_.session.current_note : (w_.session.current_note == "a" ? "d" : "a");
            if (n % 2)
                QTest::keyClick(key_target(), note == "a" ? Qt::Key_A : note == "d" ? Qt::Key_D : Qt::Key_G);
            else
                QTest::mouseClick(note == "a" ? ui.A : note == "d" ? ui.D : ui.G, Qt::LeftButton);
            ++given_;
            QCoreApplication::processEvents(); // the player's notices, the clock's ticks
        }
        QTest::mouseClick(ui.BitBtn1, Qt::LeftButton);
    }

    ProgramWindows &w_;
    int wanted_;
    int given_ = 0;
    int exercises_ = 0;
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("SDL_AUDIODRIVER", "dummy");
    QTemporaryDir runtime;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication app(argc, argv);
    set_up_application();
    const int answers = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;
    const bool check = argc > 2 && QByteArray(argv[2]) == "--check";
    const int warm_up = std::min(1000, answers / 5);

    // The clock moves on a second at every reading: no draw waits for it.
    QTime now(10, 0, 0);
    set_time_source([&] { return now = now.addSecs(1); });
    ProgramWindows windows;
    app_folder = TONAVELLE_MEDIA_DIR "/";
    windows.menu.show();

    User user(windows, answers);
    std::vector<std::pair<int, double>> curve;
    int next_sample = warm_up;
    for (int exercise = 0; !user.done(); ++exercise) {
        user.play_one_exercise(1 + exercise % 9);
        if (user.given() >= next_sample) {
            curve.push_back({user.given(), resident_mb()});
            std::printf("%6d answers: %7.2f MB resident\n", user.given(), curve.back().second);
            next_sample += std::max(answers / 20, 1);
        }
    }
    if (curve.size() < 2) {
        std::printf("too short a run to tell\n");
        return 0;
    }
    double low = curve[0].second, high = curve[0].second;
    for (const auto &[at, mb] : curve) {
        low = std::min(low, mb);
        high = std::max(high, mb);
    }
    const double growth = curve.back().second - curve.front().second;
    std::printf("after %d warm-up answers: %.2f MB; at the end: %.2f MB; growth %+.2f MB, range %.2f MB\n",
                curve.front().first, curve.front().second, curve.back().second, growth, high - low);
    return check && growth > allowed_growth_mb ? 1 : 0;
}
