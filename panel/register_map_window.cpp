#include "panel/register_map_window.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "device/register_config.h"
#include "device/register_map.h"
#include "link/hex_text.h"
#include "panel/controls.h"
#include "panel/quick_grid_table.h"
#include "panel/quick_text_delegate.h"
#include "session/chip_effect.h"

namespace qv::panel {
namespace {

const QColor kChangedColour(255, 230, 140);

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}
QString Q(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<int>(s.size()));
}

QString CommandName(std::uint8_t value) {
  const auto caption = reg::kMemCommandField.Caption(value);
  return caption ? Q(*caption) : "0x" + Q(HexByte(value)) + " (not a named command)";
}

QString RegisterLabel(int address) {
  const auto name = reg::RegisterName(address);
  return name ? Q(*name) : Q(HexAddress(address));
}

// The strobe fields set in `value`: dropped from any value kept to write back.
QStringList StrobesSet(int address, std::uint8_t value) {
  QStringList names;
  if (const auto* r = reg::FindRegister(address)) {
    for (const auto& f : r->fields) {
      if (f.access == reg::Access::Strobe && f.Of(value) != 0) names << Q(f.name);
    }
  }
  return names;
}

void SetIfChanged(QTableWidgetItem* item, const QString& text, const QFont& font,
                  const QBrush& background, const QString& tip) {
  if (item->text() != text) item->setText(text);
  if (item->font() != font) item->setFont(font);
  if (item->background() != background) item->setBackground(background);
  if (item->toolTip() != tip) item->setToolTip(tip);
}

// The row with the configuration as the window read and checked it, so the
// row sends exactly what the window said it would.
Invocation WithFile(std::string_view row, const QString& path, const RegisterFile& file) {
  auto content = std::make_shared<FileContent>();
  content->parsed = file;
  return Row(row, {FileValue{path.toStdString(), std::move(content)}});
}

const QString kConfigFilter = "Register configurations (*.qvregs *.txt);;All files (*)";

}  // namespace

std::unique_ptr<QMessageBox> GuardedQuestion(QWidget* parent, const QString& title,
                                             const QString& text) {
  auto box = std::make_unique<QMessageBox>(QMessageBox::Question, title, text,
                                           QMessageBox::Yes | QMessageBox::No, parent);
  // Return (or a stray Enter) must not confirm a write.
  box->setDefaultButton(QMessageBox::No);
  box->setEscapeButton(QMessageBox::No);
  return box;
}

RegisterMapPrompts DialogRegisterMapPrompts() {
  RegisterMapPrompts prompts;
  prompts.confirm = [](QWidget* parent, const QString& text) {
    return GuardedQuestion(parent, "Register Map", text)->exec() == QMessageBox::Yes;
  };
  return prompts;
}

bool RegisterMapWindow::ReadWithTheOthers(int address) {
  const auto* r = reg::FindRegister(address);
  return !(r && r->access == reg::Access::Command);
}

