#pragma once
// The SPI log: every bus transaction decoded from the port operations as
// they pass, one row each, with the action that caused it. Keeps the newest
// kMaxRows rows.

#include <QAbstractTableModel>
#include <QString>
#include <deque>
#include <functional>

#include "link/spi_decoder.h"
#include "taps/decoding_tap.h"

namespace qv::panel {

class SpiLogModel : public QAbstractTableModel {
 public:
  static constexpr int kMaxRows = 100000;
  enum Column { kNumber, kDirection, kRegister, kHex, kBinary, kAction, kColumns };

  struct Row {
    quint64 number;
    SpiTransaction transaction;
    QString action;
  };

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  void Append(const SpiTransaction& transaction, const QString& action);
  void Clear();
  QString Text(int row, int column) const;
  // The whole log as tab-separated lines with a header line.
  QString ToText() const;

 private:
  std::deque<Row> rows_;
  quint64 next_number_ = 1;
};

// Sits in front of the port and feeds the log as operations pass.
class SpiLogObserver : public DecodingTap {
 public:
  explicit SpiLogObserver(SpiLogModel& model);
  void BeginAction(const std::string& label) override { action_ = QString::fromStdString(label); }
  // Called after each row is added (the log window repaints from here).
  std::function<void()> on_row;

 private:
  SpiLogModel& model_;
  QString action_;
};

}  // namespace qv::panel
