// The windows on the simulated chip with the real delays: what "Read All"
// and "Read Both" cost, from the click until the values are painted, against
// the bare delays they must spend (the first click of a fresh window and a
// later one, each run between two runs of its yardstick), and the longest
// stall of the event loop during every long action and while Auto Read
// polls. Each figure is printed with its target and "met" or "missed";
// the exit status is 1 when one is missed. Run offscreen and in an X server
// (tools/bench.sh).

#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

#include "bench/figure_report.h"
#include "link/delay.h"
#include "panel/form4183spi.h"
#include "session/port_session.h"
#include "taps/tap.h"

namespace {

using qv::bench::Time;

constexpr double kRatioTarget = 1.02;
constexpr double kStallTargetMs = 20;  // the README's promise
// Fresh windows per figure. A median of n runs is only known to lie between
// two of them (MedianBounds, printed): with 21 runs the 6th and 16th
// smallest hold it 97 % of the time, close enough together to tell 1.02
// from the noise. A Read Both run takes 17 s, so it gets 7 (the median lies
// between the least and the greatest, 98 %); its yardstick is 35 times
// longer, so each of its runs is steadier.
constexpr int kReadAllRuns = 21;
constexpr int kReadBothRuns = 7;

class DelayCounter : public qv::Tap {
 public:
  long delays = 0;

 protected:
  void Record(const qv::PortOp& op) override { delays += op.kind == qv::PortOp::Kind::Delay; }
};

// Notes the longest gap between two turns of the event loop while it runs.
class StallMeter {
 public:
  StallMeter() {
    tick_.setInterval(1);
    QObject::connect(&tick_, &QTimer::timeout, [this] {
      const qint64 now = since_.nsecsElapsed();
      if (previous_) longest_ = std::max(longest_, now - previous_);
      previous_ = now;
    });
    since_.start();
    tick_.start();
  }
  double LongestMs() const { return static_cast<double>(longest_) / 1e6; }

 private:
  QTimer tick_;
  QElapsedTimer since_;
  qint64 longest_ = 0, previous_ = 0;
};

// Every file dialog answers with the path of its kind.
class FixedChooser : public qv::panel::FileChooser {
 public:
  explicit FixedChooser(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::optional<QString> Choose(QWidget*, const qv::panel::FileRequest& request) override {
    const char* name =
        request.mode == qv::panel::FileRequest::Mode::OpenOrNew ? "smem.txt" : "setup.qvregs";
    return QString::fromStdString((folder_ / name).string());
  }

 private:
  std::filesystem::path folder_;
};

// Lets the event loop turn for 100 ms, far less than a user takes to
// move to a button in a window just opened.
void Settle() {
  QElapsedTimer settling;
  settling.start();
  while (settling.elapsed() < 100) QApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  const auto folder =
      std::filesystem::temp_directory_path() / ("qv-panel-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  qv::SessionOptions options;
  options.backend_name = std::string(qv::kSimulatedBackend);
  qv::PortSession session(options);
  qv::panel::PanelPrompts prompts = qv::panel::DialogPrompts();
  prompts.chooser = std::make_unique<FixedChooser>(folder);
  prompts.warn = [](QWidget*, const QString& title, const QString& text) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
  };
  std::function<void()> offered;  // the verify offered after a load, taken as its own action
  prompts.offer = [&offered](QWidget*, const QString&, const QString&,
                             std::function<void()> accepted) { offered = std::move(accepted); };
  prompts.tell = [](QWidget*, const QString&, const QString&) {};
  prompts.register_map.confirm = [](QWidget*, const QString&) { return true; };
  qv::panel::Form4183SPI window(session, std::move(prompts));
  DelayCounter counter;
  session.AddObserver(&counter);
  window.show();
  window.mnuRegisterMap->trigger();
  window.mnuCalibrationMemory->trigger();
  auto& map = *window.registerMapWindow;
  auto& memory = *window.calibrationMemoryWindow;
  QApplication::processEvents();
  std::printf("panel figures (%s, %ld cores, simulated chip, delay count %d)\n",
              qPrintable(QGuiApplication::platformName()), ::sysconf(_SC_NPROCESSORS_ONLN),
              qv::SPIDelay);

  // From the click until what it changed is painted: the click runs the
  // action whole, and the paints it left pending are done before the
  // clock stops.
  const auto to_paint = [](const std::function<void()>& click) {
    return Time([&] {
      click();
      QApplication::processEvents();
    });
  };
  const auto bare = [](long delays) {
    return Time([delays] {
      for (long i = 0; i < delays; ++i) qv::BusyWait(qv::SPIDelay);
    });
  };
  // Each click of `runs` fresh windows (its first) and then once more (a
  // later one), each timed between two runs of the same delays bare. The
  // noise floor is the bare delays against themselves in the same runs.
  auto against_delays = [&](const char* name, QPushButton* (*button)(qv::panel::Form4183SPI&),
                            int runs) {
    counter.delays = 0;
    button(window)->click();  // counts the delays one click spends
    const long delays = counter.delays;
    qv::bench::Spread first, later, noise;
    for (int run = 0; run < runs; ++run) {
      qv::panel::PanelPrompts fresh_prompts;
      fresh_prompts.chooser = std::make_unique<FixedChooser>(folder);
      fresh_prompts.warn = [](QWidget*, const QString& title, const QString& text) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
      };
      qv::panel::Form4183SPI fresh(session, std::move(fresh_prompts));
      fresh.show();
      QApplication::processEvents();
      QPushButton* click = button(fresh);  // opens its window, as a user would first
      // A user's first click comes once the window is drawn: what opening
      // it left pending (its second layout and paint) is done first.
      Settle();
      for (auto* into : {&first, &later}) {
        const double before = bare(delays), took = to_paint([&] { click->click(); }),
                     after = bare(delays);
        into->runs.push_back(took / ((before + after) / 2));
        noise.runs.push_back(std::max(before, after) / std::min(before, after));
      }
    }
    std::printf("%s, %ld delays, %d runs; noise floor (bare against bare): %s\n", name, delays,
                runs, noise.Text("", 4).c_str());
    for (const auto& [which, ratios] :
         {std::pair<const char*, const qv::bench::Spread&>{"first click", first},
          {"later click", later}}) {
      const qv::bench::MedianRange range = ratios.MedianBounds();
      std::printf(
          "  %s, click to painted / its delays bare: %s; the median lies in %.4f..%.4f "
          "(%.0f %% sure)\n",
          which, ratios.Text("", 4).c_str(), range.low, range.high, range.coverage * 100);
      qv::bench::Report(std::string(name) + ", " + which + ", click to painted / delays (median)",
                        ratios.Median(), "", qv::bench::Goal::AtMost, kRatioTarget);
    }
  };
  against_delays(
      "Read All (31 one-byte reads)",
      [](qv::panel::Form4183SPI& w) {
        if (!w.registerMapWindow) w.mnuRegisterMap->trigger();
        return w.registerMapWindow->cmdReadAll;
      },
      kReadAllRuns);
  against_delays(
      "Read Both (1..132)",
      [](qv::panel::Form4183SPI& w) {
        if (!w.calibrationMemoryWindow) w.mnuCalibrationMemory->trigger();
        return w.calibrationMemoryWindow->cmdReadBoth;
      },
      kReadBothRuns);

