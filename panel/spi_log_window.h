#pragma once
// "SPI Log...": a separate, non-modal window beside the panel.

#include <QPushButton>
#include <QTableView>
#include <QWidget>
#include <QElapsedTimer>

#include "panel/spi_log.h"

namespace qv::panel {

class SpiLogWindow : public QWidget {
 public:
  explicit SpiLogWindow(SpiLogModel& model, QWidget* owner);

  // Shows the window to the right of its owner.
  void ShowBeside(QWidget* owner);
  // Repaints now, even inside a handler that keeps the event loop waiting;
  // at most every 40 ms unless `force`.
  void Refresh(bool force = false);
  // False with `error` set when the file cannot be written.
  bool SaveTo(const QString& path, QString* error);

  QTableView* view;
  QPushButton *cmdSave, *cmdClear;

 private:
  SpiLogModel& model_;
  QElapsedTimer since_paint_;
};

}  // namespace qv::panel
