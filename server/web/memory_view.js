// The calibration memory view: SMEM and FMEM over a range of locations as a
// table and two plots (values, SMEM minus FMEM; SVG drawn here), compared
// with an uploaded SMEM file, exported as CSV or as the plots' SVG. Each
// location is one smem-read or fmem-read unit of one message: progress and
// Cancel between two of them.

import { download } from "./download.js";
import { fileRequest, matchUnit, programNumber, readChosen, splitResponse } from "./wire.js";

const $ = (id) => document.getElementById(id);
const kSvg = "http://www.w3.org/2000/svg";
const kLocations = 256;
const kColours = { smem: "#0050c0", fmem: "#c05000", file: "#208020", diff: "#a000a0" };

function niceStep(span) {
  const raw = span / 5;
  const power = Math.pow(10, Math.floor(Math.log10(raw || 1)));
  for (const m of [1, 2, 5, 10]) if (raw <= m * power) return m * power;
  return 10 * power;
}

export class MemoryView {
  constructor(page) {
    this.page = page;
    this.smem = new Array(kLocations).fill(null);
    this.fmem = new Array(kLocations).fill(null);
    this.file = new Array(kLocations).fill(null);
    this.redraw = null;
    $("cmdReadSmem").addEventListener("click", () => this.read("Read SMEM", true, false));
    $("cmdReadFmem").addEventListener("click", () => this.read("Read FMEM", false, true));
    $("cmdReadBoth").addEventListener("click", () => this.read("Read Both", true, true));
    $("cmdCompareFile").addEventListener("click", () => $("fileCompare").click());
    $("fileCompare").addEventListener("change", () => this.compare());
    $("cmdExportCsv").addEventListener("click", () => download("calibration-memory.csv", this.csv(), "text/csv"));
    $("cmdSavePlot").addEventListener("click", () => this.savePlot());
    for (const id of ["memFrom", "memTo"]) $(id).addEventListener("change", () => this.refresh());
    page.follow((unit, response) => this.follow(unit, response));
    this.refresh();
  }

  range() {
    const clamp = (v) => Math.max(0, Math.min(255, Math.round(Number(v)) || 0));
    const a = clamp($("memFrom").value);
    const b = clamp($("memTo").value);
    return [Math.min(a, b), Math.max(a, b)];
  }

  // SMEM over the range, then FMEM: one unit a location.
  async read(caption, smem, fmem) {
    const [from, to] = this.range();
    const units = [];
    const into = [];
    for (const [wanted, header, values] of [[smem, ":MEMory:SMEM:VALue? ", this.smem], [fmem, ":MEMory:FMEM:VALue? ", this.fmem]]) {
      if (!wanted) continue;
      for (let loc = from; loc <= to; loc++) {
        units.push(header + loc);
        into.push([values, loc]);
      }
    }
    const answer = await this.page.perform(caption, units.join(";"), units.length);
    if (answer !== null) {
      splitResponse(answer).forEach((u, i) => {
        if (i < into.length && u[0] !== "") into[i][0][into[i][1]] = Number(u[0]);
      });
    }
    this.refresh();
    return answer;
  }

  async compare() {
    const input = $("fileCompare");
    const reading = readChosen(input);
    input.value = "";
    const chosen = await reading;
    if (!chosen) return;
    // The server reads it as a comparison with SMEM would, and runs nothing.
    let values;
    try {
      values = (await this.page.board.request(fileRequest("MEMory:SMEM:VERify?", chosen, true))).file.values;
    } catch (err) {
      this.page.refuse("Compare with File", err.message.replace(" Nothing was written to SMEM.", ""));
      return;
    }
    this.file.fill(null);
    values.forEach((v, i) => {
      this.file[i + 1] = v;
    });
    this.page.status("Compare with File: " + chosen.name + ", " + values.length + " locations");
    this.refresh();
  }

  csv() {
    const [from, to] = this.range();
    const cell = (v) => (v === null ? "" : String(v));
    let text = "location,smem,fmem,file\n";
    for (let loc = from; loc <= to; loc++) {
      text += loc + "," + cell(this.smem[loc]) + "," + cell(this.fmem[loc]) + "," + cell(this.file[loc]) + "\n";
    }
    return text;
  }

  savePlot() {
    const a = $("plotValues").outerHTML.replace("<svg ", '<svg xmlns="' + kSvg + '" ');
    const b = $("plotDiff").outerHTML.replace("<svg ", '<svg xmlns="' + kSvg + '" y="230" ');
    download("calibration-memory.svg",
      '<svg xmlns="' + kSvg + '" width="600" height="390" viewBox="0 0 600 390">' + a + b + "</svg>", "image/svg+xml");
  }

