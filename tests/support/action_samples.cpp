#include "support/action_samples.h"

#include <fstream>

#include "link/hex_text.h"

namespace qv::test {

SampleFiles MakeSampleFiles(const std::filesystem::path& dir) {
  SampleFiles files{dir / "sample-smem.txt", dir / "sample.qvregs", dir / "sample-output"};
  std::ofstream(files.smem) << " 7 \r\n 250 \r\n 3 \r\n";
  std::ofstream(files.configuration) << "0x00 0x01\n0x1F 0x5A\n0x0F 0x00\n";
  return files;
}

std::vector<std::string> SampleWords(const Action& action, const SampleFiles& files) {
  std::vector<std::string> words{std::string(action.name)};
  for (const auto& argument : action.arguments) {
    // Two thirds up the range: neither end, and different for each range.
    const int number = argument.low + (argument.high - argument.low) * 2 / 3;
    switch (argument.kind) {
      case ArgKind::Hex: words.push_back(HexByte(static_cast<std::uint8_t>(number))); break;
      case ArgKind::Decimal: words.push_back(std::to_string(number)); break;
      case ArgKind::OnOff: words.push_back(words.size() % 2 ? "on" : "off"); break;
      case ArgKind::Choice: words.push_back(std::string(argument.choices.back())); break;
      case ArgKind::Flags: {
        std::string flags;
        for (std::size_t i = 0; i < argument.choices.size(); i += 2) {
          flags += (flags.empty() ? "" : ",") + std::string(argument.choices[i]);
        }
        words.push_back(flags);
        break;
      }
      case ArgKind::FileToRead:
        words.push_back(
            (argument.file == FileKind::Smem ? files.smem : files.configuration).string());
        break;
      case ArgKind::FileToWrite: words.push_back(files.output.string()); break;
    }
  }
  return words;
}

}  // namespace qv::test
