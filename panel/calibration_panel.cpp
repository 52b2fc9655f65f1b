/*
 * Builds the calibration controls and turns each button press into a named row for the shared
 * context to perform. A click method makes the row with Row and hands it to Perform; the two Get
 * methods pass the values that come back to Show, where this code changes the lights and the
 * CALCLK box once they are built. Show picks its branch by the row's name, so a row run elsewhere
 * can be shown the same way.
 */
#include "panel/calibration_panel.h"

#include "device/register_map.h"
#include "device/typed_number.h"
#include "panel/controls.h"
#include "panel/twips.h"

namespace qv::panel {
namespace {

ShapeIndicator* MakeShape(QWidget* parent, ShapeIndicator::Shape shape, int left, int top,
                          QColor border = QColor()) {
  return Place(new ShapeIndicator(shape, parent, border), left, top, 165, 165);
}

}  // namespace

CalibrationPanel::CalibrationPanel(QWidget* window, QWidget* frmCal, PanelContext& context)
    : QObject(window), context_(context) {
  using Shape = ShapeIndicator::Shape;
  Frame2 = MakeFrame(frmCal, "Cal Status", 120, 240, 1695, 2655);
  shpCalFlag = MakeShape(Frame2, Shape::Square, 240, 360);
  Label6 = MakeLabel(Frame2, "CAL Is Valid", 480, 360, 975, 255);
  shpUnCal = MakeShape(Frame2, Shape::Circle, 360, 720, Qt::black);
  Label4 = MakeLabel(Frame2, "Un-CAL", 600, 720, 735, 255);
  shpSelfCal = MakeShape(Frame2, Shape::Circle, 360, 1080);
  Label5 = MakeLabel(Frame2, "Self-CAL", 600, 1080, 735, 255);
  shpFactoryCal = MakeShape(Frame2, Shape::Circle, 360, 1455);
  Label7 = MakeLabel(Frame2, "Factory-CAL", 600, 1440, 975, 255);
  shpUserCal = MakeShape(Frame2, Shape::Circle, 360, 1815);
  Label8 = MakeLabel(Frame2, "User-CAL", 600, 1800, 735, 255);
  cmdReadCalMem = MakeButton(Frame2, "Get CALSTAT", 120, 2160, 1455, 375);

  // Frame2 sits in frmCal, but Frame3 and the two buttons below are children of window, so their
  // positions count from another corner.
  Frame3 = MakeFrame(window, "", 3720, 3000, 1695, 1215);
  Label2 = MakeLabel(Frame3, "CALCLK Value", 120, 240, 855, 435, true);
  // The limit of one character holds for typing and pasting; setText in Show goes past it.
  txtCalClk = MakeCourierBox(Frame3, "0", 1, 1080, 240, 375, 375);
  cmdSetCalClk = MakeButton(Frame3, "Set", 120, 720, 615, 375);
  cmdGetCalClk = MakeButton(Frame3, "Get", 960, 720, 615, 375);

  cmdSelfCal = MakeButton(window, "Self-Calibrate", 5640, 5520, 2055, 375);
  cmdFuseXfer = MakeButton(window, "Transfer FMEM-SMEM", 5640, 6000, 2055, 375);

  // Each light is named by the label beside it; the two Set/Get pairs by
  // what they set and get.
  const QString lit = "Lit when Get CALSTAT last read ";
  Explain(shpCalFlag, "CAL Is Valid", lit + "a valid calibration.");
  Explain(shpUnCal, "Un-CAL", lit + "the status Un-CAL.");
  Explain(shpSelfCal, "Self-CAL", lit + "the status Self-CAL.");
  Explain(shpFactoryCal, "Factory-CAL", lit + "the status Factory-CAL.");
  Explain(shpUserCal, "User-CAL", lit + "the status User-CAL.");
  // An empty name leaves the accessible name unset, and Qt then offers the button's caption.
  Explain(cmdReadCalMem, "", RowHelp("calstat"));
  Explain(txtCalClk, "CALCLK Value",
          "The CALCLK value, 0 to 7: what Set CALCLK writes, what Get CALCLK shows.");
  Explain(cmdSetCalClk, "Set CALCLK", RowHelp("calclk-set"));
  Explain(cmdGetCalClk, "Get CALCLK", RowHelp("calclk-get"));
  Explain(cmdSelfCal, "", RowHelp("self-cal"));
  Explain(cmdFuseXfer, "", RowHelp("fuse-xfer"));

  connect(cmdReadCalMem, &QPushButton::clicked, this, [this] { cmdReadCalMem_Click(); });
  connect(cmdGetCalClk, &QPushButton::clicked, this, [this] { cmdGetCalClk_Click(); });
  connect(cmdSetCalClk, &QPushButton::clicked, this, [this] { cmdSetCalClk_Click(); });
  connect(cmdSelfCal, &QPushButton::clicked, this, [this] { cmdSelfCal_Click(); });
  connect(cmdFuseXfer, &QPushButton::clicked, this, [this] { cmdFuseXfer_Click(); });
}

void CalibrationPanel::cmdReadCalMem_Click() {
  const Invocation calstat = Row("calstat");
  // When Perform returns nothing, the lights keep what was shown before.
  if (const auto read = context_.Perform(cmdReadCalMem->text(), calstat)) Show(calstat, *read);
}

void CalibrationPanel::cmdGetCalClk_Click() {
  const Invocation get = Row("calclk-get");
  if (const auto read = context_.Perform("CALCLK Get", get)) Show(get, *read);
}

void CalibrationPanel::Show(const Invocation& invocation, const ActionValues& read) {
  const std::string_view row = invocation.action->name;
  if (row == "calstat" && read.values.size() >= 2) {
    const auto calstat = std::get<FieldValue>(read.values[0]).value;
    const bool valid = std::get<bool>(read.values[1]);
    // All five are cleared first: the lines below only light, so a light from an earlier read
    // would otherwise stay on.
    for (auto* shape : {shpUnCal, shpSelfCal, shpFactoryCal, shpUserCal, shpCalFlag}) {
      shape->SetFill(ShapeIndicator::kClear);
    }
    ShapeIndicator* const by_calstat[] = {shpUnCal, shpSelfCal, shpFactoryCal, shpUserCal};
    // The value is the index into the array: 0 lights Un-CAL, 2 lights Factory-CAL, so the array's
    // order must not change. Without a value none of the four is lit, though CAL Is Valid still
    // can be.
    if (calstat) by_calstat[*calstat]->SetFill(ShapeIndicator::kMarked);
    if (valid) shpCalFlag->SetFill(ShapeIndicator::kMarked);
  } else if (row == "calclk-get" && !read.values.empty()) {
    txtCalClk->setText(QString::number(std::get<int>(read.values[0])));
  } else if (row == "calclk-set" && !invocation.args.empty()) {
    // A set is shown from the row's argument; read is not consulted.
    txtCalClk->setText(QString::number(std::get<int>(invocation.args[0])));  // as typed
  }
}

void CalibrationPanel::cmdSetCalClk_Click() {
  const QString text = txtCalClk->text();
  const TypedNumber value = ParseDecimal16(text.toStdString());
  if (!value.ok) {
    context_.Refuse(Label2->text(), text, value.message);
    return;
  }
  // Reached only with text that parsed. The braces forbid a narrowing conversion, and Show takes
  // this argument out as an int too.
  context_.Perform("CALCLK Set", Row("calclk-set", {int{value.value}}));
}

void CalibrationPanel::cmdSelfCal_Click() {
  // The result is not shown, so the lights stay as they were until a calstat row is shown again.
  context_.Perform(cmdSelfCal->text(), Row("self-cal"));
}

void CalibrationPanel::cmdFuseXfer_Click() {
  context_.Perform(cmdFuseXfer->text(), Row("fuse-xfer"));
}

}  // namespace qv::panel