  // Every long action once, a 1 ms timer noting the event loop's longest gap.
  struct LongAction {
    const char* name;
    std::function<void()> click;
  };
  const LongAction actions[] = {
      {"Read All", [&] { map.cmdReadAll->click(); }},
      {"Save Configuration", [&] { map.cmdSaveConfig->click(); }},
      {"Load Configuration", [&] { map.cmdLoadConfig->click(); }},
      {"Verify Configuration", [&] { map.cmdVerifyConfig->click(); }},
      {"Read SMEM (1..132)", [&] { memory.cmdReadSmem->click(); }},
      {"Read Both (1..132)", [&] { memory.cmdReadBoth->click(); }},
      {"Save SMEM to File", [&] { window.smemFile->cmdSMEM2FILE->click(); }},
      {"Load File into SMEM", [&] { window.smemFile->cmdFILE2SMEM->click(); }},
      {"Verify SMEM against the file (offered after the load)",
       [&] {
         if (offered) offered();
       }},
  };
  for (const auto& action : actions) {
    QTimer::singleShot(0, &app, [&] {
      StallMeter stalls;
      counter.delays = 0;
      const double took = Time(action.click);
      const long spent = counter.delays;
      const double bare = Time([&] {
        for (long i = 0; i < spent; ++i) qv::BusyWait(qv::SPIDelay);
      });
      const double longest = stalls.LongestMs();
      std::printf("%s: %.3f s, %ld delays (bare %.3f s)\n", action.name, took, spent, bare);
      qv::bench::Report(std::string("  longest event-loop stall during ") + action.name, longest,
                        " ms", qv::bench::Goal::AtMost, kStallTargetMs);
      app.quit();
    });
    app.exec();
  }

  // Auto Read at 1 s for 4.5 s, the event loop's gaps noted meanwhile.
  const int passes_before = map.PollPasses();
  map.autoRead->setCurrentIndex(1);
  double auto_read_stall = 0;
  {
    StallMeter stalls;
    QTimer::singleShot(4500, &app, [&] {
      auto_read_stall = stalls.LongestMs();
      app.quit();
    });
    app.exec();
  }
  map.autoRead->setCurrentIndex(0);
  std::printf("Auto Read every 1 s over 4.5 s: %d passes of 31 registers\n",
              map.PollPasses() - passes_before);
  qv::bench::Report("  longest event-loop stall during Auto Read", auto_read_stall, " ms",
                    qv::bench::Goal::AtMost, kStallTargetMs);
  session.RemoveObserver(&counter);
  std::filesystem::remove_all(folder);
  return qv::bench::Verdict(qPrintable("panel figures, " + QGuiApplication::platformName()));
}
