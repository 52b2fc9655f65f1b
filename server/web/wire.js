// SCPI program and response data as the board server speaks them, and the
// two file formats the pages read and write (SMEM files, configurations),
// with the same rules and messages as the programs' own readers.

export const kSmemLocations = 132;
const kSmemLineLimit = 64;
const kConfigLineLimit = 200;

// A string as SCPI program data: in double quotes, a quote doubled.
export function quoted(text) {
  return '"' + String(text).replace(/"/g, '""') + '"';
}

// A response message as its units, each a list of data elements (strings
// unquoted, definite-length blocks as their bytes).
export function splitResponse(message) {
  const units = [];
  let unit = [];
  let element = "";
  let i = 0;
  while (i < message.length) {
    const c = message[i];
    if (c === '"') {
      let j = i + 1;
      let text = "";
      for (;;) {
        if (j >= message.length) throw new Error("an unterminated string in the answer");
        if (message[j] === '"') {
          if (message[j + 1] === '"') {
            text += '"';
            j += 2;
            continue;
          }
          break;
        }
        text += message[j++];
      }
      element += text;
      i = j + 1;
    } else if (c === "#" && /[1-9]/.test(message[i + 1] || "")) {
      const digits = Number(message[i + 1]);
      const length = Number(message.substr(i + 2, digits));
      element += message.substr(i + 2 + digits, length);
      i += 2 + digits + length;
    } else if (c === ",") {
      unit.push(element);
      element = "";
      i++;
    } else if (c === ";") {
      unit.push(element);
      units.push(unit);
      unit = [];
      element = "";
      i++;
    } else {
      element += c;
      i++;
    }
  }
  unit.push(element);
  units.push(unit);
  return units;
}

// A typed number: decimal digits with an optional sign, blanks around
// ignored, -32768..32767. Returns {ok, value, problem}.
export function parseDecimal16(text) {
  let s = String(text).replace(/^[ \t]+|[ \t]+$/g, "");
  if (s === "") return { ok: false, problem: "is empty" };
  let negative = false;
  if (s[0] === "+" || s[0] === "-") {
    negative = s[0] === "-";
    s = s.slice(1);
  }
  if (s === "") return { ok: false, problem: "is not a decimal number" };
  if (!/^[0-9]+$/.test(s)) return { ok: false, problem: "is not a whole decimal number" };
  const value = (negative ? -1 : 1) * Number(s.length > 6 ? "99999" : s);
  if (value > 32767 || value < -32768) return { ok: false, problem: "is outside -32768..32767" };
  return { ok: true, value };
}

// Hexadecimal digits (no prefix, no sign), 0..7FFF, as the any-register
// panel reads them.
export function parseHex16(text) {
  const s = String(text).replace(/^[ \t]+|[ \t]+$/g, "");
  if (s === "") return { ok: false, problem: "is empty" };
  if (!/^[0-9A-Fa-f]+$/.test(s)) {
    return { ok: false, problem: "is not a hexadecimal number (digits 0-9 and A-F, no prefix or sign)" };
  }
  const value = s.length > 4 ? 0x8000 : parseInt(s, 16);
  if (value > 0x7fff) return { ok: false, problem: "is above 7FFF" };
  return { ok: true, value };
}

export function hexByte(value) {
  return (value & 0xff).toString(16).toUpperCase().padStart(2, "0");
}

function quotedLine(line) {
  const keep = 40;
  return '"' + (line.length > keep ? line.slice(0, keep) + "..." : line) + '"';
}

// An SMEM file: line k holds location k's value as blank, decimal, blank.
export function formatSmemFile(values) {
  return values.map((v) => " " + v + " \r\n").join("");
}

// Checks the whole file; {ok, values} or {ok: false, message} naming the
// line and what is wrong with it.
export function parseSmemFile(content, name) {
  const values = [];
  let at = 0;
  for (let number = 1; number <= kSmemLocations && at < content.length; number++) {
    const end = content.indexOf("\n", at);
    let line = end < 0 ? content.slice(at) : content.slice(at, end);
    at = end < 0 ? content.length : end + 1;
    if (line.endsWith("\r")) line = line.slice(0, -1);
    const refuse = (problem) => ({
      ok: false,
      message: '"' + name + '", line ' + number + ": " + quotedLine(line) + " " + problem +
        ". Nothing was written to SMEM.",
    });
    if (line.length > kSmemLineLimit) return refuse("is longer than " + kSmemLineLimit + " characters");
    const value = parseDecimal16(line);
    if (!value.ok) return refuse(value.problem);
    values.push(value.value);
  }
  return { ok: true, values };
}

// Registers a configuration never writes: RegMemCtrl (every write starts a
// command) and RegSyncStatus (read-only).
export const kGuardedRegisters = [0x0f, 0x15];

// A configuration file: "AA VV" in hex, one register a line, '#' comments.
export function parseConfigFile(content, name) {
  const byAddress = new Map();
  const skipped = [];
  const lines = content.split("\n");
  if (lines.length && lines[lines.length - 1] === "") lines.pop();
  for (let i = 0; i < lines.length; i++) {
    const number = i + 1;
    const raw = lines[i];
    const line = raw.replace(/^[ \t\r]+|[ \t\r]+$/g, "");
    const fail = (problem) => ({
      ok: false,
      message: '"' + name + '", line ' + number + ": " + quotedLine(line) + " " + problem + ". Nothing was sent.",
    });
    if (raw.length > kConfigLineLimit) return fail("is longer than " + kConfigLineLimit + " characters");
    const text = raw.split("#")[0].trim();
    if (text === "") continue;
    const words = text.split(/\s+/);
    if (words.length < 2) return fail("needs an address and a value");
    if (words.length > 2) return fail("has more than an address and a value");
    const hex = (w) => (/^(0[xX])?[0-9A-Fa-f]{1,4}$/.test(w) ? parseInt(w.replace(/^0[xX]/, ""), 16) : -1);
    const address = hex(words[0]);
    const value = hex(words[1]);
    if (address < 0) return fail("has an address that is not hexadecimal");
    if (address >= 32) return fail("has an address outside 0x00..0x1F");
    if (value < 0) return fail("has a value that is not hexadecimal");
    if (value > 0xff) return fail("has a value outside 0x00..0xFF");
    if (byAddress.has(address)) return fail("names 0x" + hexByte(address) + " again (first on line " + byAddress.get(address).line + ")");
    byAddress.set(address, { address, value, line: number });
    if (kGuardedRegisters.includes(address)) {
      skipped.push('"' + name + '", line ' + number + ": 0x" + hexByte(address) + " skipped");
    }
  }
  const settings = [...byAddress.values()]
    .filter((s) => !kGuardedRegisters.includes(s.address))
    .sort((a, b) => a.address - b.address);
  return { ok: true, settings, skipped };
}

// Reads an <input type=file>'s chosen file as text; null when none.
export function readChosen(input) {
  const file = input.files && input.files[0];
  if (!file) return Promise.resolve(null);
  return file.text().then((text) => ({ name: file.name, text }));
}

function nodeMatches(node, pattern) {
  const n = node.toUpperCase();
  const short = pattern.replace(/[a-z]/g, "");
  return n === short || n === pattern.toUpperCase();
}

// A program message unit's parameters when its header is `pattern` in any
// of its forms ("REG:VAL? 31" against "REGister:VALue?" gives ["31"]), else
// null.
export function matchUnit(unit, pattern) {
  const text = unit.replace(/^\s*:?/, "");
  const space = text.search(/\s/);
  const header = space < 0 ? text : text.slice(0, space);
  const data = space < 0 ? "" : text.slice(space).trim();
  const query = header.endsWith("?");
  if (query !== pattern.endsWith("?")) return null;
  const nodes = header.replace(/\?$/, "").split(":");
  const wanted = pattern.replace(/\?$/, "").split(":");
  if (nodes.length !== wanted.length) return null;
  for (let i = 0; i < nodes.length; i++) {
    if (!nodeMatches(nodes[i], wanted[i])) return null;
  }
  return data === "" ? [] : splitResponse(data)[0].map((s) => s.trim());
}

// A number as program data may come as decimal or #H, #Q, #B.
export function programNumber(text) {
  const t = String(text).trim();
  const radix = { H: 16, Q: 8, B: 2 }[t.slice(0, 2).toUpperCase().replace("#", "")];
  if (t[0] === "#" && radix) return parseInt(t.slice(2), radix);
  return Math.round(Number(t));
}
