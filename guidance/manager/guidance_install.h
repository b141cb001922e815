// Guidance at program start: the engine's text table in the program folder.
#pragma once

#include <string_view>

// The text table built into the program ("znavText.csv"), byte for byte.
std::string_view BuiltInNavTextTable();
// Writes the built-in table as "znavText.csv" into the program folder when
// the folder has none (an installed table is kept as it is).
void InstallGuidanceTextTable();