RegisterMapWindow::RegisterMapWindow(PanelContext& context, RegisterMapPrompts prompts,
                                     FileChooser& chooser, QWidget* owner)
    : SideWindow(owner, "register-map", QSize(1040, 600)),
      context_(context),
      prompts_(std::move(prompts)),
      chooser_(chooser) {
  setWindowTitle("QV4183 Register Map");

  filter = new QLineEdit(this);
  filter->setPlaceholderText("Filter: register or field name");
  filter->setClearButtonEnabled(true);

  table = new QuickGridTable(reg::kRegisterCount, kColumns, this);
  table->setHorizontalHeaderLabels({"Addr", "Name", "Value", "Binary", "Fields"});
  table->verticalHeader()->hide();
  // One line a cell, its text laid out once: a Read All repaints every cell.
  table->setWordWrap(false);
  table->setItemDelegate(new QuickTextDelegate(table));
  table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->horizontalHeader()->setStretchLastSection(true);
  table->setMinimumSize(160, 80);
  for (int a = 0; a < reg::kRegisterCount; ++a) {
    for (int c = 0; c < kColumns; ++c) table->setItem(a, c, new QTableWidgetItem);
    table->item(a, kAddress)->setText(Q(HexAddress(a)));
    const auto name = reg::RegisterName(a);
    table->item(a, kName)->setText(name ? Q(*name) : QString());
    RefreshRow(a);
  }
  // Wide enough for the header and the widest text a cell can hold, in the
  // table's own font (a larger desktop font widens them).
  const QFontMetrics metrics(table->font());
  const int padding =
      2 * table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) +
      metrics.averageCharWidth() * 2;
  const auto fit = [&](int column, const QStringList& samples) {
    int width = metrics.horizontalAdvance(table->horizontalHeaderItem(column)->text());
    for (int a = 0; a < reg::kRegisterCount; ++a)
      width = std::max(width, metrics.horizontalAdvance(table->item(a, column)->text()));
    for (const QString& sample : samples)
      width = std::max(width, metrics.horizontalAdvance(sample));
    table->setColumnWidth(column, width + padding);
  };
  fit(kAddress, {});
  fit(kName, {});
  fit(kValue, {"FF", "00", "88"});
  fit(kBinary, {"00000000", "11111111", "0000 0000", "1111 1111"});

  detail = new QGroupBox(this);
  valueEdit = new QLineEdit(this);
  valueEdit->setMaxLength(4);
  valueEdit->setFixedWidth(60);
  valueEdit->installEventFilter(this);
  meaning = new QLabel(this);
  meaning->setWordWrap(true);

  cmdRead = new QPushButton("Read", this);
  cmdReadAll = new QPushButton("Read All", this);
  cmdWrite = new QPushButton("Write", this);
  cmdWriteModified = new QPushButton("Write Modified", this);
  writeMode = new QComboBox(this);
  writeMode->addItems({"Write: on demand", "Write: immediately"});
  autoRead = new QComboBox(this);
  autoRead->addItems({"Auto Read: off", "Auto Read: 1 s", "Auto Read: 5 s"});
  cmdSaveConfig = new QPushButton("Save Configuration...", this);
  cmdLoadConfig = new QPushButton("Load Configuration...", this);
  cmdVerifyConfig = new QPushButton("Verify Configuration...", this);
  note = new QLabel(this);
  note->setWordWrap(true);
  pollTimer = new QTimer(this);

  auto* actions = new QHBoxLayout;
  for (QWidget* w : std::initializer_list<QWidget*>{cmdRead, cmdReadAll, cmdWrite, cmdWriteModified,
                                                    writeMode, autoRead}) {
    actions->addWidget(w);
  }
  actions->addStretch();
  auto* files = new QHBoxLayout;
  files->addWidget(cmdSaveConfig);
  files->addWidget(cmdLoadConfig);
  files->addWidget(cmdVerifyConfig);
  files->addStretch();
  Explain(filter, "Filter",
          "Shows only the registers whose register or field name holds this text.");
  Explain(
      table, "Registers",
      "Every address with its name, value, binary and decoded fields; the selected one is edited "
      "beside it.");
  Explain(valueEdit, "Value (hex)", "The selected register's value to write, hexadecimal.");
  Explain(cmdRead, "", "Reads the selected register. " + RowHelp("reg-read"));
  Explain(cmdReadAll, "", "Reads every register the filter shows, but RegMemCtrl.");
  Explain(cmdWrite, "", "Writes the selected register's value. " + RowHelp("reg-write"));
  Explain(cmdWriteModified, "",
          "Writes only the registers edited since their last read or write, ascending.");
  Explain(writeMode, "Write mode",
          "On demand: edits wait for Write; immediately: each edit is written at once.");
  Explain(autoRead, "Auto Read",
          "Reads the registers the filter shows every 1 or 5 s, or not at all.");
  Explain(cmdSaveConfig, "", RowHelp("regs-save"));
  Explain(cmdLoadConfig, "", RowHelp("regs-load"));
  Explain(cmdVerifyConfig, "", RowHelp("regs-verify"));
  // The detail pane scrolls, so that the window fits a small screen.
  auto* detail_scroll = new QScrollArea(this);
  detail_scroll->setWidget(detail);
  detail_scroll->setWidgetResizable(true);
  detail_scroll->setFrameShape(QFrame::NoFrame);
  detail_scroll->setMinimumSize(120, 80);
  // Tab goes through the editors inside; the scroll area itself says nothing.
  detail_scroll->setFocusPolicy(Qt::NoFocus);
  auto* body = new QHBoxLayout;
  body->addWidget(table, 3);
  body->addWidget(detail_scroll, 2);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(filter);
  layout->addLayout(body);
  layout->addLayout(actions);
  layout->addLayout(files);
  layout->addWidget(note);
  layout->setStretch(1, 1);
  resize(1040, 600);

  connect(filter, &QLineEdit::textChanged, this, [this] { ApplyFilter(); });
  connect(table, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
    if (row >= 0 && row != selected_) Select(row);
  });
  connect(valueEdit, &QLineEdit::editingFinished, this, [this] {
    bool ok = false;
    QString text = valueEdit->text().trimmed();
    if (text.startsWith("0x", Qt::CaseInsensitive)) text = text.mid(2);
    const int value = text.toInt(&ok, 16);
    if (!ok || value < 0 || value > 0xFF) {
      RefreshDetail();  // not a byte: show the value as it was
      return;
    }
    if (!Shown(selected_) || *Shown(selected_) != value)
      EditValue(static_cast<std::uint8_t>(value));
  });
  connect(cmdRead, &QPushButton::clicked, this, [this] { cmdRead_Click(); });
  connect(cmdReadAll, &QPushButton::clicked, this, [this] { cmdReadAll_Click(); });
  connect(cmdWrite, &QPushButton::clicked, this, [this] { cmdWrite_Click(); });
  connect(cmdWriteModified, &QPushButton::clicked, this, [this] { cmdWriteModified_Click(); });
  connect(cmdSaveConfig, &QPushButton::clicked, this, [this] { cmdSaveConfig_Click(); });
  connect(cmdLoadConfig, &QPushButton::clicked, this, [this] { cmdLoadConfig_Click(); });
  connect(cmdVerifyConfig, &QPushButton::clicked, this, [this] { cmdVerifyConfig_Click(); });
  connect(autoRead, &QComboBox::currentIndexChanged, this,
          [this](int index) { SetAutoRead(index); });
  connect(pollTimer, &QTimer::timeout, this, [this] { PollOnce(); });

  Select(0);
  SetUpKeys();
}