  refresh() {
    const [from, to] = this.range();
    const body = $("memTable").tBodies[0];
    body.textContent = "";
    const cell = (v) => (v === null ? "" : String(v));
    for (let loc = from; loc <= to; loc++) {
      const s = this.smem[loc];
      const f = this.fmem[loc];
      const d = s !== null && f !== null ? s - f : null;
      const row = body.insertRow();
      for (const v of [loc, cell(s), cell(f), cell(d), cell(this.file[loc])]) row.insertCell().textContent = v;
      const differs = (d !== null && d !== 0) || (this.file[loc] !== null && s !== null && Math.max(0, Math.min(255, this.file[loc])) !== s);
      row.classList.toggle("differs", differs);
    }
    this.plot($("plotValues"), from, to, [["SMEM", this.smem, kColours.smem], ["FMEM", this.fmem, kColours.fmem], ["File", this.file, kColours.file]]);
    const diff = [];
    for (let loc = 0; loc < kLocations; loc++) {
      diff.push(this.smem[loc] !== null && this.fmem[loc] !== null ? this.smem[loc] - this.fmem[loc] : null);
    }
    this.plot($("plotDiff"), from, to, [["SMEM - FMEM", diff, kColours.diff]]);
  }

  // A line plot against location with a nice axis and a legend.
  plot(svg, from, to, series) {
    const box = svg.viewBox.baseVal;
    const [w, h] = [box.width, box.height];
    const m = { left: 44, right: 10, top: 10, bottom: 36 };
    svg.textContent = "";
    const add = (name, attrs, text) => {
      const e = document.createElementNS(kSvg, name);
      for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, String(v));
      if (text !== undefined) e.textContent = text;
      svg.appendChild(e);
      return e;
    };
    let low = Infinity;
    let high = -Infinity;
    for (const [, values] of series) {
      for (let loc = from; loc <= to; loc++) {
        if (values[loc] === null) continue;
        low = Math.min(low, values[loc]);
        high = Math.max(high, values[loc]);
      }
    }
    if (low === Infinity) [low, high] = [0, 255];
    const step = niceStep(Math.max(high - low, 1));
    low = Math.floor(low / step) * step;
    high = Math.max(Math.ceil(high / step) * step, low + step);
    const x = (loc) => m.left + ((loc - from) / Math.max(to - from, 1)) * (w - m.left - m.right);
    const y = (v) => h - m.bottom - ((v - low) / (high - low)) * (h - m.top - m.bottom);
    add("rect", { x: m.left, y: m.top, width: w - m.left - m.right, height: h - m.top - m.bottom, fill: "none", stroke: "#888" });
    for (let v = low; v <= high + step / 2; v += step) {
      add("line", { x1: m.left, x2: w - m.right, y1: y(v), y2: y(v), stroke: "#ddd" });
      add("text", { x: m.left - 4, y: y(v) + 4, "text-anchor": "end", "font-size": 10 }, String(Math.round(v * 100) / 100));
    }
    const xs = niceStep(Math.max(to - from, 1));
    for (let loc = Math.ceil(from / xs) * xs; loc <= to; loc += xs) {
      add("text", { x: x(loc), y: h - m.bottom + 12, "text-anchor": "middle", "font-size": 10 }, String(loc));
    }
    add("text", { x: w / 2, y: h - m.bottom + 24, "text-anchor": "middle", "font-size": 10 }, "location");
    series.forEach(([name, values, colour], i) => {
      let d = "";
      let pen = "M";
      for (let loc = from; loc <= to; loc++) {
        if (values[loc] === null) {
          pen = "M";
          continue;
        }
        d += pen + x(loc).toFixed(1) + " " + y(values[loc]).toFixed(1) + " ";
        pen = "L";
      }
      if (d) add("path", { d, fill: "none", stroke: colour, "stroke-width": 1.5, "data-series": name });
      add("rect", { x: m.left + 10 + i * 110, y: h - 10, width: 12, height: 4, fill: colour });
      add("text", { x: m.left + 26 + i * 110, y: h - 5, "font-size": 10 }, name);
    });
  }

  follow(unit, response) {
    let args;
    if ((args = matchUnit(unit, "MEMory:SMEM:VALue?")) && args.length && response.length) {
      this.smem[programNumber(args[0]) & 0xff] = Number(response[0]);
    } else if ((args = matchUnit(unit, "MEMory:FMEM:VALue?")) && args.length && response.length) {
      this.fmem[programNumber(args[0]) & 0xff] = Number(response[0]);
    } else if ((args = matchUnit(unit, "MEMory:SMEM:VALue")) && args.length >= 2) {
      this.smem[programNumber(args[0]) & 0xff] = Math.max(0, Math.min(255, programNumber(args[1])));
    } else if ((args = matchUnit(unit, "MEMory:SMEM:DATA?"))) {
      const first = args.length ? programNumber(args[0]) : 1;
      response.forEach((v, i) => {
        if (first + i < kLocations && v !== "") this.smem[first + i] = Number(v);
      });
    } else {
      return;
    }
    // Another client's long read: the table and plots drawn once for it.
    if (!this.redraw) {
      this.redraw = setTimeout(() => {
        this.redraw = null;
        this.refresh();
      }, 100);
    }
  }
}
