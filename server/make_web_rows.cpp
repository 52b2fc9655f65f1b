// Writes the browser panel's register rows at build time, from the register
// table the window and qv4183ctl decode with, so the page never keeps a copy:
//   qv4183-make-web-rows FILE.js

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "device/register_map.h"
#include "session/json_text.h"

namespace {

std::string_view AccessName(qv::reg::Access access) {
  switch (access) {
    case qv::reg::Access::ReadWrite: return "rw";
    case qv::reg::Access::ReadOnly: return "ro";
    case qv::reg::Access::WriteOnly: return "wo";
    case qv::reg::Access::Strobe: return "strobe";
    case qv::reg::Access::Command: return "command";
  }
  return "rw";
}

std::string Hex(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02x", value);
  return text;
}

// A field's captions by value ({} when the field is a number: null).
std::string Values(const qv::reg::Field& field) {
  if (field.values.empty()) return "null";
  std::string out = "{ ";
  for (const auto& v : field.values) {
    if (out.size() > 2) out += ", ";
    out += std::to_string(v.value) + ": " + qv::JsonString(v.caption);
  }
  return out + " }";
}

std::string Rows() {
  std::string out =
      "// Written at build time by qv4183-make-web-rows from the register table the\n"
      "// window and qv4183ctl decode with (device/register_map.h); edit that table,\n"
      "// not this file.\n\n";
  out += "export const kRegisterCount = " + std::to_string(qv::reg::kRegisterCount) + ";\n";
  out += "export const kMemCtrl = " + Hex(qv::reg::RegMemCtrl) + ";\n\n";
  out += "export const kRegisters = [\n";
  for (const auto& r : qv::reg::kRegisters) {
    out += "  {\n    address: " + Hex(r.address) + ",\n    name: " + qv::JsonString(r.name) +
           ",\n    access: " + qv::JsonString(AccessName(r.access)) +
           ",\n    meaning: " + qv::JsonString(r.meaning) + ",\n    fields: [\n";
    for (const auto& f : r.fields) {
      out += "      { name: " + qv::JsonString(f.name) + ", msb: " + std::to_string(f.msb) +
             ", lsb: " + std::to_string(f.lsb) +
             ", access: " + qv::JsonString(AccessName(f.access)) + ", values: " + Values(f) +
             ", meaning: " + qv::JsonString(f.meaning) + " },\n";
    }
    out += "    ],\n  },\n";
  }
  return out + "];\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: qv4183-make-web-rows FILE.js\n";
    return 2;
  }
  // Written beside the target and renamed over it: never a half file.
  const std::string path = argv[1];
  const std::string partial = path + ".part";
  std::ofstream out(partial, std::ios::binary);
  out << Rows();
  out.close();
  if (!out || std::rename(partial.c_str(), path.c_str()) != 0) {
    std::cerr << "qv4183-make-web-rows: cannot write " << path << "\n";
    std::remove(partial.c_str());
    return 1;
  }
  return 0;
}
