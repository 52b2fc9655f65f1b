#pragma once
// "SPI Log...": a separate, non-modal window beside the panel.

#include <QElapsedTimer>
#include <QPushButton>
#include <QTableView>

#include "panel/file_chooser.h"
#include "panel/side_window.h"
#include "panel/spi_log.h"

namespace qv::panel {

class SpiLogWindow : public SideWindow {
 public:
  SpiLogWindow(SpiLogModel& model, FileChooser& chooser, QWidget* owner);

  // Repaints now, even inside a handler that keeps the event loop waiting;
  // at most every 40 ms unless `force`.
  void Refresh(bool force = false);
  // False with `error` set when the file cannot be written.
  bool SaveTo(const QString& path, QString* error);
  void cmdSave_Click();

  QTableView* view;
  QPushButton *cmdSave, *cmdClear;

 private:
  SpiLogModel& model_;
  FileChooser& chooser_;
  QElapsedTimer since_paint_;
};

}  // namespace qv::panel