bool RegisterMapWindow::eventFilter(QObject* watched, QEvent* event) {
  // Typing into a register the chip only reports would change nothing: say so.
  if (watched == valueEdit && valueEdit->isReadOnly() && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool typing = !key->text().isEmpty() && key->text().at(0).isPrint();
    if (typing || key->matches(QKeySequence::Paste) || key->key() == Qt::Key_Backspace ||
        key->key() == Qt::Key_Delete) {
      const auto* r = reg::FindRegister(selected_);
      note->setText(Q(r ? r->name : HexAddress(selected_)) +
                    " is read-only: the chip reports it, so its value cannot be typed. Read "
                    "shows what it holds now.");
    }
  }
  return SideWindow::eventFilter(watched, event);
}

RegisterMapWindow::WriteMode RegisterMapWindow::Mode() const {
  return writeMode->currentIndex() == 1 ? WriteMode::Immediately : WriteMode::OnDemand;
}

std::optional<std::uint8_t> RegisterMapWindow::Shown(int address) const {
  const Entry& e = entries_[Index(address)];
  return e.edited ? e.edited : e.known;
}

bool RegisterMapWindow::Modified(int address) const {
  const Entry& e = entries_[Index(address)];
  return e.edited && e.edited != e.known;
}

std::vector<int> RegisterMapWindow::Shown() const {
  std::vector<int> shown;
  for (int a = 0; a < reg::kRegisterCount; ++a) {
    if (!table->isRowHidden(a)) shown.push_back(a);
  }
  return shown;
}

// What a read of the register gave.
void RegisterMapWindow::Take(int address, int read) {
  const auto value = static_cast<std::uint8_t>(read);
  Entry& e = entries_[Index(address)];
  e.changed = e.known && *e.known != value;
  e.known = value;
  e.edited.reset();
  e.stale_after.clear();
}

