#include "panel/calibration_memory_window.h"

#include <QBuffer>
#include <QChart>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QSvgGenerator>
#include <QVBoxLayout>
#include <QValueAxis>

#include "device/atomic_file.h"
#include "device/smem_file.h"

namespace qv::panel {
namespace {

const QColor kDiffersColour(255, 215, 215);

QChartView* MakeChart(QWidget* parent, const QString& title, std::initializer_list<QLineSeries*> series) {
  auto* chart = new QChart;
  chart->setTitle(title);
  for (auto* s : series) chart->addSeries(s);
  chart->createDefaultAxes();
  for (auto* axis : chart->axes()) {
    if (auto* values = qobject_cast<QValueAxis*>(axis)) values->setLabelFormat("%d");
  }
  chart->legend()->setAlignment(Qt::AlignBottom);
  auto* view = new QChartView(chart, parent);
  view->setRenderHint(QPainter::Antialiasing);
  view->setRubberBand(QChartView::RectangleRubberBand);  // drag to zoom; right click zooms out
  return view;
}

QLineSeries* Series(const QString& name) {
  auto* s = new QLineSeries;
  s->setName(name);
  s->setPointsVisible(true);
  s->setMarkerSize(4);
  return s;
}

QString Cell(const std::optional<int>& v) { return v ? QString::number(*v) : QString(); }

}  // namespace

CalibrationMemoryPrompts DialogCalibrationMemoryPrompts() {
  return {[](QWidget* parent, bool save, const QString& filter) -> std::optional<QString> {
    const QString path = save ? QFileDialog::getSaveFileName(parent, "Save", QString(), filter)
                              : QFileDialog::getOpenFileName(parent, "Open", QString(), filter);
    if (path.isEmpty()) return std::nullopt;
    return path;
  }};
}

CalibrationMemoryWindow::CalibrationMemoryWindow(PanelContext& context, CalibrationMemoryPrompts prompts,
                                                 QWidget* owner)
    : QWidget(owner, Qt::Window), context_(context), prompts_(std::move(prompts)) {
  setWindowTitle("QV4183 Calibration Memory");
  setWindowModality(Qt::NonModal);
  fromBox = new QSpinBox(this);
  toBox = new QSpinBox(this);
  for (auto* box : {fromBox, toBox}) box->setRange(0, 255);
  fromBox->setValue(1);
  toBox->setValue(kSmemFileLocations);
  cmdReadSmem = new QPushButton("Read SMEM", this);
  cmdReadFmem = new QPushButton("Read FMEM", this);
  cmdReadBoth = new QPushButton("Read Both", this);
  cmdCompareFile = new QPushButton("Compare with File...", this);
  cmdExportCsv = new QPushButton("Export CSV...", this);
  cmdSavePlot = new QPushButton("Save Plot...", this);

  table = new QTableWidget(0, kColumns, this);
  table->setHorizontalHeaderLabels({"Loc", "SMEM", "FMEM", "Diff", "File"});
  table->verticalHeader()->hide();
  table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  for (int c = 0; c < kColumns; ++c) table->setColumnWidth(c, 52);

  smemSeries = Series("SMEM");
  fmemSeries = Series("FMEM");
  fileSeries = Series("File");
  differenceSeries = Series("SMEM - FMEM");
  valuesView = MakeChart(this, "SMEM and FMEM by location", {smemSeries, fmemSeries, fileSeries});
  differenceView = MakeChart(this, "Difference", {differenceSeries});
  readout = new QLabel("Point at the plot for a location's values.", this);
  for (auto* s : {smemSeries, fmemSeries, fileSeries, differenceSeries}) {
    connect(s, &QLineSeries::hovered, this, [this](const QPointF& point, bool state) {
      if (!state) return;
      const int loc = static_cast<int>(point.x() + 0.5);
      if (loc < 0 || loc > 255) return;
      const auto& sm = smem_[static_cast<std::size_t>(loc)];
      const auto& fm = fmem_[static_cast<std::size_t>(loc)];
      readout->setText(QString("location %1: SMEM %2, FMEM %3%4")
                           .arg(loc)
                           .arg(sm ? QString::number(*sm) : "?")
                           .arg(fm ? QString::number(*fm) : "?")
                           .arg(file_[static_cast<std::size_t>(loc)]
                                    ? QString(", file %1").arg(*file_[static_cast<std::size_t>(loc)])
                                    : QString()));
    });
  }

  auto* controls = new QHBoxLayout;
  controls->addWidget(new QLabel("Locations", this));
  controls->addWidget(fromBox);
  controls->addWidget(new QLabel("to", this));
  controls->addWidget(toBox);
  for (auto* b : {cmdReadSmem, cmdReadFmem, cmdReadBoth, cmdCompareFile, cmdExportCsv, cmdSavePlot}) {
    controls->addWidget(b);
  }
  controls->addStretch();
  auto* charts = new QVBoxLayout;
  charts->addWidget(valuesView, 3);
  charts->addWidget(differenceView, 2);
  charts->addWidget(readout);
  auto* body = new QHBoxLayout;
  body->addWidget(table, 2);
  body->addLayout(charts, 5);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(controls);
  layout->addLayout(body);
  resize(1000, 620);

  connect(cmdReadSmem, &QPushButton::clicked, this, [this] { cmdReadSmem_Click(); });
  connect(cmdReadFmem, &QPushButton::clicked, this, [this] { cmdReadFmem_Click(); });
  connect(cmdReadBoth, &QPushButton::clicked, this, [this] { cmdReadBoth_Click(); });
  connect(cmdCompareFile, &QPushButton::clicked, this, [this] { cmdCompareFile_Click(); });
  connect(cmdExportCsv, &QPushButton::clicked, this, [this] { cmdExportCsv_Click(); });
  connect(cmdSavePlot, &QPushButton::clicked, this, [this] { cmdSavePlot_Click(); });
  connect(fromBox, &QSpinBox::valueChanged, this, [this] { Refresh(); });
  connect(toBox, &QSpinBox::valueChanged, this, [this] { Refresh(); });
  Refresh();
}

void CalibrationMemoryWindow::ShowBeside(QWidget* owner) {
  if (!isVisible() && owner) move(owner->frameGeometry().topRight() + QPoint(8, 0));
  show();
  raise();
}

int CalibrationMemoryWindow::Row(int location) const {
  const int from = fromBox->value(), to = toBox->value();
  return location >= from && location <= to ? location - from : -1;
}

bool CalibrationMemoryWindow::Differs(int location) const {
  const auto& s = smem_[static_cast<std::size_t>(location & 0xFF)];
  const auto& f = fmem_[static_cast<std::size_t>(location & 0xFF)];
  return s && f && *s != *f;
}

void CalibrationMemoryWindow::cmdReadSmem_Click() { Read(cmdReadSmem->text(), true, false); }
void CalibrationMemoryWindow::cmdReadFmem_Click() { Read(cmdReadFmem->text(), false, true); }
void CalibrationMemoryWindow::cmdReadBoth_Click() { Read(cmdReadBoth->text(), true, true); }

void CalibrationMemoryWindow::Read(const QString& caption, bool smem, bool fmem) {
  const int from = std::min(fromBox->value(), toBox->value()), to = std::max(fromBox->value(), toBox->value());
  // SMEM over the range, then FMEM: one row a location, one step each.
  std::vector<Invocation> reads;
  std::vector<std::pair<Values*, int>> into;
  for (const bool reading_smem : {true, false}) {
    if (reading_smem ? !smem : !fmem) continue;
    for (int loc = from; loc <= to; ++loc) {
      reads.push_back(panel::Row(reading_smem ? "smem-read" : "fmem-read", {loc}));
      into.emplace_back(reading_smem ? &smem_ : &fmem_, loc);
    }
  }
  const auto read = context_.PerformSteps(caption, reads, [&](int i) {
    const auto& [values, loc] = into[static_cast<std::size_t>(i)];
    return QString("%1 location %2").arg(values == &smem_ ? "SMEM" : "FMEM").arg(loc);
  });
  if (read) {
    for (std::size_t i = 0; i < read->size(); ++i) {
      (*into[i].first)[static_cast<std::size_t>(into[i].second)] = std::get<int>((*read)[i].values[0]);
    }
  }
  Refresh();
}

void CalibrationMemoryWindow::cmdCompareFile_Click() {
  const auto path = prompts_.choose_file ? prompts_.choose_file(this, false, "SMEM files (*.txt);;All files (*)")
                                         : std::nullopt;
  if (!path) return;
  const SmemParse parse = ReadSmemFile(path->toStdString());
  if (!parse.ok) return context_.Warn(cmdCompareFile->text(), QString::fromStdString(parse.message));
  file_.fill(std::nullopt);
  for (std::size_t i = 0; i < parse.values.size(); ++i) file_[i + 1] = parse.values[i];
  Refresh();
}

std::string CalibrationMemoryWindow::Csv() const {
  std::string text = "location,smem,fmem,file\n";
  auto cell = [](const std::optional<int>& v) { return v ? std::to_string(*v) : std::string(); };
  for (int loc = std::min(fromBox->value(), toBox->value()); loc <= std::max(fromBox->value(), toBox->value()); ++loc) {
    const auto i = static_cast<std::size_t>(loc);
    text += std::to_string(loc) + "," + cell(smem_[i]) + "," + cell(fmem_[i]) + "," + cell(file_[i]) + "\n";
  }
  return text;
}

void CalibrationMemoryWindow::cmdExportCsv_Click() {
  const auto path = prompts_.choose_file ? prompts_.choose_file(this, true, "CSV files (*.csv)") : std::nullopt;
  if (!path) return;
  ReplacementFile file(path->toStdString());
  if (!file.Error().empty() || !file.Commit(Csv())) {
    context_.Warn(cmdExportCsv->text(), "Cannot export to \"" + *path + "\": " + QString::fromStdString(file.Error()) +
                                            ". The file was left as it was.");
  }
}

void CalibrationMemoryWindow::cmdSavePlot_Click() {
  const auto path = prompts_.choose_file ? prompts_.choose_file(this, true, "Pictures (*.png *.svg)") : std::nullopt;
  if (!path) return;
  QWidget* plots = valuesView->parentWidget();
  const QRect area = valuesView->geometry().united(differenceView->geometry());
  if (path->endsWith(".svg", Qt::CaseInsensitive)) {
    // Drawn into memory, then put in place as every save is.
    QByteArray content;
    QBuffer out(&content);
    out.open(QIODevice::WriteOnly);
    QSvgGenerator svg;
    svg.setOutputDevice(&out);
    svg.setSize(area.size());
    svg.setViewBox(QRect(QPoint(0, 0), area.size()));
    svg.setTitle("QV4183 calibration memory");
    QPainter painter;
    bool ok = painter.begin(&svg);
    if (ok) {
      plots->render(&painter, QPoint(), QRegion(area));
      ok = painter.end();
    }
    ReplacementFile file(path->toStdString());
    if (!ok || content.isEmpty() || !file.Error().empty() || !file.Commit(content.toStdString())) {
      context_.Warn(cmdSavePlot->text(), "Cannot save the plot to \"" + *path + "\": " +
                                            QString::fromStdString(file.Error().empty() ? "drawing failed" : file.Error()));
    }
    return;
  }
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  plots->grab(area).save(&buffer, "PNG");
  ReplacementFile file(path->toStdString());
  if (png.isEmpty() || !file.Error().empty() || !file.Commit(png.toStdString())) {
    context_.Warn(cmdSavePlot->text(), "Cannot save the plot to \"" + *path + "\": " +
                                          QString::fromStdString(file.Error().empty() ? "drawing failed" : file.Error()));
  }
}

void CalibrationMemoryWindow::Refresh() {
  const int from = std::min(fromBox->value(), toBox->value()), to = std::max(fromBox->value(), toBox->value());
  table->setRowCount(to - from + 1);
  QList<QPointF> sm, fm, fi, di;
  int low = 0, high = 255, dlow = -1, dhigh = 1;
  for (int loc = from; loc <= to; ++loc) {
    const auto i = static_cast<std::size_t>(loc);
    const int row = loc - from;
    const bool both = smem_[i] && fmem_[i];
    const int diff = both ? *smem_[i] - *fmem_[i] : 0;
    const QString cells[kColumns] = {QString::number(loc), Cell(smem_[i]), Cell(fmem_[i]),
                                     both ? QString::number(diff) : QString(), Cell(file_[i])};
    for (int c = 0; c < kColumns; ++c) {
      auto* item = table->item(row, c);
      if (!item) table->setItem(row, c, item = new QTableWidgetItem);
      item->setText(cells[c]);
      item->setBackground(Differs(loc) ? QBrush(kDiffersColour) : QBrush());
    }
    if (smem_[i]) sm.append(QPointF(loc, *smem_[i]));
    if (fmem_[i]) fm.append(QPointF(loc, *fmem_[i]));
    if (file_[i]) fi.append(QPointF(loc, *file_[i]));
    if (both) {
      di.append(QPointF(loc, diff));
      dlow = std::min(dlow, diff);
      dhigh = std::max(dhigh, diff);
    }
    if (file_[i]) {
      low = std::min(low, *file_[i]);
      high = std::max(high, *file_[i]);
    }
  }
  smemSeries->replace(sm);
  fmemSeries->replace(fm);
  fileSeries->replace(fi);
  differenceSeries->replace(di);
  for (auto* view : {valuesView, differenceView}) {
    const auto axes = view->chart()->axes(Qt::Horizontal);
    if (!axes.isEmpty()) axes.front()->setRange(from, to);
  }
  if (const auto axes = valuesView->chart()->axes(Qt::Vertical); !axes.isEmpty()) axes.front()->setRange(low, high);
  if (const auto axes = differenceView->chart()->axes(Qt::Vertical); !axes.isEmpty()) axes.front()->setRange(dlow, dhigh);
}

}  // namespace qv::panel
