// The QV4183's named registers and their fields, for decoding values on the
// page: the same names, bits and captions as the programs' register map
// (the browser test compares the two field by field).

const f = (name, msb, lsb, access, values, meaning) => ({ name, msb, lsb, access, values, meaning });
const quadrants = ["00", "01", "10", "11"];

export const kRegisters = [
  { address: 0x00, name: "RegSetup", meaning: "SPI and power setup", fields: [
    f("SPI", 7, 7, "rw", ["4-Wire", "3-Wire"], "SPI Mode"),
    f("ORDER", 6, 6, "rw", ["MSB 1st", "LSB 1st"], "SPI Format: bit order"),
    f("SWRESET", 5, 5, "strobe", null, 'software reset ("SW Reset"); the chip clears it itself'),
    f("SLEEP", 4, 4, "rw", null, "Disable Analog Outputs (SLEEP)"),
    f("PWRDWN", 3, 3, "rw", null, "Enable Powerdown (PWRDWN)"),
    f("EXTREF", 0, 0, "rw", null, "Use External Reference (EXTREF)"),
  ] },
  { address: 0x02, name: "RegDataSync", meaning: "DAC data format and synchronization", fields: [
    f("FORMAT", 7, 7, "rw", ["2's Comp", "Unsigned"], "DAC Format"),
    f("MODE", 6, 6, "rw", ["DDR", "SDR"], "DAC Mode"),
    f("INVDCLKIN", 5, 5, "rw", null, "Invert Dataclock Input"),
    f("INVDCLKOUT", 4, 4, "rw", null, "Invert Dataclock Output"),
    f("DISDCLKOUT", 3, 3, "rw", null, "Disable Dataclock Output"),
    f("SYNCMAN", 2, 2, "rw", null, "synchronization Manual Mode"),
    f("SYNCUPD", 1, 1, "strobe", null, "SYNCUPD: a rising edge takes the quadrant and sync mode"),
    f("SYNCALRM", 0, 0, "ro", null, "SYNCALRM: the synchronization alarm"),
  ] },
  { address: 0x0e, name: "RegCal", meaning: "calibration status and CALCLK", fields: [
    f("CALVALID", 7, 7, "ro", ["valid", "invalid"], "CAL Is Valid: 0 when the calibration is valid"),
    f("CALSTAT", 5, 4, "ro", ["Un-CAL", "Self-CAL", "Factory-CAL", "User-CAL"], "where the calibration in SMEM came from"),
    f("CALCLK", 2, 0, "rw", null, "CALCLK Value, 0 to 7"),
  ] },
  { address: 0x0f, name: "RegMemCtrl", meaning: "memory and calibration commands", command: true, fields: [
    f("CMD", 7, 0, "command", { 0: "none", 1: "UNCAL", 2: "FMEMRD", 4: "SMEMRD", 8: "MEMWR", 16: "FMEM-SMEM", 64: "SELF-CAL" },
      "memory or calibration command; each write starts one"),
  ] },
  { address: 0x10, name: "RegMemAddr", meaning: "calibration-memory location", fields: [
    f("LOC", 7, 0, "wo", null, "SMEM/FMEM location of the next memory command"),
  ] },
  { address: 0x11, name: "RegMemData", meaning: "calibration-memory data", fields: [
    f("DATA", 7, 0, "rw", null, "byte to store (MEMWR) or byte fetched (SMEMRD, FMEMRD)"),
  ] },
  { address: 0x15, name: "RegSyncStatus", meaning: "synchronization status", fields: [
    f("QUAD", 1, 0, "ro", quadrants, "quadrant in use"),
  ] },
  { address: 0x16, name: "RegSyncCtrl", meaning: "synchronization control", fields: [
    f("SYNCEXT", 5, 5, "rw", null, "synchronization External Mode"),
    f("QUAD", 4, 3, "rw", quadrants, "quadrant to set; taken at the next SYNCUPD"),
  ] },
];

export const kRegisterCount = 32;
export const kMemCtrl = 0x0f;

export function findRegister(address) {
  return kRegisters.find((r) => r.address === address) || null;
}

export function fieldValue(field, value) {
  const width = field.msb - field.lsb + 1;
  return (value >> field.lsb) & ((1 << width) - 1);
}

function caption(field, v) {
  if (!field.values) return null;
  const c = field.values[v];
  return c === undefined ? null : c;
}

// "SPI=4-Wire ORDER=MSB-1st ..." for every field, blanks in captions as '-'.
export function describeFields(address, value) {
  const r = findRegister(address);
  if (!r) return "";
  return r.fields
    .map((field) => {
      const v = fieldValue(field, value);
      const c = caption(field, v);
      return field.name + "=" + (c === null ? String(v) : c.replace(/ /g, "-"));
    })
    .join(" ");
}

// One line a field for the detail pane: bits, name, value, meaning.
export function fieldLines(address, value) {
  const r = findRegister(address);
  if (!r) return [];
  return r.fields.map((field) => {
    const v = fieldValue(field, value);
    const c = caption(field, v);
    const bits = field.msb === field.lsb ? "bit " + field.msb : "bits " + field.msb + ".." + field.lsb;
    return { bits, name: field.name, value: c === null ? String(v) : v + " (" + c + ")", meaning: field.meaning, access: field.access };
  });
}

export function binary(value) {
  return (value & 0xff).toString(2).padStart(8, "0");
}