void RegisterMapWindow::Wrote(int address, std::uint8_t value) {
  Entry& e = entries_[Index(address)];
  e.known = value;
  e.edited.reset();
  e.stale_after.clear();
  RefreshRow(address);
  if (address == selected_) RefreshDetail();
}

void RegisterMapWindow::Show(const ChipEffect& effect, const QString& row) {
  std::vector<int> touched;
  for (const RegisterEffect& change : effect.registers) {
    Entry& e = entries_[Index(change.address)];
    const auto after = After(change, e.known);
    if (after) {
      if (change.read) e.changed = e.known && *e.known != *after;
      e.known = after;
      e.stale_after.clear();
    } else if (change.unknown || e.known) {
      // Never a value the board may no longer hold.
      e.known.reset();
      e.changed = false;
      e.stale_after = row;
    }
    touched.push_back(change.address);
  }
  std::sort(touched.begin(), touched.end());
  touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
  for (const int address : touched) RefreshRow(address);
  if (std::binary_search(touched.begin(), touched.end(), selected_) && !valueEdit->isModified())
    RefreshDetail();
}

bool RegisterMapWindow::WriteNow(int address, std::uint8_t value, const QString& label) {
  if (!context_.Perform(label, Row("reg-write", {address, int{value}}))) return false;
  Wrote(address, value);
  return true;
}

void RegisterMapWindow::cmdRead_Click() {
  const int address = selected_;
  const auto read = context_.Perform("Read", Row("reg-read", {address}));
  if (!read) return;
  Take(address, std::get<int>(read->values[0]));
  RefreshRow(address);
  RefreshDetail();
}

void RegisterMapWindow::cmdReadAll_Click() {
  std::vector<int> addresses;
  std::vector<Invocation> reads;
  for (int a = 0; a < reg::kRegisterCount; ++a) {
    if (!ReadWithTheOthers(a)) continue;
    addresses.push_back(a);
    reads.push_back(Row("reg-read", {a}));
  }
  const auto read = context_.PerformSteps("Read All", reads, [&](int i) {
    return "register " + Q(HexAddress(addresses[static_cast<std::size_t>(i)]));
  });
  if (!read || read->empty()) return;
  for (std::size_t i = 0; i < read->size(); ++i)
    Take(addresses[i], std::get<int>((*read)[i].values[0]));
  for (int a = 0; a < reg::kRegisterCount; ++a) RefreshRow(a);
  RefreshDetail();
}

void RegisterMapWindow::cmdWrite_Click() {
  const int address = selected_;
  const auto* r = reg::FindRegister(address);
  if (r && r->access == reg::Access::ReadOnly) {
    context_.Warn("Register Map",
                  Q(r->name) + " is read-only: the chip reports it. Nothing was sent.", this);
    return;
  }
  const auto value = Shown(address);
  if (!value) {
    context_.Warn("Register Map",
                  table->item(address, kAddress)->text() +
                      " has no value yet: read it or edit it first. Nothing was sent.",
                  this);
    return;
  }
  if (r && r->access == reg::Access::Command) {
    const QString text = "Writing 0x" + Q(HexByte(*value)) + " to " + Q(r->name) +
                         " starts the command " + CommandName(*value) + " on the chip. Write it?";
    if (!prompts_.confirm || !prompts_.confirm(this, text)) return;
  }
  WriteNow(address, *value, "Write");
}

void RegisterMapWindow::cmdWriteModified_Click() {
  std::vector<int> modified;
  QStringList skipped;
  for (int a = 0; a < reg::kRegisterCount; ++a) {
    if (!Modified(a)) continue;
    if (IsGuardedRegister(a)) {
      skipped << RegisterLabel(a);
    } else {
      modified.push_back(a);
    }
  }
  const QString skip_note =
      skipped.isEmpty()
          ? QString()
          : " Not written: " + skipped.join(", ") +
                " (a command register is written only by \"Write\", after a question).";
  if (modified.empty()) {
    note->setText(
        (skipped.isEmpty() ? "Nothing was modified: nothing was sent." : "Nothing was sent.") +
        skip_note);
    return;
  }
  std::vector<Invocation> writes;
  for (const int a : modified)
    writes.push_back(Row("reg-write", {a, int{*entries_[Index(a)].edited}}));
  if (!context_.PerformAll("Write Modified", writes)) return;
  for (const int a : modified) Wrote(a, *entries_[Index(a)].edited);
  note->setText(QString("Wrote %1 modified register(s).").arg(modified.size()) + skip_note);
}

