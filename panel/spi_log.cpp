#include "panel/spi_log.h"

#include "device/transaction_text.h"
#include "link/hex_text.h"

namespace qv::panel {
namespace {

QString Hex2(std::uint8_t value) {
  return QString::fromStdString(HexByte(value));
}

}  // namespace

int SpiLogModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int SpiLogModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant SpiLogModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (role == Qt::DisplayRole) return Text(index.row(), index.column());
  if (role == Qt::ToolTipRole) {
    // The register table's decode of the byte: "CALSTAT=Factory-CAL CALCLK=0 ...".
    const auto fields = TransactionFields(rows_[static_cast<std::size_t>(index.row())].transaction);
    return fields.empty() ? QVariant() : QString::fromStdString(fields);
  }
  return {};
}

QVariant SpiLogModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
  static const char* const kHeaders[] = {"#", "R/W", "Register", "Hex", "Binary", "Action"};
  return section >= 0 && section < kColumns ? QString(kHeaders[section]) : QVariant();
}

QString SpiLogModel::Text(int row, int column) const {
  const Row& r = rows_[static_cast<std::size_t>(row)];
  const SpiTransaction& t = r.transaction;
  const bool reset = t.kind == SpiTransaction::Kind::HardwareReset;
  const bool has_byte = !reset && !t.bytes.empty();
  switch (column) {
    case kNumber: return QString::number(r.number);
    case kDirection: return reset ? "HW reset" : t.kind == SpiTransaction::Kind::Read ? "R" : "W";
    case kRegister: return reset ? QString() : QString::fromStdString(RegisterLabel(t.address));
    case kHex: return has_byte ? Hex2(t.bytes.front()) : reset ? QString() : "?";
    case kBinary: return has_byte ? QString::fromStdString(ByteBinary(t.bytes.front())) : QString();
    case kAction: return r.action;
    default: return {};
  }
}

void SpiLogModel::Append(const SpiTransaction& transaction, const QString& action) {
  if (rows_.size() >= static_cast<std::size_t>(kMaxRows)) {
    beginRemoveRows({}, 0, 0);
    rows_.pop_front();
    endRemoveRows();
  }
  const int at = static_cast<int>(rows_.size());
  beginInsertRows({}, at, at);
  rows_.push_back({next_number_++, transaction, action});
  endInsertRows();
}

void SpiLogModel::Clear() {
  beginResetModel();
  rows_.clear();
  endResetModel();
}

QString SpiLogModel::ToText() const {
  QString text;
  for (int c = 0; c < kColumns; ++c)
    text += headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() +
            (c + 1 < kColumns ? "\t" : "\n");
  for (int r = 0; r < rowCount(); ++r) {
    for (int c = 0; c < kColumns; ++c) text += Text(r, c) + (c + 1 < kColumns ? "\t" : "\n");
  }
  return text;
}

SpiLogObserver::SpiLogObserver(SpiLogModel& model)
    : DecodingTap([this](const SpiTransaction& t) {
        model_.Append(t, action_);
        if (on_row) on_row();
      }),
      model_(model) {}

}  // namespace qv::panel
