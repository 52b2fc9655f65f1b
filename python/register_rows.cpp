/*
 * Walks the register table reg::kRegisters and builds Python data from it: a dict for each
 * register, holding a tuple of field dicts, which in turn hold tuples of (value, caption) pairs.
 * The finished tuple is set on the given module as REGISTERS.
 */
#include "python/register_rows.h"

#include <string>

#include "device/register_map.h"

namespace pb = pybind11;

namespace qv::py {
namespace {

// The switch has no default; a value outside the listed enumerators falls through to the empty
// string.
const char* AccessName(reg::Access access) {
  switch (access) {
    case reg::Access::ReadWrite: return "read-write";
    case reg::Access::ReadOnly: return "read-only";
    case reg::Access::WriteOnly: return "write-only";
    case reg::Access::Strobe: return "strobe";
    case reg::Access::Command: return "command";
  }
  return "";
}

}  // namespace

void BindRegisters(pb::module_& module) {
  pb::list registers;
  for (const auto& r : reg::kRegisters) {
    pb::list fields;
    for (const auto& f : r.fields) {
      pb::list values;
      for (const auto& v : f.values) values.append(pb::make_tuple(v.value, std::string(v.caption)));
      pb::dict field;
      field["name"] = std::string(f.name);
      field["msb"] = f.msb;
      field["lsb"] = f.lsb;
      field["access"] = AccessName(f.access);
      // Lists grow by append and are then frozen, so Python code cannot alter these sequences; the
      // dicts stay mutable.
      field["values"] = pb::tuple(values);
      field["meaning"] = std::string(f.meaning);
      fields.append(field);
    }
    pb::dict row;
    row["address"] = r.address;
    row["name"] = std::string(r.name);
    row["access"] = AccessName(r.access);
    row["fields"] = pb::tuple(fields);
    row["meaning"] = std::string(r.meaning);
    registers.append(row);
  }
  module.attr("REGISTERS") = pb::tuple(registers);
}

}  // namespace qv::py