void RegisterMapWindow::EditValue(std::uint8_t value) {
  const int address = selected_;
  const auto* r = reg::FindRegister(address);
  if (r && r->access == reg::Access::ReadOnly) {
    note->setText(Q(r->name) +
                  " is read-only: the chip reports it. The edit was dropped; nothing was sent.");
    RefreshDetail();
    return;
  }
  QStringList notes;
  // Strobe bits start something each time they are written: never kept.
  if (const QStringList strobes = StrobesSet(address, value); !strobes.isEmpty()) {
    notes << strobes.join(", ") + " in " + RegisterLabel(address) +
                 (strobes.size() > 1 ? " are strobes" : " is a strobe") +
                 ": dropped from the value (its own button sends it).";
  }
  value = WritableValue(address, value);
  entries_[Index(address)].edited = value;
  RefreshRow(address);
  RefreshDetail();
  if (Mode() == WriteMode::Immediately) {
    if (IsGuardedRegister(address)) {
      notes << RegisterLabel(address) + " was not written: writing 0x" + Q(HexByte(value)) +
                   " starts the command " + CommandName(value) +
                   ". \"Write\" sends it, after a question.";
    } else if (!WriteNow(address, value, "Write")) {
      notes << RegisterLabel(address) + " was not written: the port cannot be used.";
    }
  }
  if (!notes.isEmpty()) note->setText(notes.join(" "));
}

std::optional<ActionValues> RegisterMapWindow::Transfer(const QString& caption, int steps,
                                                        const Invocation& row) {
  // Told of each register the row reads or writes; a configuration is not
  // stopped part way.
  return context_.PerformLong(
      caption, row, steps, [](int address) { return "register " + Q(HexAddress(address)); }, {},
      false);
}

void RegisterMapWindow::cmdSaveConfig_Click() {
  const auto path = chooser_.Choose(this, {FileRequest::Mode::Save, "configuration",
                                           "Save Configuration", kConfigFilter, "qv4183.qvregs"});
  if (!path) return;
  const int steps = static_cast<int>(ConfigAddresses().size());
  const auto saved = Transfer("Save Configuration", steps,
                              Row("regs-save", {FileValue{path->toStdString(), nullptr}}));
  if (!saved) return;
  if (saved->outcome != Outcome::Done) {
    context_.Warn("Save Configuration", Q(saved->message), this);
    return;
  }
  // The file holds what the save read.
  const RegisterFile file = ReadRegisterFile(path->toStdString());
  for (const auto& v : file.settings) {
    Take(v.address, v.value);
    RefreshRow(v.address);
  }
  RefreshDetail();
  if (onFileUsed) onFileUsed(*path);
  note->setText(QString("Saved %1 registers to \"%2\".").arg(file.settings.size()).arg(*path));
}

// A configuration chosen and read whole; nullopt after a cancel or a file
// that cannot be used (said to the user).
std::optional<std::pair<QString, RegisterFile>> RegisterMapWindow::ChooseConfiguration(
    const QString& title) {
  const auto path = chooser_.Choose(
      this, {FileRequest::Mode::Open, "configuration", title, kConfigFilter, QString()});
  if (!path) return std::nullopt;
  RegisterFile file = ReadRegisterFile(path->toStdString());
  if (!file.ok) {
    context_.Warn(title, Q(file.message), this);
    return std::nullopt;
  }
  return std::make_pair(*path, std::move(file));
}

void RegisterMapWindow::cmdLoadConfig_Click() {
  const auto chosen = ChooseConfiguration("Load Configuration");
  if (!chosen) return;
  Load(chosen->first, chosen->second);
}

