#pragma once
// "Calibration Memory...": SMEM and FMEM side by side over a range of
// locations, as a table and a plot, where the running calibration departs
// from the factory's, compared with an SMEM file, exported as CSV and saved
// as a picture. Opening it sends nothing; each location is read through the
// memory sequences, as the memory panel reads it.

#include <QChartView>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>

#include "panel/panel_context.h"

namespace qv::panel {

struct CalibrationMemoryPrompts {
  // A file to read (`save` false) or write; `filter` as the file dialog takes it.
  std::function<std::optional<QString>(QWidget* parent, bool save, const QString& filter)> choose_file;
};
CalibrationMemoryPrompts DialogCalibrationMemoryPrompts();

class CalibrationMemoryWindow : public QWidget {
 public:
  enum Column { kLocation, kSmem, kFmem, kDifference, kFile, kColumns };
  using Values = std::array<std::optional<int>, 256>;

  CalibrationMemoryWindow(PanelContext& context, CalibrationMemoryPrompts prompts, QWidget* owner);
  void ShowBeside(QWidget* owner);

  void cmdReadSmem_Click();
  void cmdReadFmem_Click();
  void cmdReadBoth_Click();
  void cmdCompareFile_Click();
  void cmdExportCsv_Click();
  void cmdSavePlot_Click();

  const Values& Smem() const { return smem_; }
  const Values& Fmem() const { return fmem_; }
  const Values& File() const { return file_; }
  // The row of `location` in the table, or -1 when outside the range shown.
  int Row(int location) const;
  bool Differs(int location) const;
  // The CSV text of the range shown.
  std::string Csv() const;

  QSpinBox *fromBox, *toBox;
  QPushButton *cmdReadSmem, *cmdReadFmem, *cmdReadBoth, *cmdCompareFile, *cmdExportCsv, *cmdSavePlot;
  QTableWidget* table;
  QChartView *valuesView, *differenceView;
  QLineSeries *smemSeries, *fmemSeries, *fileSeries, *differenceSeries;
  QLabel* readout;  // the location and values under the mouse

 private:
  // Reads the memories asked for over the range as one long action.
  void Read(const QString& caption, bool smem, bool fmem);
  void Refresh();

  PanelContext& context_;
  CalibrationMemoryPrompts prompts_;
  Values smem_{}, fmem_{}, file_{};
};

}  // namespace qv::panel
