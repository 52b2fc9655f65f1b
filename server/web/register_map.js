// The QV4183's named registers and their fields, for decoding values on the
// page. The rows are written at build time from the register table the
// programs decode with (register_rows.js); the browser test compares the
// decoded fields with qv4183ctl's.

import { kMemCtrl, kRegisterCount, kRegisters } from "./register_rows.js";

export { kMemCtrl, kRegisterCount, kRegisters };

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