void RegisterMapWindow::OpenConfiguration(const QString& path) {
  RegisterFile file = ReadRegisterFile(path.toStdString());
  if (!file.ok) return context_.Warn("Open Configuration", Q(file.message), this);
  const QString text =
      QString(
          "Load the %1 register(s) of \"%2\" into the chip? They are written in ascending "
          "order and read back.")
          .arg(file.settings.size())
          .arg(path);
  if (!prompts_.confirm || !prompts_.confirm(this, text)) {
    note->setText("\"" + path + "\" was not loaded: nothing was sent.");
    return;
  }
  Load(path, file);
}

void RegisterMapWindow::Load(const QString& path, const RegisterFile& file) {
  // Each register is written, then each is read back.
  const auto loaded = Transfer("Load Configuration", 2 * static_cast<int>(file.settings.size()),
                               WithFile("regs-load", path, file));
  if (!loaded) return;
  if (loaded->values.size() < 3)
    return context_.Warn("Load Configuration", Q(loaded->message), this);
  const auto& differences = std::get<std::vector<RegisterDifference>>(loaded->values[2]);
  for (const auto& s : file.settings) Wrote(s.address, WritableValue(s.address, s.value));
  for (const auto& d : differences) Wrote(d.address, d.actual);
  if (onFileUsed) onFileUsed(path);
  QStringList problems;
  for (const auto& skipped : file.skipped) problems << Q(skipped);
  for (const auto& d : differences)
    problems << "Read back differs: " + Q(DescribeDifference(d, "wrote", "read"));
  note->setText(QString("Loaded %1 register(s) from \"%2\"; %3 read back differently.")
                    .arg(file.settings.size())
                    .arg(path)
                    .arg(differences.size()));
  if (!problems.isEmpty()) context_.Warn("Load Configuration", problems.join("\n"), this);
}

void RegisterMapWindow::cmdVerifyConfig_Click() {
  const auto chosen = ChooseConfiguration("Verify Configuration");
  if (!chosen) return;
  const auto& [path, file] = *chosen;
  const auto verified = Transfer("Verify Configuration", static_cast<int>(file.settings.size()),
                                 WithFile("regs-verify", path, file));
  if (!verified) return;
  if (verified->values.empty())
    return context_.Warn("Verify Configuration", Q(verified->message), this);
  const auto& differences = std::get<std::vector<RegisterDifference>>(verified->values[0]);
  if (onFileUsed) onFileUsed(path);
  QStringList lines;
  for (const auto& d : differences) lines << Q(DescribeDifference(d, "file", "chip"));
  note->setText(
      differences.empty()
          ? QString("All %1 register(s) match \"%2\".").arg(file.settings.size()).arg(path)
          : QString("%1 register(s) differ from \"%2\".").arg(differences.size()).arg(path));
  if (!lines.isEmpty()) context_.Warn("Verify Configuration", lines.join("\n"), this);
}

void RegisterMapWindow::Select(int address) {
  selected_ = address & 31;
  if (table->currentRow() != selected_) table->setCurrentCell(selected_, kAddress);
  BuildDetail();
  RefreshDetail();
}

void RegisterMapWindow::RefreshRow(int address) {
  const auto value = Shown(address);
  const Entry& e = entries_[Index(address)];
  const auto* r = reg::FindRegister(address);
  const QString state = Modified(address) ? "edited, not written yet"
                        : e.changed       ? "changed since the read before"
                                          : QString();
  QString fields, fields_tip;
  if (value) {
    fields = Q(reg::DescribeFields(address, *value, true));
    fields_tip = fields.split(' ', Qt::SkipEmptyParts).join('\n');
  } else if (!e.stale_after.isEmpty()) {
    fields = "may have changed: " + e.stale_after + " ran elsewhere; read it";
    fields_tip = "Another client of the board, or a script, ran " + e.stale_after +
                 ", which may have changed this register in a way it cannot tell. The value "
                 "known before is no longer shown; Read shows what the board holds.";
  } else if (r && !ReadWithTheOthers(address)) {
    fields = "write-only: Read All leaves it out";
    fields_tip =
        "Every write starts a command, so Read All and Auto Read leave it out; select it and press "
        "Read "
        "to read it.";
  } else if (r) {
    fields = "not read yet";
  }
  if (!state.isEmpty()) fields_tip = fields_tip.isEmpty() ? state : fields_tip + "\n\n" + state;
  QFont font = table->font();
  font.setBold(Modified(address));
  const QBrush background = e.changed ? QBrush(kChangedColour) : QBrush();
  const QString texts[kColumns] = {
      table->item(address, kAddress)->text(), table->item(address, kName)->text(),
      value ? Q(HexByte(*value)) : "??", value ? Q(ByteBinary(*value)) : "????????", fields};
  for (int c = 0; c < kColumns; ++c) {
    SetIfChanged(table->item(address, c), texts[c], font, background,
                 c == kFields ? fields_tip : state);
  }
}

