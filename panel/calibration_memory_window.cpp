#include "panel/calibration_memory_window.h"

#include <QBuffer>
#include <QChart>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QSvgGenerator>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "device/atomic_file.h"
#include "device/smem_file.h"
#include "panel/controls.h"
#include "panel/nice_axis.h"
#include "panel/quick_grid_table.h"
#include "panel/quick_text_delegate.h"
#include "session/chip_effect.h"

namespace qv::panel {
namespace {

QValueAxis* Axis(const QString& title) {
  auto* axis = new QValueAxis;
  axis->setTitleText(title);
  axis->setLabelFormat("%d");
  // Ticks at multiples of the interval, counted from 0.
  axis->setTickType(QValueAxis::TicksDynamic);
  axis->setTickAnchor(0);
  axis->setTruncateLabels(false);  // a short plot keeps its numbers whole
  return axis;
}

QChartView* MakeChart(QWidget* parent, const QString& title,
                      std::initializer_list<QXYSeries*> series, QValueAxis* x, QValueAxis* y) {
  auto* chart = new QChart;
  chart->setTitle(title);
  chart->addAxis(x, Qt::AlignBottom);
  chart->addAxis(y, Qt::AlignLeft);
  for (auto* s : series) {
    chart->addSeries(s);
    s->attachAxis(x);
    s->attachAxis(y);
  }
  chart->legend()->setAlignment(Qt::AlignBottom);
  chart->setMargins(QMargins(4, 4, 4, 4));
  auto* view = new QChartView(chart, parent);
  view->setRenderHint(QPainter::Antialiasing);
  view->setRubberBand(QChartView::RectangleRubberBand);  // drag to zoom; right click zooms out
  // Room for the title, the legend, both axes' labels and titles and a plot
  // area taller than the value axis's title.
  const int line = view->fontMetrics().height();
  view->setMinimumSize(16 * line, 14 * line);
  // The mouse zooms it; it is no Tab stop, its values being in the table.
  view->setFocusPolicy(Qt::NoFocus);
  view->viewport()->setFocusPolicy(Qt::NoFocus);
  Explain(
      view, title,
      "A plot against location of what the table holds; drag to zoom, right-click to zoom out.");
  return view;
}

QLineSeries* Series(const QString& name, const QColor& colour, qreal width, qreal marker) {
  auto* s = new QLineSeries;
  s->setName(name);
  QPen pen(colour, width);
  s->setPen(pen);
  s->setPointsVisible(marker > 0);
  s->setMarkerSize(marker);
  return s;
}

// Half a step of room beyond the outer ticks, so that no marker sits on the
// plot's edge half cut and the end ticks' labels have room.
void SetRange(QValueAxis* axis, const NiceAxis& nice) {
  axis->setRange(nice.low - nice.step / 2.0, nice.high + nice.step / 2.0);
  axis->setTickInterval(nice.step);
}

// As many tick intervals as the plot is tall for labels two lines apart,
// so that the chart hides none of them (0 among them).
int Intervals(const QChartView* view) {
  const int line = view->fontMetrics().height();
  const int height = static_cast<int>(view->chart()->plotArea().height());
  return std::clamp(height / (2 * line), 2, 8);
}

bool IsDark(const QPalette& palette) {
  return palette.color(QPalette::Base).lightness() < 128;
}

QString Cell(const std::optional<int>& v) {
  return v ? QString::number(*v) : QString();
}

}  // namespace

CalibrationMemoryWindow::CalibrationMemoryWindow(PanelContext& context, FileChooser& chooser,
                                                 QWidget* owner)
    : SideWindow(owner, "calibration-memory", QSize(1000, 620)),
      context_(context),
      chooser_(chooser) {
  setWindowTitle("QV4183 Calibration Memory");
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

  table = new QuickGridTable(0, kColumns, this);
  table->setHorizontalHeaderLabels({"Loc", "SMEM", "FMEM", "Diff", "File"});
  table->verticalHeader()->hide();
  table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // One line a cell, its text laid out once: a Read All repaints every cell.
  table->setWordWrap(false);
  table->setItemDelegate(new QuickTextDelegate(table));
  for (int c = 0; c < kColumns; ++c) table->setColumnWidth(c, 52);
  // Every column in view: only the rows scroll.
  table->setMinimumSize(
      kColumns * 52 + table->verticalScrollBar()->sizeHint().width() + 2 * table->frameWidth(), 80);

  // FMEM wide and pale beneath, SMEM thin and strong on top: where the two
  // are equal both stay visible. Colours follow the palette (FollowPalette).
  fmemSeries = Series("FMEM", QColor(), 5, 0);
  smemSeries = Series("SMEM", QColor(), 1.5, 4);
  fileSeries = Series("File", QColor(), 1, 0);
  fileDiffersSeries = new QScatterSeries;
  fileDiffersSeries->setName("File differs from SMEM");
  fileDiffersSeries->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
  fileDiffersSeries->setMarkerSize(7);
  differenceSeries = Series("SMEM - FMEM", QColor(), 1.5, 4);
  locationAxis = Axis("Location");
  valueAxis = Axis("Value (code)");
  differenceLocationAxis = Axis("Location");
  differenceAxis = Axis("codes");
  valuesView =
      MakeChart(this, "SMEM and FMEM by location",
                {fmemSeries, smemSeries, fileSeries, fileDiffersSeries}, locationAxis, valueAxis);
  differenceView = MakeChart(this, "Difference SMEM - FMEM", {differenceSeries},
                             differenceLocationAxis, differenceAxis);
  readout = new QLabel("Point at the plot for a location's values.", this);
  fileNote = new QLabel(this);
  fileNote->setWordWrap(true);
  for (QXYSeries* s : std::initializer_list<QXYSeries*>{smemSeries, fmemSeries, fileSeries,
                                                        fileDiffersSeries, differenceSeries}) {
    connect(s, &QXYSeries::hovered, this, [this](const QPointF& point, bool state) {
      if (!state) return;
      const int loc = static_cast<int>(point.x() + 0.5);
      if (loc < 0 || loc > 255) return;
      const auto i = static_cast<std::size_t>(loc);
      readout->setText(QString("location %1: SMEM %2, FMEM %3%4")
                           .arg(loc)
                           .arg(smem_[i] ? QString::number(*smem_[i]) : "?")
                           .arg(fmem_[i] ? QString::number(*fmem_[i]) : "?")
                           .arg(file_[i] ? QString(", file %1").arg(*file_[i]) : QString()));
    });
  }

  // Two rows of controls, so that the window fits a small screen.
  auto* reads = new QHBoxLayout;
  reads->addWidget(new QLabel("Locations", this));
  reads->addWidget(fromBox);
  reads->addWidget(new QLabel("to", this));
  reads->addWidget(toBox);
  for (auto* b : {cmdReadSmem, cmdReadFmem, cmdReadBoth}) reads->addWidget(b);
  reads->addStretch();
  auto* files = new QHBoxLayout;
  for (auto* b : {cmdCompareFile, cmdExportCsv, cmdSavePlot}) files->addWidget(b);
  files->addStretch();
  Explain(fromBox, "First location", "The first memory location the reads cover, 0 to 255.");
  Explain(toBox, "Last location", "The last memory location the reads cover, 0 to 255.");
  Explain(cmdReadSmem, "", "Reads SMEM over the locations. " + RowHelp("smem-read"));
  Explain(cmdReadFmem, "", "Reads FMEM over the locations. " + RowHelp("fmem-read"));
  Explain(cmdReadBoth, "", "Reads SMEM and FMEM over the locations, location by location.");
  Explain(cmdCompareFile, "",
          "Reads an SMEM file and marks where it differs from SMEM; nothing is sent.");
  Explain(cmdExportCsv, "", "Writes the table as location,smem,fmem,file lines.");
  Explain(cmdSavePlot, "", "Writes the plots as a PNG or SVG picture.");
  Explain(
      table, "Calibration memory",
      "Location, SMEM, FMEM, their difference and the compared file's value, a row a location.");
  // Side by side where the screen has room; else the table and each plot
  // on a tab of their own, so that none is squeezed past reading.
  charts_ = new QVBoxLayout;
  body_ = new QHBoxLayout;
  body_->addLayout(charts_, 5);
  tabs = new QTabWidget(this);
  tabs->hide();
  Explain(tabs, "Table and plots", "The table and the two plots, one a tab.");
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(reads);
  layout->addLayout(files);
  layout->addLayout(body_, 1);
  layout->addWidget(tabs, 1);
  notes_ = new QVBoxLayout;
  layout->addLayout(notes_);
  SideBySide();
  resize(1000, 620);

  connect(cmdReadSmem, &QPushButton::clicked, this, [this] { cmdReadSmem_Click(); });
  connect(cmdReadFmem, &QPushButton::clicked, this, [this] { cmdReadFmem_Click(); });
  connect(cmdReadBoth, &QPushButton::clicked, this, [this] { cmdReadBoth_Click(); });
  connect(cmdCompareFile, &QPushButton::clicked, this, [this] { cmdCompareFile_Click(); });
  connect(cmdExportCsv, &QPushButton::clicked, this, [this] { cmdExportCsv_Click(); });
  connect(cmdSavePlot, &QPushButton::clicked, this, [this] { cmdSavePlot_Click(); });
  connect(fromBox, &QSpinBox::valueChanged, this, [this] { Refresh(); });
  connect(toBox, &QSpinBox::valueChanged, this, [this] { Refresh(); });
  // A taller or shorter plot takes as many ticks as it has room to label.
  for (QChartView* view : {valuesView, differenceView})
    connect(
        view->chart(), &QChart::plotAreaChanged, this, [this] { FitAxes(); }, Qt::QueuedConnection);
  FollowPalette();
  Refresh();
  SetUpKeys();
}

QColor CalibrationMemoryWindow::DiffersColour() const {
  return IsDark(palette()) ? kDarkDiffersColour : kDiffersColour;
}

QColor CalibrationMemoryWindow::FileDiffersColour() const {
  return IsDark(palette()) ? kDarkFileDiffersColour : kFileDiffersColour;
}

void CalibrationMemoryWindow::FollowPalette() {
  const QPalette& p = palette();
  const bool dark = IsDark(p);
  const QColor text = p.color(QPalette::Text), grid = p.color(QPalette::Mid);
  for (QChartView* view : {valuesView, differenceView}) {
    QChart* chart = view->chart();
    chart->setBackgroundBrush(p.base());
    chart->setBackgroundPen(QPen(grid));
    chart->setTitleBrush(text);
    chart->legend()->setLabelColor(text);
    for (QAbstractAxis* axis : chart->axes()) {
      axis->setLabelsColor(text);
      axis->setTitleBrush(text);
      axis->setLinePenColor(text);
      axis->setGridLineColor(grid);
    }
  }
  const auto pen = [](QXYSeries* series, const QColor& colour, Qt::PenStyle style = Qt::SolidLine) {
    QPen line = series->pen();
    line.setColor(colour);
    line.setStyle(style);
    series->setPen(line);
  };
  pen(fmemSeries, dark ? QColor(60, 130, 60) : QColor(120, 190, 120));
  pen(smemSeries, dark ? QColor(130, 175, 255) : QColor(20, 60, 160));
  const QColor file = dark ? QColor(255, 170, 60) : QColor(200, 120, 0);
  pen(fileSeries, file, Qt::DashLine);
  // Its legend swatch the same colour as the File line's, border and all.
  fileDiffersSeries->setColor(file);
  fileDiffersSeries->setBorderColor(file);
  pen(differenceSeries, dark ? QColor(255, 120, 120) : QColor(160, 30, 30));
}

void CalibrationMemoryWindow::changeEvent(QEvent* event) {
  SideWindow::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) {
    FollowPalette();
    Refresh();
  }
}

