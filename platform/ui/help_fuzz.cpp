// Fuzz target: any bytes read as a help file. Every topic's text is built as
// the viewer shows it; blocks are never empty, and a block of lines starts
// with no line feed and ends with neither a line feed nor a blank.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/ui/help.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const platform::HelpFile file = platform::ParseHelpText(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const platform::HelpTopic& topic : file.topics) {
    for (const platform::HelpBlock& block : topic.blocks) {
      const int length = block.text.GetLength();
      if (length == 0) std::abort();
      if (block.kind == platform::HelpBlock::kPreformatted &&
          (block.text[0] == u'\n' || block.text[length - 1] == u'\n' || block.text[length - 1] == u' '))
        std::abort();
    }
    platform::HelpTopicText(topic);
  }
  return 0;
}
