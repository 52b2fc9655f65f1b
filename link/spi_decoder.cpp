#include "link/spi_decoder.h"

#include "link/lpt_lines.h"

namespace qv {
namespace {

std::vector<std::uint8_t> WholeBytes(const std::vector<bool>& bits, std::size_t from) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = from; i + 8 <= bits.size(); i += 8) {
    std::uint8_t byte = 0;
    for (std::size_t b = 0; b < 8; ++b) byte = static_cast<std::uint8_t>(byte << 1 | bits[i + b]);
    bytes.push_back(byte);
  }
  return bytes;
}

}  // namespace

void SpiDecoder::Feed(const PortOp& op) {
  if (op.kind == PortOp::Kind::In) {
    if (selected_) miso_.push_back(lpt::MisoLevel(static_cast<std::uint16_t>(op.value)));
    return;
  }
  if (op.kind != PortOp::Kind::Out) return;

  const std::int32_t v = op.value;
  const auto was = lpt::LevelsOf(static_cast<std::uint16_t>(control_));
  const auto now = lpt::LevelsOf(static_cast<std::uint16_t>(v));
  const bool select = now.Selected();
  if (!selected_ && select) {
    selected_ = true;
    base_ = static_cast<std::uint16_t>(op.port - lpt::kControlOffset);
    mosi_.clear();
    miso_.clear();
  }
  if (selected_ && select && !was.sclk && now.sclk) {
    mosi_.push_back(now.mosi);  // SCLK rises: the device takes MOSI
  } else if (selected_ && !select) {
    Finish();
  }
  if (!select && v == lpt::kResetLow && control_ != lpt::kResetLow) {
    SpiTransaction reset;
    reset.kind = SpiTransaction::Kind::HardwareReset;
    reset.base = static_cast<std::uint16_t>(op.port - lpt::kControlOffset);
    reset.complete = true;
    sink_(reset);
  }
  control_ = v;
}

void SpiDecoder::Finish() {
  selected_ = false;
  SpiTransaction t;
  t.base = base_;
  if (mosi_.size() >= 8) {
    const auto instruction = WholeBytes(mosi_, 0).front();
    t.kind = instruction & 0x80 ? SpiTransaction::Kind::Read : SpiTransaction::Kind::Write;
    t.count = ((instruction >> 5) & 3) + 1;
    t.address = instruction & 0x1F;
    if (t.kind == SpiTransaction::Kind::Write) {
      t.bytes = WholeBytes(mosi_, 8);
      t.complete =
          (mosi_.size() - 8) % 8 == 0 && t.bytes.size() == static_cast<std::size_t>(t.count);
    } else {
      t.bytes = WholeBytes(miso_, 0);
      t.complete = miso_.size() % 8 == 0 && t.bytes.size() == static_cast<std::size_t>(t.count);
    }
  }
  sink_(t);
}

std::vector<SpiTransaction> DecodeTransactions(const std::vector<PortOp>& ops) {
  std::vector<SpiTransaction> out;
  SpiDecoder decoder([&out](const SpiTransaction& t) { out.push_back(t); });
  for (const auto& op : ops) decoder.Feed(op);
  return out;
}

}  // namespace qv
