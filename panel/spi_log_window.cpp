#include "panel/spi_log_window.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QVBoxLayout>

#include "device/atomic_file.h"
#include "panel/controls.h"

namespace qv::panel {

SpiLogWindow::SpiLogWindow(SpiLogModel& model, FileChooser& chooser, QWidget* owner)
    : SideWindow(owner, "spi-log", QSize(560, 480)), model_(model), chooser_(chooser) {
  setWindowTitle("QV4183 SPI Log");
  view = new QTableView(this);
  view->setModel(&model_);
  view->verticalHeader()->hide();
  view->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->horizontalHeader()->setStretchLastSection(true);
  view->setColumnWidth(SpiLogModel::kNumber, 60);
  view->setColumnWidth(SpiLogModel::kDirection, 60);
  view->setColumnWidth(SpiLogModel::kRegister, 130);
  view->setColumnWidth(SpiLogModel::kHex, 40);
  view->setColumnWidth(SpiLogModel::kBinary, 80);
  cmdSave = new QPushButton("Save...", this);
  cmdClear = new QPushButton("Clear", this);
  Explain(view, "SPI transactions",
          "Every SPI transaction of the session, decoded: number, direction, register, value.");
  Explain(cmdSave, "Save SPI log", "Writes the log to a text file.");
  Explain(cmdClear, "Clear SPI log", "Empties the log; nothing is sent.");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cmdSave);
  buttons->addWidget(cmdClear);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(view);
  layout->addLayout(buttons);
  SetUpKeys();
  since_paint_.start();

  connect(cmdClear, &QPushButton::clicked, this, [this] { model_.Clear(); });
  connect(cmdSave, &QPushButton::clicked, this, [this] { cmdSave_Click(); });
}

void SpiLogWindow::cmdSave_Click() {
  const auto path = chooser_.Choose(this, {FileRequest::Mode::Save, "spi-log", "Save SPI Log",
                                           "Text files (*.txt);;All files (*)", "spi-log.txt"});
  if (!path) return;
  QString error;
  if (!SaveTo(*path, &error)) QMessageBox::warning(this, "Save SPI Log", error);
}

void SpiLogWindow::Refresh(bool force) {
  if (!isVisible() || (!force && since_paint_.elapsed() < 40)) return;
  since_paint_.restart();
  view->scrollToBottom();
  view->viewport()->repaint();
}

bool SpiLogWindow::SaveTo(const QString& path, QString* error) {
  // Put in place as every save is (links, owner, shared folders, the file-size limit).
  ReplacementFile file(path.toStdString());
  if (file.Error().Failed() || !file.Commit(model_.ToText().toStdString())) {
    if (error)
      *error = "Cannot save the SPI log to \"" + path +
               "\": " + QString::fromStdString(file.Error().message);
    return false;
  }
  return true;
}

}  // namespace qv::panel