void CalibrationMemoryWindow::FitAxes() {
  // Before anything is read the value axis spans what a byte holds.
  const NiceAxis values = any_value_ ? MakeNiceAxis(low_, high_, Intervals(valuesView))
                                     : MakeNiceAxis(0, 255, Intervals(valuesView));
  const NiceAxis difference = MakeNiceAxis(dlow_, dhigh_, Intervals(differenceView));
  // Set only when they change: a new range lays the chart out again.
  const auto set = [](QValueAxis* axis, const NiceAxis& nice) {
    if (axis->min() != nice.low - nice.step / 2.0 || axis->max() != nice.high + nice.step / 2.0 ||
        axis->tickInterval() != nice.step)
      SetRange(axis, nice);
  };
  set(valueAxis, values);
  set(differenceAxis, difference);
}

void CalibrationMemoryWindow::SideBySide() {
  body_->insertWidget(0, table, 2);
  charts_->insertWidget(0, valuesView, 3);
  charts_->insertWidget(1, differenceView, 2);
  charts_->addWidget(readout);
  charts_->addWidget(fileNote);
  // Pages a tab widget hid stay hidden when taken back.
  for (QWidget* w : {static_cast<QWidget*>(table), static_cast<QWidget*>(valuesView),
                     static_cast<QWidget*>(differenceView)})
    w->show();
}

