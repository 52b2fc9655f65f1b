#pragma once
// "Calibration Memory...": SMEM and FMEM side by side over a range of
// locations, as a table and a plot, where the running calibration departs
// from the factory's, compared with an SMEM file, exported as CSV and saved
// as a picture. Opening it sends nothing; each location is read through the
// memory sequences, as the memory panel reads it.

#include <QBoxLayout>
#include <QChartView>
#include <QLabel>
#include <QLineSeries>
#include <QPainter>
#include <QPushButton>
#include <QScatterSeries>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QValueAxis>
#include <array>
#include <functional>
#include <optional>

#include "panel/file_chooser.h"
#include "panel/panel_context.h"
#include "panel/side_window.h"

namespace qv::panel {

class CalibrationMemoryWindow : public SideWindow {
 public:
  enum Column { kLocation, kSmem, kFmem, kDifference, kFile, kColumns };
  using Values = std::array<std::optional<int>, 256>;
  // SMEM and FMEM differ: the row; the file and SMEM differ: the File
  // cell. Light palettes take the first two, dark ones the others.
  static inline const QColor kDiffersColour{255, 215, 215};
  static inline const QColor kFileDiffersColour{190, 215, 255};
  static inline const QColor kDarkDiffersColour{110, 40, 40};
  static inline const QColor kDarkFileDiffersColour{35, 65, 120};

  CalibrationMemoryWindow(PanelContext& context, FileChooser& chooser, QWidget* owner);

  void cmdReadSmem_Click();
  void cmdReadFmem_Click();
  void cmdReadBoth_Click();
  void cmdCompareFile_Click();
  void cmdExportCsv_Click();
  void cmdSavePlot_Click();
  // Shows what a row run from outside the window (another client of a
  // shared board, a script's line) left in SMEM or FMEM, as the row says
  // (EffectOf; `row` names it): a value read or stored, or a location marked as maybe
  // changed. The table and plots are redrawn once the rows of the moment
  // are taken.
  void Show(const ChipEffect& effect, const QString& row);
  // Compares with the SMEM file at `path` (nothing is sent); false when it
  // cannot be read (said to the user).
  bool CompareWith(const QString& path);
  // Told the path of each SMEM file compared.
  std::function<void(const QString& path)> onFileUsed;

  const Values& Smem() const { return smem_; }
  const Values& Fmem() const { return fmem_; }
  const Values& File() const { return file_; }
  // The row after which what was known of SMEM `location` was dropped,
  // because it may have changed; empty when not so.
  QString SmemStaleAfter(int location) const {
    return smem_stale_after_[static_cast<std::size_t>(location & 0xFF)];
  }
  // The row of `location` in the table, or -1 when outside the range shown.
  int Row(int location) const;
  bool Differs(int location) const;
  // The compared file gives another value than SMEM holds (as a load would store it).
  bool FileDiffers(int location) const;
  // The marks in the palette's lightness.
  QColor DiffersColour() const;
  QColor FileDiffersColour() const;
  // The CSV text of the range shown.
  std::string Csv() const;

  QSpinBox *fromBox, *toBox;
  QPushButton *cmdReadSmem, *cmdReadFmem, *cmdReadBoth, *cmdCompareFile, *cmdExportCsv,
      *cmdSavePlot;
  QTableWidget* table;
  QChartView *valuesView, *differenceView;
  QLineSeries *smemSeries, *fmemSeries, *fileSeries, *differenceSeries;
  QScatterSeries* fileDiffersSeries;  // where the file departs from SMEM
  QValueAxis *locationAxis, *valueAxis, *differenceLocationAxis, *differenceAxis;
  QLabel* readout;   // the location and values under the mouse
  QLabel* fileNote;  // what the comparison with the file found
  QTabWidget* tabs;  // holds the table and the plots on a screen too small for them side by side

  // The table beside the plots where `room` holds them so, else each on a tab.
  void FitInto(QSize room) override;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  // Reads the memories asked for over the range as one long action.
  void Read(const QString& caption, bool smem, bool fmem);
  void Refresh();
  // The plots' colours from the palette (light or dark).
  void FollowPalette();
  // The value axes' ranges for the data, ticks as the plots' heights allow.
  void FitAxes();
  // The table beside the plots, or each on a tab.
  void SideBySide();
  void OnTabs();
  // Both plots drawn into one picture, the values above the difference.
  QSize PlotsSize() const;
  int DifferenceTop() const;
  void PaintPlots(QPainter& painter);

  PanelContext& context_;
  FileChooser& chooser_;
  QHBoxLayout* body_;
  QVBoxLayout *charts_, *notes_;
  int low_ = 0, high_ = 0, dlow_ = 0, dhigh_ = 0;  // the data's ranges
  bool any_value_ = false;
  Values smem_{}, fmem_{}, file_{};
  std::array<QString, 256> smem_stale_after_{};
  QString file_name_;
  bool refresh_due_ = false;  // Show took values not drawn yet
};

}  // namespace qv::panel