void RegisterMapWindow::BuildDetail() {
  for (auto* w : fieldEditors) delete w;
  fieldEditors.clear();
  delete detail->layout();
  auto* layout = new QVBoxLayout(detail);
  const auto* r = reg::FindRegister(selected_);
  detail->setTitle(Q(HexAddress(selected_)) + (r ? " " + Q(r->name) : QString()));
  auto* value_row = new QHBoxLayout;
  value_row->addWidget(new QLabel("Value (hex):", detail));
  value_row->addWidget(valueEdit);
  value_row->addStretch();
  layout->addLayout(value_row);
  const bool read_only = r && r->access == reg::Access::ReadOnly;
  valueEdit->setReadOnly(read_only);
  if (r) {
    // A field edit becomes the register's new value (not while the editors are refreshed).
    const auto edited = [this] {
      if (!refreshing_) EditValue(ValueFromEditors());
    };
    // A control with the field's name beside it; the row keeps the control.
    const auto labelled = [this](const reg::Field& f, QWidget* control) {
      auto* row = new QWidget(detail);
      auto* h = new QHBoxLayout(row);
      h->setContentsMargins(0, 0, 0, 0);
      h->addWidget(new QLabel(Q(f.name), row));
      h->addWidget(control, 1);
      row->setProperty("editor", QVariant::fromValue<QObject*>(control));
      return row;
    };
    for (const auto& f : r->fields) {
      QWidget* editor = nullptr;
      const QString tip = Q(f.meaning);
      if (!f.values.empty()) {
        auto* combo = new QComboBox(detail);
        for (const auto& v : f.values) combo->addItem(Q(v.caption), v.value);
        connect(combo, &QComboBox::activated, this, edited);
        editor = labelled(f, combo);
      } else if (f.Width() == 1) {
        auto* box =
            new QCheckBox(Q(f.name) + (f.access == reg::Access::Strobe ? " (strobe)" : ""), detail);
        connect(box, &QCheckBox::clicked, this, edited);
        box->setProperty("editor", QVariant::fromValue<QObject*>(box));
        editor = box;
      } else {
        auto* spin = new QSpinBox(detail);
        spin->setRange(0, (1 << f.Width()) - 1);
        connect(spin, &QSpinBox::valueChanged, this, edited);
        editor = labelled(f, spin);
      }
      const bool fixed =
          read_only || f.access == reg::Access::ReadOnly || f.access == reg::Access::Strobe;
      editor->setEnabled(!fixed);
      editor->setToolTip(tip +
                         (f.access == reg::Access::Strobe
                              ? " - a strobe: written by its own action, never kept as a value"
                              : ""));
      if (auto* control = qobject_cast<QWidget*>(editor->property("editor").value<QObject*>()))
        Explain(control, Q(f.name), editor->toolTip());
      layout->addWidget(editor);
      fieldEditors.push_back(editor);
    }
  }
  QString text = r ? "<b>" + Q(r->meaning) + "</b>"
                   : "No fields are known for this address; edit the value as a whole.";
  if (r) {
    for (const auto& f : r->fields) {
      text +=
          "<br><b>" + Q(f.name) + "</b> (bit" +
          (f.Width() > 1 ? QString("s %1..%2").arg(f.msb).arg(f.lsb) : QString(" %1").arg(f.msb)) +
          "): " + Q(f.meaning).toHtmlEscaped();
    }
  }
  meaning->setText(text);
  layout->addWidget(meaning);
  layout->addStretch();
}