void CalibrationMemoryWindow::OnTabs() {
  tabs->addTab(table, "&Table");
  tabs->addTab(valuesView, "&SMEM and FMEM");
  tabs->addTab(differenceView, "&Difference");
  notes_->addWidget(readout);
  notes_->addWidget(fileNote);
}

void CalibrationMemoryWindow::FitInto(QSize room) {
  const bool tabbed = tabs->isVisibleTo(this);
  if (tabbed) {
    tabs->clear();
    tabs->hide();
    SideBySide();
  }
  // The side-by-side layout's least size, with every control at its own.
  const QSize need = layout()->totalMinimumSize();
  const bool fits = need.width() <= room.width() && need.height() <= room.height();
  if (!fits) {
    OnTabs();
    tabs->show();
  }
  if (fits == tabbed) layout()->activate();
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

bool CalibrationMemoryWindow::FileDiffers(int location) const {
  const auto& s = smem_[static_cast<std::size_t>(location & 0xFF)];
  const auto& f = file_[static_cast<std::size_t>(location & 0xFF)];
  // A load stores a file's value saturated to one byte.
  return s && f && std::clamp(*f, 0, 255) != *s;
}

void CalibrationMemoryWindow::cmdReadSmem_Click() {
  Read(cmdReadSmem->text(), true, false);
}
void CalibrationMemoryWindow::cmdReadFmem_Click() {
  Read(cmdReadFmem->text(), false, true);
}
void CalibrationMemoryWindow::cmdReadBoth_Click() {
  Read(cmdReadBoth->text(), true, true);
}

void CalibrationMemoryWindow::Read(const QString& caption, bool smem, bool fmem) {
  const int from = std::min(fromBox->value(), toBox->value()),
            to = std::max(fromBox->value(), toBox->value());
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
      const auto at = static_cast<std::size_t>(into[i].second);
      (*into[i].first)[at] = std::get<int>((*read)[i].values[0]);
      if (into[i].first == &smem_) smem_stale_after_[at].clear();
    }
  }
  Refresh();
}

