// SCPI program and response data as the board server speaks them, and the
// files the pages offer and take. A file the page takes (an SMEM file, a
// configuration) is read by the server, with the programs' own reader.

export const kSmemLocations = 132;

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

// An SMEM file: line k holds location k's value as blank, decimal, blank.
export function formatSmemFile(values) {
  return values.map((v) => " " + v + " \r\n").join("");
}

// The request that sends a chosen file ({name, text}) to the server for the
// command `header` that reads it ("MEMory:SMEM:LOAD?", "CONFig:LOAD?",
// ...): as an upload, which reads it whole and runs the command only when
// it is good, or with `parseOnly` for what the file holds and nothing run.
export function fileRequest(header, chosen, parseOnly) {
  const file = { header, name: chosen.name, text: chosen.text };
  return parseOnly ? { parse: file } : { upload: file };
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