std::uint8_t RegisterMapWindow::ValueFromEditors() const {
  const auto* r = reg::FindRegister(selected_);
  int value = Shown(selected_).value_or(0);
  if (!r) return static_cast<std::uint8_t>(value);
  for (std::size_t i = 0; i < r->fields.size() && i < fieldEditors.size(); ++i) {
    const auto& f = r->fields[i];
    QObject* editor = fieldEditors[i]->property("editor").value<QObject*>();
    int field = 0;
    if (auto* box = qobject_cast<QCheckBox*>(editor))
      field = box->isChecked() ? 1 : 0;
    else if (auto* combo = qobject_cast<QComboBox*>(editor))
      field = combo->currentData().toInt();
    else if (auto* spin = qobject_cast<QSpinBox*>(editor))
      field = spin->value();
    value = (value & ~f.Mask()) | f.Place(field);
  }
  return static_cast<std::uint8_t>(value);
}

void RegisterMapWindow::RefreshDetail() {
  refreshing_ = true;
  const auto value = Shown(selected_);
  valueEdit->setText(value ? Q(HexByte(*value)) : QString());
  valueEdit->setPlaceholderText("??");
  if (const auto* r = reg::FindRegister(selected_)) {
    for (std::size_t i = 0; i < r->fields.size() && i < fieldEditors.size(); ++i) {
      const auto& f = r->fields[i];
      const int field = value ? f.Of(*value) : 0;
      QObject* editor = fieldEditors[i]->property("editor").value<QObject*>();
      if (auto* box = qobject_cast<QCheckBox*>(editor)) {
        box->setChecked(field != 0);
      } else if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        int at = combo->findData(field);
        if (at < 0) {
          combo->addItem(QString("value %1").arg(field), field);
          at = combo->count() - 1;
        }
        combo->setCurrentIndex(at);
      } else if (auto* spin = qobject_cast<QSpinBox*>(editor)) {
        spin->setValue(field);
      }
    }
  }
  refreshing_ = false;
}

void RegisterMapWindow::ApplyFilter() {
  const QString needle = filter->text().trimmed();
  for (int a = 0; a < reg::kRegisterCount; ++a) {
    bool match = needle.isEmpty();
    if (const auto* r = reg::FindRegister(a); r && !match) {
      match = Q(r->name).contains(needle, Qt::CaseInsensitive);
      for (const auto& f : r->fields)
        match = match || Q(f.name).contains(needle, Qt::CaseInsensitive);
    }
    table->setRowHidden(a, !match);
  }
}

void RegisterMapWindow::SetAutoRead(int index) {
  poll_queue_.clear();
  if (index == 0) {
    pollTimer->stop();
    return;
  }
  pollTimer->start(index == 1 ? 1000 : 5000);
}

void RegisterMapWindow::PollOnce() {
  if (!poll_queue_.empty()) return;  // the last pass is still going
  poll_queue_.clear();
  for (const int a : Shown()) {
    if (ReadWithTheOthers(a)) poll_queue_.push_back(a);
  }
  std::reverse(poll_queue_.begin(), poll_queue_.end());
  ++poll_passes_;
  PollNext();
}

// One register per event-loop turn, so the window keeps answering while it polls.
void RegisterMapWindow::PollNext() {
  if (poll_queue_.empty()) return;
  if (context_.Busy()) {
    QTimer::singleShot(20, this, [this] { PollNext(); });  // held back until the action ends
    return;
  }
  const int address = poll_queue_.back();
  poll_queue_.pop_back();
  const auto read = context_.Perform("Auto Read", Row("reg-read", {address}));
  if (!read) {
    poll_queue_.clear();
    return;
  }
  Take(address, std::get<int>(read->values[0]));
  RefreshRow(address);
  if (address == selected_) RefreshDetail();
  if (!poll_queue_.empty()) QTimer::singleShot(0, this, [this] { PollNext(); });
}

void RegisterMapWindow::closeEvent(QCloseEvent* event) {
  autoRead->setCurrentIndex(0);
  QWidget::closeEvent(event);
}

void RegisterMapWindow::hideEvent(QHideEvent* event) {
  autoRead->setCurrentIndex(0);
  SideWindow::hideEvent(event);
}

}  // namespace qv::panel