void CalibrationMemoryWindow::Show(const ChipEffect& effect, const QString& row) {
  if (effect.locations.empty()) return;
  for (const LocationEffect& change : effect.locations) {
    const auto i = static_cast<std::size_t>(change.location);
    (change.memory == Memory::Fmem ? fmem_ : smem_)[i] = change.value;
    if (change.memory == Memory::Smem) smem_stale_after_[i] = change.value ? QString() : row;
  }
  // One redraw for a page of rows (another client's Read Both is hundreds).
  if (refresh_due_) return;
  refresh_due_ = true;
  QTimer::singleShot(0, this, [this] {
    refresh_due_ = false;
    Refresh();
  });
}

void CalibrationMemoryWindow::cmdCompareFile_Click() {
  const auto path = chooser_.Choose(this, {FileRequest::Mode::Open, "smem", "Compare with File",
                                           "SMEM files (*.txt);;All files (*)", QString()});
  if (path) CompareWith(*path);
}

bool CalibrationMemoryWindow::CompareWith(const QString& path) {
  const SmemParse parse = ReadSmemFile(path.toStdString());
  if (!parse.ok) {
    context_.Warn(cmdCompareFile->text(), QString::fromStdString(parse.message), this);
    return false;
  }
  file_.fill(std::nullopt);
  for (std::size_t i = 0; i < parse.values.size(); ++i) file_[i + 1] = parse.values[i];
  file_name_ = path;
  if (onFileUsed) onFileUsed(path);
  Refresh();
  return true;
}

std::string CalibrationMemoryWindow::Csv() const {
  std::string text = "location,smem,fmem,file\n";
  auto cell = [](const std::optional<int>& v) { return v ? std::to_string(*v) : std::string(); };
  for (int loc = std::min(fromBox->value(), toBox->value());
       loc <= std::max(fromBox->value(), toBox->value()); ++loc) {
    const auto i = static_cast<std::size_t>(loc);
    text += std::to_string(loc) + "," + cell(smem_[i]) + "," + cell(fmem_[i]) + "," +
            cell(file_[i]) + "\n";
  }
  return text;
}

void CalibrationMemoryWindow::cmdExportCsv_Click() {
  const auto path =
      chooser_.Choose(this, {FileRequest::Mode::Save, "csv", "Export CSV",
                             "CSV files (*.csv);;All files (*)", "calibration-memory.csv"});
  if (!path) return;
  ReplacementFile file(path->toStdString());
  if (file.Error().Failed() || !file.Commit(Csv())) {
    context_.Warn(cmdExportCsv->text(),
                  "Cannot export to \"" + *path +
                      "\": " + QString::fromStdString(file.Error().message) +
                      ". The file was left as it was.",
                  this);
  }
}

QSize CalibrationMemoryWindow::PlotsSize() const {
  return {std::max(valuesView->width(), differenceView->width()),
          DifferenceTop() + differenceView->height()};
}

int CalibrationMemoryWindow::DifferenceTop() const {
  // Side by side the difference plot is drawn where it is, under the
  // other; from their tabs one goes below the other.
  return tabs->isVisibleTo(this) ? valuesView->height() : differenceView->y() - valuesView->y();
}

void CalibrationMemoryWindow::PaintPlots(QPainter& painter) {
  painter.fillRect(QRect(QPoint(), PlotsSize()), palette().window());
  valuesView->QWidget::render(&painter, QPoint(0, 0));
  differenceView->QWidget::render(&painter, QPoint(0, DifferenceTop()));
}

void CalibrationMemoryWindow::cmdSavePlot_Click() {
  const auto path = chooser_.Choose(this, {FileRequest::Mode::Save, "plot", "Save Plot",
                                           "Pictures (*.png *.svg)", "calibration-memory.png"});
  if (!path) return;
  const QSize size = PlotsSize();
  QByteArray content;
  QBuffer out(&content);
  out.open(QIODevice::WriteOnly);
  bool ok = false;
  if (path->endsWith(".svg", Qt::CaseInsensitive)) {
    // Drawn into memory, then put in place as every save is.
    QSvgGenerator svg;
    svg.setOutputDevice(&out);
    svg.setSize(size);
    svg.setViewBox(QRect(QPoint(0, 0), size));
    svg.setTitle("QV4183 calibration memory");
    QPainter painter;
    ok = painter.begin(&svg);
    if (ok) {
      PaintPlots(painter);
      ok = painter.end();
    }
  } else {
    QPixmap picture(size * devicePixelRatioF());
    picture.setDevicePixelRatio(devicePixelRatioF());
    QPainter painter(&picture);
    PaintPlots(painter);
    painter.end();
    ok = picture.save(&out, "PNG");
  }
  ReplacementFile file(path->toStdString());
  if (!ok || content.isEmpty() || file.Error().Failed() || !file.Commit(content.toStdString())) {
    context_.Warn(
        cmdSavePlot->text(),
        "Cannot save the plot to \"" + *path + "\": " +
            QString::fromStdString(file.Error().Failed() ? file.Error().message : "drawing failed"),
        this);
  }
}

void CalibrationMemoryWindow::Refresh() {
  const int from = std::min(fromBox->value(), toBox->value()),
            to = std::max(fromBox->value(), toBox->value());
  table->setRowCount(to - from + 1);
  QList<QPointF> sm, fm, fi, fd, di;
  int low = 0, high = 0, dlow = 0, dhigh = 0, file_values = 0, file_differs = 0, compared = 0;
  bool any_value = false;
  const QBrush differs(DiffersColour()), file_differs_brush(FileDiffersColour()), none;
  for (int loc = from; loc <= to; ++loc) {
    const auto i = static_cast<std::size_t>(loc);
    const int row = loc - from;
    const bool both = smem_[i] && fmem_[i];
    const int diff = both ? *smem_[i] - *fmem_[i] : 0;
    const QString smem_cell = smem_stale_after_[i].isEmpty() ? Cell(smem_[i]) : QString("?");
    const QString cells[kColumns] = {QString::number(loc), smem_cell, Cell(fmem_[i]),
                                     both ? QString::number(diff) : QString(), Cell(file_[i])};
    const QBrush& row_brush = Differs(loc) ? differs : none;
    for (int c = 0; c < kColumns; ++c) {
      auto* item = table->item(row, c);
      if (!item) table->setItem(row, c, item = new QTableWidgetItem);
      const QBrush& brush = c == kFile && FileDiffers(loc) ? file_differs_brush : row_brush;
      const QString tip =
          c == kFile && FileDiffers(loc)
              ? QString("the file gives %1, SMEM holds %2").arg(*file_[i]).arg(*smem_[i])
          : c == kSmem && !smem_stale_after_[i].isEmpty()
              ? "may have changed: " + smem_stale_after_[i] +
                    " ran elsewhere (another client or a script); Read SMEM shows it"
              : QString();
      if (item->text() != cells[c]) item->setText(cells[c]);
      if (item->background() != brush) item->setBackground(brush);
      if (item->toolTip() != tip) item->setToolTip(tip);
    }
    for (const auto* v : {&smem_[i], &fmem_[i], &file_[i]}) {
      if (!*v) continue;
      low = any_value ? std::min(low, **v) : **v;
      high = any_value ? std::max(high, **v) : **v;
      any_value = true;
    }
    if (smem_[i]) sm.append(QPointF(loc, *smem_[i]));
    if (fmem_[i]) fm.append(QPointF(loc, *fmem_[i]));
    if (file_[i]) {
      fi.append(QPointF(loc, *file_[i]));
      ++file_values;
    }
    if (file_[i] && smem_[i]) ++compared;
    if (FileDiffers(loc)) {
      fd.append(QPointF(loc, *file_[i]));
      ++file_differs;
    }
    if (both) {
      di.append(QPointF(loc, diff));
      dlow = std::min(dlow, diff);
      dhigh = std::max(dhigh, diff);
    }
  }
  smemSeries->replace(sm);
  fmemSeries->replace(fm);
  fileSeries->replace(fi);
  fileDiffersSeries->replace(fd);
  differenceSeries->replace(di);
  const int location_step = NiceStep(from, to);
  for (auto* axis : {locationAxis, differenceLocationAxis}) {
    // Half a location of room at each end: the first and last markers whole.
    axis->setRange(from - 0.5, to + 0.5);
    axis->setTickInterval(location_step);
  }
  low_ = low, high_ = high, dlow_ = dlow, dhigh_ = dhigh, any_value_ = any_value;
  FitAxes();
  if (file_name_.isEmpty()) {
    fileNote->clear();
  } else {
    const QString head = QString("\"%1\": %2 location(s) in %3..%4; ")
                             .arg(QFileInfo(file_name_).fileName())
                             .arg(file_values)
                             .arg(from)
                             .arg(to);
    // Nothing is said to differ before SMEM has been read to compare with.
    if (compared == 0) {
      fileNote->setText(head + "not compared yet: read SMEM to compare");
    } else {
      fileNote->setText(
          head + QString("%1 differ from SMEM (marked)").arg(file_differs) +
          (compared < file_values
               ? QString(", %1 not compared: SMEM not read there").arg(file_values - compared)
               : QString()));
    }
  }
}

}  // namespace qv::panel
